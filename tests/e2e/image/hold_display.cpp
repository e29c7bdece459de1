// Holds one connection to the test display for the whole run of the test
// binary: Xvfb resets itself, refusing connections for a moment, whenever its
// last client leaves (as a finished conversion does right before a viewer
// starts).
#include "app_session.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool, ...) would clash with it.
#include <X11/Xlib.h>

namespace {

class HoldDisplay : public ::testing::Environment {
public:
  void SetUp() override {
    if (displayIsSet())
      display = XOpenDisplay(nullptr);
  }
  void TearDown() override {
    if (display)
      XCloseDisplay(display);
  }

private:
  Display* display = nullptr;
};

::testing::Environment* const holdDisplay = ::testing::AddGlobalTestEnvironment(new HoldDisplay);

} // namespace
