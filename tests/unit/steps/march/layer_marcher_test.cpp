// Layer-by-layer marching cubes over raw slices: exact against a plain reference,
// closed on closed surfaces, nothing lost on wide images, counted before it is
// marched, and the same surface however the layers are cut into slabs.
#include "layer_march.h"
#include "layer_marcher.h"
#include "march_reference.h"
#include "march_tables.h"
#include "mesh_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

Surface march(const Volume& volume, const std::vector<int>& order, int width, int height,
              float zFirst, int iso) {
  return marchInSlabs(volume, order, width, height, zFirst, iso);
}

std::vector<int> allSlices(const Volume& volume) {
  std::vector<int> order(volume.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = int(i);
  return order;
}

// A radially falling field around `centre` with even samples, so that an odd
// iso level never equals a sample.
Volume sphereVolume(int size, const float centre[3], float radius) {
  Volume volume(size_t(size), std::vector<uint16_t>(size_t(size * size)));
  for (int z = 0; z < size; ++z)
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const float d =
            std::sqrt((x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) +
                      (z - centre[2]) * (z - centre[2]));
        const float s = std::clamp((radius - d) / 2.0f, -1.0f, 1.0f);
        volume[size_t(z)][size_t(y * size + x)] = uint16_t(32768 + 2 * std::lround(500.0f * s));
      }
  return volume;
}

// Samples drawn evenly from [32000, 33600].
Volume noiseVolume(int width, int height, int slices, std::mt19937& random) {
  Volume volume(size_t(slices), std::vector<uint16_t>(size_t(width * height)));
  std::uniform_int_distribution<int> sample(32000, 33600);
  for (auto& slice : volume)
    for (uint16_t& s : slice)
      s = uint16_t(sample(random));
  return volume;
}

TEST(LayerMarcher, MatchesThePlainRulesOnNoise) {
  std::mt19937 random(7);
  struct Shape {
    int width, height, slices;
  };
  for (const Shape shape : {Shape{2, 2, 2}, Shape{3, 5, 4}, Shape{9, 4, 3}, Shape{13, 11, 5},
                            Shape{17, 6, 4}, Shape{33, 9, 3}}) {
    SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << "x" << shape.slices);
    const Volume volume = noiseVolume(shape.width, shape.height, shape.slices, random);
    // Also the same slice twice in a row, as a one-image range sends it.
    std::vector<int> order = allSlices(volume);
    order.insert(order.begin() + 1, order[1]);
    const Surface expected = referenceMarch(volume, order, shape.width, shape.height, 11.0f, 32800);
    const Surface got = march(volume, order, shape.width, shape.height, 11.0f, 32800);
    EXPECT_EQ(got.vertices, expected.vertices);
    EXPECT_EQ(got.triangles, expected.triangles);
    EXPECT_GT(got.triangles.size(), 0u);
  }
}

TEST(LayerMarcher, SphereIsAClosedSurfaceOfTheRightSize) {
  const float centre[3] = {15.3f, 16.1f, 15.7f};
  const float radius = 10.0f;
  const Volume volume = sphereVolume(32, centre, radius);
  const Surface s = march(volume, allSlices(volume), 32, 32, 1.0f, 32768 + 1);
  const MeshFacts facts =
      inspectMesh(s.vertices.data(), s.triangles.data(), s.triangles.size() / 3);
  EXPECT_EQ(facts.borderEdges, 0u);
  EXPECT_EQ(facts.crowdedEdges, 0u);
  EXPECT_EQ(facts.misorientedEdges, 0u);
  EXPECT_EQ(facts.euler, 2);
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(facts.area, 4 * pi * radius * radius, 0.02 * 4 * pi * radius * radius);
  const double volumeExpected = 4.0 / 3.0 * pi * radius * radius * radius;
  EXPECT_NEAR(std::abs(facts.volume), volumeExpected, 0.02 * volumeExpected);
  // Slices start at z 1: the sphere's centre moves up by one.
  for (size_t v = 0; v < s.vertices.size(); v += 3) {
    const float d = std::hypot(s.vertices[v] - centre[0], s.vertices[v + 1] - centre[1],
                               s.vertices[v + 2] - 1.0f - centre[2]);
    EXPECT_NEAR(d, radius, 1.0f);
  }
}

