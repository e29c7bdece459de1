// What the program's .x writer saves, the .x reader loads back: the frame, one
// mesh per written mesh, the faces exactly and the coordinates to the
// writer's six significant digits (exponents with '+' included).
#include "mesh_file.h"
#include "mesh_writers.h"

#include "mesh_file_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A mesh namespace holding vertex and face arrays of three per row; with normals, each vertex's
// normal gets a z component of 1, and "norm" is added before "vert".
pnt meshOf(const std::vector<float>& xyz, const std::vector<int>& abc, bool normals) {
  pnt mesh = pnt::make(tNameSpace);
  cArray vert(tFloat, 3, int(xyz.size() / 3));
  std::memcpy(vert.data, xyz.data(), xyz.size() * sizeof(float));
  cArray verti(tInt, 3, int(abc.size() / 3));
  std::memcpy(verti.data, abc.data(), abc.size() * sizeof(int));
  if (normals) {
    cArray norm(tFloat, 3, int(xyz.size() / 3));
    for (size_t i = 2; i < xyz.size(); i += 3)
      norm.ptr<float>()[i] = 1;
    mesh.add("norm", std::move(norm));
  }
  mesh.add("vert", std::move(vert));
  mesh.add("verti", std::move(verti));
  return mesh;
}

TEST(XRoundTrip, WrittenMeshesReadBack) {
  // The values need exponents of both signs and, like 1.234567e7, more digits than the writer
  // keeps.
  const std::vector<std::vector<float>> points = {
      {0, 0, 0, 1.5e-5f, 0, 0, 0, -2.25f, 0},
      {1.234567e7f, -3e9f, 0, 4, 5, 6, 7, 8, 9, -1e-30f, 0.1f, 100}};
  // The second mesh's two faces share the edge 1–2.
  const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 1, 2, 3, 2, 1}};
  pnt tree = pnt::make(tNameSpace);
  tree.add("name", "ROOT");
  tree.addNew("meshes", tNameSpaceArray);
  tree["meshes"].rNsa().push_back(meshOf(points[0], faces[0], true));
  tree["meshes"].rNsa().push_back(meshOf(points[1], faces[1], false));
  const ScratchFile file;
  writeX(tree, file.path);

  pnt root;
  ConsoleCapture console;
  ASSERT_EQ(thrownText([&] { readMeshFile(root, file.path.c_str()); }), "");
  // The name read back is not the tree's "ROOT".
  EXPECT_EQ(root["name"].rString(), "Patient123");
  ASSERT_EQ(root["meshes"].rNsa().size(), 2u);
  for (int m = 0; m < 2; ++m) {
    const pnt& mesh = root["meshes"][m];
    const cArray& vert = mesh["vert"].rCa();
    ASSERT_EQ(vert.count(), points[size_t(m)].size());
    // The tolerance is relative, so zero coordinates must come back exactly zero.
    for (size_t i = 0; i < vert.count(); ++i)
      EXPECT_NEAR(vert.ptr<float>()[i], points[size_t(m)][i],
                  std::abs(points[size_t(m)][i]) * 1e-5f)
          << m << " " << i;
    const cArray& verti = mesh["verti"].rCa();
    EXPECT_EQ(std::vector<int>(verti.ptr<int>(), verti.ptr<int>() + verti.count()),
              faces[size_t(m)]);
  }
  // Normals were given only to the first mesh, and only it has them after reading.
  EXPECT_EQ(root["meshes"][0]["norm"].rCa().ny, 3);
  EXPECT_FALSE(root["meshes"][1].exists("norm"));
}

} // namespace
