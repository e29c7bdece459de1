// BIO: an abstract byte stream. write() and read() transfer exactly n bytes or
// throw a text; streams neither buffer, frame nor convert byte order.
#pragma once

#include <cstdint>

class BIO {
public:
  virtual void write(const char* data, int n) {
    (void)data;
    (void)n;
  }
  virtual void read(char* data, int n) {
    (void)data;
    (void)n;
  }
  virtual ~BIO() = default;

  // Bytes that can still be read, or -1 when the stream cannot tell. Readers of
  // untrusted data use it to refuse a size before allocating for it.
  virtual int64_t bytesLeft() const { return -1; }
};
