// The unsigned numbers of encoded bytes, in either byte order: a DICOM
// element's tag and length, a JPEG segment's length, an offset table's
// entries.
#pragma once

#include <cstdint>

inline uint16_t read16(const unsigned char* p, bool bigEndian) {
  return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

inline uint32_t read32(const unsigned char* p, bool bigEndian) {
  const uint32_t a = read16(p, bigEndian), b = read16(p + 2, bigEndian);
  return bigEndian ? a << 16 | b : b << 16 | a;
}
