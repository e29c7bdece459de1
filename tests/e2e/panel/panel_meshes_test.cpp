// The panel over a scene of meshes, driven by real clicks in sessions of the
// real program: the orientation presets, the "Selected" menu, the junk view,
// the selected mesh's read-outs, the zoom and minimum-size sliders, the mesh
// colour editor (-c) and the "Make Mesh" entries without a volume; the cull
// modes, opacity, clipping and full screen; and, as a table of steps, the
// cursor, its sliders, the rotation centre and the markers with "sync Center"
// off and on and with no, one or several markers placed. The scene is three
// boxes of known place and size, so every read-out has an exact expected text.
#include "panel_driver.h"
#include "test_data.h"
#include "test_util.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace panel_e2e;

struct Box {
  const char* name;
  float centre[3], size[3];
};
// Side by side along x, the one at +x larger; the middle one holds the centre
// of the union box, (2, 2, 0), whose extent is 140 x 28 x 24.
constexpr Box kBoxes[] = {{"left", {-60, 0, 0}, {16, 16, 16}},
                          {"middle", {2, 4, -4}, {40, 24, 12}},
                          {"right", {60, 0, 0}, {24, 24, 24}}};

// Boxes as a DirectX .x text file, one mesh of 8 corners and 12 triangles
// each, wound counter-clockwise seen from outside: their front faces face out.
void writeBoxes(const std::string& path, const std::vector<Box>& boxes) {
  static constexpr int kTriangles[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5},
                                            {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                            {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
  std::ofstream x(path);
  x << "xof 0303txt 0032\n";
  for (const Box& box : boxes) {
    x << "Mesh " << box.name << " {\n 8;\n";
    for (int corner = 0; corner < 8; ++corner)
      for (int axis = 0; axis < 3; ++axis) {
        const float half = (corner >> axis & 1 ? 0.5f : -0.5f) * box.size[axis];
        x << " " << box.centre[axis] + half << (axis < 2 ? ";" : corner < 7 ? ";,\n" : ";;\n");
      }
    x << " 12;\n";
    for (int t = 0; t < 12; ++t)
      x << " 3;" << kTriangles[t][0] << "," << kTriangles[t][1] << "," << kTriangles[t][2]
        << (t < 11 ? ";,\n" : ";;\n");
    x << "}\n";
  }
}

// A logged session (-v 1, then `extra`) on the three boxes, written into `dir`.
SessionOptions onTheBoxes(const TempDir& dir, const std::vector<std::string>& extra = {}) {
  const std::string boxes = dir / "boxes.x";
  writeBoxes(boxes, {std::begin(kBoxes), std::end(kBoxes)});
  SessionOptions options;
  options.args = {"-v", "1"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.args.insert(options.args.end(), {"-in", boxes});
  return options;
}

// The scene away from the panel's columns and menu row.
constexpr Area kScene{300, 70, 1000, 860};

struct LitBox {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

LitBox litBox(const Screenshot& shot, Area a = kScene) {
  LitBox box;
  for (int y = a.y0; y < a.y1; ++y)
    for (int x = a.x0; x < a.x1; ++x)
      if (!shot.at(x, y).isBlack()) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
        ++box.count;
      }
  return box;
}

int sceneDifference(const Screenshot& a, const Screenshot& b) {
  return a.countDifferent(b, kScene.x0, kScene.y0, kScene.x1, kScene.y1);
}

// Chooses `entry` of the pull-down under the title `menu`; the menu closes.
::testing::AssertionResult choose(AppSession& app, const std::string& menu,
                                  const std::string& entry) {
  if (auto r = clickText(app, menu); !r)
    return r;
  if (auto r = clickText(app, entry); !r)
    return r;
  if (app.screenshot().findText(entry).found())
    return ::testing::AssertionFailure() << "the menu stays open after \"" << entry << "\"";
  return ::testing::AssertionSuccess();
}

// Where the larger box (at +x) lies in a picture of the row of boxes: the end
// of the lit area that is thicker across the row.
enum Side { kLeft, kRight, kTop, kBottom };
Side largerEnd(const LitBox& lit, const Screenshot& shot) {
  const auto litRun = [&](int x, int y, int dx, int dy) {
    int n = 0;
    for (; x <= lit.x1 && y <= lit.y1; x += dx, y += dy)
      n += !shot.at(x, y).isBlack();
    return n;
  };
  if (lit.width() > lit.height())
    return litRun(lit.x0 + 3, lit.y0, 0, 1) > litRun(lit.x1 - 3, lit.y0, 0, 1) ? kLeft : kRight;
  return litRun(lit.x0, lit.y0 + 3, 1, 0) > litRun(lit.x0, lit.y1 - 3, 1, 0) ? kTop : kBottom;
}

TEST(PanelOnMeshes, ControlsActOnTheSceneAndTheReadOuts) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  SessionOptions options = onTheBoxes(dir, {"-c", "1"});
  options.workingDir = sampleDicom("multiseries_tree"); // for the chooser
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);

  // A mesh file's scene: zoom 500 over the largest extent, the cursor at the
  // origin, every mesh drawn; no volume, so no window and level.
  ASSERT_TRUE(shows(app, "Zoom: 3.57143"));
  ASSERT_TRUE(shows(app, "Min Mesh Size : 0"));
  ASSERT_TRUE(shows(app, " xyz  :        0,       0,       0"));
  EXPECT_FALSE(app.screenshot().findText("Preset WL").found());

  // The zoom button resets the zoom to 1: the scene shrinks into the middle
  // of the window, clear of the panel.
  ASSERT_TRUE(clickText(app, "Zoom: 3.57143"));
  ASSERT_TRUE(shows(app, "Zoom: 1"));
  const Screenshot small = app.screenshot();

  // Orientation presets: each sets its own rotation, whatever the camera
  // showed before. The row of boxes along x lies across the window seen from
  // above or below, hides behind itself seen from either side, and stands
  // upright seen from the face or the back; the larger box at +x (the
  // patient's left) shows at the side that the view turns +x to.
  enum Layout { kAcross, kEndOn, kUpright };
  const struct {
    const char* entry;
    Layout layout;
    Side larger;
  } presets[] = {{"From Up", kAcross, kLeft},      {"From Down", kAcross, kRight},
                 {"From Right", kEndOn, kLeft},    {"From Left", kEndOn, kLeft},
                 {"From Face", kUpright, kBottom}, {"From Back", kUpright, kTop}};
  std::vector<Screenshot> views;
  for (const auto& p : presets) {
    SCOPED_TRACE(p.entry);
    ASSERT_TRUE(choose(app, "Preset Orientation", p.entry));
    views.push_back(app.screenshot());
    const Screenshot& view = views.back();
    const LitBox lit = litBox(view);
    ASSERT_GT(lit.count, 500) << describe(app);
    switch (p.layout) {
    case kAcross:
      EXPECT_GT(lit.width(), 3 * lit.height());
      EXPECT_EQ(largerEnd(lit, view), p.larger);
      break;
    case kEndOn:
      EXPECT_LT(lit.width(), 2 * lit.height());
      EXPECT_LT(lit.height(), 2 * lit.width());
      break;
    case kUpright:
      EXPECT_GT(lit.height(), 3 * lit.width());
      EXPECT_EQ(largerEnd(lit, view), p.larger);
      break;
    }
    for (size_t i = 0; i + 1 < views.size(); ++i)
      EXPECT_GT(sceneDifference(views[i], view), 500) << presets[i].entry;
  }
  // A drag turns the camera; "From Up" gives its picture again.
  ASSERT_TRUE(app.pointTo(700, 700));
  ASSERT_TRUE(app.xdotool({"mousedown", "1", "mousemove", "--window", "%w", "760", "640",
                           "mousemove", "--window", "%w", "820", "600", "mouseup", "1"}));
  ASSERT_TRUE(choose(app, "Preset Orientation", "From Up"));
  EXPECT_EQ(sceneDifference(app.screenshot(), views[0]), 0);
  const Screenshot& up = views[0];

  // The middle box is under the window's centre: a right click selects it,
  // and the read-outs give its box, its index and its counts.
  ASSERT_TRUE(app.clickAt(512, 450, 3)) << describe(app);
  for (const char* readOut : {" Sel Obj coord:     2, 4, -4", " selected: 1", " vertices:     8",
                              " triangles: 12", " Size:    40, 24, 12"})
    EXPECT_TRUE(shows(app, readOut));
  const Screenshot selected = app.screenshot();
  const LitBox all = litBox(selected);
  const Area middle{500, 440, 525, 460};
  ASSERT_GT(litBox(selected, middle).count, 0);

  // "Selected" menu: the selected box to the junk set and back.
  ASSERT_TRUE(choose(app, "Selected", "MoveSelected to Junk D or Del"));
  Screenshot shot = app.screenshot();
  EXPECT_EQ(litBox(shot, middle).count, 0);
  EXPECT_GT(litBox(shot).count, 100);
  ASSERT_TRUE(choose(app, "Selected", "MoveSelected to Junk D or Del"));
  EXPECT_EQ(sceneDifference(app.screenshot(), selected), 0);

  // Everything outside the selected mesh's box goes to the junk set: the
  // middle box alone stays; the "Junk" view shows the other two alone.
  ASSERT_TRUE(choose(app, "Selected", "Move Out of Selected to Junk CTRL-S"));
  shot = app.screenshot();
  EXPECT_GT(litBox(shot, middle).count, 0);
  EXPECT_LT(litBox(shot).width(), all.width() / 2);
  ASSERT_TRUE(clickText(app, "Junk"));
  const Screenshot junk = app.screenshot();
  EXPECT_EQ(litBox(junk, middle).count, 0);
  EXPECT_GT(litBox(junk).width(), all.width() * 9 / 10);
  ASSERT_TRUE(clickText(app, "Junk"));
  EXPECT_EQ(sceneDifference(app.screenshot(), shot), 0);
  // Key 0 brings the junk set back (and the camera to its start).
  ASSERT_TRUE(app.xdotool({"key", "0"}));
  ASSERT_TRUE(choose(app, "Preset Orientation", "From Up"));
  ASSERT_TRUE(shows(app, "Zoom: 1"));
  EXPECT_EQ(sceneDifference(app.screenshot(), selected), 0);

  // Meshes whose box centre is off the screen go to the junk set: zoomed in
  // (the slider 150 pixels from its left end: a zoom of about 10) until the
  // side boxes leave the window, the middle one alone stays.
  const TextSpot zoomButton = placeOf(app, "Zoom: 1");
  ASSERT_TRUE(zoomButton.found());
  ASSERT_TRUE(dragSlider(app, zoomButton.x, sliderY(zoomButton), zoomButton.x + 150));
  ASSERT_TRUE(choose(app, "Selected", "Move Out of Screen to Junk CTRL-D"));
  ASSERT_TRUE(clickText(app, "Zoom:", {0, 0, 300, 300}));
  ASSERT_TRUE(shows(app, "Zoom: 1"));
  shot = app.screenshot();
  EXPECT_GT(litBox(shot, middle).count, 0);
  EXPECT_LT(litBox(shot).width(), all.width() / 2);
  ASSERT_TRUE(app.xdotool({"key", "0"}));
  ASSERT_TRUE(choose(app, "Preset Orientation", "From Up"));
  EXPECT_EQ(sceneDifference(app.screenshot(), selected), 0);

  // "Deselect (Esc)": the read-outs go, the box has its own colour again.
  ASSERT_TRUE(choose(app, "Selected", "Deselect (Esc)"));
  EXPECT_EQ(sceneDifference(app.screenshot(), up), 0);
  EXPECT_FALSE(app.screenshot().findText(" selected: 1").found());

  // The zoom slider spans the mesh file's zoom limits, 0.01 .. 200, on a
  // logarithmic scale; the scene grows and shrinks with it.
  const auto zoomSlider = [&](int toX) {
    const TextSpot zoomButton = placeOf(app, "Zoom:", {0, 0, 300, 600});
    if (!zoomButton.found())
      return missing(app, "Zoom:");
    return dragSlider(app, zoomButton.x + 20, sliderY(zoomButton), toX);
  };
  ASSERT_TRUE(zoomSlider(1000));
  ASSERT_TRUE(shows(app, "Zoom: 200"));
  EXPECT_GT(litBox(app.screenshot()).count, 10 * all.count);
  ASSERT_TRUE(zoomSlider(0));
  ASSERT_TRUE(shows(app, "Zoom: 0.01"));
  EXPECT_LT(litBox(app.screenshot()).count, all.count / 10);
  ASSERT_TRUE(clickText(app, "Zoom: 0.01"));
  ASSERT_TRUE(shows(app, "Zoom: 1"));

  // The minimum mesh size (3 .. 200) hides meshes of that many triangles or
  // fewer: the boxes have 12. Its button opens the slider and closes it: the
  // cull mode list under it moves down and back.
  const auto cullListY = [&] { return app.screenshot().findText("face and back").y; };
  const int closedY = cullListY();
  ASSERT_TRUE(clickText(app, "Min Mesh Size : 0"));
  EXPECT_GT(cullListY(), closedY);
  const TextSpot minSize = placeOf(app, "Min Mesh Size : 0");
  ASSERT_TRUE(minSize.found());
  ASSERT_TRUE(dragSlider(app, minSize.x + 20, sliderY(minSize), 1000));
  ASSERT_TRUE(shows(app, "Min Mesh Size : 200"));
  EXPECT_EQ(litBox(app.screenshot()).count, 0);
  ASSERT_TRUE(dragSlider(app, minSize.x + 20, sliderY(minSize), 0));
  ASSERT_TRUE(shows(app, "Min Mesh Size : 3"));
  EXPECT_EQ(sceneDifference(app.screenshot(), up), 0);
  ASSERT_TRUE(clickText(app, "Min Mesh Size : 3"));
  EXPECT_EQ(cullListY(), closedY);

  // The mesh colour editor (-c) edits the selected mesh's colour: its red
  // and blue sliders to the right end, green to the left end make it magenta.
  // The mesh being edited shows its own colour on every other pixel column.
  ASSERT_TRUE(app.clickAt(512, 450, 3));
  ASSERT_TRUE(shows(app, " selected: 1"));
  ASSERT_TRUE(clickText(app, "Mesh Color"));
  const TextSpot rgb = placeOf(app, "RGB:");
  ASSERT_TRUE(rgb.found()) << missing(app, "RGB:").message();
  for (const auto& [channel, toX] : {std::pair{0, 1000}, {1, 0}, {2, 1000}})
    ASSERT_TRUE(dragSlider(app, rgb.x + 20, sliderY(rgb, channel), toX));
  ASSERT_TRUE(shows(app, "RGB: 255,0,255"));
  const Screenshot magenta = app.screenshot();
  int magentas = 0, striped = 0;
  for (int y = middle.y0; y < middle.y1; ++y)
    for (int x = middle.x0; x < middle.x1; ++x) {
      const Rgb c = magenta.at(x, y);
      // Magenta with white highlights.
      const bool litMagenta = c.r > 150 && c.r == c.b && 2 * c.g < c.r;
      magentas += litMagenta;
      striped += litMagenta && magenta.at(x + 1, y).isBlack();
    }
  EXPECT_GT(magentas, 100) << magenta.at(512, 450);
  EXPECT_EQ(striped, magentas);
  ASSERT_TRUE(clickText(app, "Mesh Color"));
  EXPECT_FALSE(app.screenshot().findText("RGB: 255,0,255").found());

  // Without a volume each "Make Mesh" entry builds from the loaded meshes
  // again: the zoom fits the scene once more.
  for (const char* entry : {"Lung", "Bones", "Colon", "Vessels", "Current (Enter)"}) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(clickText(app, "Zoom:", {0, 0, 300, 600}));
    ASSERT_TRUE(shows(app, "Zoom: 1"));
    const size_t from = app.out().size();
    ASSERT_TRUE(choose(app, "Make Mesh", entry));
    EXPECT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
    EXPECT_TRUE(shows(app, "Zoom: 3.57143"));
  }
  EXPECT_FALSE(app.screenshot().findText("Window :").found());

  // A DICOM directory loaded through the chooser (its "OK" takes the working
  // directory) replaces the meshes: the selection's read-outs go with them,
  // the volume's come (I hides the slice view, which lies behind them).
  ASSERT_TRUE(app.clickAt(512, 450, 3));
  ASSERT_TRUE(app.screenshot().textAfter(" selected: ").has_value()) << describe(app);
  ASSERT_TRUE(clickText(app, "File"));
  ASSERT_TRUE(clickText(app, "Open Dicom Dir"));
  const size_t from = app.out().size();
  ASSERT_TRUE(clickText(app, "OK", {0, 830, 1024, 900}));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  ASSERT_TRUE(app.pointTo(600, 600));
  const Screenshot loaded = app.screenshotAfter({"key", "i"});
  EXPECT_TRUE(loaded.textAfter(" image Number: ").has_value()) << describe(app);
  EXPECT_FALSE(loaded.textAfter(" selected: ").has_value());
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// The cursor, the rotation centre and the markers, step by step: each
// control in the states that change what it does. The cursor's sliders span
// the boxes' union box: x -68 .. 72, y -12 .. 16, z -12 .. 12. The scene
// turns about the rotation centre, which starts at the boxes' centre (2, 2, 0)
// and follows the cursor while "sync Center " is on; the cursor and the
// markers show as wire cubes while "Markers" is on. Markers are listed with
// their distance from the cursor; the current one is the one "To Marker"
// moves onto the cursor and "Remove Marker" removes.
TEST(PanelOnMeshes, CursorCentreAndMarkersInEachState) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  AppSession app(onTheBoxes(dir));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(shows(app, " xyz  :        0,       0,       0"));
  const Screenshot start = app.screenshot();

  const auto click = [&](const char* text) { return clicking(app, text); };
  // The cursor's slider of `axis` dragged past its left (toX 0) or right
  // (toX 1000) end.
  const auto slide = [&](int axis, int toX) { return draggingCursorSlider(app, axis, toX); };
  // Texts that show, from the top down, and texts that do not.
  const auto texts = [](std::vector<std::string> shown, std::vector<std::string> gone = {}) {
    return [shown, gone](const Screenshot& now, const Screenshot&) {
      EXPECT_TRUE(showsInOrder(now, shown));
      EXPECT_TRUE(showsNone(now, gone));
    };
  };
  const auto zoomY = [](const Screenshot& shot) { return shot.findText("Zoom:", 0, 0, 300).y; };
  int slidersHeight = 0;
  Screenshot meshCentred, centredOnMarker;

  const std::vector<Step> steps = {
      {"\"Markers\" shows the marker controls, no marker yet", click("Markers"),
       texts({"Add Marker", "Center := Mesh center"}, {"Remove Marker", "Marker 1", "To Marker"})},
      {"\"Center := Mesh center\" puts the cursor at the boxes' centre",
       click("Center := Mesh center"),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(showsInOrder(now, {" xyz  :        2,       2,       0"}));
         meshCentred = now;
       }},
      {"\"Markers\" again hides them: the boxes as at the start", click("Markers"),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(showsNone(now, {"Add Marker"}));
         EXPECT_EQ(sceneDifference(now, start), 0);
       }},
      {"the cursor's button opens its three sliders", click(" xyz  :"),
       [&](const Screenshot& now, const Screenshot& before) {
         slidersHeight = zoomY(now) - zoomY(before);
         EXPECT_GT(slidersHeight, 100) << "the zoom button moves down under them";
       }},
      {"the x slider with \"sync Center \" off moves the cursor alone", slide(0, 1000),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(showsInOrder(now, {" xyz  :       72,       2,       0"}));
         EXPECT_EQ(sceneDifference(now, start), 0) << "the centre stays";
       }},
      {"\"sync Center \" on takes the centre to the cursor", click("sync Center "),
       [&](const Screenshot& now, const Screenshot& before) {
         EXPECT_GT(sceneDifference(now, before), 1000);
       }},
      {"the x slider with \"sync Center \" on takes the centre along", slide(0, 0),
       [&](const Screenshot& now, const Screenshot& before) {
         EXPECT_TRUE(showsInOrder(now, {" xyz  :      -68,       2,       0"}));
         EXPECT_GT(sceneDifference(now, before), 1000);
       }},
      {"\"sync Center \" off leaves the centre where it is", click("sync Center "),
       [&](const Screenshot& now, const Screenshot& before) {
         EXPECT_EQ(sceneDifference(now, before), 0);
       }},
      {"\"Markers\" on", click("Markers"), texts({"Add Marker"})},
      {"\"Center := Mesh center\" takes the rotation centre back with the cursor",
       click("Center := Mesh center"),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(showsInOrder(now, {" xyz  :        2,       2,       0"}));
         EXPECT_EQ(sceneDifference(now, meshCentred), 0);
       }},

      // Markers, with "sync Center " off: the centre stays at (2, 2, 0).
      {"\"Add Marker\" places marker 1 at the cursor", click("Add Marker"),
       texts({"Remove Marker", "Marker 1 ->   0.0 mm", "To Marker"})},
      {"the cursor to x 72", slide(0, 1000),
       texts({"Marker 1 ->  70.0 mm", " xyz  :       72,       2,       0"})},
      {"\"Add Marker\" places marker 2 there", click("Add Marker"),
       texts({"Marker 1 ->  70.0 mm", "Marker 2 ->   0.0 mm"})},
      {"the cursor to y -12", slide(1, 0),
       texts(
           {"Marker 1 ->  71.4 mm", "Marker 2 ->  14.0 mm", " xyz  :       72,     -12,       0"})},
      {"\"To Marker\" moves the marker placed last, the current one, onto the cursor",
       click("To Marker"), texts({"Marker 1 ->  71.4 mm", "Marker 2 ->   0.0 mm"})},
      {"the cursor to z -12", slide(2, 0),
       texts(
           {"Marker 1 ->  72.4 mm", "Marker 2 ->  12.0 mm", " xyz  :       72,     -12,     -12"})},
      {"\"Add Marker\" places marker 3 there", click("Add Marker"),
       texts({"Marker 1 ->  72.4 mm", "Marker 2 ->  12.0 mm", "Marker 3 ->   0.0 mm"})},
      {"choosing marker 1 in the list moves the cursor onto it", click("Marker 1 ->  72.4 mm"),
       texts({"Marker 1 ->   0.0 mm", "Marker 2 ->  71.4 mm", "Marker 3 ->  72.4 mm",
              " xyz  :        2,       2,       0"})},
      {"\"Remove Marker\" removes marker 1, the current one: the later ones move up",
       click("Remove Marker"),
       texts({"Marker 1 ->  71.4 mm", "Marker 2 ->  72.4 mm"}, {"Marker 3"})},
      {"\"To Marker\": the first marker is still the current one", click("To Marker"),
       texts({"Marker 1 ->   0.0 mm", "Marker 2 ->  72.4 mm"})},
      {"choosing marker 2, the last one", click("Marker 2 ->  72.4 mm"),
       texts(
           {"Marker 1 ->  72.4 mm", "Marker 2 ->   0.0 mm", " xyz  :       72,     -12,     -12"})},
      {"\"Remove Marker\" removes the last marker", click("Remove Marker"),
       texts({"Marker 1 ->  72.4 mm"}, {"Marker 2"})},
      {"\"To Marker\": the marker before it became the current one", click("To Marker"),
       texts({"Marker 1 ->   0.0 mm"})},

      // The list with "sync Center " on takes the centre along: into the state
      // that "sync Center " made before, with the same markers.
      {"the cursor to x -68", slide(0, 0),
       texts({"Marker 1 -> 140.0 mm", " xyz  :      -68,     -12,     -12"})},
      {"\"Add Marker\" places marker 2 there", click("Add Marker"),
       texts({"Marker 1 -> 140.0 mm", "Marker 2 ->   0.0 mm"})},
      {"\"sync Center \" on at marker 2", click("sync Center "),
       [&](const Screenshot& now, const Screenshot&) { centredOnMarker = now; }},
      {"\"sync Center \" off", click("sync Center "),
       [&](const Screenshot& now, const Screenshot& before) {
         EXPECT_EQ(sceneDifference(now, before), 0);
       }},
      {"choosing marker 1 with \"sync Center \" off moves the cursor alone",
       click("Marker 1 -> 140.0 mm"),
       texts(
           {"Marker 1 ->   0.0 mm", "Marker 2 -> 140.0 mm", " xyz  :       72,     -12,     -12"})},
      {"\"Center := Mesh center\"", click("Center := Mesh center"),
       texts(
           {"Marker 1 ->  72.4 mm", "Marker 2 ->  72.4 mm", " xyz  :        2,       2,       0"})},
      {"\"sync Center \" on at the boxes' centre", click("sync Center "), texts({"Marker 2"})},
      {"choosing marker 2 takes the cursor and the centre onto it", click("Marker 2 ->  72.4 mm"),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(
             showsInOrder(now, {"Marker 2 ->   0.0 mm", " xyz  :      -68,     -12,     -12"}));
         EXPECT_EQ(sceneDifference(now, centredOnMarker), 0);
       }},
      {"\"sync Center \" off", click("sync Center "), texts({"Marker 2"})},

      // Removing the last of three markers makes the one before it current.
      {"the cursor to y 16", slide(1, 1000),
       texts(
           {"Marker 1 -> 142.8 mm", "Marker 2 ->  28.0 mm", " xyz  :      -68,      16,     -12"})},
      {"\"Add Marker\" places marker 3 there, the current one", click("Add Marker"),
       texts({"Marker 1 -> 142.8 mm", "Marker 2 ->  28.0 mm", "Marker 3 ->   0.0 mm"})},
      {"\"Remove Marker\" removes marker 3", click("Remove Marker"),
       texts({"Marker 1 -> 142.8 mm", "Marker 2 ->  28.0 mm"}, {"Marker 3"})},
      {"\"To Marker\": marker 2 became the current one", click("To Marker"),
       texts({"Marker 1 -> 142.8 mm", "Marker 2 ->   0.0 mm"})},
      {"\"Remove Marker\" removes marker 2", click("Remove Marker"),
       texts({"Marker 1 -> 142.8 mm"}, {"Marker 2"})},
      {"\"Remove Marker\" removes the only marker: the list goes", click("Remove Marker"),
       texts({"Add Marker", "Center := Mesh center"}, {"Remove Marker", "Marker 1", "To Marker"})},
      {"the cursor's button closes its sliders", click(" xyz  :"),
       [&](const Screenshot& now, const Screenshot& before) {
         EXPECT_EQ(zoomY(before) - zoomY(now), slidersHeight);
       }},
      // The cursor lies beside the box at -x, outside it.
      {"\"Markers\" off hides the cursor's cube", click("Markers"),
       [&](const Screenshot& now, const Screenshot& before) {
         EXPECT_TRUE(showsNone(now, {"Add Marker"}));
         EXPECT_GT(sceneDifference(now, before), 50);
       }},
  };
  runSteps(app, steps, "panel_cursor_and_markers.png");
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// The cull modes by what stays on the screen. Two closed boxes, one inside
// the other: from wherever the camera looks, the near walls of both turn
// their front faces to it and the far walls their back faces. With nothing
// culled, or the back faces, the outer box's near walls hide the inner box;
// with the front faces culled the boxes are seen from inside, the inner box's
// far walls in front of the outer one's. A right click then picks through
// front faces too: it finds the inner box, which takes the selection colour
// where it shows.
TEST(PanelOnMeshes, CullModesHideTheFacesTheyName) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  const std::string nested = dir / "nested.x";
  writeBoxes(nested, {{"outer", {0, 0, 0}, {120, 120, 120}}, {"inner", {0, 0, 0}, {40, 40, 40}}});
  SessionOptions options;
  options.args = {"-v", "1", "-in", nested};
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(shows(app, "face and back"));
  const Screenshot whole = app.screenshot();
  constexpr int kCentreX = 512, kCentreY = 450; // the boxes' centre
  ASSERT_FALSE(whole.at(kCentreX, kCentreY).isBlack());

  // "face" and "back" are the list's entries under "face and back".
  const TextSpot list = placeOf(app, "face and back");
  const Area entries{list.x - 4, list.y + 8, list.x + 200, list.y + 80};
  ASSERT_TRUE(clickText(app, "face", entries));
  const Screenshot inside = app.screenshot();
  ASSERT_TRUE(app.clickAt(kCentreX, kCentreY, 3)) << describe(app);
  ASSERT_TRUE(shows(app, " Size:    40, 40, 40"));
  const Screenshot picked = app.screenshot();
  EXPECT_NE(picked.at(kCentreX, kCentreY), inside.at(kCentreX, kCentreY))
      << "the inner box shows in the middle";
  EXPECT_GT(sceneDifference(picked, inside), 1000);

  ASSERT_TRUE(clickText(app, "back", entries));
  EXPECT_EQ(sceneDifference(app.screenshot(), whole), 0) << "the inner box is hidden";
  ASSERT_TRUE(clickText(app, "face and back"));
  EXPECT_EQ(sceneDifference(app.screenshot(), whole), 0);

  // P steps through the list in its order: "face", "back", "face and back".
  for (const Screenshot* expected : {&picked, &whole, &whole}) {
    ASSERT_TRUE(app.pointTo(kCentreX, kCentreY));
    EXPECT_EQ(sceneDifference(app.screenshotAfter({"key", "p"}), *expected), 0)
        << (expected == &picked ? "face" : "back, or none");
  }

  // "Opacity " adds the meshes up, whatever the cull mode, and a right click
  // then picks the nearest face of all: the outer box's, also with "face".
  ASSERT_TRUE(app.pointTo(kCentreX, kCentreY));
  ASSERT_TRUE(app.settle({"key", "p"}));
  ASSERT_TRUE(clickText(app, "Opacity "));
  EXPECT_GT(sceneDifference(app.screenshot(), picked), 1000);
  ASSERT_TRUE(app.clickAt(kCentreX, kCentreY, 3)) << describe(app);
  EXPECT_TRUE(shows(app, " Size:   120, 120, 120"));
  ASSERT_TRUE(clickText(app, "Opacity "));
  ASSERT_TRUE(app.pointTo(kCentreX, kCentreY));
  EXPECT_EQ(sceneDifference(app.screenshotAfter({"key", "p", "key", "p", "key", "Escape"}), whole),
            0);

  // "clip Zero Plane " cuts away what lies nearer than the boxes' centre.
  ASSERT_TRUE(clickText(app, "clip Zero Plane "));
  EXPECT_GT(sceneDifference(app.screenshot(), whole), 1000);
  ASSERT_TRUE(clickText(app, "clip Zero Plane "));
  EXPECT_EQ(sceneDifference(app.screenshot(), whole), 0);

  // "Full screen" fills the 1280 x 1024 screen, and gives the window back.
  for (const int width : {1280, 1024}) {
    const size_t from = app.out().size();
    ASSERT_TRUE(clickText(app, "Full screen"));
    ASSERT_TRUE(app.waitForResize(width, from)) << describe(app);
  }
  EXPECT_EQ(sceneDifference(app.screenshot(), whole), 0);

  // "sync Center " turns the scene about the cursor: a right click right of
  // the centre puts the cursor on the outer box's near side there, and the
  // boxes move left until it is in the middle (their outline less than the
  // 100 pixels: the cursor lies nearer to the eye than their centre).
  ASSERT_TRUE(app.clickAt(kCentreX + 100, kCentreY, 3)) << describe(app);
  ASSERT_TRUE(shows(app, " Size:   120, 120, 120"));
  const LitBox before = litBox(app.screenshot());
  ASSERT_TRUE(clickText(app, "sync Center "));
  const LitBox after = litBox(app.screenshot());
  const int moved = (before.x0 + before.x1) / 2 - (after.x0 + after.x1) / 2;
  EXPECT_GT(moved, 25);
  EXPECT_LT(moved, 100);
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

} // namespace
