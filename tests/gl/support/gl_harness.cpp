// The GL test environment, fixture and helpers.
#include "gl_harness.h"

#include "gpu_context.h"
#include "handle.h"

#include <GL/freeglut.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// How long the window system may take to carry out a move or a resize: a
// loaded machine answers late, and the wait ends as soon as it has.
constexpr auto kWindowPatience = std::chrono::seconds(30);

std::string gUnavailable; // why there is no context; empty when there is one
bool gNoDisplay = false;  // the reason is a missing display (skipped outside CI)
std::string gContextTrace;

// A connection of our own, held while the process runs. An X server resets
// whenever its last client disconnects and drops connections made during the
// reset; with parallel test processes that can hit freeglut's one attempt,
// which then ends the process. While we hold a connection there is no reset.
Display* gHeldDisplay = nullptr;

bool holdDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display)
    return false;
  for (int attempt = 0; attempt < 50 && !gHeldDisplay; ++attempt) {
    gHeldDisplay = XOpenDisplay(nullptr);
    if (!gHeldDisplay)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return gHeldDisplay != nullptr;
}

void drawNothing() {}

// The context's window opens at the screen's top-left corner, where it would
// lie over the windows of end-to-end tests running at the same time (they
// hold the display; we do not), take their clicks and show in their
// screenshots. It is moved off the screen at once: it is drawn and read back
// there alike (Mesa's software driver renders into buffers of its own).
bool moveOffScreen() {
  constexpr int kOffScreenX = 4000;
  glutPositionWindow(kOffScreenX, 0);
  const auto deadline = std::chrono::steady_clock::now() + kWindowPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    glutMainLoopEvent();
    if (glutGet(GLUT_WINDOW_X) == kOffScreenX)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class GlEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // freeglut ends the process when it cannot open the display; connect first.
    if (!holdDisplay()) {
      gNoDisplay = true;
      gUnavailable = "no X display (DISPLAY is \"" +
                     std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "\")";
      return;
    }
    set_handles(Handle::createTable());
    ::testing::internal::CaptureStdout();
    try {
      createGpuContext();
    } catch (const char* text) {
      gUnavailable = std::string("GPU context refused: ") + text;
    }
    gContextTrace = ::testing::internal::GetCapturedStdout();
    if (!gUnavailable.empty())
      return;
    glutDisplayFunc(drawNothing);
    if (!moveOffScreen())
      gUnavailable = "the window did not move off the screen";
  }

  void TearDown() override {
    if (handles) {
      if (getGpuContext())
        destroyGpuContext();
      Handle::destroyTable(handles);
      set_handles(nullptr);
    }
    if (gHeldDisplay)
      XCloseDisplay(gHeldDisplay);
    gHeldDisplay = nullptr;
  }
};

const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlEnvironment);

bool inCI() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

} // namespace

void GlTest::SetUp() {
  if (gUnavailable.empty())
    return;
  if (gNoDisplay && !inCI())
    GTEST_SKIP() << gUnavailable;
  FAIL() << gUnavailable;
}

const std::string& contextTrace() { return gContextTrace; }

bool resizeWindow(int width, int height) {
  glutReshapeWindow(width, height);
  const auto deadline = std::chrono::steady_clock::now() + kWindowPatience;
  bool arrived = false;
  while (!arrived && std::chrono::steady_clock::now() < deadline) {
    glutMainLoopEvent();
    arrived = glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height;
    if (!arrived)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Mesa resizes the drawable only at the next swap.
  glutSwapBuffers();
  glViewport(0, 0, width, height);
  return arrived;
}

std::vector<unsigned char> readPixels(int x, int y, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}
