// Picking and the junk moves as tree operations, with hand-made matrices: an
// orthographic view of x, y in [-1, 1] onto a 100 x 100 window, looking down -z.
#include "mesh_builders.h"
#include "mesh_prepare.h"
#include "mesh_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// glOrtho(-1, 1, -1, 1, -1, 1) and an identity model-view: window x = 50 (x +
// 1), window depth = (1 - z) / 2, so the eye looks from +z (depth 0) towards -z.
ViewMatrices windowView() {
  ViewMatrices view;
  for (int i = 0; i < 4; ++i)
    view.projection[5 * i] = view.modelview[5 * i] = 1;
  view.projection[10] = -1;
  view.viewport[2] = view.viewport[3] = 100;
  return view;
}

// A square of two triangles over [x0, x1] x [y0, y1] at z (rising to z1 along
// y when given), counter-clockwise seen from +z (its front faces the eye)
// unless `back`.
pnt square(float x0, float x1, float y0, float y1, float z, bool back = false) {
  std::vector<int> t = {0, 1, 2, 0, 2, 3};
  if (back)
    t = {0, 2, 1, 0, 3, 2};
  return makeMesh({x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z}, t);
}
pnt tilted(float x0, float x1, float y0, float y1, float z0, float z1) {
  return makeMesh({x0, y0, z0, x1, y0, z0, x1, y1, z1, x0, y1, z1}, {0, 1, 2, 0, 2, 3});
}

pnt prepared(const std::vector<pnt>& meshes) {
  pnt root = makeRoot(meshes);
  vec3f center, size;
  quietly([&] { prepareMeshTree(root, false, false, false, center, size); });
  return root;
}

int pickAt(const pnt& root, double x, double y, int cullMode = kPickBothSides,
           bool junkView = false, float* point = nullptr) {
  float hit[3] = {};
  const int result = pickMesh(root, junkView, windowView(), x, y, cullMode, 0, hit);
  if (point)
    std::copy(hit, hit + 3, point);
  return result;
}

TEST(RayTriangleHit, TellsTheSideAndMisses) {
  const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
  struct Case {
    float o[3], d[3];
    int side;
  } cases[] = {
      {{0.25f, 0.25f, 1}, {0, 0, -1}, -1}, // from +z onto counter-clockwise corners: front
      {{0.25f, 0.25f, -1}, {0, 0, 1}, 1},  // from below: back
      {{0.25f, 0.25f, 1}, {0, 0, 1}, 0},   // pointing away
      {{0.75f, 0.75f, 1}, {0, 0, -1}, 0},  // beside the triangle
      {{0.25f, 0.25f, 1}, {1, 0, 0}, 0},   // parallel
  };
  for (const Case& c : cases) {
    float hit[3] = {9, 9, 9};
    EXPECT_EQ(rayTriangleHit(p0, p1, p2, c.o, c.d, hit), c.side);
  }
  float hit[3];
  rayTriangleHit(p0, p1, p2, cases[3].o, cases[3].d, hit);
  EXPECT_EQ(hit[0], 0.75f); // the plane point is written also on a miss
  EXPECT_EQ(hit[2], 0.0f);
}

TEST(PickMesh, TakesTheNearestHitOfTheSetOnShow) {
  pnt root = prepared(
      {square(-1, 0, -1, 0, -0.5f), square(-1, 1, -1, 1, 0.25f), square(-1, 1, -1, 1, 0.5f)});
  root["meshes"][2]["disablePaint"].rInt() = 1; // nearest, but junk
  float point[3];
  EXPECT_EQ(pickAt(root, 25, 75, kPickBothSides, false, point), 1);
  EXPECT_FLOAT_EQ(point[0], -0.5f);
  EXPECT_FLOAT_EQ(point[1], -0.5f);
  EXPECT_FLOAT_EQ(point[2], 0.25f);
  EXPECT_EQ(pickAt(root, 25, 75, kPickBothSides, true), 2);
  EXPECT_EQ(pickAt(root, 150, 75), -1); // outside everything
}

TEST(PickMesh, CullModesAndTies) {
  pnt root = prepared(
      {square(-1, 1, -1, 1, 0, true), square(-1, 1, -1, 1, 0, true), square(-1, 1, -1, 1, -0.5f)});
  EXPECT_EQ(pickAt(root, 50, 50, kPickBothSides), 0); // equal depth: the lower index
  EXPECT_EQ(pickAt(root, 50, 50, kPickBackOnly), 0);
  EXPECT_EQ(pickAt(root, 50, 50, kPickFrontOnly), 2);
  EXPECT_EQ(pickAt(root, 50, 50, 7), -1);
}

