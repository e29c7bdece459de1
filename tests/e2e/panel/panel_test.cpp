// The panel and the directory chooser of the real program, driven by real
// clicks: menus, presets, series buttons, help, quitting, the background
// colour editor, and choosing, cancelling and loading a directory in the
// chooser. Widget positions are those of the 1024 x 900 start window with the
// default border.
#include "app_session.h"
#include "test_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string seriesTree() { return sampleDicom("multiseries_tree"); }

struct Point {
  int x, y;
};
// The menu row and the "File" column (no volume loaded).
constexpr Point kFile{54, 40}, kOpenDicomDir{80, 68}, kQuitExit{68, 95}, kSelected{309, 40};
constexpr Point kHelpNoVolume{595, 40};
// With -c: the "Background Color" check box and, once it is set, the red
// slider's knob at the left end.
constexpr Point kBackgroundColor{56, 450}, kRedSlider{57, 510};
// A point of the window's border, outside the panel's frame.
constexpr Point kBorder{15, 5};
// With a volume the "Preset WL" menu joins the row.
constexpr Point kPresetWL{508, 40}, kBrain{494, 94};
constexpr Point kSecondSeries{940, 318};
// The chooser: its first column of directory buttons, 27 pixels apart, and
// its two buttons at the bottom right.
constexpr Point kFirstDirectory{52, 45};
constexpr int kDirectoryStep = 27;
constexpr Point kOk{980, 848}, kCancel{938, 848};