TEST(LayerMarcher, OneInsideCornerGivesOneTriangleInTableOrder) {
  const Volume volume = {{0, 100, 100, 100}, {100, 100, 100, 100}};
  const Surface s = march(volume, {0, 1}, 2, 2, 5.0f, 50);
  EXPECT_EQ(s.vertices, (std::vector<float>{0.5f, 0, 5, 0, 0, 5.5f, 0, 0.5f, 5}));
  EXPECT_EQ(s.triangles, (std::vector<int>{0, 1, 2}));
}

TEST(LayerMarcher, SampleAtTheIsoLevelMovesItsPointsOffTheGridPoint) {
  // Sample (1, 0) of the lower slice equals iso, so it is inside; its three
  // outside neighbours are 50 above it, and each edge to them is crossed a
  // hundredth of the way along (where iso + 1/2 crosses), not at the sample.
  // The edge from sample (0, 0) keeps the plain rule.
  const Volume volume = {{0, 50, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}};
  const Surface s = march(volume, {0, 1}, 3, 2, 1.0f, 50);
  std::set<std::array<float, 3>> positions;
  for (size_t v = 0; v < s.vertices.size(); v += 3)
    positions.insert({s.vertices[v], s.vertices[v + 1], s.vertices[v + 2]});
  EXPECT_EQ(positions.size(), s.vertices.size() / 3) << "two vertices at one point";
  EXPECT_EQ(positions.count({1.0f, 0.0f, 1.0f}), 0u);
  for (const std::array<float, 3> p : {std::array<float, 3>{1.01f, 0, 1},
                                       {1, 0.01f, 1},
                                       {1, 0, 1.01f},
                                       {0, 0.5f, 1},
                                       {0, 0, 1.5f}})
    EXPECT_EQ(positions.count(p), 1u) << p[0] << " " << p[1] << " " << p[2];
  const MeshFacts facts =
      inspectMesh(s.vertices.data(), s.triangles.data(), s.triangles.size() / 3);
  EXPECT_EQ(facts.degenerateTriangles, 0u);
  EXPECT_EQ(facts.crowdedEdges, 0u);
  EXPECT_GT(s.triangles.size(), 0u);
}

TEST(LayerMarcher, PointsStayInsideTheirEdgeWhateverTheRounding) {
  // Far from the origin a step of 1 / 65535 is below a float's resolution:
  // the points must still lie strictly between the grid points.
  const Volume volume = {{0, 65535, 65535, 65535}, {0, 65535, 0, 0}};
  for (const float z : {1.0f, 3000.0f}) {
    const Surface s = march(volume, {0, 1}, 2, 2, z, 0);
    for (size_t v = 0; v < s.vertices.size(); v += 3) {
      int offGrid = 0;
      for (int axis = 0; axis < 3; ++axis)
        offGrid += s.vertices[v + size_t(axis)] != std::floor(s.vertices[v + size_t(axis)]);
      EXPECT_EQ(offGrid, 1) << s.vertices[v] << " " << s.vertices[v + 1] << " "
                            << s.vertices[v + 2];
    }
    EXPECT_GT(s.triangles.size(), 0u);
  }
}

TEST(LayerMarcher, WideLayerLosesNoTriangle) {
  // A 3D checkerboard: every cell holds four corner triangles and every grid edge
  // one vertex; 599 x 599 cells give more than 2^20 triangles in one layer.
  const int side = 600;
  Volume volume(2, std::vector<uint16_t>(size_t(side * side)));
  for (int z = 0; z < 2; ++z)
    for (int i = 0; i < side * side; ++i)
      volume[size_t(z)][size_t(i)] = uint16_t((i % side + i / side + z) % 2 ? 200 : 0);
  const Surface s = march(volume, {0, 1}, side, side, 1.0f, 100);
  const size_t cells = size_t(side - 1) * size_t(side - 1);
  ASSERT_GT(4 * cells, size_t(1) << 20);
  EXPECT_EQ(s.triangles.size() / 3, 4 * cells);
  const int64_t edges = 2 * int64_t(side) * (side - 1) * 2 + int64_t(side) * side;
  EXPECT_EQ(s.vertices.size(), size_t(3 * edges));
  EXPECT_EQ(*std::max_element(s.triangles.begin(), s.triangles.end()), edges - 1);
}

