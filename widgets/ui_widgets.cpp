// The widget calls of UIContext. Every widget follows one recipe: the painter
// measures it, placeRect puts it into the current group, focus and hover are
// judged on the placed rect before anything changes, a focused widget claims
// the mouse and handles the input, and the painter draws the result.
//
// A click is a left release seen in this pass by a widget that has the focus
// (the press started on it, or it holds the keyboard focus) with the cursor
// still inside it.
#include "ui_context.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace gui {

bool UIContext::takeFocusAndClick(bool focus, const Rect& placed) {
  if (!focus)
    return false;
  focusTaken = true;
  return leftHas(ButtonEnd) && isInside(placed, cursor.x, cursor.y);
}

void UIContext::pressLeftAt(Point p) {
  buttons[MouseLeft].x = p.x;
  buttons[MouseLeft].y = p.y;
}

void UIContext::label(const Rect& rect, const char* text, int style) {
  Rect textRect;
  int lineCount = 1;
  const Rect placed = placeRect(painter->measureLabel(rect, text, textRect, lineCount));
  painter->paintLabel(placed, text, textRect, lineCount, isHover(placed), style);
}

bool UIContext::button(const Rect& rect, const char* text, bool* state, int style) {
  Rect textRect;
  const Rect placed = placeRect(painter->measureButton(rect, text, textRect));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  const bool clicked = takeFocusAndClick(focus, placed);
  if (clicked && state)
    *state = !*state;
  const bool down = state ? *state : focus && hover && leftHas(ButtonOn);
  painter->paintButton(placed, text, textRect, down, hover, focus, style);
  return clicked;
}

bool UIContext::checkButton(const Rect& rect, const char* text, bool* state, int style) {
  Rect textRect, checkRect;
  const Rect placed = placeRect(painter->measureCheckBox(rect, text, textRect, checkRect));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  const bool clicked = takeFocusAndClick(focus, placed);
  if (clicked && state)
    *state = !*state;
  painter->paintCheckBox(placed, text, textRect, checkRect, state && *state, hover, focus, style);
  return clicked;
}

bool UIContext::radioButton(int reference, const Rect& rect, const char* text, int* selected,
                            int style) {
  Rect textRect, radioRect;
  const Rect placed = placeRect(painter->measureRadio(rect, text, textRect, radioRect));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  const bool clicked = takeFocusAndClick(focus, placed);
  if (clicked && selected)
    *selected = reference;
  const bool on = selected && *selected == reference;
  painter->paintRadio(placed, text, textRect, radioRect, on, hover, focus, style);
  return clicked;
}

bool UIContext::horizontalSlider(const Rect& rect, float min, float max, float* value, int style) {
  assert(value);
  const float range = max - min;
  // An empty range, or a value that is not a number, has no fraction; the
  // thumb then rests at the left.
  float f = range != 0 ? (*value - min) / range : 0.0f;
  f = f > 0 ? std::min(f, 1.0f) : 0.0f;
  Rect track, thumb;
  const Rect placed = placeRect(painter->measureSlider(rect, track, f, thumb));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  bool changed = false;
  if (focus)
    focusTaken = true;
  if (focus && range != 0 && track.w > 0) {
    // The thumb's centre follows the cursor, also outside the slider.
    const int x0 = static_cast<int>(placed.x + track.x + thumb.w * 0.5);
    const int t = std::clamp(cursor.x - x0, 0, track.w);
    thumb.x = t;
    const float candidate = min + (static_cast<float>(t) / track.w) * range;
    // Written only when it moved noticeably (always when *value is not a number).
    if (!(std::fabs(candidate - *value) <= 0.001f * std::fabs(range))) {
      *value = candidate;
      changed = true;
    }
  }
  painter->paintSlider(placed, track, f, thumb, hover, style);
  return changed;
}

