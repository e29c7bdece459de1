// The mesh tree: the shared-vertex rule, also as the prepared boxes follow it,
// and the check of trees from outside.
#include "mesh_tree.h"

#include "mesh_prepare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// floatArray builds nx components for each of ny items and, when values are given, copies them in
// row order. With floatArray(3, 3) that gives three xyz vertices.
cArray floatArray(int nx, int ny, std::vector<float> values = {}) {
  cArray a(tFloat, nx, ny, 1);
  if (!values.empty())
    std::memcpy(a.data, values.data(), values.size() * sizeof(float));
  return a;
}

// The int counterpart, used for index arrays such as verti, where nx = 3 makes each row one
// triangle.
cArray intArray(int nx, int ny, std::vector<int> values = {}) {
  cArray a(tInt, nx, ny, 1);
  if (!values.empty())
    std::memcpy(a.data, values.data(), values.size() * sizeof(int));
  return a;
}

// A root with meshes[0] holding a triangle over its three own vertices.
pnt validTree() {
  pnt root = pnt::make(tNameSpace);
  root.add("name", "ROOT");
  root.add("meshes", cNameSpaceArray());
  pnt& mesh = root["meshes"].rNsa().pushNew();
  // The vertices are (0,0,0), (1,0,0) and (0,1,0), so the one triangle 0, 1, 2 uses every index
  // below the count of 3.
  mesh.add("vert", floatArray(3, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}));
  mesh.add("verti", intArray(3, 1, {0, 1, 2}));
  return root;
}

// The root is taken as const, yet a writable element comes back, which the spoil and add lambdas
// below rely on.
pnt& firstMesh(const pnt& root) { return root["meshes"][0]; }

// Meshes 1 and 3 hold only indices, so the walk hands them the set of the nearest earlier mesh
// that had one. Mesh 2's disablePaint does not stop its set from being carried.
TEST(WalkMeshes, CarriesTheLastVertexSetAlong) {
  pnt root = pnt::make(tNameSpace);
  root.add("meshes", cNameSpaceArray());
  cNameSpaceArray& meshes = root["meshes"].rNsa();
  meshes.pushNew().add("vert", floatArray(3, 1));
  meshes.pushNew().add("verti", intArray(3, 0));
  pnt& m2 = meshes.pushNew();
  m2.add("vert", floatArray(3, 2));
  m2.add("disablePaint", 1);
  meshes.pushNew().add("verti", intArray(3, 0));

  std::vector<const cArray*> sets;
  // The first check ties the index passed to the callback to the mesh's position in the array.
  walkMeshes(root, [&](int index, const pnt& mesh, const cArray* vertexSet) {
    EXPECT_EQ(&mesh, &meshes[size_t(index)]);
    sets.push_back(vertexSet);
  });
  const cArray* v0 = &meshes[0]["vert"].rCa();
  const cArray* v2 = &meshes[2]["vert"].rCa();
  EXPECT_EQ(sets, (std::vector<const cArray*>{v0, v0, v2, v2}));
}

