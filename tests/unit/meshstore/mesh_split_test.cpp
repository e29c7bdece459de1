// Split into connected objects: which pieces survive, their order, the limit of
// 2000 meshes, the refusals, and agreement with a plain reference on random
// surfaces.
#include "mesh_builders.h"
#include "mesh_split.h"
#include "split_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

namespace {

// Joins the index lists in the given order.
std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds a one-mesh tree on numbered vertices and splits it with its output silenced.
pnt splitTree(const std::vector<int>& triangles, int vertexCount) {
  pnt root = makeRoot({makeMesh(numberedVertices(vertexCount), triangles)});
  quietly([&] { xr_split_objects(root); });
  return root;
}

TEST(SplitObjects, KeepsTheLargestObjectFirstAndDropsThoseOfThreeTrianglesOrFewer) {
  // Objects of 10 and 2 triangles: only the 10 stay, in meshes[0].
  const std::vector<int> ten = strip(0, 10), two = strip(20, 2);
  // The 2-triangle object comes first in the input, yet only the 10-triangle one survives, with
  // its triangle order unchanged.
  pnt root = splitTree(concat({two, ten}), 30);
  ASSERT_EQ(meshCount(root), 1u);
  EXPECT_EQ(intsOf(root["meshes"][0]["verti"]), ten);
}

TEST(SplitObjects, LeavesASurfaceOfOnlySmallObjectsAsItWas) {
  const std::vector<int> all = concat({strip(0, 3), strip(10, 1), strip(20, 2)});
  // When no object has more than 3 triangles, the mesh is kept whole instead of emptied.
  pnt root = splitTree(all, 30);
  ASSERT_EQ(meshCount(root), 1u);
  EXPECT_EQ(intsOf(root["meshes"][0]["verti"]), all);
}

TEST(SplitObjects, AppendsTheOtherObjectsAsTriangleListsOnTheVerticesOfTheFirst) {
  const std::vector<int> a = strip(0, 4), b = strip(10, 6), c = strip(20, 5);
  pnt root = makeRoot({makeMesh(numberedVertices(30), concat({a, b, c}))});
  root["meshes"][0].add("norm", floatTriples(numberedVertices(30)));
  root["meshes"][0].add("color", intTriples({1, 2, 3}));
  const std::string trace = quietly([&] { xr_split_objects(root); });
  ASSERT_EQ(meshCount(root), 3u);
  const pnt& first = root["meshes"][0];
  // Sizes 4, 6 and 5 give the order b, c, a. The first mesh keeps its vertices, normals and
  // colour, and the indices are not renumbered.
  EXPECT_EQ(intsOf(first["verti"]), b);
  EXPECT_EQ(floatsOf(first["vert"]), numberedVertices(30));
  EXPECT_EQ(floatsOf(first["norm"]), numberedVertices(30));
  EXPECT_TRUE(first.exists("color"));
  EXPECT_EQ(intsOf(root["meshes"][1]["verti"]), c);
  EXPECT_EQ(intsOf(root["meshes"][2]["verti"]), a);
  for (int i : {1, 2})
    EXPECT_EQ(root["meshes"][i].rNs().size(), 1u); // "verti" only
  // The trace reports the 3 objects and the 3 meshes.
  EXPECT_NE(trace.find(std::string(14, ' ') + "3 rSize\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("              3 root[\"meshes\"].rNsa().size()\n"), std::string::npos);
}

TEST(SplitObjects, OfTwoEqualObjectsTheOneStartingLaterStaysFirst) {
  const std::vector<int> a = strip(0, 5), b = strip(10, 5);
  pnt root = splitTree(concat({a, b}), 20);
  ASSERT_EQ(meshCount(root), 2u);
  EXPECT_EQ(intsOf(root["meshes"][0]["verti"]), b);
  EXPECT_EQ(intsOf(root["meshes"][1]["verti"]), a);
}

TEST(SplitObjects, JoinsPiecesThatALaterTriangleBridgesAndKeepsTriangleOrder) {
  // Two strips started apart, interleaved, then bridged by triangles whose
  // corners were all seen (both sides) and two seen (one side each).
  const std::vector<int> triangles = {0,  1, 2,  10, 11, 12, 1, 2,  3,  11, 12,
                                      13, 3, 13, 20, 2,  12, 3, 30, 31, 32};
  pnt root = splitTree(triangles, 40);
  ASSERT_EQ(meshCount(root), 1u);
  // The lone triangle 30, 31, 32 is dropped, and the other six stay as one object in input order.
  EXPECT_EQ(intsOf(root["meshes"][0]["verti"]),
            std::vector<int>(triangles.begin(), triangles.end() - 3));
}

TEST(SplitObjects, StopsAtTwoThousandMeshes) {
  std::vector<int> triangles;
  for (int object = 0; object < 2500; ++object) {
    // Sizes cycle 4, 5, 6. There are 833 objects of 6, 833 of 5 and 834 of 4, so the cap of 2000
    // keeps all the larger ones plus 334 of size 4.
    const std::vector<int> s = strip(object * 10, 4 + object % 3);
    triangles.insert(triangles.end(), s.begin(), s.end());
  }
  pnt root = splitTree(triangles, 25000);
  ASSERT_EQ(meshCount(root), 2000u);
  // Largest first (6 triangles), and among equal sizes the later object first.
  EXPECT_EQ(intsOf(root["meshes"][0]["verti"]), strip(2498 * 10, 6));
  EXPECT_EQ(root["meshes"][1999]["verti"].rCa().ny, 4);
}

TEST(SplitObjects, AgreesWithAPlainReferenceOnRandomSurfaces) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const int vertexCount = 200 + round * 50;
    std::uniform_int_distribution<int> vertex(0, vertexCount - 1);
    std::vector<int> triangles;
    const int count = vertexCount / 3 + round * 7;
    for (int t = 0; t < count; ++t) {
      // Mostly local triangles, so that many pieces of varied sizes arise.
      const int a = vertex(random);
      // The second corner is 1 to 3 above the first, clamped to the last vertex. The third corner
      // repeats the first unless random() % 5 == 0 picks a random vertex.
      triangles.insert(triangles.end(), {a, std::min(a + 1 + int(random() % 3), vertexCount - 1),
                                         (random() % 5 == 0) ? vertex(random) : a});
    }
    const auto expected = referencePieces(triangles, vertexCount);
    pnt root = splitTree(triangles, vertexCount);
    // No reference piece means no object has more than 3 triangles, so the input must come back
    // unchanged.
    if (expected.empty()) {
      EXPECT_EQ(intsOf(root["meshes"][0]["verti"]), triangles);
      continue;
    }
    ASSERT_EQ(meshCount(root), expected.size()) << round;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(intsOf(root["meshes"][int(i)]["verti"]), expected[i]) << round << " " << i;
  }
}

