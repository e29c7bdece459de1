// Per-vertex vector helpers on a small fan of two triangles.
#include "vertex_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Two triangles in the z = 0 plane sharing the edge 1-2; vertex 3 is unused.
const int fan[] = {0, 1, 2, 2, 1, 3};
const float square[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};

TEST(VertexVectors, NormalizeKeepsZeroAndShortensTinyVectors) {
  float unit[3] = {3, 0, 4};
  normalizeVector(unit);
  EXPECT_FLOAT_EQ(unit[0], 0.6f);
  EXPECT_FLOAT_EQ(unit[2], 0.8f);
  float zero[3] = {0, 0, 0};
  normalizeVector(zero);
  EXPECT_EQ(zero[0] + zero[1] + zero[2], 0.0f);
  float tiny[3] = {0.0005f, 0, 0};
  normalizeVector(tiny);
  EXPECT_FLOAT_EQ(tiny[0], 0.5f); // 0.0005 / sqrt(1e-6)
}

TEST(VertexVectors, SmoothingSumsTheTriangleCorners) {
  std::vector<float> values = {1, 0, 0, 2, 0, 0, 4, 0, 0, 8, 0, 0};
  smoothVertexVectors(4, fan, 2, values.data());
  // Triangle sums 7 and 14; vertices 1 and 2 are in both.
  EXPECT_EQ(values, (std::vector<float>{7, 0, 0, 21, 0, 0, 21, 0, 0, 14, 0, 0}));
}

TEST(VertexVectors, NeighbourSumsAreNormalised) {
  std::vector<float> values = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  neighbourVectorSums(4, fan, 2, values.data());
  // Sums (0,1,1), (1,0,2), (1,2,0), (0,1,1): vertices 1 and 2 are in both triangles.
  const float r2 = 1.0f / std::sqrt(2.0f), r5 = 1.0f / std::sqrt(5.0f);
  const float expected[] = {0, r2, r2, r5, 0, 2 * r5, r5, 2 * r5, 0, 0, r2, r2};
  for (int i = 0; i < 12; ++i)
    EXPECT_NEAR(values[size_t(i)], expected[i], 1e-6f) << i;
}

TEST(VertexVectors, UnitNormalsFollowTheWinding) {
  std::vector<float> normals(12, 5.0f);
  const int flipped[] = {0, 1, 2, 1, 2, 3};
  unitVertexNormals(square, 4, fan, 2, normals.data());
  for (int v = 0; v < 4; ++v)
    EXPECT_FLOAT_EQ(normals[size_t(3 * v + 2)], 1.0f) << v;
  unitVertexNormals(square, 4, flipped, 2, normals.data());
  EXPECT_FLOAT_EQ(normals[2], 1.0f);
  EXPECT_FLOAT_EQ(normals[11], -1.0f);
  EXPECT_NEAR(normals[5], 0.0f, 1e-6f) << "opposite faces cancel";
}

} // namespace