bool UIContext::listBox(const Rect& rect, int count, const char* const texts[], int* selected,
                        int style) {
  Rect item, textRect;
  const Rect placed = placeRect(painter->measureList(rect, count, texts, item, textRect));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  int hovered = -1;
  if (hover && count > 0 && item.h > 0) {
    // Item 0 is the top row; the bottom margin counts as the last item and
    // anything above the top row as none.
    hovered = std::max(count - 1 + (placed.y + item.y - cursor.y) / item.h, -1);
  }
  // The list shows the selection it was given; a click changes it after the
  // painting, and the caller, which may refuse the new value (such as the -1
  // of the top margin), asks for the redraw that shows what it kept.
  const int current = selected ? *selected : -1;
  painter->paintList(placed, count, texts, item, textRect, current, hovered, style);
  const bool changed = takeFocusAndClick(focus, placed) && hovered != current;
  if (changed && selected)
    *selected = hovered;
  return changed;
}

bool UIContext::comboBox(const Rect& rect, int count, const char* const texts[], int* selected,
                         int style) {
  const int current = selected ? *selected : -1;
  Rect textRect, markRect;
  const Rect placed =
      placeRect(painter->measureCombo(rect, count, texts, current, textRect, markRect));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  if (!focus) {
    painter->paintCombo(placed, count, texts, textRect, markRect, current, hover, false, style);
    return false;
  }
  focusTaken = true;

  // Open: the options hang below the combo.
  Rect item, itemText;
  const Rect list = painter->measureComboMenu(placed, count, texts, item, itemText);
  const bool overList = isInside(list, cursor.x, cursor.y);
  int hovered = -1;
  if (overList && item.h > 0) {
    const int i = count - 1 + (list.y + item.y - cursor.y) / item.h;
    if (0 <= i && i < count)
      hovered = i;
  }
  painter->paintCombo(placed, count, texts, textRect, markRect, current, hover, true, style);
  painter->paintComboMenu(list, count, texts, item, itemText, current, hovered, hover, true, style);

  // A click on the combo keeps the list open through the keyboard focus; the
  // release over an option (or the combo) closes it, a press elsewhere too.
  const ButtonState& left = buttons[MouseLeft];
  if (!keyboardFocus) {
    if (hover && leftHas(ButtonEnd)) {
      keyboardFocus = true;
      focusPoint = {left.x, left.y};
    }
  } else if (overList || hover) {
    if (leftHas(ButtonEnd)) {
      keyboardFocus = false;
      pressLeftAt(focusPoint);
    } else if (overList && leftHas(ButtonBegin)) {
      pressLeftAt(focusPoint);
    }
  } else if (leftHas(ButtonBegin | ButtonEnd)) {
    keyboardFocus = false;
  }

  if (hovered >= 0 && leftHas(ButtonEnd)) {
    if (selected)
      *selected = hovered;
    return true;
  }
  return false;
}

int UIContext::caretAt(const char* text, const Rect& placed, const Rect& textRect) const {
  const int point[2] = {cursor.x - textRect.x - placed.x, cursor.y - textRect.y - placed.y};
  return painter->charIndexAt(text, point);
}

void UIContext::applyKeys(char* text, int maxLength) {
  int len = static_cast<int>(std::strlen(text));
  // The owner may have changed the text since the caret was set.
  caret = caret < 0 ? len : std::min(caret, len);
  for (int i = 0; i < keyCount; ++i) {
    const int code = keys[i];
    if (code == KeyReturn) { // ends the editing; later keys of this pass are dropped
      keyboardFocus = false;
      caret = -1;
      break;
    }
    switch (code) {
    case KeyLeft:
      caret = std::max(caret - 1, 0);
      break;
    case KeyRight:
      caret = std::min(caret + 1, len);
      break;
    case KeyHome:
      caret = 0;
      break;
    case KeyEnd:
      caret = len;
      break;
    case KeyInsert:
      break;
    case KeyDelete:
      if (caret < len) {
        std::memmove(text + caret, text + caret + 1, len - caret);
        --len;
      }
      break;
    case KeyBackspace:
      if (caret > 0) {
        std::memmove(text + caret - 1, text + caret, len - caret + 1);
        --caret;
        --len;
      }
      break;
    default:
      if (code >= 128) { // the other special keys step left
        caret = std::max(caret - 1, 0);
      } else if (code >= ' ' && len < maxLength) {
        // Control codes (Tab, Esc, Ctrl+letters) would enter the text unseen.
        std::memmove(text + caret + 1, text + caret, len - caret);
        text[caret++] = static_cast<char>(code);
        ++len;
      }
      break;
    }
  }
  text[len] = '\0';
}

