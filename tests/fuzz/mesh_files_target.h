// The fuzz targets over the mesh file readers, shared by the libFuzzer
// binaries and the corpus regression test. Any input must end in a refusal
// (a thrown text) or in a mesh tree that passes the loader's check; the
// readers must neither crash, hang nor allocate without bound (the sanitizers
// and the fuzzer's limits watch that).
#pragma once

#include "mesh_file.h"
#include "ptree.h"
#include "reader_3ds.h"
#include "x_file_parser.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

// The .x text reader on the bytes, then the loader's descent and check.
inline void xParseTarget(const uint8_t* data, size_t size) {
  pnt tree;
  XFileParser parser(
      std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size)));
  parser.parse(tree);
  try {
    meshNodeOf(tree);
  } catch (const char*) {
  }
}

// The .3ds import on the bytes (a whole top chunk), then the loader's check.
inline void mesh3dsTarget(const uint8_t* data, size_t size) {
  pnt tree = pnt::make(tNameSpace);
  try {
    readMeshes3ds(std::string(reinterpret_cast<const char*>(data), size), tree);
    meshNodeOf(tree);
  } catch (const char*) {
  }
}
