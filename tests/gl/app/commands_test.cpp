// The key and mouse commands on the viewer in its real window: the
// arithmetic of the window/level and zoom drags, markers, the help key and
// the right click on an empty scene. The end-to-end tests drive the same
// commands through X; here the results are read off the viewer itself.
#include "image_storage.h"
#include "ptree.h"
#include "viewer_window.h"

#include <GL/freeglut.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPressed = 0, kReleased = 1;

class CommandsWindow : public ViewerWindow {
protected:
  void key(int code, int mod = 0) {
    const pnt record = pnt::make(tNameSpace);
    record.add("key", code);
    record.add("x", 600);
    record.add("y", 600);
    record.add("mod", mod);
    viewer.keyboard(record);
  }
  void special(int code) {
    const pnt record = pnt::make(tNameSpace);
    record.add("key", code);
    record.add("x", 600);
    record.add("y", 600);
    record.add("mod", 0);
    viewer.special(record);
  }
  // A drag with `button` from (x0, y0) to (x1, y1) away from the panel.
  void drag(int button, int mod, int x0, int y0, int x1, int y1) {
    viewer.mouse(button, kPressed, mod, x0, y0);
    viewer.motion(x1, y1);
    viewer.mouse(button, kReleased, mod, x1, y1);
  }
};

TEST_F(CommandsWindow, MiddleDragMovesWindowAndLevelByAQuarterTruncated) {
  ImageStorage volume;
  viewer.imageSt = &volume;
  volume.window = 1000;
  volume.level = -450;
  drag(1, 0, 600, 500, 593, 500); // 7 to the left: -7 / 4 is -1
  EXPECT_EQ(volume.window, 999);
  EXPECT_EQ(volume.level, -450);
  drag(1, 0, 600, 500, 640, 421); // right widens, down raises
  EXPECT_EQ(volume.window, 1009);
  EXPECT_EQ(volume.level, -469);
  EXPECT_FALSE(viewer.wlDrag);
  viewer.imageSt = nullptr;
}

TEST_F(CommandsWindow, ShiftDragZoomsExponentiallyWithinTheLimits) {
  drag(0, GLUT_ACTIVE_SHIFT, 600, 100, 600, 1100); // ln 1 + 1000 x 0.001
  EXPECT_NEAR(viewer.zoom, std::exp(1.0f), 1e-4);
  const gui::quaternion before = viewer.camera().rotation;
  drag(0, GLUT_ACTIVE_SHIFT, 600, 100, 600, 5100);
  EXPECT_NEAR(viewer.zoom, 30, 1e-3); // the upper limit
  drag(0, GLUT_ACTIVE_SHIFT, 600, 5100, 600, 100);
  EXPECT_NEAR(viewer.zoom, 0.3, 1e-4); // the lower limit
  EXPECT_EQ(viewer.camera().rotation.w, before.w) << "the Shift drag leaves the camera";
  drag(0, 0, 600, 500, 700, 520);
  EXPECT_NE(viewer.camera().rotation.w, before.w) << "a plain drag rotates";
}

// A left drag that starts on a panel widget belongs to the panel, whether the
// motion comes before the next redraw or after it, and the camera's next pan
// does not turn the scene either.
TEST_F(CommandsWindow, DragStartedOnThePanelLeavesTheCamera) {
  constexpr int kSelectedX = 309, kSelectedY = 40; // the "Selected" menu title
  const auto sameRotation = [](const gui::quaternion& a, const gui::quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  };
  viewer.camera().panButton = ManipButtonLeft; // as the program sets it up
  viewer.camera().panModifier = ManipModCtrl;
  viewer.display();
  gui::quaternion start = viewer.camera().rotation;
  drag(0, 0, kSelectedX, kSelectedY, 600, 500); // no redraw between press and motion
  EXPECT_TRUE(sameRotation(viewer.camera().rotation, start));

  start = viewer.camera().rotation;
  viewer.display();
  viewer.mouse(0, kPressed, 0, kSelectedX, kSelectedY);
  viewer.display(); // the panel sees the press
  viewer.motion(600, 500);
  viewer.mouse(0, kReleased, 0, 600, 500);
  viewer.display();
  EXPECT_TRUE(sameRotation(viewer.camera().rotation, start));
  const float panY = viewer.camera().pan.y;
  drag(0, GLUT_ACTIVE_CTRL, 600, 500, 600, 600);
  EXPECT_NE(viewer.camera().pan.y, panY) << "Ctrl pans";
  EXPECT_TRUE(sameRotation(viewer.camera().rotation, start)) << "and turns nothing";
}

