// The small value types and codes of the immediate-mode widget layer: window
// rects, the layout stack's groups, mouse button states, group flags and the
// key codes the widgets understand.
//
// Coordinates are window pixels with the origin at the bottom-left corner and
// y upwards. A rect handed to a widget with w or h 0 lets the painter choose
// that size.
#pragma once

namespace gui {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The zero rect: the default rect of every group and widget call.
extern const Rect noRect;

// True when (px, py) lies inside r: left and bottom edges in, right and top out.
inline bool isInside(const Rect& r, int px, int py) {
  return r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}

// One level of the layout stack. rect is the area the group covers so far; it
// grows as children are placed.
struct Group {
  Rect rect;
  int flags = 0;
  int margin = 0;
  int space = 0; // gap between successive children
};

// Bits of ButtonState::state. The modifier bits are those given with the
// press or release.
enum ButtonBits {
  ButtonOn = 0x01,    // held; still set in the pass that sees the release
  ButtonBegin = 0x02, // pressed since the last pass
  ButtonEnd = 0x04,   // released since the last pass
  ButtonShift = 0x08,
  ButtonAlt = 0x10,
  ButtonCtrl = 0x20,
  ButtonModifiers = ButtonShift | ButtonAlt | ButtonCtrl,
};

struct ButtonState {
  int state = 0;
  int x = 0, y = 0; // press point, y flipped like the cursor
};

enum MouseButton { MouseLeft = 0, MouseMiddle = 1, MouseRight = 2, MouseButtonCount = 3 };

// Bits of a group's flags.
enum GroupFlags {
  GroupAbsolute = 0x0001,   // children at their own offsets; the group does not grow
  GroupVertical = 0x0002,   // children stacked one above the other
  GroupHorizontal = 0x0004, // children side by side
  GroupLayoutMask = 0x0007,
  GroupAlignLeft = 0x0010,
  GroupAlignRight = 0x0020, // a horizontal group grows leftwards
  GroupAlignTop = 0x0040,   // a vertical group grows downwards
  GroupAlignBottom = 0x0080,
  GroupAlignMask = 0x00F0,
  GroupStartLeft = 0x0100,
  GroupStartRight = 0x0200, // inside an absolute parent: origin moved by its width
  GroupStartTop = 0x0400,   // inside an absolute parent: origin moved by its height
  GroupStartBottom = 0x0800,
  GroupNoSpace = 0x1000,  // no gap between children
  GroupNoMargin = 0x2000, // no margin around the group
  GroupInherit = 0x4000,  // take the layout from the parent
  GroupForce = 0x8000,    // with GroupAbsolute: use the flags unchanged
};

// Key codes kept by the context: bytes 0..127 as the keyboard callback gives
// them (8 backspace, 13 return, 127 delete) and the special keys below.
enum KeyCodes {
  KeyBackspace = 8,
  KeyReturn = 13,
  KeyDelete = 127,
  KeyF1 = 128, // F1..F12 are 128..139
  KeyF12 = 139,
  KeyLeft = 140,
  KeyUp = 141,
  KeyRight = 142,
  KeyDown = 143,
  KeyPageUp = 144,
  KeyPageDown = 145,
  KeyHome = 146,
  KeyEnd = 147,
  KeyInsert = 148,
};

} // namespace gui
