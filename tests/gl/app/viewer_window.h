// ViewerWindow: a GL test fixture with the program's window at 1024 x 900
// and a viewer of that size, holding the test display while it runs (the
// window covers most of the screen). It reads back what the window shows.
// Other tests' small windows may sit over its top-left corner: probes stay
// outside the top-left 32 x 32 pixels.
#pragma once

#include "display_lock.h"
#include "gl_harness.h"
#include "screenshot.h"
#include "viewer.h"

#include <memory>

class ViewerWindow : public GlTest {
protected:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 900;
  static constexpr int kCorner = 32; // rows and columns the probes leave out

  void SetUp() override;
  void TearDown() override;

  // What the window shows after the last swap.
  void readFront();
  Rgb at(int x, int y) const { return shot.at(x, y); }
  bool isRed(int x, int y) const { return at(x, y) == Rgb{255, 0, 0}; }
  bool isBlack(int x, int y) const { return at(x, y).isBlack(); }

  std::unique_ptr<DisplayLock> lock; // the window covers the screen's corner
  Viewer viewer;
  Screenshot shot;
};
