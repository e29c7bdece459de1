// Self-contained copies of meshes that index a larger vertex set.
#include "mesh_compact.h"

#include "mesh_tree.h"

#include <algorithm>

pnt MeshCompactor::compact(const VertexView& vertices, const int* corners, size_t cornerCount) {
  // The table only grows. New slots start at -1, the marker for "not yet used in this call".
  if (newIndex.size() < size_t(vertices.count))
    newIndex.resize(size_t(vertices.count), -1);
  used.clear();
  for (size_t k = 0; k < cornerCount; ++k) {
    // The first sight of a vertex marks its slot and records its old index once, so repeated
    // corners add nothing.
    int& slot = newIndex[size_t(corners[k])];
    if (slot < 0) {
      slot = 0;
      used.push_back(corners[k]);
    }
  }
  // Sorting keeps the old order. For example, corners 7, 3, 7 give used = {3, 7}, new indices 0
  // and 1, and a "verti" of 1, 0, 1.
  std::sort(used.begin(), used.end());

  cArray vert(tFloat, 3, int32_t(used.size()), 1);
  float* out = vert.ptr<float>();
  for (size_t i = 0; i < used.size(); ++i) {
    newIndex[size_t(used[i])] = int(i);
    std::copy(vertices[used[i]], vertices[used[i]] + 3, out + 3 * i);
  }
  cArray verti(tInt, 3, int32_t(cornerCount / 3), 1);
  int* index = verti.ptr<int>();
  for (size_t k = 0; k < cornerCount; ++k)
    index[k] = newIndex[size_t(corners[k])];
  // Only the slots this call touched are reset to -1, so the cost stays proportional to this
  // piece.
  for (const int old : used)
    newIndex[size_t(old)] = -1;

  pnt mesh = pnt::make(tNameSpace);
  mesh.add(meshkey::vert, std::move(vert));
  mesh.add(meshkey::verti, std::move(verti));
  return mesh;
}