bool UIContext::lineEdit(const Rect& rect, char* text, int maxLength, int* length, int style) {
  Rect textRect;
  const Rect placed = placeRect(painter->measureTextField(rect, text, textRect));
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  int caretShown = -1;
  bool applied = false;
  if (focus) {
    focusTaken = true;
    const bool pressedHere = hover && leftHas(ButtonBegin);
    if (!keyboardFocus) { // the pass that sees the press on the field
      keyboardFocus = true;
      focusPoint = {placed.x, placed.y};
      if (pressedHere)
        caret = caretAt(text, placed, textRect);
    } else if (pressedHere) {
      pressLeftAt(focusPoint);
      caret = caretAt(text, placed, textRect);
    } else if (!hover && leftHas(ButtonBegin | ButtonEnd)) { // a press or release elsewhere
      keyboardFocus = false;
      caret = -1;
    }
    if (keyCount > 0) {
      applyKeys(text, maxLength);
      if (length)
        *length = static_cast<int>(std::strlen(text));
      applied = true;
    }
    caretShown = caret;
  }
  painter->paintTextField(placed, text, textRect, caretShown, focus, hover, style);
  return applied;
}

bool UIContext::listItem(int index, const Rect& rect, const char* text, int* selected, int style) {
  Rect textRect;
  const Rect placed = placeRect(painter->measureListRow(rect, text, textRect));
  const bool hover = isHover(placed);
  const bool isSelected = selected && *selected == index;
  painter->paintListRow(placed, text, textRect, isSelected, hover, style);
  return hover;
}

bool UIContext::beginPanel(Rect& rect, const char* text, bool* unfolded, int flags, int style) {
  assert(unfolded);
  Rect textRect, markRect;
  const Rect header = painter->measureFoldPanel({rect.x, rect.y, 0, 0}, text, textRect, markRect);
  const bool inherit = (flags & GroupInherit) != 0;
  const int panelFlags =
      inherit ? GroupVertical | GroupAlignLeft | GroupAlignTop | GroupNoSpace | GroupNoMargin
              : (flags & 0xC0FF) | GroupNoSpace | GroupNoMargin;
  beginGroup(panelFlags, rect);
  Rect placed = placeRect({0, 0, header.w, header.h});
  Rect& panelRect = groups[groupIndex].rect;
  // The header is what takes presses, whichever layout the panel has.
  const bool focus = isFocus(placed);
  const bool hover = isHover(placed);
  if (focus) {
    focusTaken = true;
    // Drag by the cursor's movement since the last pass.
    ButtonState& left = buttons[MouseLeft];
    const int dx = cursor.x - left.x, dy = cursor.y - left.y;
    rect.x += dx;
    rect.y += dy;
    placed.x += dx;
    placed.y += dy;
    panelRect.x += dx;
    panelRect.y += dy;
    left.x = cursor.x;
    left.y = cursor.y;
    const Rect mark = {placed.x + markRect.x, placed.y + markRect.y, markRect.w, markRect.h};
    if (leftHas(ButtonEnd) && isInside(mark, cursor.x, cursor.y))
      *unfolded = !*unfolded;
  }
  painter->paintFoldPanel(placed, text, textRect, markRect, *unfolded, hover, focus, style);
  if (!*unfolded) {
    endGroup();
    return false;
  }
  const int contentFlags =
      inherit ? GroupVertical | GroupAlignLeft | GroupAlignTop | GroupStartLeft | GroupStartTop
              : flags;
  beginGroup(contentFlags, {0, 0, rect.w, rect.h});
  return true;
}

void UIContext::endPanel() {
  endFrame();
  endGroup();
}

void UIContext::textureView(const Rect& rect, GLuint texture, Rect& zoomRect, int mipLevel,
                            const float texelScale[4], const float texelOffset[4],
                            const int texelSwizzling[4], int style) {
  Rect textureRect;
  const Rect placed = placeRect(painter->measureImageView(rect, textureRect));
  if (zoomRect.w == 0 || zoomRect.h == 0)
    zoomRect = {0, 0, textureRect.w, textureRect.h};
  painter->paintImageView(placed, texture, textureRect, zoomRect, mipLevel, texelScale, texelOffset,
                          texelSwizzling, style);
}

} // namespace gui
