// The vertex-collapse simplifier: its vector functions, both marking rules,
// the collapse and compaction, refusals of bad meshes, and what it does to
// flat and round surfaces.
#include "mesh_builders.h"
#include "mesh_simplify.h"
#include "mesh_tree.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace {

struct Reduced {
  int collapses = 0;
  std::vector<float> vertices;
  std::vector<int> triangles;
  std::string trace;
};

enum class Rule { weight, angle };

// Loads `mesh`, runs `passes` passes of one rule on the same object and writes
// the result back into `mesh`.
Reduced reduce(const pnt& mesh, Rule rule, float limit, int passes = 1) {
  Reduced r;
  r.trace = quietly([&] {
    pnt node = mesh;
    sMesh s(node);
    for (int i = 0; i < passes; ++i)
      r.collapses += rule == Rule::weight ? s.reduceWeight(limit) : s.reduceAngle(limit);
    s.writeMesh(node);
  });
  r.vertices = floatsOf(mesh["vert"]);
  r.triangles = intsOf(mesh["verti"]);
  return r;
}

Reduced reduce(const Shape& shape, Rule rule, float limit, int passes = 1) {
  return reduce(makeMesh(shape.vertices, shape.triangles), rule, limit, passes);
}

std::set<std::string> keysOf(const pnt& mesh) {
  std::set<std::string> keys;
  for (const auto& entry : mesh.rNs())
    keys.insert(entry.first);
  return keys;
}

void expectIndicesInRange(const Reduced& r) {
  const int count = int(r.vertices.size() / 3);
  for (int i : r.triangles)
    ASSERT_TRUE(i >= 0 && i < count) << i << " of " << count;
}

const float* at(const std::vector<float>& xyz, int i) { return &xyz[size_t(3 * i)]; }

} // namespace

