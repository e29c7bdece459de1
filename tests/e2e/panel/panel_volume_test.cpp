// The panel over a DICOM volume, driven by real clicks in one session of the
// real program: the window and level presets and sliders, the "Make Mesh"
// presets, the denoising controls (their thresholds only with -v), the image,
// sliced view, radius and blend controls, and a series switch whose read
// fails, which keeps the series shown.
#include "panel_driver.h"
#include "test_data.h"
#include "test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace panel_e2e;

std::string seriesTree() { return sampleDicom("multiseries_tree"); }

// The scene between the panel's columns, and the part of it left of the
// sliced view's controls, where that view is drawn at the cursor.
constexpr Area kScene{300, 70, 870, 760}, kView{300, 70, 740, 760};

int sceneDifference(const Screenshot& a, const Screenshot& b, Area area = kScene) {
  return a.countDifferent(b, area.x0, area.y0, area.x1, area.y1);
}

// Pixels of the volume view that are darker in `a` than in `b` (the views
// are grey).
int darkerPixels(const Screenshot& a, const Screenshot& b) {
  int n = 0;
  for (int y = kView.y0; y < kView.y1; ++y)
    for (int x = kView.x0; x < kView.x1; ++x)
      n += a.at(x, y).r < b.at(x, y).r;
  return n;
}

// The volume column's sliders lie under their label or button, right-aligned
// with it and 206 pixels wide: a press left of the text's end is on the track.
::testing::AssertionResult dragSliderUnder(AppSession& app, const std::string& text, int toX) {
  const TextSpot spot = placeOf(app, text);
  if (!spot.found())
    return missing(app, text);
  return dragSlider(app, spot.x + spot.width - 100, sliderY(spot), toX);
}

// Drags the slider under the text that starts with `label` past its right
// end, then past its left end: the text reads `label` + `atMax`, then `label`
// + `atMin`.
::testing::AssertionResult slidesBetween(AppSession& app, const std::string& label,
                                         const std::string& atMax, const std::string& atMin) {
  for (const auto& [toX, shown] : {std::pair{1020, atMax}, {600, atMin}}) {
    if (auto dragged = dragSliderUnder(app, label, toX); !dragged)
      return dragged;
    if (auto shownNow = shows(app, label + shown); !shownNow)
      return shownNow;
  }
  return ::testing::AssertionSuccess();
}

// A denoising parameter as its slider's label shows it: three significant
// digits in six columns.
std::string parameter(const std::string& label, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%6.3g", value);
  return label + text;
}

// The cursor read-out's coordinate on `axis` (0 .. 2); NaN when it is not shown.
double cursorCoordinate(const Screenshot& shot, int axis) {
  std::istringstream text(shot.textAfter(" xyz  :").value_or(""));
  std::string part;
  for (int i = 0; i <= axis; ++i)
    if (!std::getline(text, part, ','))
      return std::nan("");
  return std::stod(part);
}

// Waits for every text of `shown`, then checks that none of `gone` shows.
::testing::AssertionResult showsOnly(AppSession& app, const std::vector<std::string>& shown,
                                     const std::vector<std::string>& gone) {
  for (const std::string& text : shown)
    if (!waitForText(app, text).found())
      return missing(app, text);
  const Screenshot shot = app.screenshot();
  for (const std::string& text : gone)
    if (shot.findText(text).found())
      return ::testing::AssertionFailure() << "\"" << text << "\" still shows";
  return ::testing::AssertionSuccess();
}

