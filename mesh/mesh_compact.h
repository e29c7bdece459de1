// Self-contained copies of meshes that index a larger vertex set.
//
// compact() gives a mesh namespace whose "vert" holds exactly the vertices its
// triangles use, in ascending order of their old index, and whose "verti" holds
// the same triangles, corners in the same order, renumbered from 0. The
// compactor keeps one slot per vertex of the largest set it has seen, so many
// small pieces of one large set cost only their own size each.
#pragma once

#include "mesh_arrays.h"

#include <vector>

class MeshCompactor {
public:
  // Every corner must index `vertices` (checked by triangleView).
  pnt compact(const VertexView& vertices, const int* corners, size_t cornerCount);

private:
  std::vector<int> newIndex; // -1 between calls
  std::vector<int> used;     // old indices of the current call
};
