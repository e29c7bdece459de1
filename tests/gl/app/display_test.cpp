// The display pass in the real window, with no volume and no meshes: the
// clear colour, the marker cubes around the rotation centre and the depth of
// the zero clip plane.
#include "viewer_window.h"

#include "gl_ui_painter.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

class DisplayWindow : public ViewerWindow {
protected:
  // Where the pixels within `radius` of the window centre that satisfy `is` lie.
  std::vector<std::pair<int, int>> nearCentre(int radius,
                                              const std::function<bool(Rgb)>& is) const {
    std::vector<std::pair<int, int>> found;
    for (int y = 450 - radius; y <= 450 + radius; ++y)
      for (int x = 512 - radius; x <= 512 + radius; ++x)
        if (is(at(x, y)))
          found.emplace_back(x, y);
    return found;
  }
  int countNearCentre(int radius, const std::function<bool(Rgb)>& is) const {
    return int(nearCentre(radius, is).size());
  }
};

// Until both sides of the window are known a redraw does nothing: no clear,
// no scene, no panel pass, no change of the GL state.
TEST_F(DisplayWindow, NoDrawingBeforeTheSizeIsKnown) {
  const auto* painter = static_cast<const gui::GLUIPainter*>(viewer.ui.painter);
  const std::pair<int, int> unknownSizes[] = {{0, 0}, {kWidth, 0}, {0, kHeight}};
  for (const auto& [w, h] : unknownSizes) {
    glViewport(1, 2, 3, 4);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    viewer.width = w;
    viewer.height = h;
    viewer.display();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
    readFront();
    EXPECT_EQ(countNot(Rgb{0, 0, 255}, 0, 0, kWidth, kHeight), 0) << w << " x " << h;
    EXPECT_EQ(painter->setupList, 0u) << "a panel pass ran at " << w << " x " << h;
  }
  // Once the size is known the same redraw clears and draws the panel.
  viewer.width = kWidth;
  viewer.height = kHeight;
  viewer.display();
  readFront();
  EXPECT_TRUE(isBlack(512, 450));
  EXPECT_NE(painter->setupList, 0u);
}

TEST_F(DisplayWindow, ClearsWithTheBackgroundColour) {
  viewer.display();
  readFront();
  EXPECT_TRUE(isBlack(100, 100));
  EXPECT_TRUE(isBlack(1000, 880));

  viewer.useBackground = true;
  viewer.background[0] = 255;
  viewer.display();
  readFront();
  EXPECT_TRUE(isRed(100, 100));
  EXPECT_TRUE(isRed(1000, 880));
}

// The cursor cube is white and sits at the rotation centre, which the start
// camera puts at the window centre; the current marker is red, the others cyan.
TEST_F(DisplayWindow, MarkerCubes) {
  viewer.display();
  readFront();
  // Away from the panel's controls (the view column at the top left, the menu
  // row, the frames in the corners) the empty scene is black.
  EXPECT_EQ(countNot(Rgb{0, 0, 0}, 300, 70, kWidth - 60, kHeight - 60), 0);

  viewer.showMarkers = true;
  viewer.markers = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
  viewer.currentMarker = 1; // markers[2]
  viewer.display();
  readFront();
  const auto white = [](Rgb c) { return c == Rgb{255, 255, 255}; };
  const auto red = [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  const auto cyan = [](Rgb c) { return c.r < 60 && c.g > 200 && c.b > 200; };
  EXPECT_GT(countNearCentre(12, white), 20);
  EXPECT_EQ(countNearCentre(12, red), 0);
  const auto redCube = nearCentre(300, red), cyanCube = nearCentre(300, cyan);
  EXPECT_GT(redCube.size(), 20u);
  EXPECT_GT(cyanCube.size(), 20u);
  // The first marker current: the two cubes swap their colours.
  viewer.currentMarker = 0;
  viewer.display();
  readFront();
  EXPECT_EQ(nearCentre(300, red), cyanCube);
  EXPECT_EQ(nearCentre(300, cyan), redCube);

  // The rotation centre on the cursor moves the cube, not the camera.
  viewer.markers = {{100, 0, 0}};
  viewer.center = {100, 0, 0};
  viewer.display();
  readFront();
  EXPECT_GT(countNearCentre(12, white), 20);
}

// The zero clip plane passes through the rotation centre: its window depth
// is that of the centre, and 0 while the plane is off.
TEST_F(DisplayWindow, ZeroClipDepth) {
  viewer.display();
  EXPECT_EQ(viewer.clipDepth, 0);
  viewer.zeroClip = true;
  viewer.display();
  EXPECT_GT(viewer.clipDepth, 0.5);
  EXPECT_LT(viewer.clipDepth, 1);
  // Depth of a point 1300 in front of the eye under the frustum's near 500
  // and far 500000.
  const double n = 500, f = 500000, z = 1300;
  EXPECT_NEAR(viewer.clipDepth, (f + n) / (f - n) / 2 - f * n / (f - n) / z + 0.5, 1e-4);
  viewer.zeroClip = false;
  viewer.display();
  EXPECT_EQ(viewer.clipDepth, 0);

  // With the camera dollied onto the centre the plane goes through the eye,
  // which has no window depth.
  viewer.zeroClip = true;
  viewer.camera().dolly.z = 0;
  viewer.display();
  EXPECT_EQ(viewer.clipDepth, 0);
}

} // namespace
