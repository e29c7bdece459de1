// freeglut input for the widget context.
#include "glut_ui_context.h"

#include "gl_ui_painter.h"

#include <GL/freeglut.h>

namespace gui {

// Each GLUT_ACTIVE_* bit is tested on its own, so several held modifiers combine into one value.
int buttonBitsFromGlutModifiers(int glutModifiers) {
  int bits = 0;
  if (glutModifiers & GLUT_ACTIVE_SHIFT)
    bits |= ButtonShift;
  if (glutModifiers & GLUT_ACTIVE_ALT)
    bits |= ButtonAlt;
  if (glutModifiers & GLUT_ACTIVE_CTRL)
    bits |= ButtonCtrl;
  return bits;
}

// Both ranges rely on freeglut numbering these keys consecutively; GLUT_KEY_F3, for example,
// becomes KeyF1 + 2.
unsigned char keyFromGlutSpecial(int glutKey) {
  if (GLUT_KEY_F1 <= glutKey && glutKey <= GLUT_KEY_F12)
    return static_cast<unsigned char>(KeyF1 + glutKey - GLUT_KEY_F1);
  if (GLUT_KEY_LEFT <= glutKey && glutKey <= GLUT_KEY_INSERT)
    return static_cast<unsigned char>(KeyLeft + glutKey - GLUT_KEY_LEFT);
  return 0;
}

// The painter is allocated here and ownsPainter is set, so the destructor deletes it; the
// constructor taking a caller's painter leaves the flag false.
GlutUIContext::GlutUIContext() : UIContext(*new GLUIPainter), ownsPainter(true) {}

GlutUIContext::~GlutUIContext() {
  if (ownsPainter)
    delete painter;
}

void GlutUIContext::glutMouse(int glutButton, int glutState, int glutModifiers, int x, int y) {
  // GLUT_DOWN becomes 1 and any other state 0.
  mouse(glutButton, glutState == GLUT_DOWN ? 1 : 0, buttonBitsFromGlutModifiers(glutModifiers), x,
        y);
}

void GlutUIContext::specialKeyboard(int glutKey, int x, int y) {
  keyboard(keyFromGlutSpecial(glutKey), x, y);
}

} // namespace gui
