// Vertex weld: snaps vertices to a 0.0001 grid and merges those in one grid cell.
//
// The key of a coordinate c is floor(float(c * 10000)), kept in 64 bits so that
// coordinates far beyond the 32-bit range (files in other units) still key
// exactly; a coordinate that is not finite or whose key does not fit is refused.
// The welded coordinate is the cell's lower corner, float(key / 10000.0). So two
// vertices merge exactly when their three keys are equal: vertices closer than
// 0.0001 on both sides of a grid line stay apart.
//
// remove_duplicated_vert welds one mesh ("vert" 3 x n floats, "verti" 3 x m
// ints): the vertices that triangles use are numbered in key order (x, then y,
// then z), unused ones vanish, degenerate triangles stay, "verti" keeps its
// dimensions, "vert" is replaced and no other key is touched. It sorts keys
// instead of filling VertexMap, with the same numbering.
#pragma once

#include "ptree.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

using point = std::array<float, 3>;

struct VertexKey {
  int64_t x, y, z;
  // Throws "vertex coordinate out of range" for a coordinate it cannot key.
  explicit VertexKey(const point& p);
  bool operator<(const VertexKey& o) const {
    return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z;
  }
  bool operator==(const VertexKey& o) const { return x == o.x && y == o.y && z == o.z; }
  point welded() const; // the cell's lower corner
};

class VertexMap {
public:
  // The value stored for p's key; when absent, stores (key, value) and returns -1.
  int insert(const point& p, int value);
  // The value stored for p's key; when absent prints " x y z" and "not found"
  // to standard error and throws "error".
  int find(const point& p) const;

  std::map<VertexKey, int> mapV;
  std::vector<point> points;
};

// Throws "[vert] not found" / "[verti] not found" before changing anything, and
// refuses arrays that are not 3 x n of floats / ints or indices outside "vert".
void remove_duplicated_vert(cNameSpace& mesh);