// A moves the cursor (markers[0]) to the placed marker after the current
// one, round to the first after the last; with none placed it does nothing.
TEST_F(CommandsWindow, KeyAMovesTheCursorToTheNextPlacedMarker) {
  const struct {
    int placed;
    int current;
    int visited; // the placed marker the cursor is on after A; -1: none
  } cases[] = {{0, 0, -1}, {1, 0, 0}, {2, 0, 1}, {2, 1, 0}, {3, 1, 2}, {3, 2, 0}};
  const gui::vec3 cursor{-1, -1, -1};
  const auto placedAt = [](int marker) { return gui::vec3{float(10 * (marker + 1)), 0, 0}; };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.placed << " placed, current " << c.current);
    viewer.markers.assign(1, cursor);
    for (int marker = 0; marker < c.placed; ++marker)
      viewer.markers.push_back(placedAt(marker));
    viewer.currentMarker = c.current;
    key('a');
    ASSERT_EQ(viewer.markers.size(), size_t(c.placed + 1));
    EXPECT_EQ(viewer.currentMarker, c.visited < 0 ? c.current : c.visited);
    EXPECT_EQ(viewer.markers[0].x, (c.visited < 0 ? cursor : placedAt(c.visited)).x);
  }
}

TEST_F(CommandsWindow, MarkersAreAddedAndVisitedInTurn) {
  viewer.markers[0] = gui::vec3{1, 2, 3};
  key('v');
  key('V');
  ASSERT_EQ(viewer.markers.size(), 3u);
  EXPECT_EQ(viewer.currentMarker, 1);
  EXPECT_EQ(viewer.markers[2].z, 3);

  viewer.markers[1] = gui::vec3{10, 0, 0};
  key('a'); // (1 + 1) mod 2: the first placed marker
  EXPECT_EQ(viewer.currentMarker, 0);
  EXPECT_EQ(viewer.markers[0].x, 10);
  EXPECT_EQ(viewer.center.x, 0) << "the centre follows only with S";

  key('s');
  EXPECT_TRUE(viewer.syncCenter);
  EXPECT_EQ(viewer.center.x, 10);
  viewer.markers[0] = gui::vec3{5, 5, 5};
  key('c');
  EXPECT_EQ(viewer.center.y, 5);
}

TEST_F(CommandsWindow, KeysToggleAndCycleTheViewState) {
  struct Case {
    int key;
    std::function<int()> read;
    std::vector<int> values; // after each press
  };
  const Case cases[] = {
      {'l', [&] { return viewer.volumeMode; }, {1, 2, 3, 4, 0}},
      {'p', [&] { return viewer.cullMode; }, {1, 2, 0}},
      {'O', [&] { return int(viewer.opacity); }, {1, 0}},
      {'z', [&] { return int(viewer.zeroClip); }, {1, 0}},
      {'m', [&] { return int(viewer.showMarkers); }, {1, 0}},
      {'\t', [&] { return int(viewer.imageFront); }, {1, 0}},
  };
  for (const Case& c : cases)
    for (int expected : c.values) {
      key(c.key);
      EXPECT_EQ(c.read(), expected) << "key " << c.key;
    }
}

TEST_F(CommandsWindow, HelpStaysOnF1AndGoesOnAnyOtherKey) {
  special(GLUT_KEY_F1);
  EXPECT_TRUE(viewer.showHelp);
  special(GLUT_KEY_F1);
  EXPECT_TRUE(viewer.showHelp);
  key('m');
  EXPECT_FALSE(viewer.showHelp);
  special(GLUT_KEY_F1);
  special(GLUT_KEY_UP); // without a volume only a redraw
  EXPECT_FALSE(viewer.showHelp);
}

TEST_F(CommandsWindow, JunkViewAndSelectionOnAnEmptyScene) {
  special(GLUT_KEY_F2);
  EXPECT_TRUE(meshes->junkView);
  meshes->selected = 3;
  viewer.display();
  viewer.mouse(2, kPressed, 0, 600, 500); // nothing to hit
  EXPECT_EQ(meshes->selected, -1);
  EXPECT_TRUE(meshes->junkView) << "a miss leaves the junk view";
  key('0');
  EXPECT_FALSE(meshes->junkView);
  meshes->selected = 2;
  key(27);
  EXPECT_EQ(meshes->selected, -1);
}

} // namespace
