// The mesh chunks of a .3ds file, checked before lib3ds sees any of them.
//
// lib3ds trusts the chunk sizes and counts of its input: a chunk of size 0
// among unknown chunks loops for ever, a face index beyond the point list is
// read out of bounds while it computes face normals, a material group writes
// out of bounds. Only meshes are imported, so the file is walked here along
// the path to them (magic chunk, MDATA, NAMED_OBJECT, N_TRI_OBJECT) and every
// chunk on it is checked to lie inside its parent; the points, faces and
// matrix of each triangle object are checked against their chunk and each
// other. The result is a minimal .3ds image holding only those chunks, which
// lib3ds then reads. Anything that does not fit throws the loading text
// "***ERROR***\nLoading file failed: \n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MeshChunks3ds {
  std::string image;              // M3DMAGIC { MDATA { NAMED_OBJECT { N_TRI_OBJECT } ... } }
  std::vector<std::string> names; // the meshes' names in file order
};

constexpr size_t kChunkHeader3ds = 6;
constexpr size_t kMaxMeshes3ds = 8192;
constexpr const char* kLoadFailed3ds = "***ERROR***\nLoading file failed: \n";

// bytes: the whole top chunk of a file (its size field is checked against them).
MeshChunks3ds extractMeshChunks3ds(const std::string& bytes);

// The little-endian fields of the format.
inline uint16_t readU16le(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}
inline uint32_t readU32le(const std::string& bytes, size_t at) {
  return uint32_t(readU16le(bytes, at)) | uint32_t(readU16le(bytes, at + 2)) << 16;
}
