// The real program under the test display: start-up, the event log of real
// X input, the help text, full screen, closing, and the ways it refuses to run.
#include "app_session.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const char* const kGpuErrorText =
    "init GPU error::\n"
    " \tSorry, but Your Graphics Card not supported!!! \n"
    " \tIt is GPGPU program with intensive GPU usage !!! \n"
    " \tThis program can run only on discrete GPUs with at least 512 MB memory, \n"
    " \twith float32 textures support and programmable vertex and pixel shaders\n"
    " \tlike the discrete cards made from 2007 on ";
const char* const kGpuCaption = "Error current GPU is not supported!";

SessionOptions logged(std::vector<std::string> extra = {}) {
  SessionOptions options;
  options.args = {"-v", "1"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  return options;
}

std::vector<EventRecord> ofType(const std::vector<EventRecord>& records, const std::string& name) {
  std::vector<EventRecord> picked;
  std::copy_if(records.begin(), records.end(), std::back_inserter(picked),
               [&](const EventRecord& r) { return r["eventName"] == name; });
  return picked;
}

// An environment variable set for a scope, then restored.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

// Sends input, then waits until a whole record with `key` = `value` is logged after it.
void sendAndWait(AppSession& app, std::vector<std::string> input, const std::string& key,
                 int value) {
  const size_t from = app.out().size();
  ASSERT_TRUE(app.xdotool(std::move(input)));
  ASSERT_NE(app.waitForRecord(key, value, from), std::string::npos) << describe(app);
}

TEST(Viewer, StartsLogsItsResizesAndEndsOnQ) {
  ISOSLAB_REQUIRE_DISPLAY();
  // A series name that matches nothing is accepted: there is no input to filter.
  AppSession app(logged({"-e", "abc"}));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);

  const std::string& out = app.out();
  const size_t meshError = out.find("Mesh Read Error \"Mesh Read Error\"\n");
  const size_t tryLine = out.find("           TRY? \"TRY?\"\n");
  ASSERT_NE(meshError, std::string::npos) << describe(app);
  EXPECT_LT(meshError, tryLine);
  // The empty -in went through the volume cache reader too.
  EXPECT_NE(app.err().find("Image Read Error"), std::string::npos) << describe(app);

  const auto reshapes = ofType(app.events(), "EVENT_RESHAPE");
  ASSERT_GE(reshapes.size(), 2u);
  EXPECT_EQ(reshapes[0]["w"], "10");
  EXPECT_EQ(reshapes[0]["h"], "10");
  EXPECT_EQ(reshapes[1]["w"], "1024");
  EXPECT_EQ(reshapes[1]["h"], "900");
  const std::vector<std::string> reshapeKeys{"elapsed", "eventName", "eventType", "h", "w"};
  EXPECT_EQ(reshapes[1].keys(), reshapeKeys);
  EXPECT_EQ(reshapes[1]["eventType"], "4103");
  // Keys in byte order, and a blank line after every record: records split
  // on blank lines each hold exactly one "eventType".
  for (const EventRecord& r : app.events()) {
    const auto k = r.keys();
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
    EXPECT_EQ(std::count(k.begin(), k.end(), "eventType"), 1) << describe(app);
    EXPECT_TRUE(r.has("elapsed") && r.has("eventName"));
  }

  // The window sits at the top-left corner (there is no window manager).
  const ProcessResult info = runProcess({"/usr/bin/xwininfo", "-id", app.window()});
  EXPECT_NE(info.out.find("Absolute upper-left X:  0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Absolute upper-left Y:  0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"glutFrame\""), std::string::npos) << info.out;

  const Screenshot shot = app.screenshot();
  EXPECT_EQ(shot.width(), 1024);
  EXPECT_EQ(shot.height(), 900);
  EXPECT_TRUE(shot.at(512, 450).isBlack()) << shot.at(512, 450);

  ASSERT_TRUE(app.pointTo(300, 400)) << "window " << app.window() << describe(app);
  const size_t beforeKey = app.out().size();
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
  const auto keys = ofType(app.events(beforeKey), "EVENT_KEYBOARD");
  ASSERT_EQ(keys.size(), 1u) << describe(app);
  const std::vector<std::string> keyKeys{"elapsed", "eventName", "eventType", "key",
                                         "mod",     "x",         "y"};
  EXPECT_EQ(keys[0].keys(), keyKeys);
  EXPECT_EQ(keys[0]["eventType"], "4099");
  EXPECT_EQ(keys[0]["key"], "113");
  EXPECT_EQ(keys[0]["mod"], "0");
  EXPECT_EQ(keys[0]["x"], "300");
  EXPECT_EQ(keys[0]["y"], "400");
}

