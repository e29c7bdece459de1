// The keys and mouse commands in the real program, in one session on a
// synthetic volume of three blocks whose meshes are built at start-up (-p):
// a table of inputs, each followed by what the panel's read-outs, the event
// log's traces and the pixels must show. Rows run in order and build on each
// other's state, as a user's session would.
#include "image_storage.h"
#include "session_checks.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Point {
  int x, y;
};
// Window points of the start view (the fitted zoom after the build, the
// camera's start preset): on the meshes A, B and C, and on the slice view
// where no mesh is drawn, over air and over block B's cut.
constexpr Point kOnA{560, 290}, kOnB{415, 590}, kOnC{410, 115};
constexpr Point kSliceAir{300, 750}, kSliceOnB{kSliceOnBX, kSliceOnBY};
// On the slice view over block B's second column from its left edge, in the
// middle of its rows: the cursor's disc there holds air and B.
constexpr Point kSliceOnBEdge{708, 598};

std::vector<std::string> at(Point p, std::vector<std::string> then) {
  std::vector<std::string> input{"mousemove", "--window", "%w", std::to_string(p.x),
                                 std::to_string(p.y)};
  input.insert(input.end(), then.begin(), then.end());
  return input;
}
std::vector<std::string> rightClick(Point p) { return at(p, {"click", "3"}); }
std::vector<std::string> ctrlRightClick(Point p) {
  return at(p, {"keydown", "ctrl", "click", "3", "keyup", "ctrl"});
}
std::vector<std::string> key(const char* name) { return {"key", name}; }

// A left drag from `from` by (dx, dy), in steps, with a modifier held or none.
std::vector<std::string> leftDrag(Point from, int dx, int dy, const char* modifier = nullptr) {
  std::vector<std::string> input = at(from, modifier ? std::vector<std::string>{"keydown", modifier}
                                                     : std::vector<std::string>{});
  input.insert(input.end(), {"mousedown", "1"});
  for (int step = 1; step <= 4; ++step)
    input.insert(input.end(),
                 {"mousemove", "--window", "%w", std::to_string(from.x + dx * step / 4),
                  std::to_string(from.y + dy * step / 4)});
  input.insert(input.end(), {"mouseup", "1"});
  if (modifier)
    input.insert(input.end(), {"keyup", modifier});
  return input;
}

bool isLit(const Screenshot& shot, Point p) { return !shot.at(p.x, p.y).isBlack(); }
bool isWhite(const Screenshot& shot, Point p) { return shot.at(p.x, p.y) == Rgb{255, 255, 255}; }

// The scene away from the panel's columns and read-outs.
constexpr int kSceneX0 = 280, kSceneY0 = 70, kSceneX1 = 860, kSceneY1 = 770;
int sceneDifference(const Screenshot& a, const Screenshot& b) {
  return a.countDifferent(b, kSceneX0, kSceneY0, kSceneX1, kSceneY1);
}

// A rectangle [x0, x1) x [y0, y1) of window pixels.
struct Area {
  int x0, y0, x1, y1;
};

// How far down the lit shapes of `area` in `before` moved in `after` (the
// shift that matches them best), and the share of their pixels that still
// differ at that shift: a pan moves the picture without turning it.
struct Shift {
  int dy = 0;
  double mismatch = 1;
};
Shift verticalShift(const Screenshot& before, const Screenshot& after, Area area) {
  Shift best;
  for (int dy = 0; dy + area.y1 <= after.height(); ++dy) {
    int lit = 0, differ = 0;
    for (int y = area.y0; y < area.y1; y += 2)
      for (int x = area.x0; x < area.x1; x += 2) {
        const bool was = !before.at(x, y).isBlack();
        lit += was;
        differ += was != !after.at(x, y + dy).isBlack();
      }
    const double mismatch = lit ? double(differ) / lit : 1;
    if (mismatch < best.mismatch)
      best = {dy, mismatch};
  }
  return best;
}

// Pixels of `area` whose colour is not a grey: the meshes are lit in
// colours, the slice view under window and level is grey but for the
// cursor's red ring.
int colouredPixels(const Screenshot& shot, Area area) {
  int n = 0;
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) {
      const Rgb c = shot.at(x, y);
      n += c.r != c.g || c.g != c.b;
    }
  return n;
}

