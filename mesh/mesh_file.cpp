// readMeshFile: the -in path as a mesh file.
#include "mesh_file.h"

#include "bio_fs.h"
#include "mesh_tree.h"
#include "reader_3ds.h"
#include "regular_file.h"
#include "x_file_parser.h"

#include <cmath>
#include <iostream>
#include <string>

namespace {

constexpr int kMaxDescent = 10;

bool readPropertyTree(pnt& result, const std::string& path) {
  try {
    BIOfs in(path, BIOfs::Read);
    result.read(in);
    return true;
  } catch (...) {
    return false; // not a property-tree file: no message, the next reader tries
  }
}

// Runs one reader attempt; prints what it throws, as the loader reports it.
template <class Attempt> bool reportFailure(Attempt&& attempt) {
  try {
    attempt();
    return true;
  } catch (const char* text) {
    std::cerr << "Error: " << text << std::endl;
  } catch (...) {
    std::cerr << "Unknow error!" << std::endl;
  }
  return false;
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

void readMeshFile(pnt& root, const char* path) {
  const std::string file = path ? path : "";
  pnt result = pnt::make(tNameSpace);
  // A directory, a pipe or a device reads like a missing file in every
  // attempt, so none of them can block or read for ever.
  const bool regular = isRegularFile(file.c_str());

  bool loaded = regular && readPropertyTree(result, file);
  if (!loaded)
    loaded = reportFailure([&] { Reader3ds(file).read(result); });
  if (!loaded)
    reportFailure([&] { XFileParser(file).parse(result); });

  result.dump("namespace::");
  root = meshNodeOf(result);
}

pnt meshNodeOf(const pnt& tree) {
  pnt node = tree;
  for (int step = 0; step < kMaxDescent && !node.exists(meshkey::meshes); ++step)
    node = node[meshkey::frames][0];
  validateMeshTree(node);
  requireFiniteVertices(node);
  return node;
}
