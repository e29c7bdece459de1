// The examine camera: a trackball driven by mouse drags.
//
// A gui::Manipulator takes window sizes, mouse presses (button masks and
// modifier codes below) and motions, and applies its transform to the GL
// matrix. gui::ExamineManipulator rotates about `centre` with one button,
// dollies with another and pans with a third; the last rotation step is kept
// as `increment` so idle() can repeat it. gui::GlutManipulator turns freeglut
// buttons and modifier keys into masks and codes for the manipulator it wraps;
// gui::GlutExamine wraps an ExamineManipulator of its own.
#pragma once

#include "gui_math.h"

// Button masks and modifier codes of gui::Manipulator::mouse.
enum ManipButton { ManipButtonLeft = 1, ManipButtonMiddle = 2, ManipButtonRight = 4 };
enum ManipModifier { ManipModNone = 0, ManipModShift = 1, ManipModCtrl = 2, ManipModAlt = 3 };

namespace gui {

// GLUT button 0/1/2 -> mask 1/2/4; any other (the wheel) -> 0.
int manipButtonMask(int glutButton);
// GLUT modifier bits -> code: none 0, shift 1, ctrl 2, alt or any two or more
// 3. Bits other than shift, ctrl and alt (e.g. super) are ignored.
int manipModifierCode(int glutModifierBits);

class Manipulator {
public:
  virtual ~Manipulator() = default;
  virtual void reshape(int w, int h) {
    width = w;
    height = h;
  }
  virtual void mouse(int buttonMask, int modifier, bool pressed, int x, int y) = 0;
  virtual void motion(int x, int y) = 0;
  virtual void idle() = 0;
  virtual void update() = 0;
  // Multiplies the current GL matrix by the transform.
  virtual void applyTransform() = 0;
  virtual matrix4 getTransform() = 0;

  int width = 0; // of the window; 0 until the first reshape
  int height = 0;
};

class ExamineManipulator : public Manipulator {
public:
  // A press starts each mode whose button equals the mask when the modifier
  // code is the mode's; a release ends it (after an update when there was no
  // motion since the press or the last motion, which stops the spin).
  void mouse(int buttonMask, int modifier, bool pressed, int x, int y) override;
  void motion(int x, int y) override;
  // rotation = increment * rotation.
  void idle() override;
  // Rotates, dollies and pans by the last motion step, each when its mode is on.
  void update() override;
  // pan, dolly, centre, the rotation, -centre, in that order.
  void applyTransform() override;
  // T(pan + dolly + centre) * R(rotation / |rotation|^2) * T(-centre).
  matrix4 getTransform() override;

  int x = 0, y = 0;   // last mouse position (window pixels, y downwards)
  int dx = 0, dy = 0; // last motion step, dy upwards positive
  int rotateButton = ManipButtonLeft;
  int dollyButton = ManipButtonRight;
  int panButton = ManipButtonMiddle;
  int rotateModifier = ManipModNone;
  int dollyModifier = ManipModNone;
  int panModifier = ManipModNone;
  bool rotating = false, dollying = false, panning = false;
  quaternion rotation{0, 1, 0, 0}; // half a turn about y
  vec3 pan;
  vec3 dolly;
  float rotateSpeed = 1.0f;
  float dollySpeed = 0.01f; // world units per pixel of vertical drag
  float panSpeed = 0.01f;   // world units per pixel of drag
  quaternion increment;
  vec3 centre;
};

class GlutManipulator {
public:
  explicit GlutManipulator(Manipulator* manipulator) : manipulator(manipulator) {}
  virtual ~GlutManipulator() = default;
  GlutManipulator(const GlutManipulator&) = delete;
  GlutManipulator& operator=(const GlutManipulator&) = delete;

  virtual void reshape(int w, int h);
  // A GLUT mouse event; the modifier keys come from glutGetModifiers, so it
  // must be called from within freeglut's mouse callback.
  virtual void mouse(int button, int state, int x, int y);
  virtual void mouseWithModifiers(int button, int state, int modifierBits, int x, int y);
  virtual void motion(int x, int y);
  virtual void idle();
  virtual void update();
  virtual void applyTransform();
  virtual matrix4 getTransform();
  virtual Manipulator* getManipulator();

private:
  Manipulator* manipulator;
};

class GlutExamine : public GlutManipulator {
public:
  GlutExamine() : GlutManipulator(&examine) {}
  virtual ExamineManipulator* getExamineManipulator() { return &examine; }

private:
  ExamineManipulator examine;
};

} // namespace gui
