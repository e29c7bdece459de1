// The harness of the GL tests: one GPU context per test binary.
//
// Linking this library registers a GoogleTest environment that, before the
// first test, connects to the X display (and holds the connection, so the
// server does not reset under parallel test processes), installs a Handle
// table, creates the GpuContext (freeglut may be initialised only once per
// process), registers a no-op display callback and moves the window off the
// screen (away from the windows of end-to-end tests that run alongside), and
// tears all of it down after the last test. Tests derive their fixtures from
// GlTest: without a display it skips them, except in CI (CI=true), where it
// fails them; a context that cannot be created fails them.
#pragma once

#include "test_util.h"
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class GlTest : public ::testing::Test {
protected:
  void SetUp() override;
};

// Standard output written while the context was created (its traces).
const std::string& contextTrace();

// Resizes the window and waits until the window system and the drawable have
// the new size (reshape, event pump, one buffer swap); sets the viewport to
// the whole window. False when the size did not arrive in time.
bool resizeWindow(int width, int height);

// Pixels of the back buffer, bottom row first, 4 bytes (RGBA) per pixel.
std::vector<unsigned char> readPixels(int x, int y, int width, int height);