// The slice view fills the right 900 x 900 pixels of the 1024 x 900 window
// with the image's 64 x 64 pixels, row 0 at the top: the pixel under a
// window point, which a right click there picks.
struct Pixel {
  int x, y;
};
Pixel pixelUnder(Point p) {
  const double perWindowPixel = 64.0 / 900;
  return {int((p.x - (1024 - 900)) * perWindowPixel), int(p.y * perWindowPixel)};
}

// The read-outs " mean: " and " STD: ": the mean and the population standard
// deviation of the values of slice `s` in the cursor's disc around the picked
// pixel p, of the slice radius (10 mm: 5 pixels of 2 mm). It takes the rows
// from p.y - 5 up to p.y + 5, and in the row dy away from p.y the columns from
// p.x - h up to p.x + h, h = sqrt(25 - dy * dy), both ends cut towards zero
// and the upper ones left out.
struct RoiStats {
  double mean = 0, deviation = 0;
};
RoiStats discStats(const SeriesSpec& spec, Pixel p, int s) {
  const double r = 5;
  std::vector<double> values;
  for (int y = std::max(0, int(p.y - r)); y < std::min(spec.height, int(p.y + r)); ++y) {
    const double h2 = r * r - double(y - p.y) * double(y - p.y);
    if (h2 < 0)
      continue;
    const double h = std::sqrt(h2);
    for (int x = std::max(0, int(p.x - h)); x < std::min(spec.width, int(p.x + h)); ++x)
      values.push_back(spec.value(x, y, s));
  }
  RoiStats stats;
  for (double v : values)
    stats.mean += v / double(values.size());
  for (double v : values)
    stats.deviation += (v - stats.mean) * (v - stats.mean) / double(values.size());
  stats.deviation = std::sqrt(stats.deviation);
  return stats;
}

// Whether the read-outs show `expected` (to the six digits they print).
::testing::AssertionResult showsRoi(const Screenshot& shot, const RoiStats& expected) {
  const struct {
    const char* label;
    double value;
  } readOuts[] = {{" mean: ", expected.mean}, {" STD: ", expected.deviation}};
  for (const auto& r : readOuts) {
    const std::vector<double> shown = readout(shot, r.label);
    if (shown.size() != 1 || std::abs(shown[0] - r.value) > 1e-4 * std::max(1.0, std::abs(r.value)))
      return ::testing::AssertionFailure()
             << "\"" << r.label << "\" shows " << ::testing::PrintToString(shown) << ", not "
             << r.value;
  }
  return ::testing::AssertionSuccess();
}

Point3 toPoint3(const volume::Vec3& v) { return {v[0], v[1], v[2]}; }

// The program's volume, read here from the same file: where picks on the
// slice view land, and where the blocks' meshes lie.
struct VolumeOracle {
  explicit VolumeOracle(const std::string& path) {
    CapturedOutput quiet;
    volume.readCache(path.c_str());
    volume.viewWidth = 1024;
    volume.viewHeight = 900;
  }
  Point3 centre() const { return toPoint3(volume.center); }
  // The cursor after a right click at p on the slice view.
  Point3 pick(Point p) {
    volume.pickPixel(float(p.x), float(p.y));
    return toPoint3(volume.getPoint());
  }
  // The box of a block's mesh: its surface runs half way between samples.
  Point3 boxCentre(const Block& b) const {
    return toPoint3(volume::transformPoint(volume.pixelToWorld, (b.x0 + b.x1) / 2.0f,
                                           (b.y0 + b.y1) / 2.0f, (b.s0 + b.s1) / 2.0f));
  }
  Point3 boxSize(const Block& b) const {
    const volume::Mat4& m = volume.pixelToWorld;
    return {(b.x1 - b.x0 + 1) * m[0], (b.y1 - b.y0 + 1) * m[5], (b.s1 - b.s0 + 1) * m[10]};
  }
  ImageStorage volume;
};

