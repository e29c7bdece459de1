// Input files are read only when they are regular files: a pipe, a socket or
// a device could block for ever or never end, and a directory is no file. The
// readers treat anything else like a missing file.
//
// RegularFile is the one way an input file is opened: it looks at what the
// name is before it opens anything but a regular file, opens the name once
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
    const char* name = path ? path : "";
    // What the name is comes first: opening a device may have effects (a
    // watchdog starts, a tape rewinds), so only a regular file is opened.
    struct stat named;
    if (stat(name, &named) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    if (!S_ISREG(named.st_mode)) {
      error_ = kNotRegular;
      return;
    }
    // The name may have been given to something else since.
    adopt(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }

  // Takes over `fd`, a file this process made itself (a memory file).
  struct Descriptor {
    int fd;
  };
  explicit RegularFile(Descriptor owned) { adopt(owned.fd); }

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
  static constexpr const char* kNotRegular = "it is not a regular file";

  void adopt(int fd) {
    fd_ = fd;
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      error_ = kNotRegular;
      close();
      return;
    }
    size_ = uint64_t(info.st_size);
  }

  void close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  uint64_t size_ = 0;
  const char* error_ = "";
};
