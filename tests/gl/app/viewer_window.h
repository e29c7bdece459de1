// ViewerWindow: a test fixture with the program's real window at 1024 x 900
// and a viewer of that size, holding the test display while it runs. It
// reads back what the window shows.
#pragma once

#include "display_lock.h"
#include "screenshot.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <memory>

class ViewerWindow : public testing::Test {
protected:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 900;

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
