// Post-processing, reformat and saving on the real head CT's skull surface
// (about 670,000 triangles): every object of more than 3 triangles is found
// exactly as a plain reference finds it, no triangle of them is lost, and the
// saved copies hold every triangle with only the vertices they use and read
// back whole.
#include "ct_mesh.h"
#include "mesh_builders.h"
#include "mesh_file.h"
#include "mesh_prepare.h"
#include "mesh_reformat.h"
#include "mesh_writers.h"
#include "split_reference.h"
#include "test_util.h"
#include "vertex_vectors.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace {

class SkullSurface : public testing::Test {
protected:
  void SetUp() override {
    try {
      root = headCtSurface(300);
    } catch (const char* text) {
      FAIL() << text;
    }
    ASSERT_TRUE(root.exists("meshes"));
    original = intsOf(root["meshes"][0]["verti"]);
    vertexCount = root["meshes"][0]["vert"].rCa().ny;
  }
  pnt root;
  std::vector<int> original;
  int vertexCount = 0;
};

// The post-processing runs on every core: its tree is the one-core tree, key
// for key and bit for bit, and the normals are the plain sums in "verti" order.
TEST_F(SkullSurface, EveryCoreGivesTheOneCoreTree) {
  pnt oneCore = pnt::make(tNameSpace);
  oneCore.deepCopy(root);
  vec3f center, size, oneCoreCenter, oneCoreSize;
  workers::setLimit(1);
  quietly([&] { prepareMeshTree(oneCore, false, false, true, oneCoreCenter, oneCoreSize); });
  workers::setLimit(0);
  quietly([&] { prepareMeshTree(root, false, false, true, center, size); });
  ASSERT_EQ(meshCount(root), meshCount(oneCore));
  for (int i = 0; i < int(meshCount(root)); ++i)
    for (const auto& [key, item] : root["meshes"][i].rNs()) {
      const pnt& value = item.value;
      if (value.tag() == tArray) {
        const cArray& x = value.rCa();
        const cArray& y = oneCore["meshes"][i][key].rCa();
        ASSERT_EQ(x.byteSize(), y.byteSize()) << i << " " << key;
        EXPECT_EQ(std::memcmp(x.data, y.data, size_t(x.byteSize())), 0) << i << " " << key;
      } else if (value.tag() == tFloat) {
        EXPECT_EQ(value.rFloat(), oneCore["meshes"][i][key].rFloat()) << i << " " << key;
      }
    }
  EXPECT_EQ(std::memcmp(&center, &oneCoreCenter, sizeof center), 0);
  EXPECT_EQ(std::memcmp(&size, &oneCoreSize, sizeof size), 0);

  // The normals as the plain loops give them, over the triangles before the split.
  std::vector<float> expected(3 * size_t(vertexCount), 0.0f);
  const float* v = root["meshes"][0]["vert"].rCa().ptr<float>();
  for (size_t t = 0; t < original.size(); t += 3) {
    const float* p[3] = {v + 3 * original[t], v + 3 * original[t + 1], v + 3 * original[t + 2]};
    const float a0[3] = {p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]};
    const float b0[3] = {p[1][0] - p[2][0], p[1][1] - p[2][1], p[1][2] - p[2][2]};
    const float n[3] = {a0[1] * b0[2] - a0[2] * b0[1], a0[2] * b0[0] - a0[0] * b0[2],
                        a0[0] * b0[1] - a0[1] * b0[0]};
    for (int k = 0; k < 3; ++k)
      for (int axis = 0; axis < 3; ++axis)
        expected[3 * size_t(original[t + size_t(k)]) + size_t(axis)] += n[axis];
  }
  for (int pass = 0; pass < 2; ++pass)
    smoothVertexVectors(vertexCount, original.data(), int(original.size() / 3), expected.data());
  EXPECT_EQ(floatsOf(root["meshes"][0]["norm"]), expected);
}

TEST_F(SkullSurface, SplitsIntoExactlyTheReferenceObjects) {
  ASSERT_GT(original.size(), 3u * 500000);
  vec3f center, size;
  quietly([&] { prepareMeshTree(root, false, false, true, center, size); });
  const auto expected = referencePieces(original, vertexCount);
  ASSERT_GT(expected.size(), 10u);
  ASSERT_LE(expected.size(), 2000u);
  ASSERT_EQ(meshCount(root), expected.size());
  size_t kept = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const pnt& mesh = root["meshes"][int(i)];
    ASSERT_EQ(intsOf(mesh["verti"]), expected[i]) << i;
    kept += expected[i].size() / 3;
    // Invariant of a post-processed tree: flag and box on every mesh, normals
    // on the one with vertices.
    EXPECT_EQ(mesh["disablePaint"].rInt(), 0);
    EXPECT_TRUE(mesh.exists("maxSize"));
    EXPECT_EQ(mesh.exists("norm"), i == 0);
  }
  // What is gone are only objects of 3 triangles or fewer.
  EXPECT_GT(kept, original.size() / 3 * 99 / 100);
  EXPECT_GT(size.x, 100);
  EXPECT_LT(size.x, 260);
}

TEST_F(SkullSurface, SavesEveryObjectWithOnlyItsOwnVertices) {
  vec3f center, size;
  quietly([&] { prepareMeshTree(root, false, false, true, center, size); });
  for (const pnt& mesh : root["meshes"].rNsa())
    mesh["disablePaint"].rInt() = 1;
  pnt copies = pnt::make(tNameSpace);
  quietly([&] { reformatMeshes(root, copies); });
  ASSERT_EQ(meshCount(copies), meshCount(root));
  const std::vector<float> positions = floatsOf(root["meshes"][0]["vert"]);
  for (size_t i = 0; i < meshCount(root); ++i) {
    const std::vector<int> before = intsOf(root["meshes"][int(i)]["verti"]);
    const pnt& copy = copies["meshes"][int(i)];
    const std::vector<int> after = intsOf(copy["verti"]);
    const std::vector<float> own = floatsOf(copy["vert"]);
    ASSERT_EQ(after.size(), before.size());
    std::set<int> used(before.begin(), before.end());
    if (used.size() < 3001) { // unwelded: the same points, corner by corner
      ASSERT_EQ(own.size(), 3 * used.size());
      for (size_t k = 0; k < before.size(); k += 97)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(own[size_t(3 * after[k] + c)], positions[size_t(3 * before[k] + c)]);
    } else { // welded to the 0.0001 grid: within one cell of the original
      for (size_t k = 0; k < before.size(); k += 97)
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(own[size_t(3 * after[k] + c)], positions[size_t(3 * before[k] + c)], 1.5e-4);
    }
  }
  const TempDir scratch;
  const std::string path = scratch / "skull.x";
  quietly([&] { EXPECT_TRUE(SaveAsX(root, path)); });
  EXPECT_GT(std::filesystem::file_size(path), 10'000'000u);
  // Read back, every object is there with every triangle.
  pnt back;
  quietly([&] { capture(std::cerr, [&] { readMeshFile(back, path.c_str()); }); });
  ASSERT_EQ(meshCount(back), meshCount(copies));
  for (size_t i = 0; i < meshCount(back); ++i)
    ASSERT_EQ(back["meshes"][int(i)]["verti"].rCa().ny, copies["meshes"][int(i)]["verti"].rCa().ny);
}

} // namespace
