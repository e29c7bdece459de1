// The transfer syntax of a file meta header, read from its bytes.
#include "dicom_deflate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kHeadBytes = 4096;
constexpr char kDeflatedUid[] = "1.2.840.10008.1.2.1.99";

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

// Explicit VRs whose length field is 4 bytes after two reserved ones.
bool longLength(const unsigned char* vr) {
  for (const char* v :
       {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
    if (vr[0] == v[0] && vr[1] == v[1])
      return true;
  return false;
}

} // namespace

bool isDeflatedDicomFile(const char* path) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file)
    return false;
  unsigned char head[kHeadBytes];
  const size_t size = std::fread(head, 1, sizeof head, file.get());
  if (size < 132 || std::memcmp(head + 128, "DICM", 4) != 0)
    return false;
  // The meta header is always explicit VR little endian, group 0002 only.
  for (size_t at = 132; at + 8 <= size && le16(head + at) == 0x0002;) {
    const uint16_t element = le16(head + at + 2);
    size_t length = le16(head + at + 6);
    size_t value = at + 8;
    if (longLength(head + at + 4)) {
      if (value + 4 > size)
        return false;
      length = le32(head + at + 8);
      value += 4;
    }
    if (length > size - value)
      return false;
    if (element == 0x0010) {
      std::string uid(reinterpret_cast<const char*>(head + value), length);
      while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
        uid.pop_back();
      return uid == kDeflatedUid;
    }
    at = value + length;
  }
  return false;
}
