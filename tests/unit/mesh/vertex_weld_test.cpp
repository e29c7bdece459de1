// Vertex weld: grid keys, numbering in key order, the map's miss report, and
// the mesh rewrite with its refusals.
#include "vertex_weld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Builds a namespace node holding "vert" as 3 x n floats and "verti" as 3 x m ints. Trailing
// values beyond a multiple of three are dropped by the division. The copies are skipped for empty
// input, where data() may be null and memcpy must not be given a null pointer even for zero bytes.
pnt makeMesh(const std::vector<float>& vertices, const std::vector<int>& triangles) {
  pnt mesh = pnt::make(tNameSpace);
  cArray vert(tFloat, 3, int32_t(vertices.size() / 3), 1);
  if (!vertices.empty())
    std::memcpy(vert.data, vertices.data(), vertices.size() * sizeof(float));
  cArray verti(tInt, 3, int32_t(triangles.size() / 3), 1);
  if (!triangles.empty())
    std::memcpy(verti.data, triangles.data(), triangles.size() * sizeof(int));
  mesh.add("vert", std::move(vert));
  mesh.add("verti", std::move(verti));
  return mesh;
}

// Copies out count() elements, which covers every component of every row, so a result compares
// directly with a whole expected vector.
std::vector<float> floats(const pnt& mesh, const char* key) {
  const cArray& a = mesh[key].rCa();
  return std::vector<float>(a.ptr<float>(), a.ptr<float>() + a.count());
}

std::vector<int> ints(const pnt& mesh, const char* key) {
  const cArray& a = mesh[key].rCa();
  return std::vector<int>(a.ptr<int>(), a.ptr<int>() + a.count());
}