SessionOptions logged(std::vector<std::string> extra = {}, std::string workingDir = "") {
  SessionOptions options;
  options.args = {"-v", "1"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.workingDir = std::move(workingDir);
  return options;
}

// A left click at p, then the frame drawn after its release.
::testing::AssertionResult click(AppSession& app, Point p) {
  if (!app.clickAt(p.x, p.y))
    return ::testing::AssertionFailure() << "no frame after the click" << describe(app);
  return ::testing::AssertionSuccess();
}

// Pixels of the rect that are not black: something of the panel is drawn there.
int drawnIn(const Screenshot& shot, int x0, int y0, int x1, int y1) {
  return shot.countNot(Rgb{0, 0, 0}, x0, y0, x1, y1);
}

int brightIn(const Screenshot& shot, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      n += shot.at(x, y).r > 220;
  return n;
}

bool isChooserGrey(Rgb c) { return c.r == c.g && c.g == c.b && c.r >= 76 && c.r <= 77; }

// The volume column's "Dicom entries" frame with its series buttons.
int seriesButtonsDrawn(const Screenshot& shot) { return drawnIn(shot, 880, 250, 1000, 395); }

TEST(Panel, MenusOpenOneAtATimeAndQuitExitEndsWithStatusZero) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  const Screenshot closed = app.screenshot();
  // An open "File" menu pushes the column of view controls down; an open
  // "Selected" menu hangs its entries under its title.
  const auto fileOpen = [&](const Screenshot& s) {
    return s.countDifferent(closed, 40, 56, 270, 460) > 1000;
  };
  const auto selectedOpen = [&](const Screenshot& s) {
    return drawnIn(s, 282, 56, 560, 170) > 200;
  };
  ASSERT_FALSE(selectedOpen(closed));

  ASSERT_TRUE(click(app, kFile));
  EXPECT_TRUE(fileOpen(app.screenshot()));
  ASSERT_TRUE(click(app, kFile)); // a second click closes it
  EXPECT_FALSE(fileOpen(app.screenshot()));

  ASSERT_TRUE(click(app, kSelected));
  Screenshot shot = app.screenshot();
  EXPECT_FALSE(fileOpen(shot));
  EXPECT_TRUE(selectedOpen(shot));
  ASSERT_TRUE(click(app, kFile)); // opens "File" and closes "Selected"
  shot = app.screenshot();
  EXPECT_TRUE(fileOpen(shot));
  EXPECT_FALSE(selectedOpen(shot));

  ASSERT_TRUE(app.pointTo(kQuitExit.x, kQuitExit.y));
  ASSERT_TRUE(app.xdotool({"click", "1"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

TEST(Panel, HelpButtonShowsOnlyTheHelpUntilTheNextKey) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  const Screenshot before = app.screenshot();
  ASSERT_TRUE(click(app, kHelpNoVolume));
  const Screenshot help = app.screenshot();
  // The help text covers the top left; the menu row and the outer frame are gone.
  EXPECT_GT(help.countDifferent(before, 0, 0, 512, 600), 2000);
  EXPECT_EQ(drawnIn(help, 420, 30, 640, 52), 0);

  // L (the volume view mode) redraws, with the full panel again.
  const Screenshot back = app.screenshotAfter({"key", "l"});
  // As before, but for the hovered "Help (F1)" button.
  EXPECT_EQ(back.countDifferent(before, 0, 60, 1024, 900), 0);
}

TEST(Panel, WindowPresetAndSeriesSwitch) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged({"-in", seriesTree()}));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  // I hides the slice view, which would lie behind the volume column.
  ASSERT_TRUE(app.pointTo(600, 600));
  const Screenshot start = app.screenshotAfter({"key", "i"});
  // "Window : 1000" reaches further left than "Window : 70" will.
  EXPECT_GT(drawnIn(start, 880, 44, 896, 57), 0);
  // Four series, the first one shown and marked ">".
  EXPECT_GT(seriesButtonsDrawn(start), 1000);
  EXPECT_GT(brightIn(start, 888, 283, 902, 300), 0);
  EXPECT_EQ(brightIn(start, 888, 310, 902, 327), 0);

  ASSERT_TRUE(click(app, kPresetWL));
  EXPECT_GT(drawnIn(app.screenshot(), 475, 56, 540, 270), 1000);
  ASSERT_TRUE(click(app, kBrain));
  const Screenshot brain = app.screenshot();
  EXPECT_EQ(drawnIn(brain, 475, 56, 540, 270), 0); // the menu closed
  EXPECT_EQ(drawnIn(brain, 880, 44, 896, 57), 0);

  const size_t from = app.out().size();
  ASSERT_TRUE(click(app, kSecondSeries));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  const std::string switched = app.out().substr(from);
  EXPECT_NE(switched.find("Mess Init"), std::string::npos);
  // The series is read again from the stored scan: the request carries the root.
  EXPECT_NE(switched.find("rInit::entry <tInt> = 2"), std::string::npos) << describe(app);
  EXPECT_EQ(switched.find(" catch "), std::string::npos) << describe(app);
  const Screenshot second = app.screenshot();
  EXPECT_EQ(brightIn(second, 888, 283, 902, 300), 0);
  EXPECT_GT(brightIn(second, 888, 310, 902, 327), 0);

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// With -c the panel offers the background colour: its red slider dragged to
// the right end clears the window to pure red, and the panel stays on top;
// unchecking it gives the black back.
// The border is looked at right of the screen's top-left corner, where GL
// tests open their windows for a moment.
TEST(Panel, BackgroundColourEditorWithC) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged({"-c", "1"}));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(click(app, kBackgroundColor));
  EXPECT_TRUE(app.screenshot().at(kBorder.x, kBorder.y).isBlack()) << "black until a slider moves";

  // The slider moves in the panel's pass, after the window was cleared: the
  // red shows from the next frame on.
  ASSERT_TRUE(app.pointTo(kRedSlider.x, kRedSlider.y));
  const Screenshot red =
      app.screenshotAfter({"mousedown", "1", "mousemove", "150", std::to_string(kRedSlider.y),
                           "mousemove", "300", std::to_string(kRedSlider.y), "mouseup", "1"});
  EXPECT_EQ(red.at(kBorder.x, kBorder.y), (Rgb{255, 0, 0})) << red.at(kBorder.x, kBorder.y);
  EXPECT_EQ(red.countNot(Rgb{255, 0, 0}, 300, 100, 980, 850), 0);
  EXPECT_GT(red.countNot(Rgb{255, 0, 0}, 40, 30, 70, 52), 50) << "the File button";
  // Unchecked, the window is cleared black again.
  ASSERT_TRUE(click(app, kBackgroundColor));
  EXPECT_TRUE(app.screenshot().at(kBorder.x, kBorder.y).isBlack());

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// A working directory for the chooser: "alpha" and a 30-character name that
// leads to a directory of DICOM series.
struct ChooserDir {
  ChooserDir() {
    std::filesystem::create_directory(dir / "alpha");
    std::filesystem::create_directory(dir / ".hidden");
    std::filesystem::create_directory_symlink(seriesTree(), dir / kLongName);
  }
  static constexpr const char* kLongName = "zz_a_series_named_with_30_char";
  TempDir dir;
};

TEST(Chooser, CancelLoadsNothingAndOkLoadsTheDirectoryEntered) {
  ISOSLAB_REQUIRE_DISPLAY();
  ChooserDir place;
  ASSERT_EQ(std::string(ChooserDir::kLongName).size(), 30u);
  AppSession app(logged({"-m", "77", "-l", "123"}, place.dir.path));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  // Without a volume every mesh shows; -m and -l apply to the volume loaded
  // below.
  EXPECT_TRUE(app.screenshot().findText("Min Mesh Size : 0").found());

  ASSERT_TRUE(click(app, kFile));
  size_t from = app.out().size();
  ASSERT_TRUE(click(app, kOpenDicomDir));
  const std::string listing =
      "\nCurrent=" + place.dir.path + "\n..\nalpha\n" + ChooserDir::kLongName;
  ASSERT_TRUE(app.waitForOut(listing, from)) << describe(app);
  Screenshot shot = app.screenshot();
  EXPECT_TRUE(isChooserGrey(shot.at(500, 450))) << shot.at(500, 450);
  EXPECT_TRUE(isChooserGrey(shot.at(500, 80))) << shot.at(500, 80);

  from = app.out().size();
  ASSERT_TRUE(click(app, kCancel));
  shot = app.screenshot();
  EXPECT_TRUE(shot.at(500, 450).isBlack());
  EXPECT_EQ(seriesButtonsDrawn(shot), 0);
  EXPECT_EQ(app.out().find("Mess Init", from), std::string::npos) << describe(app);

  ASSERT_TRUE(click(app, kFile));
  ASSERT_TRUE(click(app, kOpenDicomDir));
  ASSERT_TRUE(click(app, Point{kFirstDirectory.x, kFirstDirectory.y + 2 * kDirectoryStep}));
  from = app.out().size();
  ASSERT_TRUE(click(app, kOk));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  const std::string load = app.out().substr(from);
  EXPECT_NE(load.find("Mess Init"), std::string::npos);
  // The chooser offers the working directory it entered, the link resolved.
  const std::string entered = std::filesystem::canonical(seriesTree()).string();
  EXPECT_NE(load.find("fullpath <tString> = " + entered + "/"), std::string::npos) << describe(app);
  EXPECT_EQ(load.find(" catch "), std::string::npos) << describe(app);
  EXPECT_GT(seriesButtonsDrawn(app.screenshot()), 1000);
  EXPECT_TRUE(app.screenshot().findText("Min Mesh Size : 77").found());
  // I hides the slice view, which lies behind the volume column's texts.
  ASSERT_TRUE(app.pointTo(600, 600));
  EXPECT_TRUE(app.screenshotAfter({"key", "i"}).findText("Level : 123").found()) << describe(app);

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

TEST(Chooser, OkOnADirectoryWithoutDicomFilesLeavesNoVolume) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir empty;
  std::filesystem::create_directory(empty / "alpha");
  AppSession app(logged({"-in", seriesTree()}, empty.path));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  EXPECT_GT(seriesButtonsDrawn(app.screenshot()), 1000);

  ASSERT_TRUE(click(app, kFile));
  ASSERT_TRUE(click(app, kOpenDicomDir));
  const size_t from = app.out().size();
  ASSERT_TRUE(click(app, kOk)); // the working directory as it was opened
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  const std::string load = app.out().substr(from);
  EXPECT_NE(load.find("Mess Init"), std::string::npos);
  EXPECT_NE(load.find("\n catch \n"), std::string::npos) << describe(app);
  // The failure also reaches standard error, naming the directory.
  EXPECT_TRUE(app.waitForErr("no DICOM files in ")) << describe(app);
  EXPECT_NE(app.err().find(std::filesystem::path(empty.path).filename().string()),
            std::string::npos)
      << describe(app);
  const Screenshot shot = app.screenshot();
  EXPECT_EQ(seriesButtonsDrawn(shot), 0);
  EXPECT_EQ(drawnIn(shot, 880, 40, 985, 100), 0); // no window and level buttons
  EXPECT_TRUE(showsScreenCursor(app));            // not the busy one of the load

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// A series that fails to load from the panel (its files changed since the
// scan: text written over them, or each one replaced by a named pipe that no
// writer ever opens) says so on standard error, naming the file; the shown
// series stays and the window goes on.
TEST(Panel, FailedSeriesSwitchNamesTheFile) {
  ISOSLAB_REQUIRE_DISPLAY();
  namespace fs = std::filesystem;
  const struct {
    const char* change;
    void (*apply)(const fs::path& file);
    const char* reason;
  } cases[] = {
      {"text", [](const fs::path& file) { std::ofstream(file) << "no longer DICOM"; },
       "the file no longer reads as DICOM"},
      {"pipe",
       [](const fs::path& file) {
         fs::remove(file);
         mkfifo(file.c_str(), 0600);
       },
       "it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const std::string tree = dir / "tree";
    fs::copy(seriesTree(), tree, fs::copy_options::recursive);
    AppSession app(logged({"-in", tree}));
    ASSERT_TRUE(app.waitUntilShown()) << describe(app);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      if (entry.is_regular_file())
        files.push_back(entry.path());
    }
    for (const fs::path& file : files)
      c.apply(file);
    ASSERT_TRUE(app.pointTo(600, 600));
    const size_t from = app.out().size();
    ASSERT_TRUE(click(app, kSecondSeries));
    ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
    EXPECT_NE(app.out().find("\n catch \n", from), std::string::npos) << describe(app);
    ASSERT_TRUE(app.waitForErr(std::string(": pixel data cannot be decoded (") + c.reason + ")\n"))
        << describe(app);
    EXPECT_NE(app.err().find(tree + "/"), std::string::npos) << describe(app);
    ASSERT_TRUE(app.settle({})) << describe(app);
    EXPECT_TRUE(showsScreenCursor(app)); // not the busy one of the load
    ASSERT_TRUE(app.xdotool({"key", "q"}));
    EXPECT_EQ(app.waitForExit(), 0) << describe(app);
  }
}

} // namespace
