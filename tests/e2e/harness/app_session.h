// AppSession: the real isoslab running under the test display, as a user
// would run it. It starts the program (line-buffered, software GL), collects
// its standard output and error while the test waits on them, finds its
// window, sends real X input with xdotool, takes screenshots and reads the
// cursor it shows.
//
// Sessions of all test processes share one X server, so each session holds
// a lock on that display for its lifetime: input and screenshots of two
// programs never mix. A session still running at the end is killed. GL tests
// run alongside without the lock: each opens a 10 x 10 window at the
// screen's top-left corner and moves it off the screen at once, so sessions
// neither click nor look there.
#pragma once

#include "display_lock.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct _XDisplay;

// Skips the calling test when no X display is set (plain ctest without Xvfb).
#define ISOSLAB_REQUIRE_DISPLAY()                                                                  \
  do {                                                                                             \
    if (!displayIsSet())                                                                           \
      GTEST_SKIP() << "needs an X display; scripts/test.sh starts one";                            \
  } while (0)

bool displayIsSet();

// How long the harness waits by default for what the program should do. It
// costs time only when the program fails, and a sanitized build on a loaded
// machine may take tens of seconds for what takes one second here. No wait
// lasts past testTimeLimitEnd(), however long it was given: a wait in vain
// then fails the test by what it waited for, not as a bare timeout of ctest.
constexpr int kPatienceMs = 120000;

// When the waits of the running test end at the latest: its time limit
// (ISOSLAB_TEST_TIME_LIMIT, in seconds, which tests/CMakeLists.txt sets to
// ctest's limit of the test) counted from the test's start, less what ending
// the test takes; no end without that variable.
std::chrono::steady_clock::time_point testTimeLimitEnd();

// One record of the -v event log: its keys in log order with their value text.
struct EventRecord {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> keys() const;
  // The value of `key`; "" when absent.
  std::string operator[](const std::string& key) const;
  bool has(const std::string& key) const;
  int number(const std::string& key) const { return std::stoi((*this)[key]); }
};

struct SessionOptions {
  std::vector<std::string> args;                           // after the program name
  std::vector<std::pair<std::string, std::string>> setEnv; // name, value
  std::vector<std::string> unsetEnv;
  std::string workingDir; // empty: the test's own
  // Keep a connection of our own to the display for the session (see below);
  // off only to start the program as the server's sole client.
  bool holdDisplay = true;
};

class AppSession {
public:
  explicit AppSession(const SessionOptions& options);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  // Reads output until standard output (or error) holds `needle` at or after
  // byte `from`; false after `timeoutMs` or when the program ended first.
  bool waitForOut(const std::string& needle, size_t from = 0, int timeoutMs = kPatienceMs);
  bool waitForErr(const std::string& needle, size_t from = 0, int timeoutMs = kPatienceMs);
  // Waits until a whole -v record with the int `key` = `value` was logged at or
  // after byte `from`; returns the byte after that record, or npos on timeout.
  size_t waitForRecord(const std::string& key, int value, size_t from = 0,
                       int timeoutMs = kPatienceMs);
  // Waits until the start-up resize has arrived (the reshape record with
  // w = 1024) and a frame at that size is complete on the screen, however
  // slowly it was drawn (see waitForResize). Needs -v 1.
  bool waitUntilShown(int timeoutMs = kPatienceMs);
  // Waits until the window has taken width `width` (its reshape record at or
  // after byte `from`) and a frame drawn at its new size is complete on the
  // screen. Needs -v 1.
  bool waitForResize(int width, size_t from, int timeoutMs = kPatienceMs);
  // Waits for one more display record after byte `from` of standard output.
  // The record is logged before the frame is drawn: the frame has begun (the
  // panel's widget pass in it sees what came before), not ended.
  bool waitForFrame(size_t from, int timeoutMs = kPatienceMs);
  // Waits until a whole -v record holding every int `key` = `value` given was
  // logged at or after byte `from`; returns the byte where it starts, or npos.
  size_t waitForRecordWith(const std::vector<std::pair<std::string, int>>& values, size_t from,
                           int timeoutMs = kPatienceMs);
  // Sends xdotool `input` and waits until the program has handled all of it
  // and has finished the frame drawn after it: the window then shows what the
  // input did. Needs -v 1. A probe that no handler acts on but that requests a
  // redraw follows the input, and another one that frame: the event loop runs
  // on one thread, so each is handled only after what came before it. A left
  // click in the input ("click 1", "mouseup 1") reaches the widget pass that
  // sees it before the probe is sent. False on a timeout. An input that
  // resizes the window is better waited for on its own (waitForResize)
  // first: the probe is placed by the window's size.
  bool settle(std::vector<std::string> input, int timeoutMs = kPatienceMs);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  // The complete -v event log records in standard output from byte `from`, in order.
  std::vector<EventRecord> events(size_t from = 0) const;

