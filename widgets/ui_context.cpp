// Input collection, the pass, group layout and the focus rules of UIContext.
// The widget calls themselves are in ui_widgets.cpp.
#include "ui_context.h"

#include <algorithm>
#include <cassert>

namespace gui {

const Rect noRect;

namespace {

bool stacks(int flags) { return (flags & (GroupVertical | GroupHorizontal)) != 0; }

// The layout a child group of parent gets when opened with flags.
int resolveGroupFlags(int flags, int parentFlags) {
  // Three rules apply. A forced absolute layout is kept as given. An inherited one under an
  // absolute parent becomes a top-left vertical stack, or else copies the parent. A stack inside a
  // stack keeps its own direction but takes the parent's alignment bits.
  if ((flags & GroupForce) && (flags & GroupAbsolute))
    return flags;
  if (flags & GroupInherit) {
    if (parentFlags & GroupAbsolute)
      return GroupVertical | GroupAlignLeft | GroupAlignTop | GroupStartLeft | GroupStartTop;
    return parentFlags;
  }
  if (stacks(parentFlags) && stacks(flags))
    return (flags & ~GroupAlignMask) | (parentFlags & GroupAlignMask);
  return flags;
}

} // namespace

void UIContext::reshape(int w, int h) { window = {0, 0, w, h}; }

void UIContext::mouse(int button, int pressed, int modifiers, int x, int y) {
  // Event y counts down from the top; with a window 600 high, event y 0 becomes 600.
  cursor = {x, window.h - y};
  if (button < 0 || button >= MouseButtonCount || (pressed != 0 && pressed != 1))
    return;
  ButtonState& b = buttons[button];
  const int bits = modifiers & ButtonModifiers;
  if (pressed) {
    // The press point, in flipped coordinates, is what isFocus() tests until the release is
    // consumed.
    b.state = bits | ButtonOn | ButtonBegin;
    b.x = cursor.x;
    b.y = cursor.y;
  } else {
    // Replaces the press bits: a click between two passes shows as On | End.
    b.state = bits | ButtonOn | ButtonEnd;
  }
}

void UIContext::mouseMotion(int x, int y) { cursor = {x, window.h - y}; }

void UIContext::keyboard(unsigned char key, int x, int y) {
  cursor = {x, window.h - y};
  if (key != 0 && keyCount < maxKeys)
    keys[keyCount++] = key;
}

void UIContext::begin() {
  painter->begin(window);
  groupIndex = 0;
  // Discards any unmatched overflow from an earlier pass, so ends from that pass are not swallowed
  // in this one.
  overflowDepth = 0;
  groups[0] = {window, GroupAbsolute, painter->frameMargin(), painter->widgetGap()};
}

void UIContext::end() {
  painter->end();
  // Only the pass that sees the left release frees the mouse for the scene.
  if (leftHas(ButtonEnd))
    focusTaken = false;
  // Begin lasts exactly one pass, and a button that ended is cleared, so the next pass sees it
  // released.
  for (ButtonState& b : buttons) {
    b.state &= ~ButtonBegin;
    if (b.state & ButtonEnd)
      b.state = 0;
  }
  keyCount = 0;
}

void UIContext::beginGroup(int flags, const Rect& rect) {
  // The overflowing group is not opened but counted, so its matching end is swallowed and does not
  // close a real group.
  if (groupIndex + 1 >= maxGroups) {
    assert(!"widget groups nested too deep");
    ++overflowDepth;
    return;
  }
  const Group& p = groups[groupIndex];
  const Rect& pr = p.rect;
  flags = resolveGroupFlags(flags, p.flags);
  const int m = (flags & GroupNoMargin) ? 0 : painter->frameMargin();
  const int space = (flags & GroupNoSpace) ? 0 : painter->widgetGap();

  int x = rect.x, y = rect.y;
  switch (p.flags & GroupLayoutMask) {
  case GroupAbsolute:
    x = (flags & GroupAlignRight) ? pr.x + rect.x - m - rect.w : pr.x + rect.x + m;
    if (flags & GroupStartRight)
      x += pr.w;
    y = (flags & GroupAlignTop) ? pr.y + rect.y - m - rect.h : pr.y + rect.y + m;
    if (flags & GroupStartTop)
      y += pr.h;
    break;
  case GroupVertical: {
    // The first child of an empty parent gets no gap before it.
    const int s = pr.h > 0 ? p.space : 0;
    x = (p.flags & GroupAlignRight) ? pr.x + pr.w + rect.x - m - rect.w : pr.x + rect.x + m;
    // Bottom-up, a child goes above what the parent holds: for a parent (10, 100, 80, 40) with
    // margin and space 5 and an automatic rect, the child starts at (15, 150). Top-down, it goes
    // below the parent's bottom edge.
    y = (p.flags & GroupAlignTop) ? pr.y + rect.y - m - rect.h - s : pr.y + pr.h + rect.y + m + s;
    break;
  }
  case GroupHorizontal: {
    const int s = pr.w > 0 ? p.space : 0;
    x = (p.flags & GroupAlignRight) ? pr.x + rect.x - m - rect.w - s : pr.x + pr.w + rect.x + m + s;
    y = pr.y + rect.y + m;
    // Top alignment sets the child's top edge m below the parent's top edge.
    if (p.flags & GroupAlignTop)
      y += pr.h - rect.h - 2 * m;
    break;
  }
  default:
    break;
  }
  // The group starts with the rect's own size (0 for automatic) and grows as placeRect() adds
  // children. Its margin and space are kept for placeRect() and popGroup().
  groups[++groupIndex] = {{x, y, rect.w, rect.h}, flags, m, space};
}

void UIContext::endGroup() { popGroup(); }

bool UIContext::popGroup() {
  if (overflowDepth > 0) {
    --overflowDepth;
    return false;
  }
  if (groupIndex == 0) {
    assert(!"endGroup without an open group");
    return false;
  }
  const Group& c = groups[groupIndex--];
  Group& p = groups[groupIndex];
  if (!stacks(p.flags))
    return true;
  Rect& pr = p.rect;
  // The parent grows to enclose the child and its margin: for the parent (10, 100, 80, 40) and the
  // child (15, 150, 60, 20) with margin 5, it becomes (10, 100, 80, 75).
  const int left = std::min(pr.x, c.rect.x - c.margin);
  const int bottom = std::min(pr.y, c.rect.y - c.margin);
  const int right = std::max(pr.x + pr.w, c.rect.x + c.rect.w + c.margin);
  const int top = std::max(pr.y + pr.h, c.rect.y + c.rect.h + c.margin);
  pr = {left, bottom, right - left, top - bottom};
  return true;
}

void UIContext::beginFrame(int flags, const Rect& rect, int style) {
  (void)style; // frames are drawn in one style
  beginGroup(flags, rect);
}

void UIContext::endFrame() {
  // An overflowed or unmatched frame draws nothing.
  if (!popGroup())
    return;
  // The stack keeps the closed group's entry until the next beginGroup.
  const Group& closed = groups[groupIndex + 1];
  painter->paintFrame(closed.rect, closed.margin, 0);
}

Rect UIContext::placeRect(const Rect& r) {
  Group& g = groups[groupIndex];
  Rect& gr = g.rect;
  Rect out = r;
  switch (g.flags & GroupLayoutMask) {
  // In an absolute group the rect is relative to the group's origin, and the group does not grow.
  case GroupAbsolute:
    out.x = gr.x + r.x;
    out.y = gr.y + r.y;
    break;
  case GroupVertical: {
    // Bottom-up with space 5, a first widget 60 x 22 in the group (15, 150, 0, 0) lands at y 150,
    // making the group 60 x 22. A second widget 40 x 22 lands at y 177, and the group becomes 49
    // high.
    const int s = gr.h > 0 ? g.space : 0;
    if (g.flags & GroupAlignTop) {
      gr.y -= r.h + s; // children go downwards
      out.y = gr.y;
    } else {
      out.y = gr.y + gr.h + s;
    }
    gr.h += s + r.h;
    if (g.flags & GroupAlignRight) {
      out.x = gr.x + r.x + gr.w - r.w;
      if (out.x < gr.x) { // grow leftwards, the right edge stays
        gr.w += gr.x - out.x;
        gr.x = out.x;
      }
    } else {
      gr.w = std::max(gr.w, r.x + r.w);
      out.x = gr.x + r.x;
    }
    break;
  }
  case GroupHorizontal: {
    const int s = gr.w > 0 ? g.space : 0;
    if (g.flags & GroupAlignRight) {
      gr.x -= r.w + s; // children go leftwards
      out.x = gr.x;
    } else {
      out.x = gr.x + gr.w + s;
    }
    gr.w += s + r.w;
    if (g.flags & GroupAlignTop) {
      out.y = gr.y + r.y + gr.h - r.h;
      if (out.y < gr.y) { // grow downwards, the top edge stays
        gr.h += gr.y - out.y;
        gr.y = out.y;
      }
    } else {
      gr.h = std::max(gr.h, r.y + r.h);
      out.y = gr.y + r.y;
    }
    break;
  }
  default:
    break;
  }
  return out;
}

bool UIContext::isFocus(const Rect& r) const {
  // While a line edit or combo box holds the keyboard, its focus point replaces the left button's
  // press point.
  if (keyboardFocus)
    return isInside(r, focusPoint.x, focusPoint.y);
  const ButtonState& left = buttons[MouseLeft];
  return (left.state & ButtonOn) && isInside(r, left.x, left.y);
}

bool UIContext::isHover(const Rect& r) const {
  // While a widget holds the focus, only that widget can show hover.
  return isInside(r, cursor.x, cursor.y) && (!focusTaken || isFocus(r));
}

} // namespace gui