TEST(WalkMeshes, PreparedBoxesOfSharingMeshesComeFromTheCarriedSet) {
  // m0 and m2 hold vertex sets far apart, p1 and p3 the same indices alone:
  // their boxes tell which set each used. m2 is junk and, with one triangle,
  // too small to draw; its vertices are carried all the same.
  pnt root = pnt::make(tNameSpace);
  root.add("name", "ROOT");
  root.add("meshes", cNameSpaceArray());
  cNameSpaceArray& meshes = root["meshes"].rNsa();
  pnt& m0 = meshes.pushNew();
  // The four vertices lie at the origin and at 1, 2 and 4 along x, y and z, so each index gives a
  // distinct extent.
  m0.add("vert", floatArray(3, 4, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4}));
  m0.add("verti", intArray(3, 4, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}));
  meshes.pushNew().add("verti", intArray(3, 1, {0, 1, 2}));
  pnt& m2 = meshes.pushNew();
  m2.add("vert", floatArray(3, 4, {10, 10, 10, 13, 10, 10, 10, 15, 10, 10, 10, 17}));
  m2.add("verti", intArray(3, 1, {0, 1, 3}));
  m2.add("disablePaint", 1);
  meshes.pushNew().add("verti", intArray(3, 1, {0, 1, 2}));

  vec3f center, size;
  testing::internal::CaptureStdout(); // the preparation's timer lines
  // prepareMeshTree writes each mesh's box keys. center and size receive values for the whole
  // tree, which this test leaves unchecked.
  prepareMeshTree(root, false, false, false, center, size);
  testing::internal::GetCapturedStdout();

  const auto box = [&](size_t i) {
    std::vector<float> out;
    for (const std::string_view key :
         {meshkey::centerX, meshkey::centerY, meshkey::centerZ, meshkey::sizeX, meshkey::sizeY,
          meshkey::sizeZ, meshkey::maxSize})
      out.push_back(meshes[i][key].rFloat());
    return out;
  };
  // p1 takes vertices 0, 1 and 2 of m0, giving x 0..1, y 0..2 and z 0. That yields centre (0.5, 1,
  // 0), size (1, 2, 0) and a largest extent of 2.
  EXPECT_EQ(box(1), (std::vector<float>{0.5f, 1, 0, 1, 2, 0, 2}));
  // p3 takes vertices 0, 1 and 2 of m2: (10,10,10), (13,10,10) and (10,15,10). That yields centre
  // (11.5, 12.5, 10), size (3, 5, 0) and a largest extent of 5.
  EXPECT_EQ(box(3), (std::vector<float>{11.5f, 12.5f, 10, 3, 5, 0, 5}));
  // m2's own triangle 0, 1, 3 spans x 10..13, y 10 and z 10..17, so its centre is (11.5, 10,
  // 13.5), its size (3, 0, 7) and its largest extent 7.
  EXPECT_EQ(box(2), (std::vector<float>{11.5f, 10, 13.5f, 3, 0, 7, 7}));
  EXPECT_EQ(meshes[2]["disablePaint"].rInt(), 1);
}

// An empty root has no meshes key, so the walk makes no call. Once the root holds vert, an
// index-only mesh is given the root's set.
TEST(WalkMeshes, StartsAtTheRootAndSkipsATreeWithoutMeshes) {
  pnt root = pnt::make(tNameSpace);
  int visits = 0;
  walkMeshes(root, [&](int, const pnt&, const cArray*) { ++visits; });
  EXPECT_EQ(visits, 0);
  root.add("vert", floatArray(3, 4));
  root.add("meshes", cNameSpaceArray());
  root["meshes"].rNsa().pushNew().add("verti", intArray(3, 0));
  walkMeshes(root, [&](int, const pnt&, const cArray* vertexSet) {
    EXPECT_EQ(vertexSet, &root["vert"].rCa());
    ++visits;
  });
  EXPECT_EQ(visits, 1);
}

// Each case spoils one part of a valid tree, and validateMeshTree must throw exactly the text
// given. ADD_FAILURE marks a case that was accepted.
TEST(ValidateMeshTree, RefusesTreesThatWouldBeReadOutOfBounds) {
  struct Case {
    const char* what;
    std::function<void(pnt&)> spoil;
    const char* error;
  } cases[] = {
      {"index equal to the vertex count",
       [](pnt& r) { firstMesh(r)["verti"].rCa().ptr<int>()[2] = 3; },
       "mesh tree: a vertex index outside the mesh's vertices"},
      {"negative index", [](pnt& r) { firstMesh(r)["verti"].rCa().ptr<int>()[0] = -1; },
       "mesh tree: a vertex index outside the mesh's vertices"},
      {"float verti",
       [](pnt& r) {
         // verti is replaced by a float array of the right shape, so the element type alone is
         // what fails.
         firstMesh(r).erase("verti");
         firstMesh(r).add("verti", floatArray(3, 1));
       },
       "mesh tree: a mesh without 3 x m ints \"verti\""},
      {"verti with two components",
       [](pnt& r) {
         // A verti with two columns fails the 3 x m shape even though it holds ints.
         firstMesh(r).erase("verti");
         firstMesh(r).add("verti", intArray(2, 1));
       },
       "mesh tree: a mesh without 3 x m ints \"verti\""},
      {"missing verti", [](pnt& r) { firstMesh(r).erase("verti"); },
       "mesh tree: a mesh without 3 x m ints \"verti\""},
      {"vert of ints",
       [](pnt& r) {
         // An int vert fails the float check even though it has the right 3 x n shape.
         firstMesh(r).erase("vert");
         firstMesh(r).add("vert", intArray(3, 3));
       },
       "mesh tree: \"vert\" is not 3 x n floats"},
      {"no vertex set", [](pnt& r) { firstMesh(r).erase("vert"); },
       "mesh tree: a mesh without vertices"},
      {"root vert", [](pnt& r) { r.add("vert", floatArray(3, 3)); },
       "mesh tree: \"vert\" on the root"},
      {"empty meshes", [](pnt& r) { r["meshes"].rNsa().clear(); }, "mesh tree: no meshes"},
      {"no meshes", [](pnt& r) { r.erase("meshes"); }, "mesh tree: no meshes"},
      {"meshes not an array",
       [](pnt& r) {
         // A meshes key that is not an array counts the same as a missing or empty one.
         r.erase("meshes");
         r.add("meshes", 4);
       },
       "mesh tree: no meshes"},
      {"a later mesh indexes past the carried set",
       [](pnt& r) {
         // The new mesh has no vert, so it is checked against the carried set of three vertices,
         // where index 3 is out of range.
         r["meshes"].rNsa().pushNew().add("verti", intArray(3, 1, {0, 1, 3}));
       },
       "mesh tree: a vertex index outside the mesh's vertices"},
  };
  // Each case starts from a fresh validTree, so the spoils never add up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pnt root = validTree();
    c.spoil(root);
    try {
      validateMeshTree(root);
      ADD_FAILURE() << "accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.error);
    }
  }
}