// Without -v the window events are not logged.
TEST(Viewer, QuietWithoutTheLogOption) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(SessionOptions{});
  ASSERT_FALSE(app.window().empty()) << describe(app);
  ASSERT_TRUE(app.waitForOut("TRY?"));
  ASSERT_TRUE(app.pointTo(100, 100)) << describe(app);
  ASSERT_TRUE(app.xdotool({"click", "1", "key", "Q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
  EXPECT_EQ(app.out().find("event::"), std::string::npos) << describe(app);
}

TEST(Viewer, WheelAndButtonsBecomeTheirRecords) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.pointTo(300, 400)) << "window " << app.window() << describe(app);

  const size_t from = app.out().size();
  sendAndWait(app, {"click", "4"}, "button", 3);
  sendAndWait(app, {"click", "5"}, "button", 4);
  const auto records = app.events(from);
  const auto keys = ofType(records, "EVENT_SKEYBOARD");
  ASSERT_EQ(keys.size(), 2u) << describe(app);
  EXPECT_EQ(keys[0]["key"], "101");
  EXPECT_EQ(keys[0]["x"], "300");
  EXPECT_EQ(keys[0]["y"], "400");
  EXPECT_EQ(keys[1]["key"], "103");
  const auto buttons = ofType(records, "EVENT_MOUSE_BUTTON");
  ASSERT_EQ(buttons.size(), 2u) << describe(app); // releases only
  EXPECT_EQ(buttons[0]["button"], "3");
  EXPECT_EQ(buttons[0]["state"], "1");
  EXPECT_EQ(buttons[1]["button"], "4");
  EXPECT_EQ(buttons[1]["state"], "1");
  const std::vector<std::string> buttonKeys{"button", "elapsed", "eventName", "eventType",
                                            "mod",    "state",   "x",         "y"};
  EXPECT_EQ(buttons[0].keys(), buttonKeys);

  // Modifiers held during a click; the modifier keys themselves log nothing.
  const struct {
    const char* key;
    const char* mod;
  } modifiers[] = {{"shift", "1"}, {"ctrl", "2"}, {"alt", "4"}};
  for (const auto& m : modifiers) {
    const size_t at = app.out().size();
    sendAndWait(app, {"keydown", m.key, "click", "1", "keyup", m.key}, "state", 1);
    const auto clicks = ofType(app.events(at), "EVENT_MOUSE_BUTTON");
    ASSERT_EQ(clicks.size(), 2u) << m.key << describe(app);
    for (const EventRecord& c : clicks) {
      EXPECT_EQ(c["button"], "0");
      EXPECT_EQ(c["mod"], m.mod) << m.key;
    }
    EXPECT_EQ(clicks[0]["state"], "0");
    EXPECT_TRUE(ofType(app.events(at), "EVENT_SKEYBOARD").empty()) << m.key << describe(app);
  }
  // The function, arrow and page keys each become one record with freeglut's
  // code: the first and last of either range.
  const struct {
    const char* key;
    int code;
  } specialKeys[] = {{"F1", 1}, {"F12", 12}, {"Left", 100}, {"Insert", 108}};
  for (const auto& k : specialKeys) {
    const size_t at = app.out().size();
    sendAndWait(app, {"key", k.key}, "key", k.code);
    const auto records = ofType(app.events(at), "EVENT_SKEYBOARD");
    ASSERT_EQ(records.size(), 1u) << k.key << describe(app);
    EXPECT_EQ(records[0]["key"], std::to_string(k.code)) << k.key;
  }

  // A middle drag: motion records carry only the position.
  const size_t dragAt = app.out().size();
  sendAndWait(app, {"mousedown", "2", "mousemove", "--window", "%w", "320", "420", "mouseup", "2"},
              "state", 1);
  const auto motions = ofType(app.events(dragAt), "EVENT_MOUSE_MOTION");
  ASSERT_FALSE(motions.empty()) << describe(app);
  const std::vector<std::string> motionKeys{"elapsed", "eventName", "eventType", "x", "y"};
  EXPECT_EQ(motions.back().keys(), motionKeys);
  EXPECT_EQ(motions.back()["x"], "320");
  EXPECT_EQ(motions.back()["y"], "420");

  // A resize from outside.
  const size_t resizeAt = app.out().size();
  sendAndWait(app, {"windowsize", "%w", "800", "600"}, "w", 800);
  const auto resized = ofType(app.events(resizeAt), "EVENT_RESHAPE");
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back()["h"], "600");
}

