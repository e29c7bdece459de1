// "Make Mesh" in the panel of the real window: the entry asks for the build
// and the build runs once the frame is complete, so its progress box leaves
// the rest of the panel alone. With no volume and an empty mesh store the
// build only fits the zoom.
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kPressed = 0, kReleased = 1;

class PanelMeshBuild : public ViewerWindow {
protected:
  std::vector<unsigned char> frame() {
    viewer.display();
    readFront();
    return pixels;
  }
};

TEST_F(PanelMeshBuild, CurrentEntryBuildsOnceTheFrameIsDrawn) {
  viewer.mouse(0, kReleased, 0, 700, 700); // the cursor off the panel
  const std::vector<unsigned char> closed = frame();
  viewer.openMenu = MENU_MAKE_MESH;
  frame();
  // The open menu's entries are what differs from the closed menu; the last,
  // "Current (Enter)", is the lowest of them.
  const auto opened = [&](int x, int y) {
    const size_t i = (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4;
    return at(x, y) != Rgb{closed[i], closed[i + 1], closed[i + 2]};
  };
  int bottom = -1;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (opened(x, y))
        bottom = y;
  ASSERT_GT(bottom, 100);
  const int entryY = bottom - 11;
  int left = kWidth, right = -1;
  for (int x = 0; x < kWidth; ++x)
    if (opened(x, entryY)) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
  ASSERT_GT(right - left, 40);
  const int entryX = (left + right) / 2;

  // The hovered entry, and right of its column the rest of the menu row
  // ("Help (F1)"), as a frame without the click shows them.
  viewer.motion(entryX, entryY);
  frame();
  const int rowX0 = right + 2, rowY0 = 25, rowY1 = 56;
  std::vector<Rgb> row;
  for (int y = rowY0; y < rowY1; ++y)
    for (int x = rowX0; x < kWidth - 30; ++x)
      row.push_back(at(x, y));
  ASSERT_GT(countNot(Rgb{0, 0, 0}, rowX0, rowY0, kWidth - 30, rowY1), 200);

  // The same build as Enter's: its traces, once.
  testing::internal::CaptureStdout();
  viewer.makeMesh();
  const std::string enterTraces = testing::internal::GetCapturedStdout();
  ASSERT_NE(enterTraces.find("Mess Init"), std::string::npos);
  viewer.zoom = 1;
  viewer.zoomMax = 30;

  viewer.mouse(0, kPressed, 0, entryX, entryY);
  viewer.mouse(0, kReleased, 0, entryX, entryY);
  testing::internal::CaptureStdout();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), enterTraces);
  EXPECT_EQ(viewer.openMenu, 0);
  EXPECT_FALSE(viewer.meshBuildRequested);
  EXPECT_EQ(viewer.zoom, 500); // 500 over the empty store's size of 1
  EXPECT_EQ(viewer.zoomMax, 500);
  // The frame was complete: the menu row right of the column is as before.
  int differing = 0;
  size_t i = 0;
  for (int y = rowY0; y < rowY1; ++y)
    for (int x = rowX0; x < kWidth - 30; ++x)
      differing += at(x, y) != row[i++];
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