TEST(SplitObjects, RefusesDamagedInputBeforeChangingAnything) {
  struct Case {
    const char* name;
    std::function<pnt()> make;
    const char* error;
  } cases[] = {
      {"index past the vertices",
       [] {
         return makeRoot({makeMesh(numberedVertices(5), {0, 1, 5})});
       },
       "mesh: a vertex index outside the mesh's vertices"},
      {"negative index",
       [] {
         return makeRoot({makeMesh(numberedVertices(5), {0, -1, 2})});
       },
       "mesh: a vertex index outside the mesh's vertices"},
      {"no vert",
       [] {
         return makeRoot({makeMesh({}, {0, 1, 2}, false)});
       },
       "[vert] not found"},
      {"later mesh with vertices",
       [] {
         return makeRoot({makeMesh(numberedVertices(5), strip(0, 3)),
                          makeMesh(numberedVertices(5), {0, 1, 2})});
       },
       "xr_split_objects: a later mesh has vertices of its own"},
  };
  for (const Case& c : cases) {
    pnt root = c.make();
    // The triangles are recorded before the call so that a refused split can be shown to leave
    // them intact.
    const std::vector<int> before = intsOf(root["meshes"][0]["verti"]);
    EXPECT_EQ(thrownText([&] { xr_split_objects(root); }), c.error) << c.name;
    EXPECT_EQ(intsOf(root["meshes"][0]["verti"]), before) << c.name;
  }
  pnt empty = pnt::make(tNameSpace);
  // A tree without meshes gives no error text and stays empty.
  EXPECT_EQ(thrownText([&] { xr_split_objects(empty); }), "");
  EXPECT_TRUE(empty.rNs().empty());
}

TEST(SplitObjectsSeparate, MakesSelfContainedPiecesByVertexCount) {
  // Pieces of 3 (dropped: 3 vertices), 6 and 8 vertices, then meshes[0] removed.
  const std::vector<int> small = strip(0, 1), mid = strip(10, 4),
                         large = {21, 20, 22, 22, 23, 24, 24, 25, 26, 26, 27, 20};
  pnt root = makeRoot({makeMesh(numberedVertices(30), concat({small, mid, large}))});
  const std::string trace = quietly([&] { xr_split_objects_separate(root); });
  ASSERT_EQ(meshCount(root), 2u);
  const pnt& first = root["meshes"][0];
  // The large piece comes first. Its old vertices 20..27 are renumbered 0..7 in ascending old
  // order, so 21, 20, 22 become 1, 0, 2.
  EXPECT_EQ(intsOf(first["verti"]), (std::vector<int>{1, 0, 2, 2, 3, 4, 4, 5, 6, 6, 7, 0}));
  const std::vector<float> all = numberedVertices(30);
  // Floats 60 to 84 are vertices 20..27.
  EXPECT_EQ(floatsOf(first["vert"]), std::vector<float>(all.begin() + 60, all.begin() + 84));
  EXPECT_EQ(intsOf(root["meshes"][1]["verti"]), (strip(0, 4)));
  EXPECT_EQ(root["meshes"][1]["vert"].rCa().ny, 6);
  // The trace counts 3 pieces, including the dropped one.
  EXPECT_NE(trace.find("              3 ciMamnager.size()\n"), std::string::npos) << trace;
}

TEST(SplitObjectsSeparate, WithoutAnyPieceOfFourVerticesLeavesOnlyTheOtherMeshes) {
  pnt root = makeRoot({makeMesh(numberedVertices(10), concat({strip(0, 1), strip(5, 1)}))});
  quietly([&] { xr_split_objects_separate(root); });
  // Both pieces have only 3 vertices and are dropped, and the source mesh is removed as well.
  EXPECT_EQ(meshCount(root), 0u);
}

} // namespace