double distance(const Point3& a, const Point3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

std::string markerEntry(int number, double mm) {
  char text[64];
  std::snprintf(text, sizeof text, "Marker %d ->%6.1f mm", number, mm);
  return text;
}

// A point on the surface of a box: inside it, and on one of its faces.
::testing::AssertionResult onBoxSurface(const std::optional<Point3>& p, const Point3& centre,
                                        const Point3& size) {
  if (!p)
    return ::testing::AssertionFailure() << "no cursor shown";
  bool onFace = false;
  for (size_t i = 0; i < 3; ++i) {
    const double off = std::abs((*p)[i] - centre[i]) - size[i] / 2;
    if (off > 0.01)
      return ::testing::AssertionFailure() << "axis " << i << " lies " << off << " mm outside";
    onFace = onFace || off > -0.01;
  }
  return onFace ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "inside";
}

// One step of the session: the input and what the window must show afterwards (`before` is the
// window before the input).
struct Row {
  const char* what;
  std::vector<std::string> input;
  std::function<void(const Screenshot& shot, const Screenshot& before, const std::string& out)>
      check;
};

TEST(KeysAndMouse, OnAVolumeWithItsMeshes) {
  ISOSLAB_REQUIRE_DISPLAY();
  const TempDir dir;
  const std::string file = dir / "blocks.vol";
  const SeriesSpec blocks = threeBlocks();
  writeVolumeFile(file, blocks);
  VolumeOracle oracle(file);
  const Point3 pickAir = oracle.pick(kSliceAir), pickB = oracle.pick(kSliceOnB);
  const Point3 pickUnderA = oracle.pick(kOnA);
  const Point3 centreA = oracle.boxCentre(kA), sizeA = oracle.boxSize(kA);
  const Point3 centreB = oracle.boxCentre(kB), sizeB = oracle.boxSize(kB);
  const int startImage = oracle.volume.slice + 1;
  const auto roiAt = [&](Point p) { return discStats(blocks, pixelUnder(p), startImage - 1); };
  const RoiStats roiOnBEdge = roiAt(kSliceOnBEdge);
  ASSERT_GT(roiOnBEdge.deviation, 100) << "the disc holds air and B";

  SessionOptions options;
  options.args = {"-v", "1", "-in", file, "-p", "1", "-l", std::to_string(kLevel)};
  AppSession app(options);
  ASSERT_TRUE(shownWhole(app));
  // The start: the cursor at the volume's centre, nothing selected.
  const Screenshot start = Screenshot::ofWindow(app.window());
  ASSERT_TRUE(near(readout3(start, " xyz  : "), oracle.centre())) << describe(app);
  ASSERT_EQ(readout(start, " image Number: "), std::vector<double>{double(startImage)});
  ASSERT_FALSE(startsAText(start, " selected: "));
  // "Im/Mesh" lies in the volume column, which keeps its place while the
  // denoising and sliced view controls are hidden.
  const TextSpot imMesh = start.findText("Im/Mesh");
  ASSERT_TRUE(imMesh.found());
  const Area clearOfColumns{kSceneX0, kSceneY0, imMesh.x - 20, kSceneY1};

  const auto cursor = [](const Screenshot& s) { return readout3(s, " xyz  : "); };
  const auto selectedSize = [](const Screenshot& s) { return readout3(s, " Size: "); };
  const auto imageNumber = [](const Screenshot& s) { return readout(s, " image Number: "); };
  Screenshot sliceShown, sceneStart, meshesInFront;

  const Row rows[] = {
      // The slice view: picks on it, markers, slices.
      {"right click on the slice view away from the meshes", rightClick(kSliceAir),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(near(cursor(s), pickAir));
         EXPECT_EQ(imageNumber(s), std::vector<double>{double(startImage)});
         EXPECT_FALSE(startsAText(s, " selected: "));
         EXPECT_TRUE(showsRoi(s, roiAt(kSliceAir)));
       }},
      {"a right click at block B's edge on the slice view: the read-outs of the disc there",
       rightClick(kSliceOnBEdge),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_TRUE(isWhite(before, kSliceOnBEdge)) << "B's cut, no mesh over it";
         EXPECT_TRUE(showsRoi(s, roiOnBEdge));
         EXPECT_EQ(imageNumber(s), std::vector<double>{double(startImage)});
       }},
      {"M shows the marker controls", key("m"),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_FALSE(shows(before, "Add Marker"));
         EXPECT_TRUE(shows(s, "Add Marker"));
         EXPECT_FALSE(startsAText(s, "Marker 1 ->"));
       }},
      {"Ctrl + right click on the slice view moves the cursor and places a marker there",
       ctrlRightClick(kSliceOnB),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(near(cursor(s), pickB));
         EXPECT_TRUE(showsRoi(s, roiAt(kSliceOnB)));
         EXPECT_TRUE(shows(s, markerEntry(1, 0)));
         EXPECT_FALSE(startsAText(s, "Marker 2 ->"));
       }},
      {"a right click moves only the cursor: the marker stays", rightClick(kSliceAir),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(near(cursor(s), pickAir));
         EXPECT_TRUE(shows(s, markerEntry(1, distance(pickAir, pickB))));
       }},
      {"Page Up: the next slice, the cursor one slice step up", key("Prior"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(imageNumber(s), std::vector<double>{double(startImage + 1)});
         const Point3 step = {0, 0, oracle.volume.pixelToWorld[10]};
         EXPECT_TRUE(near(cursor(s), {pickAir[0], pickAir[1], pickAir[2] + step[2]}));
       }},
      {"Page Down twice: back past the start",
       {"key", "Next", "key", "Next"},
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(imageNumber(s), std::vector<double>{double(startImage - 1)});
       }},
      {"Page Up: the start slice again", key("Prior"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(imageNumber(s), std::vector<double>{double(startImage)});
         EXPECT_TRUE(near(cursor(s), pickAir));
         sliceShown = s;
       }},
      {"Space shows the slab view and its controls", key("space"),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_EQ(readout(s, "Slice radius : "), std::vector<double>{10});
         EXPECT_GT(sceneDifference(s, before), 100) << "the slab at the cursor";
       }},
      {"Space again hides them", key("space"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_FALSE(startsAText(s, "Slice radius : "));
         EXPECT_EQ(sceneDifference(s, sliceShown), 0);
       }},
      {"N denoises the slice view: the KNN controls, with -v their thresholds too", key("n"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(readout(s, "kernel size: "), std::vector<double>{3});
         EXPECT_TRUE(startsAText(s, " WEIGHT_THRESHOLD : "));
       }},
      {"N again switches it off", key("n"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_FALSE(startsAText(s, "kernel size: "));
         EXPECT_EQ(s.countDifferent(sliceShown, 0, 0, s.width(), s.height()), 0);
       }},

      {"M hides the marker controls (and the markers' cubes)", key("m"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_FALSE(shows(s, "Add Marker"));
         EXPECT_FALSE(startsAText(s, "Marker 1 ->"));
       }},

      // The meshes over the slice view: picking and the slice view in front.
      {"a right click on mesh A selects it and puts the cursor on its surface", rightClick(kOnA),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(readout(s, " selected: "), std::vector<double>{0});
         EXPECT_TRUE(near(selectedSize(s), sizeA));
         EXPECT_TRUE(near(readout3(s, " Sel Obj coord: "), centreA));
         EXPECT_TRUE(onBoxSurface(cursor(s), centreA, sizeA));
       }},
      {"Tab: with the slice view in front the same click picks the slice view",
       at(kOnA, {"key", "Tab", "click", "3"}),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(near(cursor(s), pickUnderA));
         EXPECT_EQ(readout(s, " selected: "), std::vector<double>{0}) << "the selection stays";
       }},
      {"Tab again: the mesh is picked first again", at(kOnA, {"key", "Tab", "click", "3"}),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(onBoxSurface(cursor(s), centreA, sizeA));
       }},
      {"\"Im/Mesh\" brings the slice view in front: the meshes are hidden under its air",
       at(Point{imMesh.midX(), imMesh.midY()}, {"click", "1"}),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_GT(colouredPixels(before, clearOfColumns), 20000) << "the meshes";
         EXPECT_LT(colouredPixels(s, clearOfColumns), 3000) << "the cursor's ring alone";
         EXPECT_TRUE(s.at(kOnA.x, kOnA.y).isBlack() && s.at(kOnB.x, kOnB.y).isBlack());
         EXPECT_TRUE(isWhite(s, kSliceOnB));
         meshesInFront = before;
       }},
      {"\"Im/Mesh\" again: the meshes in front once more",
       at(Point{imMesh.midX(), imMesh.midY()}, {"click", "1"}),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(s.countDifferent(meshesInFront, clearOfColumns.x0, clearOfColumns.y0,
                                    clearOfColumns.x1, clearOfColumns.y1),
                   0);
       }},
      {"Ctrl + right click on mesh B: the cursor goes to the centre of its box",
       ctrlRightClick(kOnB),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(near(selectedSize(s), sizeB));
         EXPECT_TRUE(near(readout3(s, " Sel Obj coord: "), centreB));
         EXPECT_TRUE(near(cursor(s), centreB));
       }},

      // The junk set, on the meshes alone.
      {"I hides the slice view", key("i"),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_TRUE(isWhite(before, kSliceOnB));
         EXPECT_TRUE(s.at(kSliceOnB.x, kSliceOnB.y).isBlack());
         EXPECT_TRUE(isLit(s, kOnA) && isLit(s, kOnB) && isLit(s, kOnC));
         sceneStart = s;
       }},
      {"Delete moves the selected mesh B to the junk set", key("Delete"),
       [&](const Screenshot& s, const Screenshot&, const std::string& out) {
         EXPECT_NE(out.find("              0 mod\n"), std::string::npos);
         EXPECT_FALSE(isLit(s, kOnB));
         EXPECT_TRUE(isLit(s, kOnA) && isLit(s, kOnC));
       }},
      {"F2 shows the junk set: B alone", key("F2"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(isLit(s, kOnB));
         EXPECT_FALSE(isLit(s, kOnA) || isLit(s, kOnC));
       }},
      {"Delete in the junk view sends the selected mesh back; F2 shows the scene",
       {"key", "Delete", "key", "F2"},
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(sceneDifference(s, sceneStart), 0) << "B is back";
       }},
      {"Ctrl + S junks every mesh outside the selected one's box: A keeps itself",
       {"mousemove", "--window", "%w", std::to_string(kOnA.x), std::to_string(kOnA.y), "click", "3",
        "key", "ctrl+s"},
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(near(selectedSize(s), sizeA));
         EXPECT_TRUE(isLit(s, kOnA));
         EXPECT_FALSE(isLit(s, kOnB) || isLit(s, kOnC));
       }},
      {"Ctrl + S in the junk view brings back what lies outside A",
       {"key", "F2", "key", "ctrl+s"},
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_EQ(s.countNot(Rgb{0, 0, 0}, kSceneX0, kSceneY0, kSceneX1, kSceneY1), 0)
             << "the junk set is empty";
       }},
      {"F2 shows the scene whole again", key("F2"),
       [&](const Screenshot& s, const Screenshot&, const std::string&) {
         EXPECT_TRUE(isLit(s, kOnA) && isLit(s, kOnB) && isLit(s, kOnC));
       }},

      // The camera: Ctrl pans, the panel keeps a drag for itself.
      {"a left drag that starts on a panel button leaves the camera alone",
       leftDrag(Point{420, 40}, 250, 300), // from "Preset Orientation"
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_EQ(sceneDifference(s, before), 0);
       }},
      {"Ctrl + left drag pans: the scene follows the pointer down, unturned",
       leftDrag(Point{600, 500}, 0, 175, "ctrl"),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         // A's lower part alone: C lies nearer and moves a little more.
         const Shift shift = verticalShift(before, s, Area{420, 230, 700, 420});
         EXPECT_GT(shift.dy, 175) << "the pan runs faster than the pointer";
         EXPECT_LT(shift.mismatch, 0.05) << shift.dy;
         EXPECT_FALSE(isLit(s, kOnC));
       }},
      {"Ctrl + Delete junks what is off screen: B's centre went below the window",
       {"key", "ctrl+Delete"},
       [&](const Screenshot& s, const Screenshot& before, const std::string& out) {
         EXPECT_NE(out.find("              2 mod\n"), std::string::npos);
         EXPECT_TRUE(isLit(before, Point{kOnB.x, 850}));
         EXPECT_FALSE(isLit(s, Point{kOnB.x, 850}));
         EXPECT_TRUE(isLit(s, Point{kOnA.x, kOnA.y + 300}));
       }},
      {"a plain left drag turns the scene", leftDrag(Point{600, 500}, 120, 60),
       [&](const Screenshot& s, const Screenshot& before, const std::string&) {
         EXPECT_GT(sceneDifference(s, before), 5000);
       }},
  };

  Screenshot before = start;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t from = app.out().size();
    ASSERT_TRUE(app.settle(row.input)) << describe(app);
    // Settled: the frame that shows the input is complete.
    Screenshot shot = Screenshot::ofWindow(app.window());
    row.check(shot, before, app.out().substr(from));
    if (::testing::Test::HasFailure()) {
      shot.savePng("keys_mouse_failed.png");
      FAIL() << describe(app);
    }
    before = std::move(shot);
  }
  EXPECT_TRUE(quitsOnQ(app));
}

} // namespace
