// Input files are read only when they are regular files: a pipe, a socket or
// a device could block for ever or never end, and a directory is no file. The
// readers treat anything else like a missing file.
//
// RegularFile is the one way an input file is opened: it opens the name once
// and checks what it opened, and the reader then reads only through it, never
// by the name again (the name may have been given to a pipe since). The open
// itself never waits (O_NONBLOCK: a pipe with no writer would block it), and
// on a regular file the flag changes nothing. Reads take explicit offsets
// (pread), so several readers, threads included, may share one open file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

class RegularFile {
public:
  explicit RegularFile(const char* path) {
    fd_ = ::open(path ? path : "", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      error_ = "it is not a regular file";
      close();
      return;
    }
    size_ = uint64_t(info.st_size);
  }
  ~RegularFile() { close(); }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The size when it was opened; what is read never goes beyond it.
  uint64_t size() const { return size_; }
  // Why it is not open: the system's text for the failed open, or "it is not
  // a regular file"; "" when open.
  const char* error() const { return error_; }

  // Reads up to `count` bytes at `offset`, never past size(); returns how many
  // were read: fewer only at that end, when the file has shrunk since it was
  // opened, on a read error, or when the file is not open.
  size_t readAt(uint64_t offset, void* buffer, size_t count) const {
    if (offset >= size_)
      return 0;
    if (count > size_ - offset)
      count = size_t(size_ - offset);
    size_t done = 0;
    while (done < count) {
      const ssize_t n =
          pread(fd_, static_cast<char*>(buffer) + done, count - done, off_t(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += size_t(n);
    }
    return done;
  }

private:
  void close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  uint64_t size_ = 0;
  const char* error_ = "";
};