// Faults that can be repaired are handled by dropping their keys instead of throwing, and verti
// must survive in every case.
TEST(ValidateMeshTree, DropsWhatItCanRepair) {
  struct Case {
    const char* what;
    std::function<void(pnt&)> add;
    std::vector<std::string> dropped;
  } cases[] = {
      {"GL names",
       [](pnt& m) {
         // vbo and vboi are dropped whatever their values.
         m.add("vbo", 5);
         m.add("vboi", 6);
       },
       {"vbo", "vboi"}},
      {"short color", [](pnt& m) { m.add("color", intArray(2, 1)); }, {"color"}},
      {"float color", [](pnt& m) { m.add("color", floatArray(3, 1)); }, {"color"}},
      {"float disablePaint", [](pnt& m) { m.add("disablePaint", 1.0f); }, {"disablePaint"}},
      {"normals of another count",
       [](pnt& m) {
         // Four normals against three vertices make the counts differ, so norm and normi are
         // dropped together.
         m.add("norm", floatArray(3, 4));
         m.add("normi", intArray(3, 1, {0, 1, 3}));
       },
       {"norm", "normi"}},
      {"normals indexed apart from the vertices",
       [](pnt& m) {
         // The counts match, but normi 2, 1, 0 does not follow verti 0, 1, 2, and that alone is
         // enough to drop both keys.
         m.add("norm", floatArray(3, 3));
         m.add("normi", intArray(3, 1, {2, 1, 0}));
       },
       {"norm", "normi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pnt root = validTree();
    c.add(firstMesh(root));
    validateMeshTree(root);
    for (const std::string& key : c.dropped)
      EXPECT_FALSE(firstMesh(root).exists(key)) << key;
    EXPECT_TRUE(firstMesh(root).exists("verti"));
  }
}

// A tree with matching normals, a 3-int color, an int disablePaint and a second index-only mesh
// passes with every key kept and both meshes still present.
TEST(ValidateMeshTree, KeepsASoundTreeAsItIs) {
  pnt root = validTree();
  const pnt mesh = firstMesh(root);
  mesh.add("norm", floatArray(3, 3));
  mesh.add("normi", intArray(3, 1, {0, 1, 2}));
  mesh.add("color", intArray(3, 1, {10, 20, 30}));
  mesh.add("disablePaint", 1);
  root["meshes"].rNsa().pushNew().add("verti", intArray(3, 1, {2, 1, 0}));
  validateMeshTree(root);
  for (const char* key : {"vert", "verti", "norm", "normi", "color", "disablePaint"})
    EXPECT_TRUE(mesh.exists(key)) << key;
  EXPECT_EQ(root["meshes"].rNsa().size(), 2u);
}

} // namespace