TEST(PickMesh, FindsLargeTrianglesInLargeMeshes) {
  // 30,000 triangles (90,000 indices), one of them 100 units wide.
  std::vector<float> v;
  std::vector<int> t;
  for (int i = 0; i < 30000; ++i) {
    const float x = 200 + float(i % 100), y = 200 + float(i / 100);
    v.insert(v.end(), {x, y, 0, x + 0.5f, y, 0, x, y + 0.5f, 0});
    t.insert(t.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  v[0] = -100, v[1] = -100, v[3] = 100, v[4] = -100, v[6] = -100, v[7] = 100;
  pnt root = prepared({makeMesh(v, t)});
  ViewMatrices view = windowView();
  // Scale the scene down so that x in [-400, 400] fills the window.
  view.modelview[0] = view.modelview[5] = 1.0 / 400;
  float hit[3];
  EXPECT_EQ(pickMesh(root, false, view, 50 - 12.5 * 0.5, 50, kPickBothSides, 0, hit), 0);
  EXPECT_NEAR(hit[0], -50, 1e-3);
}

TEST(PickMesh, PicksMeshesTooSmallToDrawAndSplitPieces) {
  pnt first = square(-1, 0, -1, 0, 0);
  pnt piece = makeMesh({}, {1, 2, 3}, false);
  pnt root = prepared({first, piece});
  EXPECT_EQ(pickAt(root, 25, 75), 0);
  root["meshes"][0]["disablePaint"].rInt() = 1;
  EXPECT_EQ(pickAt(root, 40, 60), 1); // the piece's triangle, vertices of meshes[0]
}

TEST(PickMesh, GivesMinusOneOnDamagedTrees) {
  pnt root = prepared({square(-1, 1, -1, 1, 0)});
  root["meshes"][0].erase("maxSize");
  EXPECT_EQ(pickAt(root, 50, 50), -1);
  EXPECT_EQ(pickAt(pnt::make(tNameSpace), 50, 50), -1);
}

TEST(JunkMoves, OutsideTheSelectedBox) {
  // Selected: centre 0, extents 2 (half 1). Inside: centre 0.5, extents 1.
  // Centre inside but 2.1 x 0.49 > 1: moved. Centre outside: moved.
  pnt root = prepared({tilted(-1, 1, -1, 1, -1, 1), square(0, 1, 0, 1, 0),
                       square(-1.05f, 1.05f, -0.5f, 0.5f, 0), square(1.5f, 2, 0, 1, 0)});
  root["meshes"][3]["disablePaint"].rInt() = 1; // junk: not on show, not moved
  junkOutsideSelected(root, false, -1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(root["meshes"][i]["disablePaint"].rInt(), 0);
  junkOutsideSelected(root, false, 0);
  std::vector<int> flags;
  for (int i = 0; i < 4; ++i)
    flags.push_back(root["meshes"][i]["disablePaint"].rInt());
  EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 1}));
  // In the junk view the same move brings junk outside the selection back.
  junkOutsideSelected(root, true, 0);
  EXPECT_EQ(root["meshes"][2]["disablePaint"].rInt(), 0);
  EXPECT_EQ(root["meshes"][3]["disablePaint"].rInt(), 0);
}

TEST(JunkMoves, OffScreenCountsTheBorderAsOnScreen) {
  // Centres at window x 100 (the border) and 100.5 (beyond it).
  pnt root = prepared(
      {square(0.5f, 1.5f, 0, 0.1f, 0), square(0.51f, 1.51f, 0, 0.1f, 0), square(-1, 1, -1, 1, 0)});
  junkOffScreen(root, false, windowView());
  EXPECT_EQ(root["meshes"][0]["disablePaint"].rInt(), 0);
  EXPECT_EQ(root["meshes"][1]["disablePaint"].rInt(), 1);
  EXPECT_EQ(root["meshes"][2]["disablePaint"].rInt(), 0);
}

TEST(SelectedMesh, ToggleAndColour) {
  pnt root = prepared({square(-1, 1, -1, 1, 0)});
  toggleSelectedJunk(root, -1);
  EXPECT_EQ(root["meshes"][0]["disablePaint"].rInt(), 0);
  toggleSelectedJunk(root, 0);
  EXPECT_EQ(root["meshes"][0]["disablePaint"].rInt(), 1);
  toggleSelectedJunk(root, 0);
  EXPECT_EQ(root["meshes"][0]["disablePaint"].rInt(), 0);
  EXPECT_EQ(thrownText([&] { setSelectedColor(root, 0, 1, 2, 3); }), "[color] not found");
  unsigned char rgb[3];
  meshColor(root["meshes"][0], rgb);
  setSelectedColor(root, 0, 10, 20, 300);
  meshColor(root["meshes"][0], rgb);
  EXPECT_EQ(rgb[0], 10);
  EXPECT_EQ(rgb[2], 300 & 255);
  EXPECT_EQ(thrownText([&] { toggleSelectedJunk(root, 5); }), "index out of range");
}

TEST(SelectedMesh, RandomColoursRepeatAndLargeMeshesAreBlue) {
  const auto colours = [] {
    // 151 x 131 is large; 150 x 131 is not.
    pnt root = prepared({square(0, 151, 0, 131, 0), square(0, 150, 0, 131, 0)});
    std::vector<int> out;
    for (int i = 0; i < 2; ++i) {
      unsigned char rgb[3];
      meshColor(root["meshes"][i], rgb);
      out.insert(out.end(), rgb, rgb + 3);
    }
    return out;
  };
  const std::vector<int> first = colours();
  EXPECT_EQ(colours(), first);
  std::srand(1);
  std::vector<int> r(8);
  for (int& value : r)
    value = std::rand();
  EXPECT_EQ(first,
            (std::vector<int>{r[3] % 128, r[4] % 128, 255, r[5] & 255, r[6] & 255, r[7] % 64}));
}

} // namespace