TEST(SimplifyVectors, FaceNormalAndCornerCosine) {
  const float o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, x2[3] = {-2, 0, 0};
  float n[3];
  faceNormal(o, x, y, n); // (o - x) x (x - y): counter-clockwise faces +z
  EXPECT_FLOAT_EQ(n[2], 1.0f);
  EXPECT_FLOAT_EQ(n[0] * n[0] + n[1] * n[1], 0.0f);
  faceNormal(o, y, x, n);
  EXPECT_FLOAT_EQ(n[2], -1.0f);
  faceNormal(o, x, x2, n); // collinear: the zero vector stays zero, not NaN
  EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0f);

  const float sixty[3] = {0.5f, std::sqrt(3.0f) / 2, 0};
  struct Case {
    const float *p, *a, *b;
    float cosine;
  } cases[] = {{o, x, y, 0.0f}, {o, x, sixty, 0.5f}, {o, x, x2, -1.0f}, {o, o, x, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(cornerCos(c.p, c.a, c.b), c.cosine, 1e-6f);
}

// Vertices 1 and 3 of the square have one triangle each, are not neighbours
// and both collapse; both triangles die and vertices 0 and 2 stay behind.
TEST(Simplify, SquareLosesBothSingleTriangleCorners) {
  const Reduced r =
      reduce(makeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3}), Rule::weight, 0);
  EXPECT_EQ(r.collapses, 2);
  EXPECT_EQ(r.vertices, (std::vector<float>{0, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(r.triangles.empty());
  EXPECT_EQ(r.trace, "     enter mesh \"enter mesh\"\n"
                     "      GO weight \"GO weight\"\n"
                     " degraded tri vertex!! \" degraded tri vertex!!\"\n"
                     " degraded tri vertex!! \" degraded tri vertex!!\"\n"
                     "              0 maxSumm\n"
                     "         100000 minSumm\n"
                     "              4 vertexCount\n"
                     "              2 deleted\n"
                     "              2 vertices.size()\n"
                     "              0 triangles.size()\n"
                     "            OK? \"OK?\"\n"
                     "            OK! \"OK!\"\n"
                     "        ~sMesh  \"~sMesh \"\n");
}

TEST(Simplify, RepeatedIndexTriplesAndUnusedVerticesAreDropped) {
  const Reduced r =
      reduce(makeMesh(numberedVertices(5), {0, 1, 2, 3, 3, 1, 1, 4, 4}), Rule::angle, -2);
  EXPECT_EQ(r.collapses, 0);
  EXPECT_EQ(r.vertices, (std::vector<float>(numberedVertices(3))));
  EXPECT_EQ(r.triangles, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(r.trace.find("              2 DegenerateTris\n"), std::string::npos) << r.trace;
}

TEST(Simplify, HoldsTheMeshUntilWrittenThenLeavesExactlyVertAndVerti) {
  pnt root = makeRoot({makeMesh(numberedVertices(3), {0, 1, 2})});
  pnt& mesh = root["meshes"][0];
  mesh.add("norm", floatTriples({0, 0, 1, 0, 0, 1, 0, 0, 1}));
  mesh.add("disablePaint", 1);
  const pnt sameNamespace = mesh; // another holder sees the result too
  quietly([&] {
    sMesh s(mesh);
    EXPECT_TRUE(mesh.rNs().empty());
    s.writeMesh(mesh);
  });
  EXPECT_EQ(keysOf(sameNamespace), (std::set<std::string>{"vert", "verti"}));
  EXPECT_EQ(intsOf(sameNamespace["verti"]), (std::vector<int>{0, 1, 2}));
  EXPECT_NO_THROW(validateMeshTree(root));
}

// Limit 0 marks only vertices of one triangle (two corners of the square);
// an angle limit below -1 marks nothing and the mesh comes back unchanged.
TEST(Simplify, LimitsThatMarkOnlyTheEdgeCases) {
  const Shape grid = subdividedSquare(6);
  const Reduced weight = reduce(grid, Rule::weight, 0);
  EXPECT_EQ(weight.collapses, 2);
  EXPECT_EQ(weight.triangles.size(), grid.triangles.size() - 6);
  EXPECT_EQ(weight.vertices.size(), grid.vertices.size() - 6);

  const Reduced angle = reduce(grid, Rule::angle, -1.5f);
  EXPECT_EQ(angle.collapses, 0);
  EXPECT_EQ(angle.vertices, grid.vertices);
  EXPECT_EQ(angle.triangles, grid.triangles);
}

// A flat triangle (0, 0), (10, 0), (5, 1): the corner at vertex 2 is wide
// (cosine about -0.92), the two others narrow (about 0.98).
TEST(Simplify, ReduceAngleCollapsesWideCorners) {
  const std::vector<float> flat = {0, 0, 0, 10, 0, 0, 5, 1, 0};
  struct Case {
    float limit;
    int collapses;
    std::vector<float> left;
  } cases[] = {
      {-0.95f, 0, flat},               // nothing that wide
      {-0.5f, 1, {0, 0, 0, 10, 0, 0}}, // vertex 2 onto vertex 0 (tie, lower index)
      {0.99f, 1, {10, 0, 0, 5, 1, 0}}, // all marked: vertex 0 goes first, onto 2
  };
  for (const Case& c : cases) {
    const Reduced r = reduce(makeMesh(flat, {0, 1, 2}), Rule::angle, c.limit);
    EXPECT_EQ(r.collapses, c.collapses) << c.limit;
    EXPECT_EQ(r.vertices, c.left) << c.limit;
    EXPECT_EQ(r.triangles.size(), c.collapses ? 0u : 3u) << c.limit;
  }
}

// A fan of four triangles around vertex 4 of a square: the centre's corners
// are all right angles, the outer corners 45 degrees.
TEST(Simplify, ReduceAngleOnKnownCorners) {
  const std::vector<float> fan = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 1, 0};
  const std::vector<int> tris = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  // cos 90 = 0 at the centre: limit 0.1 marks it alone (45-degree corners have
  // cos 0.71); it collapses onto the lowest of four equally near corners.
  const Reduced centre = reduce(makeMesh(fan, tris), Rule::angle, 0.1f);
  EXPECT_EQ(centre.collapses, 1);
  EXPECT_EQ(centre.vertices.size(), 12u);
  EXPECT_EQ(centre.triangles, (std::vector<int>{1, 2, 0, 2, 3, 0}));
  EXPECT_EQ(reduce(makeMesh(fan, tris), Rule::angle, -0.1f).collapses, 0);
}

TEST(Simplify, RefusesBadMeshesAndLeavesThemAlone) {
  struct Case {
    const char* what;
    pnt mesh;
    std::string text;
  } cases[] = {
      {"no vert", makeMesh({}, {0, 1, 2}, false), "[vert] not found"},
      {"no verti",
       [] {
         pnt m = makeMesh(numberedVertices(3), {});
         m.erase("verti");
         return m;
       }(),
       "[verti] not found"},
      {"index == count", makeMesh(numberedVertices(3), {0, 1, 3}),
       "mesh: a vertex index outside the mesh's vertices"},
      {"negative index", makeMesh(numberedVertices(3), {0, -1, 2}),
       "mesh: a vertex index outside the mesh's vertices"},
      {"float verti",
       [] {
         pnt m = makeMesh(numberedVertices(3), {});
         m.erase("verti");
         m.add("verti", floatTriples({0, 1, 2}));
         return m;
       }(),
       "mesh: \"verti\" is not 3 x m ints"},
      {"vert 2 x n",
       [] {
         pnt m = makeMesh({}, {0, 1, 2}, false);
         m.add("vert", cArray(tFloat, 2, 3, 1));
         return m;
       }(),
       "mesh: \"vert\" is not 3 x n floats"},
  };
  for (Case& c : cases) {
    const std::set<std::string> before = keysOf(c.mesh);
    EXPECT_EQ(thrownText([&] { sMesh s(c.mesh); }), c.text) << c.what;
    EXPECT_EQ(keysOf(c.mesh), before) << c.what;
  }
}

TEST(Simplify, EmptyMeshPassesThrough) {
  for (Rule rule : {Rule::weight, Rule::angle}) {
    pnt mesh = makeMesh({}, {});
    const Reduced r = reduce(mesh, rule, 1);
    EXPECT_EQ(r.collapses, 0);
    EXPECT_TRUE(r.vertices.empty() && r.triangles.empty());
    EXPECT_EQ(mesh["vert"].rCa().nx, 3);
    EXPECT_EQ(mesh["verti"].rCa().ny, 0);
  }
}

// A vertex with no finite distance to any neighbour has no nearest one: it
// must stay (its triangles still use it), not vanish under them.
TEST(Simplify, VertexWithoutNearestNeighbourIsKept) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float far : {nan, inf}) {
    const Reduced r = reduce(makeMesh({far, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}), Rule::weight, 0);
    EXPECT_EQ(r.collapses, 0) << far; // vertex 0 goes first and unmarks 1 and 2
    EXPECT_EQ(r.triangles, (std::vector<int>{0, 1, 2})) << far;
    EXPECT_EQ(r.vertices.size(), 9u) << far;
  }
}

