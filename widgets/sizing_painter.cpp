// Widget sizes and text measures of the bitmap-font painter.
#include "sizing_painter.h"

#include <algorithm>

namespace gui {

namespace {

constexpr int markInset = 5; // check and radio marks
constexpr int markSide = 12;
constexpr int markTextX = 22;
constexpr int sliderWidth = 206;
constexpr int minTextFieldWidth = 100;
constexpr int rowTextHeight = 16;
// A list row is 19 pixels high around a text row of 16.
constexpr int rowHeight = 19;
constexpr int imageViewWidth = 200;
constexpr int imageViewInset = 5;

// The given size when there is one, else the automatic one.
int orAuto(int given, int automatic) { return given != 0 ? given : automatic; }

} // namespace

int SizingPainter::charWidth(char c) const {
  // The cast makes bytes of 128 and above count as 128..255 rather than as negative codes where
  // char is signed, so they measure 0 instead of indexing glyphWidth below zero.
  const unsigned char code = static_cast<unsigned char>(c);
  return code < 128 ? glyphWidth(code) : 0;
}

int SizingPainter::lineWidth(const char* text, const char** lineEnd) const {
  int width = 0;
  const char* p = text;
  for (; *p != '\0' && *p != '\n'; ++p)
    width += charWidth(*p);
  if (lineEnd)
    *lineEnd = p;
  return width;
}

// This is the glyph sum plus 2, which equals prefixWidth(text, n) for any n beyond the first
// line's length, because that is 1 + sum + 1.
int SizingPainter::textWidth(const char* text) const { return lineWidth(text) + 2; }

// Every "\n" starts a new line, so "ab\n" counts 2 lines. The empty string counts 1 line and
// measures 2.
int SizingPainter::textExtent(const char* text, int& lineCount) const {
  int widest = 0;
  lineCount = 1;
  for (const char* line = text;; ++lineCount) {
    const char* lineEnd;
    widest = std::max(widest, lineWidth(line, &lineEnd));
    if (*lineEnd == '\0')
      break;
    line = lineEnd + 1;
  }
  return widest + 2;
}

// Only point[0] is read, as pixels from the text's left edge, where glyphs begin at 1. With glyphs
// "a" 6 and "b" 7 wide, x 5 gives 0, x 7 gives 1 and x 20 gives 2, the length of the first line.
int SizingPainter::charIndexAt(const char* text, const int point[2]) const {
  if (point[0] <= 0)
    return 0;
  int width = 1;
  int i = 0;
  for (; text[i] != '\0' && text[i] != '\n'; ++i) {
    width += charWidth(text[i]);
    if (width > point[0])
      return i;
  }
  return i;
}

// With the same "ab" (6 and 7 wide), n = 1 gives 7, n = 2 gives 14 and n = 3 gives 15. The extra
// pixel is added only when n runs past the line.
int SizingPainter::prefixWidth(const char* text, int n) const {
  if (n <= 0)
    return 1;
  if (text[0] == '\0' || text[0] == '\n')
    return 2;
  int width = 1;
  int i = 0;
  for (; i < n && text[i] != '\0' && text[i] != '\n'; ++i)
    width += charWidth(text[i]);
  return i < n ? width + 1 : width;
}

// The result is 0 when count is 0 or less; only the first count entries of texts are read.
int SizingPainter::widestText(int count, const char* const texts[]) const {
  int widest = 0;
  for (int i = 0; i < count; ++i)
    widest = std::max(widest, textWidth(texts[i]));
  return widest;
}

// The returned size is always the text rect plus the insets, so a given width or height comes back
// unchanged. For two lines whose widest is 40, the text rect is (3, 3, 42, 32) and the label 48 x
// 38.
Rect SizingPainter::measureLabel(const Rect& rect, const char* text, Rect& textRect,
                                 int& lineCount) const {
  const int width = textExtent(text, lineCount);
  textRect = {textInset, textInset, rect.w != 0 ? rect.w - 2 * textInset : width,
              rect.h != 0 ? rect.h - 2 * textInset : lineCount * fontHeight};
  return {rect.x, rect.y, textRect.w + 2 * textInset, textRect.h + 2 * textInset};
}

// Automatically, the text rect is textWidth wide and 16 high, and the button is 6 wider and 22
// high.
Rect SizingPainter::measureButton(const Rect& rect, const char* text, Rect& textRect) const {
  textRect = {textInset, textInset, rect.w != 0 ? rect.w - 2 * textInset : textWidth(text),
              rect.h != 0 ? rect.h - 2 * textInset : fontHeight};
  return {rect.x, rect.y, orAuto(rect.w, textRect.w + 2 * textInset), orAuto(rect.h, widgetHeight)};
}

Rect SizingPainter::measureTextField(const Rect& rect, const char* text, Rect& textRect) const {
  const Rect result = measureButton(rect, text, textRect);
  if (rect.w != 0)
    return result;
  // An automatic text field never has a text rect narrower than 100, so it is at least 106 wide.
  textRect.w = std::max(textRect.w, minTextFieldWidth);
  return {result.x, result.y, textRect.w + 2 * textInset, result.h};
}

// With a given size, the text rect's width or height is 0, not shrunk to fit. A text 30 wide makes
// an automatic check box 30 + 22 + 3 = 55 wide.
Rect SizingPainter::measureCheckBox(const Rect& rect, const char* text, Rect& textRect,
                                    Rect& checkRect) const {
  checkRect = {markInset, markInset, markSide, markSide};
  const int width = textWidth(text);
  textRect = {markTextX, textInset, rect.w != 0 ? 0 : width, rect.h != 0 ? 0 : fontHeight};
  return {rect.x, rect.y, orAuto(rect.w, width + markTextX + textInset),
          orAuto(rect.h, widgetHeight)};
}

Rect SizingPainter::measureRadio(const Rect& rect, const char* text, Rect& textRect,
                                 Rect& radioRect) const {
  return measureCheckBox(rect, text, textRect, radioRect);
}

Rect SizingPainter::measureSlider(const Rect& rect, Rect& sliderRect, float value,
                                  Rect& cursorRect) const {
  const int w = orAuto(rect.w, sliderWidth);
  const int h = orAuto(rect.h, widgetHeight);
  // With the automatic height of 22 the thumb is 16 square and the track 190 wide. value 0 puts
  // the thumb at x 0 and value 1 at 190, its right edge at w; value is not clamped here.
  const int thumb = static_cast<int>(h - 6.0);
  sliderRect = {0, textInset, w - thumb, thumb};
  cursorRect = {static_cast<int>(sliderRect.w * value), textInset, thumb, thumb};
  return {rect.x, rect.y, w, h};
}

Rect SizingPainter::measureListRow(const Rect& rect, const char* text, Rect& textRect) const {
  textRect = {0, 0, orAuto(rect.w, textWidth(text)), orAuto(rect.h, rowTextHeight)};
  return {rect.x, rect.y, textRect.w, textRect.h};
}

Rect SizingPainter::measureList(const Rect& rect, int count, const char* const texts[],
                                Rect& itemRect, Rect& textRect) const {
  // A negative count is treated as no items.
  count = std::max(count, 0);
  itemRect = {textInset, textInset, 0, 0};
  textRect = {textInset, textInset, 0, 0};
  Rect result = {rect.x, rect.y, rect.w, rect.h};
  // The item rect sits 3 inside the list, and the text 3 inside the item, on each side.
  if (rect.w != 0) {
    itemRect.w = rect.w - 2 * textInset;
    textRect.w = itemRect.w - 2 * textInset;
  } else {
    textRect.w = widestText(count, texts);
    itemRect.w = textRect.w + 2 * textInset;
    result.w = itemRect.w + 2 * textInset;
  }
  if (rect.h != 0) {
    // Without items there is no row to divide the height among.
    itemRect.h = count > 0 ? (rect.h - 2 * textInset) / count : 0;
    textRect.h = itemRect.h - textInset;
  } else {
    textRect.h = rowTextHeight;
    itemRect.h = rowHeight;
    // Three items automatically give 3 * 19 + 6 = 63.
    result.h = rowHeight * count + 2 * textInset;
  }
  return result;
}

Rect SizingPainter::measureCombo(const Rect& rect, int count, const char* const texts[],
                                 int selected, Rect& textRect, Rect& markRect) const {
  (void)selected; // the widest option sizes the combo, whichever is shown
  // The mark is a square as high as the text at the right. With the widest option 50 and automatic
  // sizes, the mark is (56, 3, 16, 16) and the combo 75 x 22. With a given 100 x 22, the text is
  // 100 - 9 - 16 = 75 wide.
  const int th = rect.h != 0 ? rect.h - 2 * textInset : fontHeight;
  const int tw = rect.w != 0 ? rect.w - 3 * textInset - th : widestText(count, texts);
  textRect = {textInset, textInset, tw, th};
  markRect = {tw + 2 * textInset, textInset, th, th};
  return {rect.x, rect.y, orAuto(rect.w, tw + th + 3 * textInset), orAuto(rect.h, widgetHeight)};
}

Rect SizingPainter::measureComboMenu(const Rect& comboRect, int count, const char* const texts[],
                                     Rect& itemRect, Rect& textRect) const {
  // The menu is always sized automatically and placed with its top edge on the combo's bottom
  // edge, since y grows upwards.
  const Rect list = measureList(noRect, count, texts, itemRect, textRect);
  return {comboRect.x, comboRect.y - list.h, list.w, list.h};
}

Rect SizingPainter::measureFoldPanel(const Rect& rect, const char* text, Rect& textRect,
                                     Rect& markRect) const {
  // A fold panel is laid out as a combo whose only option is its title.
  return measureCombo(rect, 1, &text, 0, textRect, markRect);
}

Rect SizingPainter::measureImageView(const Rect& rect, Rect& textureRect) const {
  const int w = orAuto(rect.w, imageViewWidth);
  // The height defaults to the width, so a given 300 x 0 becomes 300 x 300 with a 290 x 290
  // texture rect.
  const int h = orAuto(rect.h, w);
  textureRect = {imageViewInset, imageViewInset, w - 2 * imageViewInset, h - 2 * imageViewInset};
  return {rect.x, rect.y, w, h};
}

} // namespace gui
