// The case tables: the edge table follows the corner numbering, and every row of
// the triangle table is a patch that stitches to its neighbours.
#include "march_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

std::vector<int> rowEdges(int cubeIndex) {
  std::vector<int> edges;
  for (int i = 0; marchTriangleTable[cubeIndex][i] >= 0; ++i)
    edges.push_back(marchTriangleTable[cubeIndex][i]);
  return edges;
}

// Faces of the cell, as bit sets of corners.
constexpr unsigned cellFaces[6] = {0x0f, 0xf0, 0x33, 0xcc, 0x99, 0x66};

unsigned facesOfEdge(int e) {
  const unsigned corners = 1u << marchEdgeCorners[e][0] | 1u << marchEdgeCorners[e][1];
  unsigned faces = 0;
  for (int f = 0; f < 6; ++f)
    if ((cellFaces[f] & corners) == corners)
      faces |= 1u << f;
  return faces;
}

TEST(MarchTables, EdgeTableFollowsTheCornerRule) {
  const uint16_t first[10] = {0x000, 0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c, 0x80c, 0x905};
  for (int c = 0; c < 10; ++c)
    EXPECT_EQ(marchEdgeTable[size_t(c)], first[c]) << c;
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(marchEdgeTable[size_t(c)], marchEdgeTable[size_t(255 - c)]) << c;
    for (int e = 0; e < 12; ++e) {
      const bool inside0 = c >> marchEdgeCorners[e][0] & 1;
      const bool inside1 = c >> marchEdgeCorners[e][1] & 1;
      EXPECT_EQ(bool(marchEdgeTable[size_t(c)] >> e & 1), inside0 != inside1) << c << " " << e;
    }
  }
}

TEST(MarchTables, TriangleTableRowsMatchThePublishedOnes) {
  const std::pair<int, std::vector<int>> rows[] = {
      {0, {}},
      {255, {}},
      {1, {0, 8, 3}},
      {2, {0, 1, 9}},
      {3, {1, 8, 3, 9, 8, 1}},
      {5, {0, 8, 3, 1, 2, 10}},
      {254, {0, 3, 8}},
  };
  for (const auto& [cubeIndex, edges] : rows)
    EXPECT_EQ(rowEdges(cubeIndex), edges) << cubeIndex;
}

// Each row uses exactly the crossed edges, and its triangles form a patch whose
// inner edges are shared by two triangles of opposite direction and whose border
// runs along the cell faces, touching every crossed edge of a face once.
TEST(MarchTables, EveryRowIsAPatchOverItsCrossedEdges) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::vector<int> edges = rowEdges(c);
    ASSERT_EQ(edges.size() % 3, 0u);
    ASSERT_LE(edges.size(), 15u);
    EXPECT_EQ(marchTriangleTable[c][edges.size()], -1);
    unsigned used = 0;
    std::map<std::pair<int, int>, int> directed;
    for (size_t t = 0; t < edges.size(); t += 3)
      for (size_t k = 0; k < 3; ++k) {
        used |= 1u << edges[t + k];
        ++directed[{edges[t + k], edges[t + (k + 1) % 3]}];
      }
    EXPECT_EQ(used, marchEdgeTable[size_t(c)]);

    std::map<int, std::map<int, int>> faceTouches; // face -> edge -> border segments
    for (const auto& [segment, count] : directed) {
      const auto [a, b] = segment;
      EXPECT_EQ(count, 1) << a << "-" << b;
      const unsigned shared = facesOfEdge(a) & facesOfEdge(b);
      const bool reversed = directed.count({b, a}) != 0;
      if (shared == 0) {
        EXPECT_TRUE(reversed) << "inner segment " << a << "-" << b << " used once";
        continue;
      }
      EXPECT_FALSE(reversed) << "border segment " << a << "-" << b << " used twice";
      for (int f = 0; f < 6; ++f)
        if (shared >> f & 1) {
          ++faceTouches[f][a];
          ++faceTouches[f][b];
        }
    }
    for (int f = 0; f < 6; ++f)
      for (int e = 0; e < 12; ++e) {
        const bool crossedOnFace =
            (marchEdgeTable[size_t(c)] >> e & 1) && (facesOfEdge(e) >> f & 1);
        const auto face = faceTouches.find(f);
        const int touches =
            face == faceTouches.end() || !face->second.count(e) ? 0 : face->second.at(e);
        EXPECT_EQ(touches, crossedOnFace ? 1 : 0) << "face " << f << " edge " << e;
      }
  }
}

} // namespace
