// Checked views of a mesh's "vert" and "verti" arrays.
//
// Every loop of the mesh operations indexes vertices through "verti"; these
// views check the shapes and every index once, up front, so that a damaged
// tree is refused with a text instead of being read or written out of bounds.
#pragma once

#include "ptree.h"

#include <cstddef>
#include <vector>

struct VertexView {
  const float* xyz = nullptr; // x, y, z per vertex
  int count = 0;
  const float* operator[](int i) const { return xyz + 3 * size_t(i); }
};

struct TriangleView {
  const int* index = nullptr; // three vertex indices per triangle
  int count = 0;
  size_t cornerCount() const { return 3 * size_t(count); }
};

// "vert" must be float 3 x n x 1; throws "mesh: \"vert\" is not 3 x n floats".
VertexView vertexView(const cArray& vert);
// "verti" must be int 3 x m x 1 with every index in [0, vertexCount); throws
// "mesh: \"verti\" is not 3 x m ints" or "mesh: a vertex index outside the
// mesh's vertices".
TriangleView triangleView(const cArray& verti, int vertexCount);
// "verti" checked only for its shape, for operations that read no vertex.
TriangleView triangleShape(const cArray& verti);

// A new float or int array of 3 x count x 1 holding `values` (3 x count).
cArray vertexArray(const float* values, int count);
cArray triangleArray(const int* values, int count);
