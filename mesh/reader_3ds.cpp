// Reader3ds: the meshes of a .3ds file into a mesh tree, through lib3ds.
#include "reader_3ds.h"

#include "chunks_3ds.h"
#include "mesh_tree.h"
#include "regular_file.h"
#include "trace.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace {

// Thrown as a plain const char* by Reader3ds::read when it holds no file or the file did not open,
// before any byte is read.
constexpr const char* kFileMissing = "***ERROR***\nFile don't exist: \n";

// Deleter for FilePtr, so the in-memory stream is closed on every exit from readMeshes3ds,
// including each throw.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// lib3ds objects are freed through these deleters, so a throw after lib3ds_file_new or
// lib3ds_io_new leaks neither.
struct Lib3dsFileFree {
  void operator()(Lib3dsFile* f) const { lib3ds_file_free(f); }
};
struct Lib3dsIoFree {
  void operator()(Lib3dsIo* io) const { lib3ds_io_free(io); }
};

// The input/output callbacks lib3ds reads through; self is the FILE* over the
// checked copy of the mesh chunks in memory.
FILE* fileOf(void* self) { return static_cast<FILE*>(self); }

// End of file counts as an error, so lib3ds reading past the end of the in-memory image sees a
// failure.
Lib3dsBool error3ds(void* self) { return std::ferror(fileOf(self)) || std::feof(fileOf(self)); }

// Maps lib3ds's seek origin onto fseek's; any origin other than SET or END is taken as relative to
// the current position.
long seek3ds(void* self, long offset, Lib3dsIoSeek origin) {
  int whence = SEEK_CUR;
  if (origin == LIB3DS_SEEK_SET)
    whence = SEEK_SET;
  else if (origin == LIB3DS_SEEK_END)
    whence = SEEK_END;
  return std::fseek(fileOf(self), offset, whence);
}

long tell3ds(void* self) { return std::ftell(fileOf(self)); }

// Element size 1 makes fread return a byte count, which is what lib3ds expects; a read at the end
// of the image returns fewer bytes.
size_t read3ds(void* self, void* buffer, size_t size) {
  return std::fread(buffer, 1, size, fileOf(self));
}

size_t write3ds(void* self, const void* buffer, size_t size) {
  return std::fwrite(buffer, 1, size, fileOf(self));
}

// The top chunk of the file, after checking its size against the file.
std::string readTopChunk(const RegularFile& file) {
  // The header is read on its own first, because its length field at byte offset 2 (little-endian)
  // says how much more to read.
  std::string bytes(kChunkHeader3ds, '\0');
  if (file.readAt(0, &bytes[0], kChunkHeader3ds) != kChunkHeader3ds)
    throw kLoadFailed3ds;
  const uint32_t size = readU32le(bytes, 2);
  // The length must cover at least the header, stay within kMaxFileBytes and not exceed the file,
  // so the resize below stays bounded.
  if (size < kChunkHeader3ds || size > Reader3ds::kMaxFileBytes || size > file.size())
    throw kLoadFailed3ds;
  // resize keeps the header bytes in place, so the rest is read straight after them; a short read
  // (a file shorter than when it was sized) throws.
  bytes.resize(size);
  const size_t rest = size - kChunkHeader3ds;
  if (file.readAt(kChunkHeader3ds, &bytes[kChunkHeader3ds], rest) != rest)
    throw kLoadFailed3ds;
  return bytes;
}

// lib3ds keeps its meshes in its own order (sorted by name); the tree takes
// them in file order. Equal names keep their relative order in both.
std::vector<Lib3dsMesh*> inFileOrder(Lib3dsMesh* list, const std::vector<std::string>& names) {
  // One queue per name, filled in lib3ds's list order; names are cut with strnlen at the array
  // size, so an unterminated name stays inside it.
  std::map<std::string, std::deque<Lib3dsMesh*>> byName;
  for (Lib3dsMesh* mesh = list; mesh; mesh = mesh->next)
    byName[std::string(mesh->name, strnlen(mesh->name, sizeof mesh->name))].push_back(mesh);
  std::vector<Lib3dsMesh*> ordered;
  for (const std::string& name : names) {
    // operator[] makes an empty queue for an unknown name, which then throws; so does a name asked
    // for more often than lib3ds has meshes, e.g. names {"a","a"} against one mesh "a".
    std::deque<Lib3dsMesh*>& same = byName[name];
    if (same.empty())
      throw kLoadFailed3ds;
    ordered.push_back(same.front());
    same.pop_front();
  }
  return ordered;
}

