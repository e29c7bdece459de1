// The mesh chunks of a .3ds file, checked before lib3ds sees any of them.
#include "chunks_3ds.h"

#include <cstring>

namespace {

enum ChunkId : uint16_t {
  kM3dMagic = 0x4D4D,
  kMlibMagic = 0x3DAA,
  kCMagic = 0xC23D,
  kMData = 0x3D3D,
  kNamedObject = 0x4000,
  kTriObject = 0x4100,
  kPointArray = 0x4110,
  kFaceArray = 0x4120,
  kMeshMatrix = 0x4160,
};

constexpr size_t kMaxNameLength = 63; // lib3ds keeps names in 64 characters
constexpr size_t kPointBytes = 12;    // three floats
constexpr size_t kFaceBytes = 8;      // three indices and the flags
constexpr size_t kMatrixBytes = 48;   // four rows of three floats

[[noreturn]] void refuse() { throw kLoadFailed3ds; }

// Calls visit(id, begin, end) for every chunk in bytes[begin, end), the chunk's
// contents being bytes[begin', end'); a chunk that does not fit is refused.
template <class Visit>
void forEachChunk(const std::string& bytes, size_t begin, size_t end, Visit&& visit) {
  size_t at = begin;
  while (at < end) {
    if (end - at < kChunkHeader3ds)
      refuse();
    const uint16_t id = readU16le(bytes, at);
    const uint32_t size = readU32le(bytes, at + 2);
    if (size < kChunkHeader3ds || size > end - at)
      refuse();
    visit(id, at + kChunkHeader3ds, at + size);
    at += size;
  }
}

void putU16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

void putChunk(std::string& out, uint16_t id, const std::string& contents) {
  if (contents.size() > UINT32_MAX - kChunkHeader3ds)
    refuse();
  putU16(out, id);
  const uint32_t size = uint32_t(kChunkHeader3ds + contents.size());
  putU16(out, uint16_t(size & 0xFFFF));
  putU16(out, uint16_t(size >> 16));
  out += contents;
}

class Extractor {
public:
  explicit Extractor(const std::string& input) : bytes(input) {}

  MeshChunks3ds run() {
    if (bytes.size() < kChunkHeader3ds)
      refuse();
    const uint16_t id = readU16le(bytes, 0);
    const uint32_t size = readU32le(bytes, 2);
    if (size < kChunkHeader3ds || size > bytes.size())
      refuse();
    if (id == kMData)
      readMData(kChunkHeader3ds, size);
    else if (id == kM3dMagic || id == kMlibMagic || id == kCMagic)
      forEachChunk(bytes, kChunkHeader3ds, size, [this](uint16_t child, size_t b, size_t e) {
        if (child == kMData)
          readMData(b, e);
      });
    else
      refuse();
    std::string top;
    putChunk(top, kMData, objects);
    putChunk(result.image, kM3dMagic, top);
    return std::move(result);
  }

private:
  void readMData(size_t begin, size_t end) {
    forEachChunk(bytes, begin, end, [this](uint16_t id, size_t b, size_t e) {
      if (id == kNamedObject)
        readNamedObject(b, e);
    });
  }

  void readNamedObject(size_t begin, size_t end) {
    const void* nul = std::memchr(bytes.data() + begin, 0, end - begin);
    if (!nul)
      refuse();
    const size_t nameEnd = size_t(static_cast<const char*>(nul) - bytes.data());
    const std::string name = bytes.substr(begin, nameEnd - begin);
    forEachChunk(bytes, nameEnd + 1, end, [&](uint16_t id, size_t b, size_t e) {
      if (id == kTriObject)
        readTriObject(name, b, e);
    });
  }

  // Like lib3ds, the last point, face and matrix chunk of an object wins.
  void readTriObject(const std::string& name, size_t begin, size_t end) {
    if (name.size() > kMaxNameLength || result.names.size() >= kMaxMeshes3ds)
      refuse();
    std::string matrix, points, faces;
    forEachChunk(bytes, begin, end, [&](uint16_t id, size_t b, size_t e) {
      if (id == kMeshMatrix)
        matrix = counted(b, e, 0, kMatrixBytes);
      else if (id == kPointArray)
        points = counted(b, e, kPointBytes, 0);
      else if (id == kFaceArray)
        faces = counted(b, e, kFaceBytes, 0);
    });
    const uint16_t pointCount = points.empty() ? 0 : readU16le(points, 0);
    const uint16_t faceCount = faces.empty() ? 0 : readU16le(faces, 0);
    for (size_t f = 0; f < faceCount; ++f)
      for (size_t c = 0; c < 3; ++c)
        if (readU16le(faces, 2 + f * kFaceBytes + 2 * c) >= pointCount)
          refuse();

    std::string mesh;
    if (!matrix.empty())
      putChunk(mesh, kMeshMatrix, matrix);
    if (!points.empty())
      putChunk(mesh, kPointArray, points);
    if (!faces.empty())
      putChunk(mesh, kFaceArray, faces);
    std::string object = name;
    object.push_back('\0');
    putChunk(object, kTriObject, mesh);
    putChunk(objects, kNamedObject, object);
    result.names.push_back(name);
  }

  // The leading bytes of a chunk's contents: a 16-bit count and count records
  // of recordBytes (recordBytes > 0), or exactly fixedBytes.
  std::string counted(size_t begin, size_t end, size_t recordBytes, size_t fixedBytes) const {
    size_t need = fixedBytes;
    if (recordBytes > 0) {
      if (end - begin < 2)
        refuse();
      need = 2 + readU16le(bytes, begin) * recordBytes;
    }
    if (end - begin < need)
      refuse();
    return bytes.substr(begin, need);
  }

  const std::string& bytes;
  std::string objects; // the NAMED_OBJECT chunks of the image
  MeshChunks3ds result;
};

} // namespace

MeshChunks3ds extractMeshChunks3ds(const std::string& bytes) { return Extractor(bytes).run(); }
