// The real program driven by keys and the mouse: a mesh file shown at once,
// picking, the junk set and its .x file, the view toggles (the zero clip plane
// and the additive opacity among them), the zoom drag, and meshes built from a
// DICOM series with -p and on Enter.
#include "app_session.h"
#include "test_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Five boxes of different sizes side by side.
std::string boxesFile() { return sampleMesh("3ds/cubes_with_alpha.3DS"); }
// One cube around the origin.
std::string cubeFile() { return sampleMesh("x/test_cube_text.x"); }
std::string headCt() { return sampleDicom("ct_head"); }

SessionOptions viewerOn(std::vector<std::string> extra) {
  SessionOptions options;
  options.args = {"-v", "1"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  return options;
}

size_t countOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

// The scene away from the panel, whose read-outs (cursor, zoom) follow the commands.
constexpr int kSceneX0 = 280, kSceneY0 = 70, kSceneX1 = 1000, kSceneY1 = 860;

int litPixels(const Screenshot& shot) {
  return shot.countNot(Rgb{0, 0, 0}, kSceneX0, kSceneY0, kSceneX1, kSceneY1);
}

int sceneDifference(const Screenshot& a, const Screenshot& b) {
  return a.countDifferent(b, kSceneX0, kSceneY0, kSceneX1, kSceneY1);
}

// The lit pixel nearest to the window's centre, found on a spiral of rings.
bool litPixelNearCentre(const Screenshot& shot, int* x, int* y) {
  const int cx = shot.width() / 2, cy = shot.height() / 2;
  for (int r = 0; r < 300; r += 2)
    for (int j = cy - r; j <= cy + r; j += 2)
      for (int i = cx - r; i <= cx + r; i += 2)
        if (!shot.at(i, j).isBlack() && !shot.at(i + 3, j + 3).isBlack() &&
            !shot.at(i - 3, j - 3).isBlack()) {
          *x = i;
          *y = j;
          return true;
        }
  return false;
}

class MeshFileSession : public ::testing::Test {
protected:
  void SetUp() override {
    ISOSLAB_REQUIRE_DISPLAY();
    SessionOptions options = viewerOn({"-in", boxesFile()});
    options.workingDir = workDir.path;
    app = std::make_unique<AppSession>(options);
    ASSERT_TRUE(app->waitUntilShown()) << describe(*app);
    ASSERT_TRUE(app->pointTo(900, 800)) << describe(*app);
    start = app->screenshot();
  }
  void TearDown() override {
    if (app && app->running()) {
      app->xdotool({"key", "q"});
      EXPECT_EQ(app->waitForExit(), 0) << describe(*app);
    }
  }

  TempDir workDir; // the program's working directory, where X writes res.x
  std::unique_ptr<AppSession> app;
  Screenshot start;
};

TEST_F(MeshFileSession, IsBuiltAndShownAtOnce) {
  const std::string& out = app->out();
  EXPECT_EQ(out.find("Mesh Read Error"), std::string::npos) << describe(*app);
  const size_t rootDump = out.find("rootname <tString> = ROOT\n");
  const size_t tryLine = out.find("           TRY? \"TRY?\"\n");
  const size_t built = out.find("   Mess Destroy \"Mess Destroy\"\n");
  ASSERT_NE(rootDump, std::string::npos) << describe(*app);
  EXPECT_LT(rootDump, tryLine);
  EXPECT_LT(tryLine, built) << "meshes are built before the event loop, without -p";
  EXPECT_NE(out.find("root++++name <tString> = Quader05\n"), std::string::npos);
  // The nine boxes fill a fair part of the window, lit and coloured.
  EXPECT_GT(litPixels(start), 20000) << describe(*app);
  start.savePng(workDir / "start.png");
}

// Each key sequence changes the picture and the last key brings it back.
TEST_F(MeshFileSession, ViewTogglesComeBackAfterTheirCycle) {
  // Z clips at the plane through the rotation centre: the near halves of the
  // boxes around it are cut away, so less of them is lit.
  const Screenshot cut = app->screenshotAfter({"key", "z"});
  EXPECT_LT(litPixels(cut), litPixels(start) - 20000) << describe(*app);
  EXPECT_GT(sceneDifference(cut, start), 50000);
  EXPECT_EQ(sceneDifference(app->screenshotAfter({"key", "z"}), start), 0);

  struct Cycle {
    std::vector<std::string> keys;
  };
  const Cycle cycles[] = {
      {{"o", "o"}},      // half transparent, additive
      {{"m", "M"}},      // marker cubes; letters act alike in both cases
      {{"p", "p", "p"}}, // cull front, cull back, none
      {{"Tab", "Tab"}},  // slice view in front (no volume: the same picture)
  };
  for (const Cycle& cycle : cycles) {
    Screenshot shot;
    bool changed = false;
    for (const std::string& key : cycle.keys) {
      shot = app->screenshotAfter({"key", key});
      changed = changed || sceneDifference(shot, start) > 0;
    }
    EXPECT_EQ(sceneDifference(shot, start), 0) << cycle.keys[0];
    if (cycle.keys[0] != "Tab") {
      EXPECT_TRUE(changed) << cycle.keys[0];
    }
  }
}

TEST_F(MeshFileSession, ShiftDragZoomsAndKeyOneResetsTheCamera) {
  // Dragging down enlarges: e^(0.3) after 300 pixels.
  const Screenshot zoomed = app->screenshotAfter(
      {"mousemove", "500", "300", "keydown", "shift", "mousedown", "1", "mousemove", "500", "450",
       "mousemove", "500", "600", "mouseup", "1", "keyup", "shift"});
  EXPECT_GT(litPixels(zoomed), litPixels(start) * 3 / 2) << describe(*app);
  // A plain drag rotates.
  const Screenshot rotated = app->screenshotAfter(
      {"mousedown", "1", "mousemove", "700", "650", "mousemove", "800", "700", "mouseup", "1"});
  EXPECT_GT(sceneDifference(rotated, zoomed), 1000);
  // Key 1 puts the camera back to its start preset with zoom 1 (not the
  // mesh file's own start view): the same picture from wherever it was.
  const Screenshot reset = app->screenshotAfter({"key", "1"});
  EXPECT_GT(sceneDifference(reset, rotated), 1000);
  ASSERT_TRUE(app->settle(
      {"mousedown", "1", "mousemove", "600", "600", "mousemove", "400", "500", "mouseup", "1"}))
      << describe(*app);
  EXPECT_EQ(sceneDifference(app->screenshotAfter({"key", "1"}), reset), 0);
}

TEST_F(MeshFileSession, RightClickSelectsAndTheJunkSetIsSaved) {
  int x = 0, y = 0;
  ASSERT_TRUE(litPixelNearCentre(start, &x, &y));
  const Rgb before = start.at(x, y);
  const Screenshot selected =
      app->screenshotAfter({"mousemove", std::to_string(x), std::to_string(y), "click", "3"});
  EXPECT_NE(selected.at(x, y), before) << "the selected mesh is drawn in its own colour";
  EXPECT_GT(sceneDifference(selected, start), 500);

  // Esc deselects: the start picture again.
  EXPECT_EQ(sceneDifference(app->screenshotAfter({"key", "Escape"}), start), 0);

  // Select again and move it to the junk set: it leaves the scene.
  ASSERT_TRUE(app->settle({"click", "3"})) << describe(*app);
  const Screenshot junked = app->screenshotAfter({"key", "d"});
  EXPECT_LT(litPixels(junked), litPixels(start));
  EXPECT_NE(app->out().find("              0 mod\n"), std::string::npos) << describe(*app);

  // X saves only the junk set: one self-contained mesh.
  const size_t from = app->out().size();
  ASSERT_TRUE(app->xdotool({"key", "x"}));
  ASSERT_TRUE(app->waitForOut("SaveAsX::", from)) << describe(*app);
  std::ifstream file(workDir / "res.x");
  ASSERT_TRUE(file) << describe(*app);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(text.rfind("xof 0302txt 0064", 0), 0u);
  EXPECT_EQ(countOf(text, "Mesh Patient-"), 1u) << text.substr(0, 400);

  // F2 shows the junk set alone; a right click on it brings it back to the
  // scene and shows the scene.
  const Screenshot junkView = app->screenshotAfter({"key", "F2"});
  EXPECT_GT(litPixels(junkView), 0);
  EXPECT_LT(litPixels(junkView), litPixels(start));
  EXPECT_FALSE(junkView.at(x, y).isBlack());
  ASSERT_TRUE(app->settle({"click", "3"})) << describe(*app);
  const Screenshot back = app->screenshotAfter({"key", "Escape"});
  EXPECT_EQ(sceneDifference(back, start), 0);
}

TEST_F(MeshFileSession, CtrlDJunksWhatIsOffScreenAndZeroBringsItBack) {
  // Key 1 and key 0 both show the scene from the camera's start preset; only
  // key 0 also brings the junk set back.
  const Screenshot whole = app->screenshotAfter({"key", "1"});
  // Zoomed in far enough that some boxes' centres leave the window. The
  // pointer stays in the window, where the keys go.
  ASSERT_TRUE(
      app->settle({"mousemove", "500", "60", "keydown", "shift", "mousedown", "1", "mousemove",
                   "500", "400", "mousemove", "500", "860", "mouseup", "1", "keyup", "shift"}))
      << describe(*app);
  ASSERT_TRUE(app->settle({"key", "ctrl+d"})) << describe(*app);
  const Screenshot rest = app->screenshotAfter({"key", "1"});
  EXPECT_LT(litPixels(rest), litPixels(whole) - 1000) << describe(*app);
  const Screenshot reset = app->screenshotAfter({"key", "0"});
  EXPECT_EQ(sceneDifference(reset, whole), 0);
}

// O draws the meshes additively at a tenth of their light: the lit centre of
// a cube becomes much darker, but not black; a second O restores it.
TEST(Commands, OpacityMakesTheCubeMuchDarker) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(viewerOn({"-in", cubeFile()}));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 800));
  const Screenshot lit = app.screenshot();
  const auto brightness = [](const Screenshot& shot) {
    const Rgb c = shot.at(shot.width() / 2, shot.height() / 2);
    return c.r + c.g + c.b;
  };
  ASSERT_GT(brightness(lit), 150) << describe(app);
  const Screenshot faint = app.screenshotAfter({"key", "o"});
  EXPECT_LT(brightness(faint) * 3, brightness(lit));
  EXPECT_GT(brightness(faint), 0);
  EXPECT_EQ(sceneDifference(app.screenshotAfter({"key", "o"}), lit), 0);
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// Enter with nothing loaded post-processes an empty store: no meshes, no
// failure, and the program goes on.
TEST(Commands, EnterWithAnEmptySceneBuildsNothingAndGoesOn) {
  ISOSLAB_REQUIRE_DISPLAY();
  const TempDir workDir;
  SessionOptions options = viewerOn({});
  options.workingDir = workDir.path;
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 800));
  const Screenshot empty = app.screenshot();
  const size_t builds = countOf(app.out(), "\"Mess Destroy\"\n");
  const Screenshot shot = app.screenshotAfter({"key", "Return"});
  EXPECT_EQ(countOf(app.out(), "\"Mess Destroy\"\n"), builds + 1) << describe(app);
  EXPECT_EQ(sceneDifference(shot, empty), 0);
  // A right click on the empty background and the other mesh keys are harmless.
  ASSERT_TRUE(app.settle({"click", "3", "key", "d", "key", "ctrl+s", "key", "F2", "key", "x"}))
      << describe(app);
  EXPECT_FALSE(fs::exists(workDir / "res.x")) << "an empty store writes no file";
  EXPECT_TRUE(app.running());
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// A DICOM series with -p: the skull is meshed before the event loop, the
// zoom fits the volume, and Enter builds again at a new level.
TEST(Commands, DicomSeriesIsMeshedWithP) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(viewerOn({"-in", headCt(), "-p", "1", "-l", "300"}));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  const std::string& out = app.out();
  EXPECT_NE(out.find(" fmax\n"), std::string::npos) << describe(app);
  EXPECT_NE(out.find(" meshSt->root.calcStoreSize()\n"), std::string::npos) << describe(app);
  EXPECT_EQ(out.find("ReduceFactor"), std::string::npos);
  // The build runs before the event loop delivers the first resize.
  const size_t firstReshape = out.find("event::eventName <tString> = EVENT_RESHAPE\n");
  const size_t march = out.find("March time ");
  const size_t boxUp = out.rfind("      Mess Init \"Mess Init\"\n", march);
  const size_t boxDown = out.find("   Mess Destroy \"Mess Destroy\"\n", march);
  ASSERT_NE(march, std::string::npos) << describe(app);
  ASSERT_NE(boxUp, std::string::npos) << describe(app);
  ASSERT_NE(boxDown, std::string::npos) << describe(app);
  EXPECT_LT(boxDown, firstReshape) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 850));
  const Screenshot skull = app.screenshot();
  skull.savePng("commands_skull.png");
  EXPECT_GT(skull.countNot(Rgb{0, 0, 0}, 200, 150, 824, 750), 20000) << describe(app);

  // A middle drag changes window and level; Enter meshes again at them.
  const size_t from = app.out().size();
  ASSERT_TRUE(app.xdotool({"mousemove", "500", "400", "mousedown", "2", "mousemove", "500", "500",
                           "mousemove", "500", "600", "mouseup", "2", "key", "Return"}));
  ASSERT_TRUE(app.waitForOut("meshSt->root.calcStoreSize()", from)) << describe(app);
  const Screenshot again = app.screenshot();
  EXPECT_GT(again.countDifferent(skull, 200, 150, 824, 750), 1000);
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// On a volume the wheel and the arrow keys move the cursor through the
// slices; the cursor cube (M) follows, and C centres the view on it.
TEST(Commands, WheelAndArrowsMoveTheCursorThroughTheSlices) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(viewerOn({"-in", headCt()}));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 850));
  const Screenshot blank = app.screenshot();
  const Screenshot cursor = app.screenshotAfter({"key", "m"});
  EXPECT_GT(sceneDifference(cursor, blank), 50) << "the white cursor cube";

  std::vector<std::string> wheel;
  for (int i = 0; i < 20; ++i)
    wheel.insert(wheel.end(), {"click", "4"});
  const Screenshot moved = app.screenshotAfter(wheel);
  EXPECT_GT(sceneDifference(moved, cursor), 50) << describe(app);
  // Down goes back; as many Up presses come to the same slice as the wheel.
  const auto repeat = [](const char* key) {
    std::vector<std::string> input;
    for (int i = 0; i < 20; ++i)
      input.insert(input.end(), {"key", key});
    return input;
  };
  EXPECT_GT(sceneDifference(app.screenshotAfter(repeat("Down")), moved), 50);
  EXPECT_EQ(sceneDifference(app.screenshotAfter(repeat("Up")), moved), 0);
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

} // namespace