TEST(Viewer, F1ShowsTheHelpAndFTogglesFullScreen) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.pointTo(600, 600)) << "window " << app.window() << describe(app);
  const Screenshot before = app.screenshot();
  const Screenshot help = app.screenshotAfter({"key", "F1"});
  // The help text fills the top-left area of the window.
  EXPECT_GT(help.countDifferent(before, 0, 0, 512, 600), 2000);
  EXPECT_EQ(help.countDifferent(before, 600, 700, 980, 860), 0);
  // F12, a function key with no command of its own, still reaches the viewer
  // (key 12 in the log) and hides the help, from the next frame on.
  size_t from = app.out().size();
  EXPECT_EQ(app.screenshotAfter({"key", "F12"}).countDifferent(before, 0, 0, 1024, 900), 0);
  const auto f12 = ofType(app.events(from), "EVENT_SKEYBOARD");
  ASSERT_EQ(f12.size(), 1u) << describe(app);
  EXPECT_EQ(f12[0]["key"], "12");

  // F1 shows it once more; any other key hides it again: the full-screen
  // frame shows no help.
  ASSERT_TRUE(app.settle({"key", "F1"})) << describe(app);
  from = app.out().size();
  ASSERT_TRUE(app.xdotool({"key", "f"}));
  ASSERT_TRUE(app.waitForResize(1280, from)) << describe(app);
  const Screenshot full = app.screenshot();
  EXPECT_EQ(full.width(), 1280);
  EXPECT_EQ(full.height(), 1024);
  // An empty scene: black away from the panel's controls and corner frames.
  EXPECT_EQ(full.countNot(Rgb{0, 0, 0}, 300, 70, 1220, 964), 0);
  EXPECT_NE(full.countNot(Rgb{0, 0, 0}, 1240, 40, 1280, 984), 0);

  from = app.out().size();
  ASSERT_TRUE(app.xdotool({"key", "f"}));
  ASSERT_NE(app.waitForRecord("w", 1024, from), std::string::npos) << describe(app);
  const auto back = ofType(app.events(from), "EVENT_RESHAPE");
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back()["h"], "900");
}

TEST(Viewer, ClosingTheWindowEndsWithStatusZero) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.requestClose(app.window()));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// A wait in vain ends before the test's time limit, whatever it was given, so
// that the test fails by what it waited for instead of being killed by ctest.
TEST(Viewer, AWaitInVainEndsBeforeTheTestsTimeLimit) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(logged());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  // A limit that leaves a few seconds of waiting from now (20 s of it are
  // kept for the end of the test).
  const testing::TestResult& result =
      *testing::UnitTest::GetInstance()->current_test_info()->result();
  const long long elapsedS = (std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count() -
                              result.start_timestamp()) /
                             1000;
  const std::string limit = std::to_string(elapsedS + 20 + 3);
  ScopedEnv env("ISOSLAB_TEST_TIME_LIMIT", limit.c_str());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(app.waitForErr("a text the program never prints", 0, kPatienceMs));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait ignored the limit of " << limit << " s";
  EXPECT_LE(std::chrono::steady_clock::now(), testTimeLimitEnd() + std::chrono::seconds(1));
}

TEST(Viewer, UnsupportedGraphicsCardShowsTheBoxAndFails) {
  ISOSLAB_REQUIRE_DISPLAY();
  SessionOptions options = logged();
  options.setEnv = {{"MESA_EXTENSION_OVERRIDE", "-GL_ATI_texture_float"}};
  AppSession app(options);
  ASSERT_TRUE(app.waitForErr(kGpuErrorText)) << describe(app);
  const std::string box = app.window(kGpuCaption);
  ASSERT_FALSE(box.empty()) << describe(app);
  EXPECT_TRUE(app.running()); // the box waits for the user
  ASSERT_TRUE(app.xdotool({"mousemove", "--sync", "--window", box, "20", "20", "click", "1"}));
  EXPECT_EQ(app.waitForExit(), 1) << describe(app);
  // The text exactly, without a line end of its own; the caption is the box's.
  EXPECT_EQ(app.err(), kGpuErrorText);
  EXPECT_NE(app.out().find("error init OGL \"error init OGL\"\n"), std::string::npos)
      << describe(app);
  EXPECT_EQ(app.out().find("Mesh Read Error"), std::string::npos);
}

// No display at all: a clear message instead of freeglut's own exit.
TEST(Viewer, WithoutDisplayItSaysSoAndFails) {
  ProcessOptions noDisplay;
  noDisplay.unsetEnv = {"DISPLAY"};
  const ProcessResult r = runProcess({isoslabPath()}, noDisplay);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "isoslab needs an X display; set DISPLAY or run it under xvfb-run\n");
}

// A conversion that cannot be made ends with status 1 and a message instead
// of opening a window that a script would wait on.
TEST(Viewer, FailedConversionEndsWithStatusOne) {
  ISOSLAB_REQUIRE_DISPLAY();
  char dir[] = "/tmp/isoslab-empty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string target = std::string(dir) + "/x.vol";
  SessionOptions options;
  options.args = {"-in", dir, "-out", target};
  AppSession app(options);
  EXPECT_EQ(app.waitForExit(), 1) << describe(app);
  EXPECT_FALSE(app.err().empty());
  EXPECT_NE(access(target.c_str(), F_OK), 0);

  // An empty -in is tried as a cache file, then refused as no directory.
  const ProcessResult empty = runProcess({isoslabPath(), "-in", "", "-out", target});
  EXPECT_EQ(empty.status, 1) << empty.err;
  EXPECT_NE(empty.err.find("Image Read Error"), std::string::npos) << empty.err;
  EXPECT_NE(empty.err.find(" into " + target + " failed: not file\n"), std::string::npos)
      << empty.err;
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  rmdir(dir);
}

} // namespace
