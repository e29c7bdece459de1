// The directory chooser of the real program in one session, driven by real
// clicks and typing: its columns of 29 buttons and labels cut to 24
// characters, navigation through a subdirectory, "..", the user's folder and
// the root, a typed path (Return keeps the chooser open, "OK" loads it), the
// "Reject" and "MergeAcc" boxes reaching the read, each on its own, and the
// view state after the load: series 1 shown, the cursor at the origin and the
// view centred on the volume.
#include "panel_driver.h"
#include "test_data.h"
#include "test_util.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using namespace panel_e2e;

std::string seriesTree() { return sampleDicom("multiseries_tree"); }
constexpr const char* kLongName = "zz_a_directory_named_30_chars_";

// The listing's buttons: "..", "Series_A" (capitals before lower case),
// "dir01" .. "dir27", then the long name: 30 in all, one more than a column
// of a 900-pixel window holds.
struct ChooserPlace {
  ChooserPlace() {
    fs::create_directory_symlink(seriesTree(), work / "Series_A");
    for (int i = 1; i <= 27; ++i)
      fs::create_directory(work / ((i < 10 ? "dir0" : "dir") + std::to_string(i)));
    fs::create_directories(work / (std::string(kLongName) + "/inner"));
    fs::create_directory(home / "HomeSub");
  }
  TempDir work; // the program's working directory
  TempDir home; // the user's folder among the places
};

// The chooser's path field and its buttons lie along the bottom edge.
constexpr Area kBottomRow{0, 830, 1024, 900};

