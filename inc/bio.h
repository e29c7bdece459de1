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

  // Large blocks read off the calling thread. A stream that reads them on
  // other threads returns true from readsLater(n) for a block of n bytes; the
  // caller then hands the block to readLater(data, n) in place of read(): it
  // counts as read at once, and its bytes arrive by the time awaitReads()
  // returns. Other streams read it at once.
  //
  // Until then the block is being written: its owner keeps it allocated and
  // leaves its bytes alone, also when a read fails. Whoever is about to free
  // such a block (a reader unwinding from a failure included) calls
  // awaitReads() first; when that throws too, nothing is being written any
  // more either.
  virtual bool readsLater(uint64_t n) const {
    (void)n;
    return false;
  }
  virtual void readLater(char* data, uint64_t n) {
    constexpr uint64_t kPart = 1u << 30; // read() takes an int count
    for (uint64_t done = 0; done < n; done += kPart)
      read(data + done, int(n - done < kPart ? n - done : kPart));
  }
  // Returns once the bytes of every block taken by readLater are in place;
  // throws once all of them have ended when one could not be read.
  virtual void awaitReads() {}
};