// Runs the weld with its trace lines kept off the test output.
void weld(const pnt& mesh) {
  std::ostringstream trace;
  // cout's buffer is swapped for the string stream and put back on both paths. A refusal is
  // rethrown to the test only after cout is restored, so later output still reaches the console.
  std::streambuf* old = std::cout.rdbuf(trace.rdbuf());
  try {
    remove_duplicated_vert(mesh.rNs());
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
}

// The expected keys follow floor(c / 0.0001), and the welded value is the key times 0.0001. So
// 0.00009 gives 0.9 and key 0, -0.00005 gives -0.5 and key -1, and 300000 gives 3000000000, which
// is past int32 and needs a 64-bit key.
TEST(VertexKey, CoordinatesKeyByTheirGridCell) {
  struct Case {
    float c;
    int64_t key;
    float welded;
  } cases[] = {
      {0.00001f, 0, 0.0f},
      {0.00009f, 0, 0.0f},
      {0.00011f, 1, 0.0001f},
      {-0.00005f, -1, -0.0001f},
      {1.5f, 15000, 1.5f},
      {300000.0f, 3000000000LL, 300000.0f},
      {-300000.0f, -3000000000LL, -300000.0f},
  };
  for (const Case& c : cases) {
    const VertexKey key({c.c, 0, 0});
    EXPECT_EQ(key.x, c.key) << c.c;
    EXPECT_EQ(key.welded()[0], c.welded) << c.c;
  }
}

TEST(VertexKey, RefusesWhatItCannotKey) {
  // 1e30f is finite, but its cell number of 1e34 would not fit in int64_t, so it is expected to be
  // refused like NaN and the infinities. ADD_FAILURE runs only when construction did not throw.
  for (const float bad : {NAN, INFINITY, -INFINITY, 1e30f}) {
    try {
      VertexKey key({0, bad, 0});
      ADD_FAILURE() << bad;
    } catch (const char* text) {
      EXPECT_STREQ(text, "vertex coordinate out of range");
    }
  }
}

TEST(VertexMap, InsertReturnsThePresentValueAndFindReportsAMiss) {
  VertexMap map;
  // insert returns -1 for a new cell and otherwise keeps and returns the stored value. 1.00001
  // falls in the same cell as 1 (10000.1 floors to 10000), so 9 is not stored and 7 comes back.
  // find also matches by cell, so 2.00005 finds it.
  EXPECT_EQ(map.insert({1, 2, 3}, 7), -1);
  EXPECT_EQ(map.insert({1.00001f, 2, 3}, 9), 7);
  EXPECT_EQ(map.find({1, 2.00005f, 3}), 7);
  // A miss writes the looked-up coordinates and "not found" to standard error before throwing
  // "error". Standard error is captured so that exact line can be checked.
  testing::internal::CaptureStderr();
  try {
    map.find({4, 5, 6.5f});
    ADD_FAILURE();
  } catch (const char* text) {
    EXPECT_STREQ(text, "error");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " 4 5 6.5not found\n");
}

TEST(RemoveDuplicatedVert, MergesSharedCornersAndNumbersInKeyOrder) {
  struct Case {
    const char* what;
    std::vector<float> vertices;
    std::vector<int> triangles;
    std::vector<float> weldedVertices;
    std::vector<int> weldedTriangles;
  } cases[] = {
      {"two triangles over a duplicated edge",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
       {0, 1, 2, 3, 4, 5},
       {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0},
       {0, 2, 1, 2, 3, 1}},
      {"key order, not first use",
       {1, 0, 0, 0, 0, 0, 0, 1, 0},
       {0, 1, 2},
       {0, 0, 0, 0, 1, 0, 1, 0, 0},
       {2, 0, 1}},
      {"same cell merges, neighbouring cells do not",
       {0.00001f, 0, 0, 0.00009f, 0, 0, 0.00011f, 0, 0},
       {0, 1, 2},
       {0, 0, 0, 0.0001f, 0, 0},
       {0, 0, 1}},
      {"unused vertices vanish",
       {5, 5, 5, 0, 0, 0, 1, 0, 0, 9, 9, 9, 0, 1, 0},
       {1, 2, 4},
       {0, 0, 0, 0, 1, 0, 1, 0, 0},
       {0, 2, 1}},
      {"no triangles", {1, 2, 3}, {}, {}, {}},
      {"far coordinates merge with their twin",
       {300000, 0, 0, 300000.01f, 0, 0, 0, 1, 0},
       {0, 1, 2},
       {0, 1, 0, 300000, 0, 0},
       {1, 1, 0}},
  };
  // Each case adds an unrelated "norm" key to show that only "vert" and "verti" are rewritten. In
  // the first case the four distinct corners come out as (0,0,0), (0,1,0), (1,0,0), (1,1,0), so
  // the old indices 0..5 map to 0, 2, 1, 2, 3, 1. Unused vertices are dropped, and a mesh without
  // triangles ends with no vertices.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pnt mesh = makeMesh(c.vertices, c.triangles);
    mesh.add("norm", cArray(tFloat, 3, 1, 1));
    weld(mesh);
    EXPECT_EQ(floats(mesh, "vert"), c.weldedVertices);
    EXPECT_EQ(ints(mesh, "verti"), c.weldedTriangles);
    EXPECT_EQ(mesh["vert"].rCa().ny, int32_t(c.weldedVertices.size() / 3));
    // The triangle count never changes: only indices are renumbered. This holds even when two
    // corners of a triangle become one, as in the same-cell case giving {0, 0, 1}.
    EXPECT_EQ(mesh["verti"].rCa().ny, int32_t(c.triangles.size() / 3));
    EXPECT_EQ(mesh["norm"].rCa().ny, 1) << "other keys stay";
  }
}