TEST(Chooser, ColumnsNavigationTypedPathAndTheLoad) {
  ISOSLAB_REQUIRE_DISPLAY();
  ChooserPlace place;
  ASSERT_EQ(std::string(kLongName).size(), 30u);
  SessionOptions options;
  // Series 2 is shown at first, with the cursor at the volume's centre.
  options.args = {"-v", "1", "-in", seriesTree(), "-e", "2"};
  options.workingDir = place.work.path;
  options.setEnv = {{"USERPROFILE", place.home.path}};
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  // I hides the slice view, whose bright square would hide the volume column's label.
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.xdotool({"key", "i"}));
  const TextSpot entries = placeOf(app, "Dicom entries");
  ASSERT_TRUE(entries.found()) << missing(app, "Dicom entries").message();
  // The series buttons follow the label, 27 pixels apart; the shown one starts with ">".
  const auto shownSeries = [&] {
    return app.screenshot().findText(">", entries.x - 60, entries.y);
  };
  EXPECT_EQ(shownSeries().y, entries.y + 2 * 27); // the second button carries the mark
  EXPECT_FALSE(app.screenshot().findText(" xyz  :        0,       0,       0").found());

  ASSERT_TRUE(clickText(app, "File"));
  size_t from = app.out().size();
  ASSERT_TRUE(clickText(app, "Open Dicom Dir"));
  ASSERT_TRUE(app.waitForOut("\nCurrent=" + place.work.path + "\n..\nSeries_A\ndir01\n", from))
      << describe(app);
  ASSERT_TRUE(shows(app, place.work.path, kBottomRow));

  // Column breaks: the 29th button ends the first column, the 30th heads the
  // second; its label is the name's first 24 characters.
  const std::string cut = std::string(kLongName).substr(0, 24);
  const Screenshot listing = app.screenshot();
  const TextSpot up = listing.findText("..");
  const TextSpot last = listing.findText("dir27");
  const TextSpot next = listing.findText(cut);
  ASSERT_TRUE(up.found() && last.found() && next.found()) << missing(app, cut).message();
  EXPECT_EQ(last.x, up.x);
  EXPECT_EQ(last.y, up.y + 28 * 27);
  EXPECT_EQ(next.y, up.y);
  EXPECT_GT(next.x, last.x + last.width);
  EXPECT_FALSE(listing.findText(kLongName).found());

  // Navigation: each step shows the new working directory in the path field.
  const struct {
    std::string button;
    Area where;
    std::string path;   // shown after the click
    std::string listed; // one of the buttons of the new listing
  } steps[] = {
      {cut, {}, place.work.path + "/" + kLongName, "inner"},
      {"..", {}, place.work.path, "dir27"},
      {place.home.path.substr(0, 24), {600, 0, 1024, 400}, place.home.path, "HomeSub"},
      {"/", {600, 0, 1024, 400}, "/", "tmp"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    ASSERT_TRUE(clickText(app, step.button, step.where));
    EXPECT_TRUE(shows(app, step.path, kBottomRow));
    EXPECT_TRUE(shows(app, step.listed, {0, 0, 600, 830}));
  }

  // A typed path: capitals and "_" arrive as typed; Return leaves the
  // chooser open with the path in the field, which showed the root.
  const std::string typed = place.work.path + "/Series_A";
  const auto typePath = [&] {
    ASSERT_TRUE(clickText(app, "/", kBottomRow));
    const size_t typedFrom = app.out().size();
    ASSERT_TRUE(app.xdotool({"key", "End", "BackSpace", "type", typed}));
    ASSERT_TRUE(app.waitForOut("\n" + typed + " text\n", typedFrom)) << describe(app);
    ASSERT_TRUE(app.xdotool({"key", "Return"}));
    ASSERT_TRUE(app.waitForRecord("key", 13, typedFrom) != std::string::npos) << describe(app);
    ASSERT_TRUE(shows(app, typed, kBottomRow));
    EXPECT_TRUE(shows(app, "OK", kBottomRow));
    EXPECT_EQ(app.out().find("Mess Init", typedFrom), std::string::npos) << describe(app);
  };
  ASSERT_NO_FATAL_FAILURE(typePath());

  // "MergeAcc" on, then "OK" loads the typed path.
  ASSERT_TRUE(clickText(app, "MergeAcc"));
  from = app.out().size();
  ASSERT_TRUE(clickText(app, "OK", kBottomRow));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  const std::string load = app.out().substr(from);
  EXPECT_NE(load.find("Mess Init"), std::string::npos);
  EXPECT_NE(load.find("Head::filename <tString> = " + typed + "\n"), std::string::npos)
      << describe(app);
  EXPECT_EQ(load.find(" catch "), std::string::npos) << describe(app);
  // The first series is shown, the cursor at the origin; the view turns
  // about the volume's centre, where key 0 puts it: the cursor's cube (M)
  // stays where it is.
  ASSERT_TRUE(shows(app, " xyz  :        0,       0,       0"));
  EXPECT_EQ(shownSeries().y, entries.y + 27);
  ASSERT_TRUE(app.pointTo(600, 600));
  const Screenshot loaded = app.screenshot();
  const Screenshot cube = app.screenshotAfter({"key", "m"});
  EXPECT_GT(cube.countDifferent(loaded, 300, 70, 1000, 830), 50) << "the cube shows";
  EXPECT_EQ(app.screenshotAfter({"key", "0"}).countDifferent(cube, 300, 70, 1000, 830), 0);
  ASSERT_TRUE(app.settle({"key", "m"}));

  // Switching series reads again with the chooser's options.
  const auto switchReadsWith = [&](const std::string& mergeacc, const std::string& reject) {
    const size_t switchFrom = app.out().size();
    ASSERT_TRUE(app.clickAt(entries.x + entries.width / 2, entries.y + 2 * 27 + 8));
    ASSERT_TRUE(app.waitForOut("Mess Destroy", switchFrom)) << describe(app);
    const std::string reread = app.out().substr(switchFrom);
    EXPECT_NE(reread.find("rInit::entry <tInt> = 2\n"), std::string::npos) << describe(app);
    EXPECT_NE(reread.find("rInit::mergeacc <tInt> = " + mergeacc + "\n"), std::string::npos)
        << describe(app);
    EXPECT_NE(reread.find("rInit::reject <tInt> = " + reject + "\n"), std::string::npos)
        << describe(app);
  };
  ASSERT_NO_FATAL_FAILURE(switchReadsWith("1", "1"));

  // The chooser again, at the root: "Reject" (on by default) off, and the
  // same path loaded.
  ASSERT_TRUE(clickText(app, "File"));
  ASSERT_TRUE(clickText(app, "Open Dicom Dir"));
  ASSERT_NO_FATAL_FAILURE(typePath());
  ASSERT_TRUE(clickText(app, "Reject"));
  from = app.out().size();
  ASSERT_TRUE(clickText(app, "OK", kBottomRow));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  ASSERT_TRUE(shows(app, " xyz  :        0,       0,       0"));
  ASSERT_NO_FATAL_FAILURE(switchReadsWith("1", "0"));

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// A load that fails after the storage said "Image Read Error" (which ends no
// line) puts the reason on a line of its own: the one image of the folder
// makes a series that "Reject" drops.
TEST(Chooser, AFailedLoadStartsItsReasonOnALineOfItsOwn) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir work;
  fs::create_symlink(sampleDicom("single_files/CT_small.dcm"), work / "one.dcm");
  SessionOptions options;
  options.args = {"-v", "1"};
  options.workingDir = work.path;
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(clickText(app, "File"));
  ASSERT_TRUE(clickText(app, "Open Dicom Dir"));
  ASSERT_TRUE(shows(app, work.path, kBottomRow));
  const size_t from = app.out().size();
  ASSERT_TRUE(clickText(app, "OK", kBottomRow));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  const std::string reason = "no series 1 in " + work.path + " (-r 1 drops series of one image)";
  ASSERT_TRUE(app.waitForErr(reason + "\n")) << describe(app);
  EXPECT_NE(app.err().find("Image Read Error\n" + reason + "\n"), std::string::npos)
      << describe(app);
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

} // namespace