// Units far from millimetres still collapse: squared distances above 1e30.
TEST(Simplify, CollapsesAtAnyScale) {
  const Reduced r =
      reduce(makeMesh({0, 0, 0, 4e15f, 0, 0, 0, 3e15f, 0}, {0, 1, 2}), Rule::weight, 0);
  EXPECT_EQ(r.collapses, 1);
  EXPECT_TRUE(r.triangles.empty());
}

// A subdivided square is flat everywhere: repeated passes take it down to a
// few vertices, every one of them an input vertex, so the result stays in the
// plane and inside the square; no collapse turns a triangle over or flattens
// it (unguarded, the later passes turn triangles over and leave flat ones).
TEST(Simplify, FlatSquareReducesToFewVerticesAndStaysFlat) {
  const Shape grid = subdividedSquare(40);
  const Reduced r = reduce(grid, Rule::weight, 1e-4f, 12);
  const int count = int(r.vertices.size() / 3);
  EXPECT_LT(count, int(grid.vertices.size() / 3) / 10) << count;
  EXPECT_GT(r.triangles.size(), 0u);
  expectIndicesInRange(r);
  for (int i = 0; i < count; ++i) {
    const float* p = at(r.vertices, i);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_TRUE(p[0] >= 0 && p[0] <= 100 && p[1] >= 0 && p[1] <= 100) << p[0] << " " << p[1];
  }
  float area = 0;
  for (size_t t = 0; t < r.triangles.size(); t += 3) {
    const float *a = at(r.vertices, r.triangles[t]), *b = at(r.vertices, r.triangles[t + 1]),
                *c = at(r.vertices, r.triangles[t + 2]);
    const float twiceArea = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(twiceArea, 0.0f) << "triangle " << t / 3 << " turned over or flattened";
    area += twiceArea / 2;
  }
  EXPECT_GT(area, 5000.0f); // the outline shrinks where its vertices collapse inwards
  EXPECT_LE(area, 10000.0f);
}

