// Post-processing: normals, boxes, the union box, "disablePaint", the split and
// the generator seed, on hand-made trees.
#include "mesh_builders.h"
#include "mesh_normals.h"
#include "mesh_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Runs prepareMeshTree with both leading flags false and the caller's split choice, with its
// output silenced; center and size receive the union box of all meshes.
void prepare(const pnt& root, bool split, vec3f& center, vec3f& size) {
  quietly([&] { prepareMeshTree(root, false, false, split, center, size); });
}

// Reads the seven box keys in a fixed order (center x, y, z, size x, y, z, maxSize), so that one
// comparison checks a whole box.
std::vector<float> box(const pnt& mesh) {
  std::vector<float> out;
  for (const char* key : {"centerX", "centerY", "centerZ", "sizeX", "sizeY", "sizeZ", "maxSize"})
    out.push_back(mesh[key].rFloat());
  return out;
}

TEST(MeshNormals, AreAreaWeightedFaceSumsSmoothedTwice) {
  // Two triangles of a unit square in z = 0, counter-clockwise seen from +z.
  const std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::vector<int> t = {0, 1, 2, 0, 2, 3};
  std::vector<float> sums(12);
  // The sums are per vertex: vertices 0 and 2 lie in both triangles and get 1 + 1 = 2, while
  // vertices 1 and 3 get 1.
  faceNormalSums(v.data(), 4, t.data(), 2, sums.data());
  // cross(P0 - P1, P1 - P2) = 2 x area along +z for each triangle.
  EXPECT_EQ(sums, (std::vector<float>{0, 0, 2, 0, 0, 1, 0, 0, 2, 0, 0, 1}));

  pnt mesh = makeMesh(v, t);
  computeMeshNormals(mesh);
  // Each pass gives every corner the sum of its triangles' corner values.
  std::vector<float> once = sums;
  std::vector<float> expected(12, 0);
  // Trace on the z values {2, 1, 2, 1}: in pass 1 both triangles sum to 5, giving {10, 5, 10, 5};
  // in pass 2 both sum to 25, giving {50, 25, 50, 25}.
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(expected.begin(), expected.end(), 0.0f);
    for (int k = 0; k < 2; ++k) {
      float s = 0;
      for (int c = 0; c < 3; ++c)
        s += once[size_t(3 * t[size_t(3 * k + c)] + 2)];
      for (int c = 0; c < 3; ++c)
        expected[size_t(3 * t[size_t(3 * k + c)] + 2)] += s;
    }
    once = expected;
  }
  EXPECT_EQ(floatsOf(mesh["norm"]), expected);
}

