// Marching-cubes case tables.
//
// Corners of a cell: 0 (x, y, z0), 1 (x+1, y, z0), 2 (x+1, y+1, z0), 3 (x, y+1, z0),
// and 4 to 7 the same points at z1. Bit k of a case index is set when corner k is
// inside (its sample is at or below the iso level). Edge e joins the corners
// marchEdgeCorners[e]; marchEdgeTable[c] has bit e set when edge e is crossed in
// case c, and marchTriangleTable[c] lists the crossed edges of each triangle,
// three per triangle, ended by -1 (at most five triangles per case).
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint8_t marchEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// An edge is crossed exactly when its two corners lie on different sides.
constexpr std::array<uint16_t, 256> marchCrossedEdges() {
  std::array<uint16_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    for (int e = 0; e < 12; ++e)
      if (((c >> marchEdgeCorners[e][0]) ^ (c >> marchEdgeCorners[e][1])) & 1)
        table[c] = uint16_t(table[c] | (1u << e));
  return table;
}

inline constexpr std::array<uint16_t, 256> marchEdgeTable = marchCrossedEdges();

extern const int8_t marchTriangleTable[256][16];
