// UIContext: the state of the immediate-mode widget layer.
//
// The layer keeps no widget objects. Once per frame the owner runs a widget
// pass: begin(), nested groups, one call per widget, end(). Each widget call
// places itself in the current group, draws itself through the painter and
// returns at once what the user did to it (clicked, toggled, dragged,
// selected, typed). Between passes the context only collects input: window
// size, cursor, the three mouse buttons and typed keys; several inputs may
// arrive before a pass, which then sees them all.
//
// Which widget has the mouse is decided again in every pass from recorded
// points, not from remembered widgets: the widget under the left button's
// press point has the focus until the pass that sees the release, unless a
// line edit or combo box holds the keyboard focus, which is marked by
// focusPoint. focusTaken tells the owner, between passes, that the widgets
// hold the mouse (a press landed on one), so the scene should not take it.
//
// Coordinates: window pixels, origin at the bottom-left, y upwards; the y of
// the window system's events is flipped on input. The painter is not owned.
#pragma once

#include "ui_painter.h"
#include "ui_types.h"

namespace gui {

class UIContext {
public:
  explicit UIContext(UIPainter& painter) : painter(&painter) {}

  // Input, called from the window callbacks between passes.
  void reshape(int w, int h);
  // button 0 left, 1 middle, 2 right (others only move the cursor); pressed 1
  // for a press, 0 for a release; modifiers as ButtonShift | ButtonAlt | ButtonCtrl.
  void mouse(int button, int pressed, int modifiers, int x, int y);
  void mouseMotion(int x, int y);
  // key is a byte or a Key* code; 0 (a key without a code) is not kept, nor
  // keys beyond the buffer's 32 before the next end of pass.
  void keyboard(unsigned char key, int x, int y);

  // The pass.
  void begin();
  void end();
  void beginGroup(int flags, const Rect& rect = noRect);
  void endGroup();
  void beginFrame(int flags, const Rect& rect = noRect, int style = 0);
  // Closes the group and draws its outline around what its children took.
  void endFrame();

  // Widgets. rect is in the current group's coordinates; a 0 width or height
  // lets the painter choose it. Each returns the user's action in this pass.
  void label(const Rect& rect, const char* text, int style = 0);
  bool button(const Rect& rect, const char* text, bool* state = nullptr, int style = 0);
  bool checkButton(const Rect& rect, const char* text, bool* state, int style = 0);
  bool radioButton(int reference, const Rect& rect, const char* text, int* selected, int style = 0);
  // True when *value was changed. min and max must differ.
  bool horizontalSlider(const Rect& rect, float min, float max, float* value, int style = 0);
  // Items from the top; true when *selected was changed (-1 for a click on
  // the top margin).
  bool listBox(const Rect& rect, int count, const char* const texts[], int* selected,
               int style = 0);
  bool comboBox(const Rect& rect, int count, const char* const texts[], int* selected,
                int style = 0);
  // text holds room for maxLength characters and the terminating NUL; true
  // when keys were applied, *length then being the new length.
  bool lineEdit(const Rect& rect, char* text, int maxLength, int* length, int style = 0);
  // True while the item is hovered; changes neither selection nor focus.
  bool listItem(int index, const Rect& rect, const char* text, int* selected, int style = 0);
  // A folding group with a header that drags rect. True when unfolded: its
  // content group is then open and the caller closes it with endPanel.
  bool beginPanel(Rect& rect, const char* text, bool* unfolded, int flags = GroupInherit,
                  int style = 0);
  void endPanel();
  void textureView(const Rect& rect, GLuint texture, Rect& zoomRect, int mipLevel,
                   const float texelScale[4], const float texelOffset[4],
                   const int texelSwizzling[4], int style = 0);

  // Layout and focus, used by the widgets.
  Rect placeRect(const Rect& r);
  bool isFocus(const Rect& r) const;
  bool isHover(const Rect& r) const;

  struct Point {
    int x = 0, y = 0;
  };
  static constexpr int maxGroups = 64;
  static constexpr int maxKeys = 32;

  UIPainter* painter;
  int groupIndex = 0; // 0 is the root group of the pass
  Group groups[maxGroups];
  Rect window;
  Point cursor; // y flipped
  ButtonState buttons[MouseButtonCount];
  unsigned char keys[maxKeys] = {};
  int keyCount = 0;
  int caret = -1; // caret of the line edit holding the keyboard focus; -1 none
  Point focusPoint;
  bool keyboardFocus = false; // a line edit or combo box holds the keyboard focus
  bool focusTaken = false;    // a widget had the focus since the last left release

private:
  // A widget that has the focus claims the mouse; true when the left button
  // was released over it in this pass.
  bool takeFocusAndClick(bool focus, const Rect& placed);
  bool leftHas(int bits) const { return (buttons[MouseLeft].state & bits) != 0; }
  void pressLeftAt(Point p);
  int caretAt(const char* text, const Rect& placed, const Rect& textRect) const;
  void applyKeys(char* text, int maxLength);

  // Closes the current group, growing a stacking parent; false when there
  // was no group of this pass to close.
  bool popGroup();

  // Groups opened beyond the stack's depth: ignored, and so are their ends.
  int overflowDepth = 0;
};

} // namespace gui
