// Reads through the descriptor at explicit offsets (pread), never past the
// end the window was given.
#include "dicom_byte_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace headerWalk {

// A miss moves the window to start at `offset`, so a read that walks forward refills about once
// per window.
const unsigned char* ByteWindow::at(uint64_t offset, size_t count) {
  if (offset >= start_ && offset - start_ + count <= size_)
    return bytes_ + (offset - start_);
  // This compares against `available_ - offset` rather than `offset + count`, so the sum cannot
  // overflow.
  if (offset >= available_ || count > available_ - offset)
    return nullptr;
  start_ = offset;
  size_ = 0;
  // For example, with 20000 available and offset 10000, 10000 bytes are wanted, not 16384.
  const size_t wanted = size_t(std::min<uint64_t>(sizeof bytes_, available_ - offset));
  while (size_ < wanted) {
    const ssize_t n = pread(fd_, bytes_ + size_, wanted - size_, off_t(offset + size_));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    size_ += size_t(n);
  }
  return count <= size_ ? bytes_ : nullptr;
}

bool ByteWindow::copy(uint64_t offset, uint64_t count, std::string& bytes) const {
  // An offset equal to `available_` passes only with a count of zero, which yields an empty
  // string.
  if (offset > available_ || count > available_ - offset)
    return false;
  bytes.resize(size_t(count));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pread(fd_, &bytes[done], bytes.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

} // namespace headerWalk
