// The in-memory byte stream.
#include "bio_mem.h"

#include <cstring>

void BIOmem::write(const char* data, int n) {
  if (n < 0)
    throw "write error";
  if (n > 0)
    buffer.append(data, size_t(n));
}

void BIOmem::read(char* data, int n) {
  // Reads only from position onward; asking for more than the unread bytes throws before anything
  // is copied, leaving position unchanged.
  if (n < 0 || size_t(n) > buffer.size() - position)
    throw "read error";
  if (n > 0)
    std::memcpy(data, buffer.data() + position, size_t(n));
  position += size_t(n);
}