// An icosphere: the passes keep the surface closed and two-manifold (every
// edge in exactly two triangles; without the link condition a third pass
// pinched four edges), every vertex on the sphere and the chords close to it.
TEST(Simplify, SphereKeepsItsShapeAndStaysClosed) {
  const Shape sphere = icosphere(4);
  for (int passes : {1, 2, 3, 4}) {
    const Reduced r = reduce(sphere, Rule::weight, 0.05f, passes);
    const int count = int(r.vertices.size() / 3);
    EXPECT_LT(count, int(sphere.vertices.size() / 3) * 3 / 4) << passes;
    expectIndicesInRange(r);
    const EdgeUses e = edgeUses(r.triangles);
    EXPECT_EQ(e.oddEdges, 0) << passes;
    EXPECT_EQ(e.nonTwoUses, 0) << passes;
    EXPECT_EQ(count - e.edges + int(r.triangles.size() / 3), 2) << passes; // Euler
    float deepest = 0;
    for (size_t t = 0; t < r.triangles.size(); t += 3) {
      float centroid[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          centroid[j] += at(r.vertices, r.triangles[t + size_t(k)])[j] / 3;
      deepest =
          std::max(deepest, 100 - std::sqrt(centroid[0] * centroid[0] + centroid[1] * centroid[1] +
                                            centroid[2] * centroid[2]));
    }
    EXPECT_LT(deepest, 1.5f) << passes; // 1.5% of the radius
  }
}

// A second pass on one object works on fresh adjacency: it gives what a new
// object made from the written mesh gives.
TEST(Simplify, FurtherPassesEqualPassesOnAFreshObject) {
  const Shape sphere = icosphere(3);
  for (Rule rule : {Rule::weight, Rule::angle}) {
    const float limit = rule == Rule::weight ? 0.05f : 0.55f;
    const Reduced twice = reduce(sphere, rule, limit, 2);
    pnt mesh = makeMesh(sphere.vertices, sphere.triangles);
    const Reduced first = reduce(mesh, rule, limit);
    const Reduced second = reduce(mesh, rule, limit);
    EXPECT_GT(second.collapses, 0);
    EXPECT_EQ(twice.collapses, first.collapses + second.collapses);
    EXPECT_EQ(twice.vertices, second.vertices);
    EXPECT_EQ(twice.triangles, second.triangles);
  }
}

TEST(Simplify, TreeStaysValidAfterReduction) {
  const Shape sphere = icosphere(3);
  pnt root = makeRoot({makeMesh(sphere.vertices, sphere.triangles),
                       makeMesh(subdividedSquare(8).vertices, subdividedSquare(8).triangles)});
  for (int i = 0; i < 2; ++i)
    reduce(root["meshes"][i], Rule::weight, 0.05f, 3);
  EXPECT_NO_THROW(validateMeshTree(root));
}

// Vertex 0 (a fan of three right angles in the plane z = 0) would collapse onto
// its nearest neighbour 1, but 1 and 4 already share an edge of two triangles
// (to 5 above and 6 below the plane), which would get a third: the collapse is
// skipped and the mesh comes back unchanged.
TEST(Simplify, CollapseThatWouldPinchAnEdgeIsSkipped) {
  const std::vector<float> vertices = {0, 0, 0,  1, 0,   0,    0, 2,   0,    -2, 0,
                                       0, 0, -2, 0, 0.5, -0.5, 3, 0.5, -0.5, -3};
  const std::vector<int> triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4, 1, 4, 5, 4, 1, 6};
  const Reduced r = reduce(makeMesh(vertices, triangles), Rule::angle, 0.1f);
  EXPECT_EQ(r.collapses, 0);
  EXPECT_EQ(r.vertices, vertices);
  EXPECT_EQ(r.triangles, triangles);
}

// Meshes that are not two-manifold pass through every rule and limit, pass
// after pass, with indices in range and no new boundary.
TEST(Simplify, NonManifoldMeshesStayInRange) {
  const std::vector<float> points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, -1, -1, 0};
  struct Case {
    const char* what;
    std::vector<int> triangles;
  } cases[] = {
      {"three triangles on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}},
      {"two fans meeting at one vertex", {0, 1, 2, 0, 3, 4, 0, 5, 3}},
      {"the same triangle twice", {0, 1, 2, 0, 1, 2, 0, 2, 3}},
      {"a two-sided sheet", {0, 1, 2, 0, 2, 1, 1, 2, 4, 1, 4, 2}},
      {"a closed tetrahedron", {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}},
  };
  for (const Case& c : cases)
    for (Rule rule : {Rule::weight, Rule::angle})
      for (float limit : {-2.0f, 0.0f, 0.5f, 3.0f}) {
        const Reduced r = reduce(makeMesh(points, c.triangles), rule, limit, 3);
        expectIndicesInRange(r);
        EXPECT_LE(edgeUses(r.triangles).oddEdges, edgeUses(c.triangles).oddEdges)
            << c.what << " " << limit;
      }
}

// Random triangle soups over few vertices (repeated, coincident and collinear
// points, edges in many triangles) under both rules.
TEST(Simplify, RandomTriangleSoupsStayInRange) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const int count = 3 + int(random() % 12);
    std::vector<float> points;
    for (int i = 0; i < 3 * count; ++i)
      points.push_back(float(random() % 4)); // on a small grid: many coincide
    std::vector<int> triangles;
    for (int i = 0, n = 3 * int(1 + random() % 30); i < n; ++i)
      triangles.push_back(int(random() % unsigned(count)));
    const Rule rule = round % 2 ? Rule::weight : Rule::angle;
    const Reduced r = reduce(makeMesh(points, triangles), rule, round % 3 ? 0.5f : 2.0f, 3);
    expectIndicesInRange(r);
    EXPECT_LE(edgeUses(r.triangles).oddEdges, edgeUses(triangles).oddEdges) << round;
  }
}