  // The id of this program's window called `name` ("glutFrame": the main
  // window); "" when it did not appear within the timeout.
  std::string window(const std::string& name = "glutFrame", int timeoutMs = kPatienceMs);
  // Runs xdotool with these arguments; true on success. "%w" in an argument
  // stands for the main window's id.
  bool xdotool(std::vector<std::string> args);
  // Raises the main window and moves the pointer to (x, y) in it, once the
  // window is shown and holds that point; keys then go to it.
  bool pointTo(int x, int y);
  // Moves the main window to the screen's bottom-right corner, clear of the
  // top-left one where GL tests open their windows. Inputs and screenshots
  // are in window coordinates and follow it.
  bool moveToBottomRight();
  // A screenshot of the main window once everything sent to the program so
  // far shows: settle() with no input, then the shot; a test failure when the
  // program did not get there. Without -v there is no record to wait on: the
  // shot is taken at once, and the test must have waited itself for what it
  // looks at (a text, say).
  Screenshot screenshot();
  // Sends xdotool `input` and takes the screenshot that shows what it did
  // (settle(input), then the shot; a test failure when it did not settle).
  Screenshot screenshotAfter(std::vector<std::string> input);
  // Takes screenshots until `text` shows in the rectangle [x0, x1) x [y0, y1)
  // (Screenshot::findText); where it was found, or a spot with x -1 when it
  // did not show within the timeout.
  TextSpot waitForText(const std::string& text, int x0 = 0, int y0 = 0, int x1 = INT_MAX,
                       int y1 = INT_MAX, int timeoutMs = kPatienceMs);
  // Clicks `button` (1 left, 2 middle, 3 right) at (x, y) in the main window
  // and waits until the press and the release were logged and the frame that
  // acts on them has begun: the panel's widget pass sees a left click in the
  // frame after its release; the other buttons act when pressed. What the
  // click changed shows in screenshot() or waitForText(). Needs -v 1.
  bool clickAt(int x, int y, int button = 1);
  // The cursor the X server shows at the pointer now, as a number that tells
  // cursors (and the frames of an animated one) apart; 0 when it cannot
  // tell. Point into the window first.
  unsigned long pointerCursor();
  // The cursor the screen itself shows, which the program's window inherits
  // while it sets none of its own (its busy cursor is another): taken with
  // the pointer moved off the window for a moment.
  unsigned long screenCursor();
  // Asks the window to close, as a window manager's close button does
  // (a WM_DELETE_WINDOW client message).
  bool requestClose(const std::string& windowId);

  // Waits for the program to end; its exit status (128 + signal when killed),
  // or -1 when it still runs after `timeoutMs`.
  int waitForExit(int timeoutMs = kPatienceMs);
  bool running();

private:
  int waitForExitBy(std::chrono::steady_clock::time_point deadline);
  bool pump(int timeoutMs);
  // Where the pointer is in the main window.
  bool pointerPosition(int* x, int* y);
  // Whether the pointer is at (x, y) in the main window.
  bool pointerAt(int x, int y);
  // Waits until the main window is shown and (x, y) lies inside it.
  bool windowHolds(int x, int y, int timeoutMs);
  bool waitFor(const std::string& (AppSession::*text)() const, const std::string& needle,
               size_t from, int timeoutMs);

  DisplayLock lock_; // first member: taken before the start, freed after the end
  // A connection held for the session: Xvfb resets itself, refusing
  // connections for a moment, whenever its last client leaves.
  _XDisplay* heldDisplay_ = nullptr;
  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  int status_ = -1;
  bool logged_ = false; // started with -v: window events are logged
  std::string out_, err_;
  std::string mainWindow_;
};

// The end of a session's standard output and its standard error, for a
// failed assertion's message.
std::string describe(const AppSession& app);

// Whether the window shows the screen's own cursor at the pointer, as it does
// while the program is not busy.
::testing::AssertionResult showsScreenCursor(AppSession& app);