// The counts of pass one, which the step checks against its vertex limit before
// it marches, are the sizes of the marched surface (marchInSlabs checks each
// slab's): on a sphere, on noise and with a slice twice in a row.
TEST(LayerMarcher, CountsAreTheSizesOfTheSurface) {
  const float centre[3] = {8.4f, 8.6f, 8.2f};
  const Volume sphere = sphereVolume(18, centre, 6.0f);
  std::mt19937 random(11);
  const Volume noise = noiseVolume(21, 13, 6, random);
  struct Case {
    const Volume& volume;
    SliceGrid grid;
    std::vector<int> order;
    int iso;
  } cases[] = {{sphere, {18, 18}, allSlices(sphere), 32769},
               {noise, {21, 13}, {0, 1, 1, 2, 3, 4, 5}, 32800}};
  for (const Case& c : cases) {
    const Surface s = march(c.volume, c.order, c.grid.width(), c.grid.height(), 1.0f, c.iso);
    // Every vertex is a crossed edge of a plane or between two planes.
    int64_t crossed = 0, triangles = 0;
    std::vector<uint64_t> lower(c.grid.mapWords()), upper(c.grid.mapWords());
    for (size_t k = 0; k < c.order.size(); ++k) {
      c.grid.classify(c.volume[size_t(c.order[k])].data(), c.iso, upper.data());
      crossed += c.grid.crossedPlaneEdges(upper.data());
      if (k > 0) {
        crossed += c.grid.crossedLayerEdges(lower.data(), upper.data());
        triangles += c.grid.layerTriangles(lower.data(), upper.data());
      }
      lower.swap(upper);
    }
    EXPECT_GT(triangles, 100);
    EXPECT_EQ(int64_t(s.vertices.size()), 3 * crossed);
    EXPECT_EQ(int64_t(s.triangles.size()), 3 * triangles);
  }
}

// Slabs marched on their own (the last first) and joined give the surface of
// one slab, vertex for vertex and triangle for triangle: cut anywhere, at
// every layer, and across a slice sent twice.
TEST(LayerMarcher, SlabsJoinIntoTheSurfaceOfOneSlab) {
  const float centre[3] = {15.3f, 16.1f, 15.7f};
  const Volume sphere = sphereVolume(32, centre, 10.0f);
  std::mt19937 random(5);
  const Volume noise = noiseVolume(70, 11, 9, random);
  std::vector<int> everyLayer;
  for (int k = 1; k < 31; ++k)
    everyLayer.push_back(k);
  struct Case {
    const Volume* volume;
    int width, height, iso;
    std::vector<int> order, cuts;
  } cases[] = {
      {&sphere, 32, 32, 32769, allSlices(sphere), {16}},
      {&sphere, 32, 32, 32769, allSlices(sphere), {3, 4, 20, 29}},
      {&sphere, 32, 32, 32769, allSlices(sphere), everyLayer},
      {&noise, 70, 11, 32800, {0, 1, 2, 3, 3, 4, 5, 6, 7, 8}, {1, 3, 4, 5, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.cuts.size() << " cuts");
    const Surface whole = march(*c.volume, c.order, c.width, c.height, 3.0f, c.iso);
    const Surface joined = marchInSlabs(*c.volume, c.order, c.width, c.height, 3.0f, c.iso, c.cuts);
    EXPECT_GT(whole.triangles.size(), 300u);
    EXPECT_EQ(joined.vertices, whole.vertices);
    EXPECT_EQ(joined.triangles, whole.triangles);
  }
}

TEST(LayerMarcher, NarrowImagesGiveNothing) {
  for (const auto& [width, height] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}}) {
    const Volume volume(2, std::vector<uint16_t>(size_t(width * height), 0));
    const Surface s = march(volume, {0, 1}, width, height, 1.0f, 10);
    EXPECT_TRUE(s.vertices.empty());
    EXPECT_TRUE(s.triangles.empty());
  }
}

} // namespace