void addMesh(pnt& mesh, Lib3dsMesh& source) {
  mesh.add(meshkey::name, std::string(source.name, strnlen(source.name, sizeof source.name)));

  mesh.add(meshkey::ftm, cArray(tFloat, 16, 1, 1));
  float* matrix = mesh[meshkey::ftm].rCa().ptr<float>();
  for (int i = 0; i < 16; ++i) {
    // Row by row: element i is matrix[i / 4][i % 4], e.g. i = 13 is matrix[3][1].
    matrix[i] = source.matrix[i / 4][i % 4];
    TRACE_AS(matrix[i], "pnt[i]");
  }

  cArray vert(tFloat, 3, int(source.points));
  float* v = vert.ptr<float>();
  for (size_t k = 0; k < source.points; ++k)
    lib3ds_vector_copy(v + 3 * k, source.pointL[k].pos);
  mesh.add(meshkey::vert, std::move(vert));

  // Corner indices are copied as lib3ds holds them, with no range check here.
  cArray verti(tInt, 3, int(source.faces));
  int* f = verti.ptr<int>();
  for (size_t k = 0; k < source.faces; ++k)
    for (int c = 0; c < 3; ++c)
      f[3 * k + c] = source.faceL[k].points[c];
  mesh.add(meshkey::verti, std::move(verti));
}

} // namespace

// Delegates, so the path is opened exactly once, here, and read() works only through that
// descriptor.
Reader3ds::Reader3ds(const std::string& path)
    : Reader3ds(std::make_shared<const RegularFile>(path.c_str())) {}

Reader3ds::Reader3ds(std::shared_ptr<const RegularFile> file) : file(std::move(file)) {}

int Reader3ds::read(pnt& root) {
  if (!file || !file->isOpen())
    throw kFileMissing;
  readMeshes3ds(readTopChunk(*file), root);
  return 1;
}

void readMeshes3ds(const std::string& bytes, pnt& root) {
  // The chunks are extracted and checked before lib3ds sees anything; lib3ds reads chunks.image
  // only.
  MeshChunks3ds chunks = extractMeshChunks3ds(bytes);

  std::unique_ptr<Lib3dsFile, Lib3dsFileFree> file(lib3ds_file_new());
  // The stream reads chunks.image in place, so chunks must outlive image and io.
  FilePtr image(fmemopen(chunks.image.data(), chunks.image.size(), "rb"));
  if (!file || !image)
    throw kOutOfMemory;
  std::unique_ptr<Lib3dsIo, Lib3dsIoFree> io(
      lib3ds_io_new(image.get(), error3ds, seek3ds, tell3ds, read3ds, write3ds));
  if (!io)
    throw kOutOfMemory;
  const bool loaded = lib3ds_file_read(file.get(), io.get());
  // io and then image are released right after the read and before the tree is filled, whether or
  // not the read succeeded.
  io.reset();
  image.reset();
  if (!loaded)
    throw kLoadFailed3ds;

  // "name" is added even when the file has no meshes; "meshes" is added only when there is at
  // least one.
  root.add(meshkey::name, "ROOT");
  const std::vector<Lib3dsMesh*> meshes = inFileOrder(file->meshes, chunks.names);
  if (meshes.empty())
    return;
  root.add(meshkey::meshes, cNameSpaceArray(), false);
  cNameSpaceArray& list = root[meshkey::meshes].rNsa();
  for (Lib3dsMesh* mesh : meshes)
    addMesh(list.pushNew(), *mesh);
}

void center_points(float* points, int count) {
  // The count > 0 test keeps points[axis] from being read for no points; each axis is centred on
  // the midpoint of its range, so x = 1, 2, 9 gives centre 5 and then -4, -3, 4.
  for (int axis = 0; axis < 3 && count > 0; ++axis) {
    float low = points[axis], high = points[axis];
    for (int k = 1; k < count; ++k) {
      low = std::min(low, points[3 * k + axis]);
      high = std::max(high, points[3 * k + axis]);
    }
    const float centre = (low + high) * 0.5f;
    for (int k = 0; k < count; ++k)
      points[3 * k + axis] -= centre;
  }
}

void fit_points_to_size(float* points, int count, float size) {
  float largest = 0;
  for (int axis = 0; axis < 3 && count > 0; ++axis) {
    float low = points[axis], high = points[axis];
    for (int k = 1; k < count; ++k) {
      low = std::min(low, points[3 * k + axis]);
      high = std::max(high, points[3 * k + axis]);
    }
    largest = std::max(largest, high - low);
  }
  // The negated test also returns for NaN; extents 2, 4, 1 with size 1 give scale 0.25.
  if (!(largest > 0))
    return;
  const float scale = size / largest;
  for (int k = 0; k < 3 * count; ++k)
    points[k] *= scale;
}

void print_indent(int n) {
  for (int i = 0; i < n; ++i)
    std::cout << "   ";
}
