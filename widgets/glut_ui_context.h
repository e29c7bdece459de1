// GlutUIContext: a widget context fed from freeglut's callbacks, and the
// mappings from freeglut's mouse modifiers and special keys to the widget
// layer's codes, which the viewer and the directory chooser also use when
// they feed a context from their own event records.
//
// freeglut's button states are inverted with respect to UIContext::mouse
// (GLUT_DOWN is 0, a press there is 1), so the freeglut entry point has a
// name of its own, glutMouse, and never hides UIContext::mouse.
#pragma once

#include "ui_context.h"

namespace gui {

// ButtonShift / ButtonAlt / ButtonCtrl for freeglut's GLUT_ACTIVE_* bits
// (other bits, such as GLUT_ACTIVE_SUPER, are dropped).
int buttonBitsFromGlutModifiers(int glutModifiers);

// The widget key code of a freeglut special key: F1..F12 to KeyF1..KeyF12,
// the arrows, page up/down, home, end and insert to KeyLeft..KeyInsert, any
// other key (freeglut's modifier keys among them) to 0, which the context
// does not keep.
unsigned char keyFromGlutSpecial(int glutKey);

class GlutUIContext : public UIContext {
public:
  // A context that draws with a GLUIPainter of its own; the painter builds
  // its GL objects at the first pass and releases them with the context.
  GlutUIContext();
  // A context drawing with the caller's painter.
  explicit GlutUIContext(UIPainter& painter) : UIContext(painter) {}
  ~GlutUIContext();
  GlutUIContext(const GlutUIContext&) = delete;
  GlutUIContext& operator=(const GlutUIContext&) = delete;

  // freeglut's mouse callback arguments, modifiers as GLUT_ACTIVE_* bits.
  void glutMouse(int glutButton, int glutState, int glutModifiers, int x, int y);
  void specialKeyboard(int glutKey, int x, int y);

  bool ownsPainter = false;
};

} // namespace gui
