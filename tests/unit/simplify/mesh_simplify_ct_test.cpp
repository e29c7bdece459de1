// The simplifier on the real head CT's skull surface (about 670,000
// triangles): the tree stays valid, no boundary or non-manifold edge appears,
// and every vertex left is one of the input's.
#include "ct_mesh.h"
#include "mesh_builders.h"
#include "mesh_simplify.h"
#include "mesh_tree.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

// Flattens xyz into points sorted lexicographically, so std::binary_search can test whether a
// point is among them.
std::vector<std::array<float, 3>> sortedPoints(const std::vector<float>& xyz) {
  std::vector<std::array<float, 3>> points(xyz.size() / 3);
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
  std::sort(points.begin(), points.end());
  return points;
}

} // namespace

TEST(SimplifyCt, SkullReducesAndStaysSound) {
  pnt root = headCtSurface(300);
  ASSERT_TRUE(root.exists("meshes"));
  pnt& mesh = root["meshes"][0];
  const std::vector<float> inputVertices = floatsOf(mesh["vert"]);
  const EdgeUses before = edgeUses(intsOf(mesh["verti"]));

  struct Pass {
    bool weight;
    float limit;
  };
  // Two weight passes at limit 0.02 with an angle pass at -0.5 between them, each working on the
  // mesh the previous pass wrote back.
  for (const Pass pass : {Pass{true, 0.02f}, Pass{false, -0.5f}, Pass{true, 0.02f}}) {
    const int vertexCountBefore = int(mesh["vert"].rCa().ny);
    int collapses = 0;
    quietly([&] {
      // The mesh node is held by the object until writeMesh puts it back, so the tree can only be
      // validated after the object is gone.
      sMesh s(mesh);
      collapses = pass.weight ? s.reduceWeight(pass.limit) : s.reduceAngle(pass.limit);
      s.writeMesh(mesh);
    });
    EXPECT_GT(collapses, 0);
    // Each collapse removes at least one vertex, so the count must fall by at least the number of
    // collapses.
    EXPECT_LE(int(mesh["vert"].rCa().ny), vertexCountBefore - collapses);
    ASSERT_NO_THROW(validateMeshTree(root));
  }

  const std::vector<float> outputVertices = floatsOf(mesh["vert"]);
  EXPECT_LT(outputVertices.size(), inputVertices.size() * 3 / 4);
  const auto input = sortedPoints(inputVertices);
  // Every vertex left must match an input point exactly, so no pass may move a vertex to a new
  // position.
  for (const auto& p : sortedPoints(outputVertices))
    ASSERT_TRUE(std::binary_search(input.begin(), input.end(), p));

  const EdgeUses after = edgeUses(intsOf(mesh["verti"]));
  // Over all the passes, neither the edges used an odd number of times nor the edges not used
  // exactly twice may increase.
  EXPECT_LE(after.oddEdges, before.oddEdges);
  EXPECT_LE(after.nonTwoUses, before.nonTwoUses);
}
