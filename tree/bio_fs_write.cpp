// File byte stream, writing: small writes are gathered in a buffer of the
// stream's own, large ones go straight to the file with write(2); the first
// failure is kept with its errno, and every later write or close throws.
#include "bio_fs.h"

#include "temporary_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* const kWriteError = "write error";

// The records' keys, names and numbers come as many small writes; a block of
// at least this many bytes goes to the file at once.
constexpr uint64_t kWriteBuffer = 64 << 10;

// The folder a file at `path` is in, where a new file beside it is made.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void BIOfs::openForWriting(const std::string& path) {
  errorPath_ = path;
  if (replacing) {
    // Owned from its creation: should anything after it throw (the buffer's
    // allocation below, in the constructor), the member's destructor removes
    // the new file.
    temporary = std::make_unique<TemporaryOutput>(path);
    fd = temporary->fd();
    error_ = temporary->error();
    if (error_ == EACCES || error_ == EPERM)
      errorPath_ = folderOf(path);
  } else {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    error_ = fd < 0 ? errno : 0;
  }
  if (fd >= 0)
    buffer = std::make_unique<char[]>(kWriteBuffer);
}

bool BIOfs::writeOut(const char* data, uint64_t n) {
  while (n > 0) {
    const ssize_t wrote = ::write(fd, data, std::min<uint64_t>(n, 1 << 30));
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? errno : EIO; // a file that takes nothing and says nothing
      return false;
    }
    data += wrote;
    n -= uint64_t(wrote);
  }
  return true;
}

void BIOfs::write(const char* data, int n) {
  if (!writeMode || closed || n < 0 || fd < 0 || error_ != 0)
    throw kWriteError;
  const uint64_t count = uint64_t(n);
  if (count == 0)
    return;
  if (bufferEnd + count > kWriteBuffer) {
    const bool flushed = writeOut(buffer.get(), bufferEnd);
    bufferEnd = 0;
    if (!flushed)
      throw kWriteError;
    if (count >= kWriteBuffer) {
      if (!writeOut(data, count))
        throw kWriteError;
      return;
    }
  }
  std::memcpy(buffer.get() + bufferEnd, data, count);
  bufferEnd += count;
}

void BIOfs::finishWriting() {
  const bool opened = fd >= 0;
  if (opened && error_ == 0)
    writeOut(buffer.get(), bufferEnd);
  if (temporary) {
    if (opened && error_ == 0)
      error_ = temporary->putInPlace();
    temporary.reset(); // closes and removes the new file unless it is in place
  } else if (opened && ::close(fd) != 0 && error_ == 0) {
    error_ = errno;
  }
  fd = -1;
  bufferEnd = 0;
  buffer.reset();
  if (!opened || error_ != 0)
    throw kWriteError;
}

void BIOfs::abandonWriting() {
  if (temporary) {
    temporary.reset(); // closes and removes the new file
  } else if (fd >= 0) {
    if (error_ == 0)
      writeOut(buffer.get(), bufferEnd);
    ::close(fd);
  }
  fd = -1;
}
