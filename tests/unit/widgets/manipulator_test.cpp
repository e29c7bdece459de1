// The examine camera's state machine and trackball, and the freeglut mapping.
#include "manipulator.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks all four components, since a NaN or infinity from the trackball's square roots and angles
// would show up in any one of them.
bool finite(const gui::quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Compares exactly against (0, 0, 0, 1), the quaternion of no turn, so even a tiny computed turn
// does not count as identity.
bool isIdentity(const gui::quaternion& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }

// Each test's camera is reshaped to 200 x 100 first, which puts the trackball centre at pixel
// (100, 50) with a radius of 50, half the smaller side.
class ExamineTest : public ::testing::Test {
protected:
  void SetUp() override { camera.reshape(200, 100); }
  gui::ExamineManipulator camera;
};

// Uses its own instance without reshape, so the width stays 0; an identity increment means the
// camera starts without spin.
TEST_F(ExamineTest, StartsWithTheDocumentedDefaults) {
  gui::ExamineManipulator fresh;
  EXPECT_EQ(fresh.rotateButton, ManipButtonLeft);
  EXPECT_EQ(fresh.dollyButton, ManipButtonRight);
  EXPECT_EQ(fresh.panButton, ManipButtonMiddle);
  EXPECT_EQ(fresh.width, 0);
  EXPECT_EQ(fresh.rotation.y, 1.0f);
  EXPECT_EQ(fresh.rotation.w, 0.0f);
  EXPECT_TRUE(isIdentity(fresh.increment));
  EXPECT_FLOAT_EQ(fresh.dollySpeed, 0.01f);
}

// Shift does not match the rotate modifier, so the press starts no mode, and the later motion
// neither turns the camera nor records dx.
TEST_F(ExamineTest, PressWithAnotherModifierStartsNothing) {
  const gui::quaternion before = camera.rotation;
  camera.mouse(ManipButtonLeft, ManipModShift, true, 100, 50);
  EXPECT_FALSE(camera.rotating);
  camera.motion(150, 20);
  EXPECT_EQ(camera.rotation.y, before.y);
  EXPECT_EQ(camera.rotation.w, before.w);
  EXPECT_EQ(camera.dx, 0);
}

// Starting at the centre, 10 pixels right is 10 / 50 = 0.2 radii, so the turn is about +y by the
// angle between the two lifted points. Matching rotation.y shows the drag applies its increment to
// the rotation at once.
TEST_F(ExamineTest, DragToTheRightTurnsAboutPlusY) {
  camera.rotation = {};
  camera.mouse(ManipButtonLeft, ManipModNone, true, 100, 50);
  camera.motion(110, 50);
  EXPECT_EQ(camera.dx, 10);
  EXPECT_EQ(camera.dy, 0);
  // From the centre (0, 0, 1) to (0.2, 0, 2^-0.1) normalised: r = 50.
  const float z = std::pow(2.0f, -0.1f);
  const float angle = std::atan2(0.2f, z);
  EXPECT_NEAR(camera.increment.x, 0, 1e-6);
  EXPECT_NEAR(camera.increment.y, std::sin(angle / 2), 1e-5);
  EXPECT_NEAR(camera.increment.z, 0, 1e-6);
  EXPECT_NEAR(camera.increment.w, std::cos(angle / 2), 1e-5);
  EXPECT_NEAR(camera.rotation.y, camera.increment.y, 1e-6);
}

// idle() premultiplies the rotation by the increment kept from the last motion. A press and
// release with no motion between them resets the increment to identity, so the next idle() changes
// nothing.
TEST_F(ExamineTest, ReleaseAfterMotionKeepsTheSpinAndReleaseWithoutMotionStopsIt) {
  camera.mouse(ManipButtonLeft, ManipModNone, true, 100, 50);
  camera.motion(110, 40);
  const gui::quaternion step = camera.increment;
  camera.mouse(ManipButtonLeft, ManipModNone, false, 110, 40);
  EXPECT_FALSE(camera.rotating);
  EXPECT_EQ(camera.increment.y, step.y);
  const gui::quaternion before = camera.rotation;
  camera.idle();
  const gui::quaternion expected = step * before;
  EXPECT_FLOAT_EQ(camera.rotation.x, expected.x);
  EXPECT_FLOAT_EQ(camera.rotation.w, expected.w);

  camera.mouse(ManipButtonLeft, ManipModNone, true, 110, 40);
  camera.mouse(ManipButtonLeft, ManipModNone, false, 110, 40);
  EXPECT_TRUE(isIdentity(camera.increment));
  const gui::quaternion still = camera.rotation;
  camera.idle();
  EXPECT_EQ(camera.rotation.x, still.x);
  EXPECT_EQ(camera.rotation.w, still.w);
}

// Both speeds are 0.01 per pixel. 20 pixels up gives dolly z -0.2, while 10 right and 5 down give
// pan (0.1, -0.05), since screen y grows downward.
TEST_F(ExamineTest, DollyAndPanMoveBySpeedTimesPixels) {
  camera.mouse(ManipButtonRight, ManipModNone, true, 10, 80);
  camera.motion(13, 60); // 20 pixels up
  camera.mouse(ManipButtonRight, ManipModNone, false, 13, 60);
  EXPECT_FLOAT_EQ(camera.dolly.z, -0.2f);
  EXPECT_EQ(camera.dolly.x, 0);

  camera.mouse(ManipButtonMiddle, ManipModNone, true, 10, 80);
  camera.motion(20, 85); // 10 right, 5 down
  EXPECT_FLOAT_EQ(camera.pan.x, 0.1f);
  EXPECT_FLOAT_EQ(camera.pan.y, -0.05f);
  EXPECT_FALSE(camera.rotating);
}

// Rotate and pan both sit on the left button, so the Ctrl modifier picks pan. The release ends
// panning even though it carries a different modifier.
TEST_F(ExamineTest, ModesSharingAButtonAreChosenByModifier) {
  camera.panButton = ManipButtonLeft;
  camera.panModifier = ManipModCtrl;
  camera.mouse(ManipButtonLeft, ManipModCtrl, true, 50, 50);
  EXPECT_FALSE(camera.rotating);
  EXPECT_TRUE(camera.panning);
  camera.mouse(ManipButtonLeft, ManipModNone, false, 50, 50);
  EXPECT_FALSE(camera.panning);
}

// The 2 x 2 window stands in for the unscaled case: (3, 4) there becomes (4, 5) and (5, 9) becomes
// (6, 10).
TEST_F(ExamineTest, ZeroSizedWindowStaysFinite) {
  camera.reshape(0, 0);
  camera.mouse(ManipButtonLeft, ManipModNone, true, 3, 4);
  camera.motion(5, 9);
  EXPECT_TRUE(finite(camera.rotation));
  EXPECT_TRUE(finite(camera.increment));
  EXPECT_FALSE(isIdentity(camera.increment));
  // Unscaled: a 2 x 2 window (radius 1) gives the same turn for the same
  // points, shifted by its centre (1, 1) and with y counted from its bottom.
  gui::ExamineManipulator unitWindow;
  unitWindow.reshape(2, 2);
  unitWindow.mouse(ManipButtonLeft, ManipModNone, true, 3 + 1, 2 - (-4) - 1);
  unitWindow.motion(5 + 1, 2 - (-9) - 1);
  EXPECT_FLOAT_EQ(camera.increment.x, unitWindow.increment.x);
  EXPECT_FLOAT_EQ(camera.increment.y, unitWindow.increment.y);
  EXPECT_FLOAT_EQ(camera.increment.z, unitWindow.increment.z);
  EXPECT_FLOAT_EQ(camera.increment.w, unitWindow.increment.w);
}

// Both points are about 3000 pixels outside the window and one pixel apart; the increment must
// still come out finite.
TEST_F(ExamineTest, OnePixelStepFarOutsideTheWindowStaysFinite) {
  // Far out both lifted points lie almost on the rim: their dot rounds above 1.
  camera.mouse(ManipButtonLeft, ManipModNone, true, -3001, -2948);
  camera.motion(-3000, -2948);
  EXPECT_TRUE(finite(camera.increment));
  EXPECT_TRUE(finite(camera.rotation));
}

// Alternates one pixel back and forth 10000 times, composing the rotation after every step, so
// rounding can pile up in both the rotation and the matrix.
TEST_F(ExamineTest, ManyTinyDragsAndIdlesNeverTurnIntoNaN) {
  camera.mouse(ManipButtonLeft, ManipModNone, true, 100, 50);
  for (int i = 0; i < 10000; ++i) {
    camera.motion(100 + (i % 2), 50); // one-pixel steps: dot products at 1
    camera.idle();
  }
  EXPECT_TRUE(finite(camera.rotation));
  for (float v : camera.getTransform().m)
    EXPECT_TRUE(std::isfinite(v));
}

// With a half turn about y through the centre (1, 0, 0), the centre itself maps to centre plus pan
// plus dolly, (1, 2, -3). The point one unit along +x flips to x 0. Scaling the quaternion by 3
// leaves the matrix unchanged.
TEST_F(ExamineTest, TransformRotatesAboutTheCentreThenShifts) {
  camera.rotation = gui::quaternion(gui::vec3(0, 1, 0), 3.14159265f);
  camera.centre = {1, 0, 0};
  camera.pan = {0, 2, 0};
  camera.dolly = {0, 0, -3};
  gui::vec3 onCentre(1, 0, 0), beside(2, 0, 0);
  gui::transformPoint(onCentre, camera.getTransform());
  gui::transformPoint(beside, camera.getTransform());
  EXPECT_NEAR(onCentre.x, 1, 1e-6);
  EXPECT_NEAR(onCentre.y, 2, 1e-6);
  EXPECT_NEAR(onCentre.z, -3, 1e-6);
  EXPECT_NEAR(beside.x, 0, 1e-6); // half a turn about y through the centre
  EXPECT_NEAR(beside.z, -3, 1e-5);
  // A quaternion of any length gives the same rotation.
  const gui::matrix4 unit = camera.getTransform();
  camera.rotation = {camera.rotation.x * 3, camera.rotation.y * 3, camera.rotation.z * 3,
                     camera.rotation.w * 3};
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(camera.getTransform().m[i], unit.m[i], 1e-5) << i;
}

// GLUT buttons 0 to 2 map to left, middle and right, while 3 and 4 map to no button. A single
// Shift, Ctrl or Alt bit maps to its own code, any two or more of them give Alt, and the Super bit
// is ignored.
TEST(GlutMapping, ButtonsAndModifiers) {
  const int masks[] = {ManipButtonLeft, ManipButtonMiddle, ManipButtonRight, 0, 0};
  for (int button = 0; button < 5; ++button)
    EXPECT_EQ(gui::manipButtonMask(button), masks[button]) << button;
  const struct {
    int bits;
    int code;
  } kCodes[] = {{0, ManipModNone},
                {GLUT_ACTIVE_SHIFT, ManipModShift},
                {GLUT_ACTIVE_CTRL, ManipModCtrl},
                {GLUT_ACTIVE_ALT, ManipModAlt},
                {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_ALT, ManipModAlt},
                {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL, ManipModAlt},
                {7, ManipModAlt},
                {GLUT_ACTIVE_SUPER, ManipModNone},
                {GLUT_ACTIVE_SUPER | GLUT_ACTIVE_CTRL, ManipModCtrl}};
  for (const auto& c : kCodes)
    EXPECT_EQ(gui::manipModifierCode(c.bits), c.code) << c.bits;
}

// Moving 10 pixels up while dollying gives -0.1. A release carrying Shift still ends the dolly,
// button 3 starts no mode, and Shift with the left button does not match rotate.
TEST(GlutExamine, PassesMappedEventsToItsExamineManipulator) {
  gui::GlutExamine examine;
  gui::ExamineManipulator* camera = examine.getExamineManipulator();
  EXPECT_EQ(examine.getManipulator(), camera);
  examine.reshape(300, 200);
  EXPECT_EQ(camera->width, 300);
  examine.mouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 10, 10);
  EXPECT_TRUE(camera->dollying);
  examine.motion(10, 0);
  EXPECT_FLOAT_EQ(camera->dolly.z, -0.1f);
  examine.mouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_UP, GLUT_ACTIVE_SHIFT, 10, 0);
  EXPECT_FALSE(camera->dollying);
  examine.mouseWithModifiers(3, GLUT_DOWN, 0, 10, 10); // the wheel
  EXPECT_FALSE(camera->rotating || camera->dollying || camera->panning);
  examine.mouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_DOWN, GLUT_ACTIVE_SHIFT, 10, 10);
  EXPECT_FALSE(camera->rotating);
}

} // namespace
