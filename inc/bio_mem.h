// BIOmem: a BIO over a byte buffer in memory. Writes append to the buffer;
// reads take bytes from the front and throw "read error" when fewer than n
// are left (consuming nothing then). bytesLeft() is exact, so readers can
// refuse oversize records before allocating.
#pragma once

#include "bio.h"

#include <cstddef>
#include <string>

class BIOmem : public BIO {
public:
  BIOmem() = default;
  explicit BIOmem(std::string bytes) : buffer(std::move(bytes)) {}
  BIOmem(const void* data, size_t n) : buffer(static_cast<const char*>(data), n) {}

  void write(const char* data, int n) override;
  void read(char* data, int n) override;
  int64_t bytesLeft() const override { return int64_t(buffer.size() - position); }

  // Every byte given or written so far, read or not.
  const std::string& bytes() const { return buffer; }
  size_t consumed() const { return position; }

private:
  std::string buffer;
  size_t position = 0;
};