TEST(RemoveDuplicatedVert, NumbersLikeTheMap) {
  // The fixed seed keeps the data repeatable. Coordinates are multiples of 0.00007, which is finer
  // than the 0.0001 cell, so some distinct values share a cell (0 and 0.00007 both key to 0) and
  // the weld really merges vertices.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> cell(-40, 40);
  std::vector<float> vertices;
  for (int i = 0; i < 3000; ++i)
    vertices.push_back(float(cell(random)) * 0.00007f);
  std::vector<int> triangles;
  std::uniform_int_distribution<int> vertex(0, 999);
  for (int i = 0; i < 3000; ++i)
    triangles.push_back(vertex(random));

  // The expected result is rebuilt from VertexMap itself. Every used vertex is inserted, the map's
  // entries are numbered in iteration order with their welded points appended, and then each
  // triangle corner is looked up again with find. The weld must agree on both the numbering and
  // the coordinates.
  VertexMap map;
  for (const int v : triangles)
    map.insert({vertices[size_t(3 * v)], vertices[size_t(3 * v + 1)], vertices[size_t(3 * v + 2)]},
               v);
  int number = 0;
  for (auto& [key, value] : map.mapV) {
    value = number++;
    map.points.push_back(key.welded());
  }
  std::vector<int> expectedTriangles;
  for (const int v : triangles)
    expectedTriangles.push_back(map.find(
        {vertices[size_t(3 * v)], vertices[size_t(3 * v + 1)], vertices[size_t(3 * v + 2)]}));

  const pnt mesh = makeMesh(vertices, triangles);
  weld(mesh);
  EXPECT_EQ(ints(mesh, "verti"), expectedTriangles);
  const std::vector<float> welded = floats(mesh, "vert");
  // ASSERT stops the test before the loop below could index past a shorter result.
  ASSERT_EQ(welded.size(), 3 * map.points.size());
  for (size_t i = 0; i < map.points.size(); ++i)
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(welded[3 * i + k], map.points[i][k]);
}

TEST(RemoveDuplicatedVert, PrintsItsTraceLines) {
  // Vertex 3 is used by no triangle, so only three vertices enter the map. The trace text is
  // checked character for character.
  const pnt mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 7, 7, 7}, {0, 1, 2});
  testing::internal::CaptureStdout();
  remove_duplicated_vert(mesh.rNs());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "              3 rmap.mapV.size()\n              1 1\n              2 2\n");
}

TEST(RemoveDuplicatedVert, RefusesBadMeshesBeforeChangingThem) {
  struct Case {
    const char* what;
    pnt mesh;
    const char* error;
  };
  pnt noVert = pnt::make(tNameSpace);
  noVert.add("verti", cArray(tInt, 3, 0, 1));
  pnt noVerti = pnt::make(tNameSpace);
  noVerti.add("vert", cArray(tFloat, 3, 0, 1));
  // The flat mesh has its "verti" replaced by a 2-component array, so the shape check, not the
  // index check, is what refuses it.
  pnt flat = makeMesh({0, 0, 0}, {});
  flat.erase("verti");
  flat.add("verti", cArray(tInt, 2, 1, 1));
  const Case cases[] = {
      {"missing vert", noVert, "[vert] not found"},
      {"missing verti", noVerti, "[verti] not found"},
      {"index past the end", makeMesh({0, 0, 0, 1, 0, 0}, {0, 1, 2}),
       "remove_duplicated_vert: vertex index out of range"},
      {"negative index", makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, -1, 2}),
       "remove_duplicated_vert: vertex index out of range"},
      {"two components", flat, "remove_duplicated_vert: \"vert\" and \"verti\" must be 3 x n"},
      {"not finite", makeMesh({0, 0, 0, NAN, 0, 0, 0, 1, 0}, {0, 1, 2}),
       "vertex coordinate out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The indices are recorded only when "verti" exists and holds ints, since ints() reads it as
    // int. After each refusal they must be unchanged, which shows the checks run before anything
    // is rewritten.
    const std::vector<int> before = c.mesh.exists("verti") && c.mesh["verti"].rCa().elemTag == tInt
                                        ? ints(c.mesh, "verti")
                                        : std::vector<int>{};
    try {
      weld(c.mesh);
      ADD_FAILURE() << "accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.error);
    }
    if (c.mesh.exists("verti")) {
      EXPECT_EQ(ints(c.mesh, "verti"), before);
    }
  }
}

} // namespace