TEST(MeshPrepare, MeasuresEveryTriangleAndUnitesTheBoxes) {
  // 1000 triangles: the box takes every one of them, also the last.
  std::vector<float> v;
  std::vector<int> t;
  for (int i = 0; i < 1000; ++i) {
    v.insert(v.end(), {float(i), 0, 0, float(i), 1, 0, float(i), 0, 2});
    t.insert(t.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  // Index 3 * 2999 + 2 is the z of vertex 2999, the third corner of triangle 999. Its box is x
  // 0..999, y 0..1 and z 0..7, so maxSize is 999.
  v[3 * 2999 + 2] = 7; // only triangle 999 reaches z = 7
  // Spans x 200000..200010 and y 5..6 at z = 5, giving center (200005, 5.5, 5), size (10, 1, 0)
  // and maxSize 10.
  pnt far = makeMesh({200000, 5, 5, 200010, 5, 5, 200000, 6, 5}, {0, 1, 2});
  // The third mesh's lone vertex at x = 1e9 would stretch the union box if a mesh without
  // triangles were counted.
  pnt root = makeRoot({makeMesh(v, t), far, makeMesh({1e9f, 0, 0}, {})});
  vec3f center, size;
  prepare(root, false, center, size);
  EXPECT_EQ(box(root["meshes"][0]), (std::vector<float>{499.5f, 0.5f, 3.5f, 999, 1, 7, 999}));
  EXPECT_EQ(box(root["meshes"][1]), (std::vector<float>{200005, 5.5f, 5, 10, 1, 0, 10}));
  // A mesh without triangles has an empty box and stays out of the union.
  EXPECT_EQ(box(root["meshes"][2]), std::vector<float>(7, 0.0f));
  // Union of the first two boxes: x 0..200010, y 0..6, z 0..7.
  EXPECT_EQ(center.x, 100005);
  EXPECT_EQ(size.x, 200010);
  EXPECT_EQ(center.y, 3);
  EXPECT_EQ(size.y, 6);
  EXPECT_EQ(center.z, 3.5f);
  EXPECT_EQ(size.z, 7);
}

TEST(MeshPrepare, ReplacesStaleBoxKeysAndIllTypedFlags) {
  pnt mesh = makeMesh({0, 0, 0, 2, 0, 0, 0, 4, 0}, {0, 1, 2});
  mesh.add("sizeX", 99.0f);
  mesh.add("maxSize", 99.0f);
  mesh.add("centerY", 1); // an int where a float belongs
  mesh.add("disablePaint", 1.0f);
  // A mesh with triangles but no vertex array. Its int flag of 1 is kept, while the float flag on
  // the first mesh is replaced by int 0.
  pnt junk = makeMesh({}, {0, 1, 2}, false);
  junk.add("disablePaint", 1);
  pnt root = makeRoot({mesh, junk});
  vec3f center, size;
  prepare(root, false, center, size);
  // The box of x 0..2, y 0..4 overwrites the stale 99s and the int centerY.
  EXPECT_EQ(box(root["meshes"][0]), (std::vector<float>{1, 2, 0, 2, 4, 0, 4}));
  EXPECT_EQ(root["meshes"][0]["disablePaint"].rInt(), 0);
  EXPECT_EQ(root["meshes"][1]["disablePaint"].rInt(), 1);
}

TEST(MeshPrepare, RecomputesTheFirstMeshNormalsAndKeepsFittingFileNormalsElsewhere) {
  const std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  pnt first = makeMesh(v, {0, 1, 2});
  first.add("norm", floatTriples({9, 9, 9, 9, 9, 9, 9, 9, 9}));
  pnt kept = makeMesh(v, {0, 1, 2});
  kept.add("norm", floatTriples({7, 7, 7, 7, 7, 7, 7, 7, 7}));
  pnt misfit = makeMesh(v, {0, 1, 2});
  // A single triple does not fit three vertices, so these file normals are recomputed, like those
  // of the first mesh.
  misfit.add("norm", floatTriples({7, 7, 7}));
  pnt none = makeMesh(v, {0, 1, 2});
  pnt root = makeRoot({first, kept, misfit, none});
  vec3f center, size;
  prepare(root, false, center, size);
  // One triangle: z = 1 per corner, 3 after one smoothing pass, 9 after two.
  const std::vector<float> expected = {0, 0, 9, 0, 0, 9, 0, 0, 9};
  EXPECT_EQ(floatsOf(root["meshes"][0]["norm"]), expected);
  EXPECT_EQ(floatsOf(root["meshes"][1]["norm"]), std::vector<float>(9, 7));
  EXPECT_EQ(floatsOf(root["meshes"][2]["norm"]), expected);
  EXPECT_EQ(floatsOf(root["meshes"][3]["norm"]), expected);
}

TEST(MeshPrepare, SplitsAndLeavesTheSplitPiecesWithoutNormals) {
  const std::vector<int> a = strip(0, 4), b = strip(10, 6);
  std::vector<int> both = a;
  both.insert(both.end(), b.begin(), b.end());
  pnt root = makeRoot({makeMesh(numberedVertices(20), both)});
  vec3f center, size;
  prepare(root, true, center, size);
  // The 6-triangle strip b stays in meshes[0] with normals over all 20 vertices. The 4-triangle
  // piece goes to meshes[1] with a box and a flag.
  ASSERT_EQ(meshCount(root), 2u);
  EXPECT_EQ(root["meshes"][0]["norm"].rCa().ny, 20); // over the whole surface
  EXPECT_FALSE(root["meshes"][1].exists("norm"));
  EXPECT_EQ(root["meshes"][1]["sizeX"].rFloat(), 5); // vertices 0 .. 5 of meshes[0]
  EXPECT_EQ(root["meshes"][1]["disablePaint"].rInt(), 0);
}

TEST(MeshPrepare, SeedsTheGeneratorOnlyWhenThereAreMeshes) {
  std::srand(1);
  const int first = std::rand();
  vec3f center{1, 2, 3}, size{4, 5, 6};
  std::srand(77);
  const int other = std::rand();
  std::srand(77);
  pnt empty = pnt::make(tNameSpace);
  // A tree without meshes leaves the generator state, center and size as they were.
  prepare(empty, true, center, size);
  EXPECT_EQ(std::rand(), other);
  EXPECT_TRUE(empty.rNs().empty());
  EXPECT_EQ(center.x, 1);
  EXPECT_EQ(size.z, 6);
  prepare(makeRoot({makeMesh(numberedVertices(3), {0, 1, 2})}), false, center, size);
  // After a tree with meshes, the next draw equals the first draw after srand(1), so the generator
  // was reseeded that way.
  EXPECT_EQ(std::rand(), first);
}

TEST(MeshPrepare, RefusesAFirstMeshWithoutVerticesBeforeChangingAnything) {
  pnt root = makeRoot({makeMesh({}, {0, 1, 2}, false)});
  vec3f center, size;
  // The check fails even with every flag set, and it runs before any "disablePaint" is written.
  EXPECT_EQ(thrownText([&] { prepareMeshTree(root, true, true, true, center, size); }),
            "[vert] not found");
  EXPECT_FALSE(root["meshes"][0].exists("disablePaint"));
}

} // namespace
