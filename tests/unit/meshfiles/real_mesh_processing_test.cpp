// Real mesh files through what follows their loading: the vertex weld of the
// .x cubes and the preparation for drawing of a .3ds scene.
#include "mesh_file.h"
#include "mesh_prepare.h"
#include "mesh_tree.h"
#include "vertex_weld.h"

#include "mesh_checks.h"
#include "mesh_file_test_util.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The tree of a real file below tests/data/mesh, with the readers' console
// output kept off the test output.
pnt loadQuietly(const char* name) {
  const std::string path = sampleMesh(name);
  const ConsoleCapture console;
  pnt root;
  readMeshFile(root, path.c_str());
  return root;
}

TEST(RealMeshFiles, TheXCubesWeldToEightCorners) {
  for (const char* name : {"x/test.x", "x/test_cube_text.x"}) {
    SCOPED_TRACE(name);
    const pnt root = loadQuietly(name);
    const pnt& mesh = root["meshes"][0];
    ASSERT_EQ(mesh["vert"].rCa().ny, 24); // four corners of their own per face
    {
      const ConsoleCapture trace;
      remove_duplicated_vert(mesh.rNs());
    }
    const cArray& vert = mesh["vert"].rCa();
    const cArray& verti = mesh["verti"].rCa();
    EXPECT_EQ(vert.ny, 8);
    ASSERT_EQ(verti.ny, 12);
    const MeshFacts facts = inspectMesh(vert.ptr<float>(), verti.ptr<int>(), size_t(verti.ny));
    EXPECT_EQ(facts.euler, 2);
    EXPECT_EQ(facts.borderEdges, 0u);
    EXPECT_EQ(facts.crowdedEdges, 0u);
  }
}

TEST(RealMeshFiles, EveryMeshOfAPreparedSceneCarriesItsFlagBoxAndNormals) {
  const pnt root = loadQuietly("3ds/test1.3ds");
  vec3f center, size;
  {
    const ConsoleCapture trace;
    prepareMeshTree(root, false, false, false, center, size); // as for a loaded file
  }
  const cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
  ASSERT_EQ(meshes.size(), 9u);
  for (size_t i = 0; i < meshes.size(); ++i) {
    SCOPED_TRACE(i);
    const pnt& mesh = meshes[i];
    ASSERT_TRUE(mesh.exists(meshkey::disablePaint));
    EXPECT_EQ(mesh[meshkey::disablePaint].tag(), tInt);
    EXPECT_EQ(mesh[meshkey::disablePaint].rInt(), 0);
    for (const std::string_view key :
         {meshkey::centerX, meshkey::centerY, meshkey::centerZ, meshkey::sizeX, meshkey::sizeY,
          meshkey::sizeZ, meshkey::maxSize}) {
      ASSERT_TRUE(mesh.exists(key)) << key;
      EXPECT_EQ(mesh[key].tag(), tFloat) << key;
    }
    const float sizes[3] = {mesh[meshkey::sizeX].rFloat(), mesh[meshkey::sizeY].rFloat(),
                            mesh[meshkey::sizeZ].rFloat()};
    EXPECT_GT(*std::min_element(sizes, sizes + 3), 0.0f); // every mesh is a box
    EXPECT_EQ(mesh[meshkey::maxSize].rFloat(), *std::max_element(sizes, sizes + 3));
    ASSERT_TRUE(mesh.exists(meshkey::vert)); // every .3ds mesh has its own
    ASSERT_TRUE(mesh.exists(meshkey::norm));
    const cArray& norm = mesh[meshkey::norm].rCa();
    EXPECT_EQ(norm.elemTag, tFloat);
    EXPECT_EQ(norm.nx, 3);
    EXPECT_EQ(norm.ny, mesh[meshkey::vert].rCa().ny);
    EXPECT_EQ(norm.nz, 1);
  }
  EXPECT_GT(std::min({size.x, size.y, size.z}), 0.0f); // the union box was set
}

} // namespace
