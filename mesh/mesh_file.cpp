// readMeshFile: the -in path as a mesh file.
#include "mesh_file.h"

#include "bio_fs.h"
#include "mesh_tree.h"
#include "reader_3ds.h"
#include "regular_file.h"
#include "x_file_parser.h"
#include "x_file_stream.h"

#include <array>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int kMaxDescent = 10;

bool readPropertyTree(pnt& result, std::shared_ptr<const RegularFile> file, std::string* failure) {
  try {
    BIOfs in(std::move(file), BIOfs::Read);
    result.read(in);
    return true;
  } catch (const char* text) {
    *failure = text; // not a property-tree file: no message, the next reader tries
  } catch (...) {
    *failure = "unreadable record";
  }
  return false;
}

// Runs one reader attempt; prints what it throws, as the loader reports it.
template <class Attempt> bool reportFailure(Attempt&& attempt, std::string* failure = nullptr) {
  const char* text = "Unknow error!";
  try {
    attempt();
    return true;
  } catch (const char* thrown) {
    std::cerr << "Error: " << thrown << std::endl;
    text = thrown;
  } catch (...) {
    std::cerr << "Unknow error!" << std::endl;
  }
  if (failure)
    *failure = text;
  return false;
}

// The reader a file's first bytes belong to.
enum class MeshFileKind { PropertyTree, ThreeDs, Other };

// The first bytes of a file (zeros past its end).
std::array<unsigned char, 12> headOf(const RegularFile& file) {
  std::array<unsigned char, 12> head{};
  file.readAt(0, head.data(), head.size());
  return head;
}

// A namespace record's tag (11) after its 8-byte size, in either byte order.
bool treeRecordHead(const std::array<unsigned char, 12>& head) {
  return (head[8] == 11 && !head[9] && !head[10] && !head[11]) ||
         (!head[8] && !head[9] && !head[10] && head[11] == 11);
}

MeshFileKind kindOf(const std::array<unsigned char, 12>& head) {
  if (treeRecordHead(head))
    return MeshFileKind::PropertyTree;
  if (head[0] == 0x4d && head[1] == 0x4d) // the main chunk of a .3ds file
    return MeshFileKind::ThreeDs;
  return MeshFileKind::Other;
}

// What the readers said, in words for the user.
struct Attempts {
  std::string tree, threeDs, x, descent;
};

std::string failureReason(MeshFileKind kind, const Attempts& attempts) {
  const bool noMeshes =
      attempts.descent == "[frames] not found" || attempts.descent == "index out of range";
  const std::string descent = noMeshes ? "no meshes in it" : attempts.descent;
  switch (kind) {
  case MeshFileKind::PropertyTree:
    return attempts.tree.empty() ? descent : "the tree reader refused it (" + attempts.tree + ")";
  case MeshFileKind::ThreeDs:
    return attempts.threeDs.empty()
               ? descent
               : "the .3ds reader refused it (cut short, over 256 MiB or its mesh chunks do "
                 "not check)";
  case MeshFileKind::Other:
    break;
  }
  if (!attempts.x.empty() && attempts.x != "End of file")
    return "the .x reader stopped: " + attempts.x;
  return descent;
}

void requireFiniteVertices(const pnt& tree) {
  walkMeshes(tree, [](int, const pnt& mesh, const cArray*) {
    if (!mesh.exists(meshkey::vert))
      return;
    const cArray& vert = mesh[meshkey::vert].rCa();
    const float* v = vert.ptr<float>();
    for (uint64_t i = 0; i < vert.count(); ++i)
      if (!std::isfinite(v[i]))
        throw "mesh file: a vertex coordinate is not a finite number";
  });
}

} // namespace

void readMeshFile(pnt& root, const char* path) { readMeshFile(root, path, nullptr); }

void readMeshFile(pnt& root, const char* path, MeshFileFailure* failure) {
  // Opened once for every attempt, each of which reads only through it: a
  // directory, a pipe or a device reads like a missing file in all of them,
  // so none can block or read for ever, nor can the name be given to another
  // file between the attempts.
  const auto file = std::make_shared<const RegularFile>(path);
  pnt result = pnt::make(tNameSpace);

  Attempts attempts;
  bool loaded = file->isOpen() && readPropertyTree(result, file, &attempts.tree);
  if (!loaded)
    loaded = reportFailure([&] { Reader3ds(file).read(result); }, &attempts.threeDs);
  if (!loaded) {
    XFileParser parser(xFileStream(file));
    reportFailure([&] { parser.parse(result); });
    attempts.x = parser.stopText();
  }

  result.dump("namespace::");
  try {
    root = meshNodeOf(result);
  } catch (const char* text) {
    if (failure && file->isOpen()) {
      attempts.descent = text;
      const auto head = headOf(*file);
      failure->reason = failureReason(kindOf(head), attempts);
      failure->treeRecordHead = treeRecordHead(head);
    }
    throw;
  }
}

pnt meshNodeOf(const pnt& tree) {
  pnt node = tree;
  for (int step = 0; step < kMaxDescent && !node.exists(meshkey::meshes); ++step)
    node = node[meshkey::frames][0];
  validateMeshTree(node);
  requireFiniteVertices(node);
  return node;
}
