// The bytes of a file as the header walk reads them: a window of 16 KiB
// that moves to wherever bytes are asked for and reads nothing at or past
// the end it was given (a file being inflated holds only so much yet). The
// numbers in them are read with byte_order.h.
#pragma once

#include "byte_order.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace headerWalk {

class ByteWindow {
public:
  ByteWindow(int fd, uint64_t available) : fd_(fd), available_(available) {}

  // The `count` (at most the window's size) bytes at `offset`, or null when
  // they are not all there.
  const unsigned char* at(uint64_t offset, size_t count);

  // The `count` bytes at `offset` into `bytes`, however many; false when
  // they are not all there.
  bool copy(uint64_t offset, uint64_t count, std::string& bytes) const;

private:
  const int fd_;
  const uint64_t available_;
  uint64_t start_ = 0;
  size_t size_ = 0;
  unsigned char bytes_[16384];
};

} // namespace headerWalk
