// The examine camera leaves on the GL matrix stack what getTransform returns.
#include "gl_harness.h"
#include "manipulator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using CameraTransformTest = GlTest;

// Loads identity under a pushed matrix so that only applyTransform's product is read back, then
// pops so the caller's modelview stack is left as it was.
gui::matrix4 appliedModelview(gui::ExamineManipulator& camera) {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  camera.applyTransform();
  gui::matrix4 m;
  glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
  glPopMatrix();
  return m;
}

TEST_F(CameraTransformTest, AppliedMatrixEqualsGetTransform) {
  const struct {
    gui::vec3 axis;
    float angle;
    gui::vec3 centre, pan, dolly;
  } kCases[] = {
      {{0, 1, 0}, 3.14159265f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, // the default half turn
      {{1, 0, 0}, 0, {1, 2, 3}, {0.5f, 0, 0}, {0, 0, -2}},       // no rotation
      {{1, 2, 3}, 0.7f, {10, -20, 5}, {0.3f, -0.2f, 0}, {0, 0, -4}},
      {{-1, 0, 1}, 3.14159265f, {128, 128, 60}, {0, 0, 0}, {0, 0, -1.5f}},
      {{0, 0, 1}, -2.5f, {-3, 0.5f, 7}, {1, 1, 0}, {0, 0, 0.25f}},
  };
  for (const auto& c : kCases) {
    // A fresh camera for each case, so no state carries over between cases.
    gui::ExamineManipulator camera;
    camera.rotation = gui::quaternion(c.axis, c.angle);
    camera.centre = c.centre;
    camera.pan = c.pan;
    camera.dolly = c.dolly;
    const gui::matrix4 applied = appliedModelview(camera);
    const gui::matrix4 expected = camera.getTransform();
    // The tolerance grows with the entry: a translation entry near 128 gets 1e-4 * 129, about
    // 0.013, while an entry near 0 gets 1e-4.
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(applied.m[i], expected.m[i], 1e-4f * (1 + std::fabs(expected.m[i])))
          << "angle " << c.angle << " element " << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CameraTransformTest, DriftedRotationStillGivesAFiniteMatrix) {
  gui::ExamineManipulator camera;
  // Set directly rather than through the axis-angle constructor, so it stays unnormalised; only
  // finiteness of every element is checked.
  camera.rotation = {0, 0, 1e-4f, 1.0000002f}; // |w| past 1 after many unnormalised steps
  const gui::matrix4 applied = appliedModelview(camera);
  for (float v : applied.m)
    EXPECT_TRUE(std::isfinite(v));
}

} // namespace