TEST(PanelOnVolume, ControlsActOnTheVolumeAndItsViews) {
  ISOSLAB_REQUIRE_DISPLAY();
  // A copy of the series tree: its second series is deleted during the run.
  TempDir dir;
  const fs::path tree = dir / "tree";
  fs::copy(seriesTree(), tree, fs::copy_options::recursive);
  SessionOptions options;
  options.args = {"-v", "1", "-in", tree.string()};
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  // I hides the slice view, whose bright square lies behind the volume
  // column and would hide its texts.
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.xdotool({"key", "i"}));
  ASSERT_TRUE(shows(app, "Denoise KNN"));
  ASSERT_TRUE(shows(app, "Window : 1000"));
  ASSERT_TRUE(shows(app, "Level : -450"));
  // The cursor starts at the first series' centre.
  const std::optional<std::string> firstCentre = app.screenshot().textAfter(" xyz  :");
  ASSERT_TRUE(firstCentre.has_value());

  // "View Image" shows the slice view again at the right edge, and hides it.
  const Screenshot hidden = app.screenshot();
  const TextSpot viewImage = placeOf(app, "View Image");
  ASSERT_TRUE(app.clickAt(viewImage.midX(), viewImage.midY()));
  const auto imageShown = [&](const Screenshot& s) {
    return s.countDifferent(hidden, 700, 100, 870, 800) > 10000;
  };
  EXPECT_TRUE(imageShown(app.screenshot()));
  ASSERT_TRUE(app.clickAt(viewImage.midX(), viewImage.midY()));
  EXPECT_TRUE(shows(app, "View Image"));

  // "Sliced" shows the volume view at the cursor with its mode list, radius
  // (2 .. 175) and blend (0 .. 1). Its modes are compared at the largest
  // radius and at the window and level of "Bone", whose level the rays
  // through the slab cross.
  ASSERT_TRUE(clickText(app, "Preset WL"));
  ASSERT_TRUE(clickText(app, "Bone"));
  const Screenshot flat = app.screenshot();
  ASSERT_TRUE(clickText(app, "Sliced"));
  ASSERT_TRUE(
      showsOnly(app, {"axial", "maxp", "Slice radius :     10", "Slice Blend :      0"}, {}));
  ASSERT_TRUE(dragSliderUnder(app, "Slice radius :     10", 1020));
  ASSERT_TRUE(shows(app, "Slice radius :    175"));
  std::map<std::string, Screenshot> views;
  for (const char* mode : {"axial", "slice", "maxp", "minp", "rend"}) {
    ASSERT_TRUE(clickText(app, mode));
    views[mode] = app.screenshot();
  }
  // The start rotation shows the axial square narrow, nearly edge on;
  // "slice" turns the slice at the cursor to face the viewer, a disc seen
  // whole.
  EXPECT_GT(sceneDifference(views["axial"], flat, kView), 1000);
  EXPECT_GT(sceneDifference(views["slice"], flat, kView),
            3 * sceneDifference(views["axial"], flat, kView));
  // The maximum along each ray is nowhere darker than its minimum, and
  // brighter where the slab is not uniform.
  EXPECT_GT(sceneDifference(views["maxp"], views["slice"], kView), 100);
  EXPECT_EQ(darkerPixels(views["maxp"], views["minp"]), 0);
  EXPECT_GT(darkerPixels(views["minp"], views["maxp"]), 100);
  // "rend" counts the crossings of the level along each ray.
  for (const char* other : {"axial", "slice", "maxp", "minp"})
    EXPECT_GT(sceneDifference(views["rend"], views[other], kView), 1000) << other;
  // The blend is the weight kept of what lies behind the view: at 1 the view
  // is gone.
  ASSERT_TRUE(dragSliderUnder(app, "Slice Blend :      0", 1020));
  ASSERT_TRUE(shows(app, "Slice Blend :      1"));
  EXPECT_EQ(sceneDifference(app.screenshot(), flat, kView), 0);
  ASSERT_TRUE(slidesBetween(app, "Slice radius :", "    175", "      2"));
  ASSERT_TRUE(clickText(app, "Sliced"));
  ASSERT_TRUE(
      showsOnly(app, {"Sliced"}, {"maxp", "Slice radius :      2", "Slice Blend :      1"}));
  EXPECT_EQ(sceneDifference(app.screenshot(), flat), 0);

  // Window and level presets.
  const struct {
    const char* entry;
    int window, level;
  } presets[] = {{"P.F", 150, 35},    {"Brain", 70, 35},   {"IAC", 4095, 600},
                 {"Spine", 300, 60},  {"Bone", 1600, 600}, {"Lung", 1600, -600},
                 {"Abdomen", 350, 0}, {"Liver", 200, 100}};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.entry);
    ASSERT_TRUE(clickText(app, "Preset WL"));
    ASSERT_TRUE(clickText(app, p.entry));
    EXPECT_TRUE(showsOnly(
        app, {"Window : " + std::to_string(p.window), "Level : " + std::to_string(p.level)},
        {p.entry}));
  }

  // The window and level buttons open their sliders (the control under them
  // moves down) and close them again: window -2000 .. 2000, level -1000 ..
  // 3000.
  const struct {
    const char* button;
    int min, max;
    const char* below;
  } ranges[] = {{"Window : 200", -2000, 2000, "Level : 100"},
                {"Level : 100", -1000, 3000, "Denoise KNN"}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.button);
    const std::string title = std::string(r.button).substr(0, std::string(r.button).find(':') + 1);
    const auto belowY = [&] { return app.screenshot().findText(r.below).y; };
    const int closedY = belowY();
    ASSERT_TRUE(clickText(app, r.button));
    EXPECT_GT(belowY(), closedY);
    ASSERT_TRUE(dragSliderUnder(app, r.button, 1020));
    ASSERT_TRUE(shows(app, title + " " + std::to_string(r.max)));
    ASSERT_TRUE(dragSliderUnder(app, title + " " + std::to_string(r.max), 600));
    ASSERT_TRUE(shows(app, title + " " + std::to_string(r.min)));
    ASSERT_TRUE(clickText(app, title + " " + std::to_string(r.min)));
    EXPECT_EQ(belowY(), closedY);
  }

  // Denoising: the KNN weight and lerp thresholds and the "noise" view show
  // with -v only (see DenoiseThresholdsOnlyWithTheLog). Each control starts
  // at its default: the KNN weight threshold 0.245, the lerp threshold
  // 0.761, the noise level 1 / 2059 (shown as its natural logarithm) and a
  // kernel of 3; the wavelet's noise factor 130 (its logarithm too), low 0
  // and 3 levels.
  ASSERT_TRUE(clickText(app, "Denoise KNN"));
  ASSERT_TRUE(showsOnly(app,
                        {"noise", parameter(" WEIGHT_THRESHOLD : ", 0.245),
                         parameter(" LERP_THRESHOLD : ", 0.761),
                         parameter("noise factor: ", std::log(1 / 2059.0)), "kernel size:      3"},
                        {}));
  ASSERT_TRUE(dragSliderUnder(app, "kernel size:      3", 1020));
  ASSERT_TRUE(shows(app, "kernel size:      5"));
  // Its noise slider spans 0.00005 .. 0.05 and shows the logarithm.
  ASSERT_TRUE(slidesBetween(app, "noise factor:", "     -3", "   -9.9"));
  // "noise" shows the noise the filter removes instead of the image: grey
  // where the image is flat (the slice view, hidden so far, shown meanwhile).
  const TextSpot noise = placeOf(app, "noise");
  ASSERT_TRUE(noise.found());
  ASSERT_TRUE(app.settle({"key", "i"}));
  const Screenshot denoised = app.screenshot();
  ASSERT_TRUE(app.clickAt(noise.midX(), noise.midY()));
  EXPECT_GT(app.screenshot().countDifferent(denoised, 300, 100, 700, 800), 10000);
  ASSERT_TRUE(app.clickAt(noise.midX(), noise.midY()));
  EXPECT_EQ(app.screenshot().countDifferent(denoised, 300, 100, 700, 800), 0);
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.settle({"key", "i"}));
  // The weight threshold spans 0.001 .. 0.5, the lerp threshold 0 .. 0.99.
  ASSERT_TRUE(
      slidesBetween(app, " WEIGHT_THRESHOLD :", parameter(" ", 0.5), parameter(" ", 0.001)));
  ASSERT_TRUE(slidesBetween(app, " LERP_THRESHOLD :", parameter(" ", 0.99), parameter(" ", 0)));
  ASSERT_TRUE(clickText(app, "Denoise KNN"));
  ASSERT_TRUE(showsOnly(app, {"Denoise WLT"}, {" WEIGHT_THRESHOLD :", "kernel size:      5"}));
  ASSERT_TRUE(clickText(app, "Denoise WLT"));
  ASSERT_TRUE(showsOnly(
      app, {parameter("noise factor: ", std::log(130.0)), "low:      0", "level:      3"}, {}));
  ASSERT_TRUE(dragSliderUnder(app, "low:      0", 1020));
  ASSERT_TRUE(shows(app, "low:      1"));
  // 0 .. 9 levels; the noise slider spans 20 .. 30000, shown as logarithms.
  ASSERT_TRUE(slidesBetween(app, "level:", "      9", "      0"));
  ASSERT_TRUE(slidesBetween(app, "noise factor:", "   10.3", "      3"));
  ASSERT_TRUE(clickText(app, "Denoise WLT"));
  ASSERT_TRUE(showsOnly(app, {"View Image"}, {"low:      1", "noise factor:"}));

  // "Make Mesh" entries set window and level (the last keeps them) and build
  // the meshes of the whole volume.
  const struct {
    const char* entry;
    int window, level;
  } builds[] = {{"Lung", 1000, -400},
                {"Bones", 1000, 200},
                {"Colon", 1000, -400},
                {"Vessels", 1000, 140},
                {"Current (Enter)", 1000, 140}};
  for (const auto& b : builds) {
    SCOPED_TRACE(b.entry);
    const size_t from = app.out().size();
    ASSERT_TRUE(clickText(app, "Make Mesh"));
    ASSERT_TRUE(clickText(app, b.entry));
    ASSERT_TRUE(app.waitForOut(" meshSt->root.calcStoreSize()\n", from)) << describe(app);
    EXPECT_NE(app.out().find(" fmax\n", from), std::string::npos) << describe(app);
    EXPECT_TRUE(showsOnly(
        app, {"Window : " + std::to_string(b.window), "Level : " + std::to_string(b.level)},
        {b.entry}));
  }

  // "Junk" shows the junk set instead of the meshes; a series switch ends
  // the junk view (below).
  const Screenshot junkOff = app.screenshot();
  const TextSpot junk = placeOf(app, "Junk");
  ASSERT_TRUE(junk.found());
  const auto junkBoxDifference = [&](const Screenshot& a, const Screenshot& b) {
    return a.countDifferent(b, junk.x - 30, junk.y - 4, junk.x + junk.width + 30, junk.y + 20);
  };
  ASSERT_TRUE(clickText(app, "Junk"));
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.settle({}));
  EXPECT_GT(junkBoxDifference(app.screenshot(), junkOff), 0);

  // Four series; the read of the second fails once its files are gone: the
  // first stays shown and marked, its read-outs unchanged; the fourth then
  // loads as usual.
  const char* const first = ">    45      2     2";
  ASSERT_TRUE(shows(app, first));
  const Screenshot before = app.screenshot();
  // The series shown is not read again.
  size_t from = app.out().size();
  ASSERT_TRUE(clickText(app, first));
  EXPECT_EQ(app.out().find("Mess Init", from), std::string::npos) << describe(app);
  fs::remove_all(tree / "98892001" / "CT5N");
  from = app.out().size();
  ASSERT_TRUE(clickText(app, "      1      5     3"));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  EXPECT_NE(app.out().find("\n catch \n", from), std::string::npos) << describe(app);
  ASSERT_TRUE(showsOnly(app, {first, "      1      5     3"}, {">     1      5     3"}));
  EXPECT_EQ(app.screenshot().countDifferent(before, 0, 760, 300, 900), 0) << "the read-outs";
  from = app.out().size();
  ASSERT_TRUE(clickText(app, "      5      2     2"));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  EXPECT_EQ(app.out().find("\n catch \n", from), std::string::npos) << describe(app);
  ASSERT_TRUE(showsOnly(app, {">     5      2     2", "     45      2     2"}, {first}));
  // The meshes built from the first series went with it: the scene is as
  // empty as before the first build, and not the junk set.
  EXPECT_EQ(sceneDifference(app.screenshot(), flat), 0);
  EXPECT_EQ(junkBoxDifference(app.screenshot(), junkOff), 0);
  // Back to the first series: the cursor at its centre again.
  from = app.out().size();
  ASSERT_TRUE(clickText(app, "     45      2     2"));
  ASSERT_TRUE(app.waitForOut("Mess Destroy", from)) << describe(app);
  ASSERT_TRUE(shows(app, first));
  EXPECT_EQ(app.screenshot().textAfter(" xyz  :"), firstCentre);
  // Its two slices lie at z 104.27 and 105.52: the cursor's z slider spans
  // them, around the centre.
  ASSERT_TRUE(clickText(app, " xyz  :")); // opens the cursor's sliders
  const double centreZ = cursorCoordinate(app.screenshot(), 2);
  double ends[2];
  for (const int end : {0, 1}) {
    ASSERT_TRUE(dragCursorSlider(app, 2, end ? 1000 : 0));
    ends[end] = cursorCoordinate(app.screenshot(), 2);
  }
  EXPECT_NEAR(std::abs(ends[1] - ends[0]), 105.52 - 104.27, 0.01);
  EXPECT_NEAR((ends[0] + ends[1]) / 2, centreZ, 0.01);

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// The cursor's controls on a volume take the slice shown (" image Number: ")
// along with the cursor: its z slider, the marker list and "Center := Mesh
// center". The first series has two slices, one at either end of the z
// slider; the meshes built from it lie between them.
TEST(PanelOnVolume, CursorControlsTakeTheSliceAlong) {
  ISOSLAB_REQUIRE_DISPLAY();
  SessionOptions options;
  options.args = {"-v", "1", "-in", seriesTree()};
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  // I hides the slice view, which lies behind the panel's texts.
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.xdotool({"key", "i"}));
  const size_t from = app.out().size();
  ASSERT_TRUE(clickText(app, "Make Mesh"));
  ASSERT_TRUE(clickText(app, "Current (Enter)"));
  ASSERT_TRUE(app.waitForOut(" meshSt->root.calcStoreSize()\n", from)) << describe(app);

  const auto image = [](const Screenshot& shot) {
    const std::optional<std::string> number = shot.textAfter(" image Number:");
    return number && !number->empty() ? std::stoi(*number) : 0;
  };
  const auto click = [&](const char* text) { return clicking(app, text); };
  // The z slider past its left or right end.
  constexpr int kLeftEnd = 0, kRightEnd = 1000;
  const auto slideZ = [&](int toX) { return draggingCursorSlider(app, 2, toX); };
  // The images shown at the slider's left and right ends, and at the meshes'
  // centre.
  int left = 0, right = 0, meshCentre = 0;
  // The image number found in an earlier step.
  const auto showsImage = [&](const int& expected) {
    return [image, shown = &expected](const Screenshot& now, const Screenshot&) {
      EXPECT_EQ(image(now), *shown);
    };
  };

  const std::vector<Step> steps = {
      {"\"Markers\" on", click("Markers"), {}},
      {"the cursor's button opens its sliders", click(" xyz  :"), {}},
      {"the z slider at its left end", slideZ(kLeftEnd),
       [&](const Screenshot& now, const Screenshot&) { left = image(now); }},
      {"at its right end it shows the other slice", slideZ(kRightEnd),
       [&](const Screenshot& now, const Screenshot&) {
         right = image(now);
         EXPECT_EQ(std::min(left, right), 1);
         EXPECT_EQ(std::max(left, right), 2);
       }},
      {"\"Add Marker\" places marker 1 there", click("Add Marker"),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(showsInOrder(now, {"Marker 1 ->   0.0 mm"}));
       }},
      {"the z slider back at its left end", slideZ(kLeftEnd), showsImage(left)},
      {"\"Add Marker\" places marker 2 there, the current one", click("Add Marker"),
       [&](const Screenshot& now, const Screenshot&) {
         EXPECT_TRUE(showsInOrder(now, {"Marker 1 ->", "Marker 2 ->   0.0 mm"}));
       }},
      {"choosing marker 1 in the list shows its slice", click("Marker 1 ->"), showsImage(right)},
      {"\"Center := Mesh center\"", click("Center := Mesh center"),
       [&](const Screenshot& now, const Screenshot&) { meshCentre = image(now); }},
      {"the z slider at the end of the other slice",
       [&] { return dragCursorSlider(app, 2, meshCentre == left ? kRightEnd : kLeftEnd); },
       [&](const Screenshot& now, const Screenshot&) { EXPECT_NE(image(now), meshCentre); }},
      {"\"Center := Mesh center\" shows the slice of the meshes' centre again",
       click("Center := Mesh center"), showsImage(meshCentre)},
  };
  runSteps(app, steps, "panel_cursor_on_volume.png");
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// Each denoising control changes the slice shown, and turning a filter off
// gives the unfiltered slice back. The slice view lies behind the volume
// column, whose texts it would hide: it is hidden (I) while a control is
// operated and shown for the picture after it.
TEST(PanelOnVolume, DenoiseControlsChangeTheSliceShown) {
  ISOSLAB_REQUIRE_DISPLAY();
  SessionOptions options;
  options.args = {"-v", "1", "-in", sampleDicom("ct_head")};
  AppSession app(options);
  ASSERT_TRUE(shows(app, "Denoise KNN"));
  // The slice view away from the panel's columns.
  constexpr Area kSlice{300, 100, 770, 760};
  const auto sliceShown = [&] {
    EXPECT_TRUE(app.pointTo(600, 600));
    Screenshot shot = app.screenshotAfter({"key", "i"});
    EXPECT_TRUE(app.settle({"key", "i"}));
    return shot;
  };
  const auto sliceDifference = [&](const Screenshot& a, const Screenshot& b) {
    return sceneDifference(a, b, kSlice);
  };
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.settle({"key", "i"}));
  ASSERT_TRUE(clickText(app, "Preset WL"));
  ASSERT_TRUE(clickText(app, "Brain"));
  const Screenshot plain = sliceShown();
  ASSERT_GT(plain.countNot(Rgb{0, 0, 0}, kSlice.x0, kSlice.y0, kSlice.x1, kSlice.y1), 10000);

  enum Expect { kChanges, kPlain };
  const struct {
    const char* what;
    Step::Action act;
    Expect expect;
  } cases[] = {
      {"\"Denoise KNN\" on", clicking(app, "Denoise KNN"), kChanges},
      {"kernel size 5", [&] { return dragSliderUnder(app, "kernel size:", 1020); }, kChanges},
      {"weight threshold at its largest",
       [&] { return dragSliderUnder(app, " WEIGHT_THRESHOLD :", 1020); }, kChanges},
      {"lerp threshold at 0", [&] { return dragSliderUnder(app, " LERP_THRESHOLD :", 600); },
       kChanges},
      {"noise factor at its largest", [&] { return dragSliderUnder(app, "noise factor:", 1020); },
       kChanges},
      {"\"Denoise KNN\" off", clicking(app, "Denoise KNN"), kPlain},
      {"\"Denoise WLT\" on", clicking(app, "Denoise WLT"), kChanges},
      {"noise factor at its largest", [&] { return dragSliderUnder(app, "noise factor:", 1020); },
       kChanges},
      {"level 9", [&] { return dragSliderUnder(app, "level:", 1020); }, kChanges},
      {"low at 1", [&] { return dragSliderUnder(app, "low:", 1020); }, kChanges},
      {"level 0", [&] { return dragSliderUnder(app, "level:", 600); }, kPlain},
      {"level 9 again", [&] { return dragSliderUnder(app, "level:", 1020); }, kChanges},
      {"\"Denoise WLT\" off", clicking(app, "Denoise WLT"), kPlain},
  };
  Screenshot before = plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.act());
    const Screenshot now = sliceShown();
    if (c.expect == kPlain)
      EXPECT_EQ(sliceDifference(now, plain), 0);
    else
      EXPECT_GT(sliceDifference(now, before), 1000);
    before = now;
  }
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// Without -v the KNN controls show only the noise and kernel sliders.
TEST(PanelOnVolume, DenoiseThresholdsOnlyWithTheLog) {
  ISOSLAB_REQUIRE_DISPLAY();
  SessionOptions options;
  options.args = {"-in", seriesTree()};
  AppSession app(options);
  ASSERT_TRUE(shows(app, "Window : 1000"));
  ASSERT_TRUE(app.pointTo(600, 600));
  ASSERT_TRUE(app.xdotool({"key", "n"})); // denoising on
  ASSERT_TRUE(showsOnly(app, {"noise factor:", "kernel size:      3"},
                        {" WEIGHT_THRESHOLD :", " LERP_THRESHOLD :"}));
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

} // namespace
