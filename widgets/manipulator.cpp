// The examine camera's trackball and its freeglut front end.
#include "manipulator.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

// The order matters: cross(p, c) is the axis that turns p towards c, which update() relies on for
// the drag direction.
vec3 cross(const vec3& a, const vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// v / |v|, or v itself when it has no length (a zero axis means no rotation).
vec3 normalised(const vec3& v) {
  const float length = std::sqrt(dot(v, v));
  return length == 0 ? v : vec3(v.x / length, v.y / length, v.z / length);
}

// A point of the window plane lifted onto the trackball's surface, unit length.
vec3 lift(float x, float y) {
  // The height is 2^(-r/2), where r is the distance from the window centre in half-short-side
  // units, so z never reaches 0 and the vector never has zero length. For example, the centre (0,
  // 0) lifts to (0, 0, 1), and (1, 0) gives (1, 0, 0.707) before normalising, about (0.816, 0,
  // 0.577) after.
  return normalised({x, y, std::pow(2.0f, -0.5f * std::sqrt(x * x + y * y))});
}

// The offset goes into column 3, that is m[12..14], of an identity matrix.
matrix4 translation(const vec3& t) {
  matrix4 m;
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

// The rotation matrix of q / |q|^2; the identity for a zero quaternion.
matrix4 rotationMatrix(const quaternion& q) {
  matrix4 r;
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (n == 0)
    return r;
  // Scaling by 2 / n instead of 2 makes an unnormalised q still give a rotation. For the default
  // rotation (0, 1, 0, 0), n = 1 and s = 2, so r(0,0) = r(2,2) = -1 and r(1,1) = 1: a half turn
  // about y.
  const float s = 2 / n;
  r(0, 0) = 1 - s * (q.y * q.y + q.z * q.z);
  r(0, 1) = s * (q.x * q.y - q.z * q.w);
  r(0, 2) = s * (q.x * q.z + q.y * q.w);
  r(1, 0) = s * (q.x * q.y + q.z * q.w);
  r(1, 1) = 1 - s * (q.x * q.x + q.z * q.z);
  r(1, 2) = s * (q.y * q.z - q.x * q.w);
  r(2, 0) = s * (q.x * q.z - q.y * q.w);
  r(2, 1) = s * (q.y * q.z + q.x * q.w);
  r(2, 2) = 1 - s * (q.x * q.x + q.y * q.y);
  return r;
}

} // namespace

// A mask of 0 equals no mode whose button is one of the three masks, so wheel events start and end
// nothing.
int manipButtonMask(int glutButton) {
  switch (glutButton) {
  case GLUT_LEFT_BUTTON:
    return ManipButtonLeft;
  case GLUT_MIDDLE_BUTTON:
    return ManipButtonMiddle;
  case GLUT_RIGHT_BUTTON:
    return ManipButtonRight;
  default:
    return 0;
  }
}

int manipModifierCode(int glutModifierBits) {
  // Only these three bits are compared, so shift + ctrl matches no single case and falls to the
  // default.
  switch (glutModifierBits & (GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT)) {
  case 0:
    return ManipModNone;
  case GLUT_ACTIVE_SHIFT:
    return ManipModShift;
  case GLUT_ACTIVE_CTRL:
    return ManipModCtrl;
  default:
    return ManipModAlt;
  }
}

void ExamineManipulator::mouse(int buttonMask, int modifier, bool pressed, int x, int y) {
  // References to the three mode flags let one loop start and end every mode. Two modes configured
  // with the same button and modifier would both start from one press.
  const struct {
    int button;
    int modifier;
    bool& on;
  } modes[] = {{rotateButton, rotateModifier, rotating},
               {dollyButton, dollyModifier, dollying},
               {panButton, panModifier, panning}};
  for (const auto& mode : modes) {
    if (mode.button != buttonMask)
      continue;
    // The press point becomes the origin of the first motion step, and clearing dx and dy keeps a
    // stale step from being applied.
    if (pressed) {
      if (modifier == mode.modifier) {
        mode.on = true;
        this->x = x;
        this->y = y;
        dx = dy = 0;
      }
    } else {
      // A release ignores the modifier. With no step since the last motion, p and c in update()
      // are the same point, so the axis is zero and increment stops repeating a rotation in
      // idle().
      if (dx == 0 && dy == 0)
        update();
      mode.on = false;
      dx = dy = 0;
    }
  }
}

void ExamineManipulator::motion(int x, int y) {
  if (!rotating && !dollying && !panning)
    return;
  // dy is the previous y minus the new y because window y grows downwards, so an upward drag is
  // positive.
  dx = x - this->x;
  this->x = x;
  dy = this->y - y;
  this->y = y;
  update();
}

// Spins the model on by the last drag step each idle call, until a release without motion clears
// increment.
void ExamineManipulator::idle() { rotation = increment * rotation; }

void ExamineManipulator::update() {
  if (rotating) {
    // The window is mapped so that its centre is (0, 0) and half the shorter side is 1, with y
    // flipped upwards. c is the current point, and p is the previous one, x - dx and y + dy in
    // window pixels.
    const float halfW = 0.5f * width, halfH = 0.5f * height;
    const float r = std::min(width, height) * 0.5f;
    // Before the first reshape the sizes are 0, and unit 1 avoids a division by zero.
    const float unit = r != 0 ? 1 / r : 1;
    const vec3 c = lift((x - halfW) * unit, (height - y - halfH) * unit);
    const vec3 p = lift((x - dx - halfW) * unit, (height - y - dy - halfH) * unit);
    const vec3 axis = normalised(cross(p, c));
    // Rounding can push the dot of two unit vectors just past 1.
    const float angle = std::acos(std::clamp(dot(p, c), -1.0f, 1.0f));
    // increment is multiplied on the left, so it acts after the rotation accumulated so far, that
    // is, in view space.
    increment = quaternion(axis, angle * rotateSpeed);
    rotation = increment * rotation;
  }
  // Each pixel of upward drag moves dolly.z by -dollySpeed; 10 pixels up gives -0.1.
  if (dollying)
    dolly.z -= dollySpeed * dy;
  if (panning) {
    pan.x += panSpeed * dx;
    pan.y += panSpeed * dy;
  }
}

// Each glTranslatef and glRotatef multiplies on the right, so vertices meet the last call first:
// -centre, then the rotation, then centre, dolly and pan, as in getTransform().
void ExamineManipulator::applyTransform() {
  glTranslatef(pan.x, pan.y, pan.z);
  glTranslatef(dolly.x, dolly.y, dolly.z);
  glTranslatef(centre.x, centre.y, centre.z);
  // The rotation is never renormalised; keep acos inside its domain.
  const float angle = 2 * std::acos(std::clamp(rotation.w, -1.0f, 1.0f));
  // When the angle is 0 the vector part carries no direction, so any fixed axis gives the
  // identity.
  const vec3 axis = angle == 0 ? vec3(0, 0, 1) : normalised({rotation.x, rotation.y, rotation.z});
  // glRotatef takes degrees, so the radian angle is converted here.
  glRotatef(angle * 57.295784f, axis.x, axis.y, axis.z);
  glTranslatef(-centre.x, -centre.y, -centre.z);
}

// The three translations commute, so they are summed into one.
matrix4 ExamineManipulator::getTransform() {
  const vec3 shift(pan.x + dolly.x + centre.x, pan.y + dolly.y + centre.y,
                   pan.z + dolly.z + centre.z);
  return translation(shift) * rotationMatrix(rotation) *
         translation({-centre.x, -centre.y, -centre.z});
}

void GlutManipulator::reshape(int w, int h) { manipulator->reshape(w, h); }

void GlutManipulator::mouse(int button, int state, int x, int y) {
  mouseWithModifiers(button, state, glutGetModifiers(), x, y);
}

void GlutManipulator::mouseWithModifiers(int button, int state, int modifierBits, int x, int y) {
  manipulator->mouse(manipButtonMask(button), manipModifierCode(modifierBits), state == GLUT_DOWN,
                     x, y);
}

// These forward to the wrapped manipulator, which is not deleted here and must outlive this
// wrapper.
void GlutManipulator::motion(int x, int y) { manipulator->motion(x, y); }
void GlutManipulator::idle() { manipulator->idle(); }
void GlutManipulator::update() { manipulator->update(); }
void GlutManipulator::applyTransform() { manipulator->applyTransform(); }
matrix4 GlutManipulator::getTransform() { return manipulator->getTransform(); }
Manipulator* GlutManipulator::getManipulator() { return manipulator; }

} // namespace gui
