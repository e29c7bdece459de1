// SizingPainter: the measuring half of the widget painter. It knows the
// canvas constants and the sizes of every widget in a bitmap font of 16-pixel
// lines, and measures text through a glyph width function, so every size can
// be computed (and tested) without a GL context. The drawing half
// (GLUIPainter) derives from it; so does any painter that draws the same
// widgets differently.
//
// Inner rects: buttons, labels, line edits, combos, fold panels and list
// rows inset their text by 3 pixels on every side; the check and radio marks
// sit at (5, 5, 12, 12) with the text at x 22; automatic sizes are 22 pixels
// high for one-line widgets, 206 x 22 for sliders, rows of 19 in lists and
// 200 x 200 for texture views.
//
// Only character codes below 128 have glyphs (the painter draws the font's
// first 128 characters); other bytes measure 0 wide, as they draw nothing.
#pragma once

#include "ui_painter.h"

namespace gui {

class SizingPainter : public UIPainter {
public:
  // Width in pixels of the glyph of character code c (0..127).
  using GlyphWidth = int (*)(int c);

  explicit SizingPainter(GlyphWidth glyphWidth) : glyphWidth(glyphWidth) {}

  static constexpr int canvasMargin = 5;
  static constexpr int canvasSpace = 5;
  static constexpr int fontHeight = 16;
  static constexpr int textInset = 3;
  static constexpr int widgetHeight = 22; // one line of text plus the insets

  Rect measureLabel(const Rect& rect, const char* text, Rect& textRect,
                    int& lineCount) const override;
  Rect measureButton(const Rect& rect, const char* text, Rect& textRect) const override;
  Rect measureCheckBox(const Rect& rect, const char* text, Rect& textRect,
                       Rect& checkRect) const override;
  Rect measureRadio(const Rect& rect, const char* text, Rect& textRect,
                    Rect& radioRect) const override;
  Rect measureSlider(const Rect& rect, Rect& sliderRect, float value,
                     Rect& cursorRect) const override;
  Rect measureListRow(const Rect& rect, const char* text, Rect& textRect) const override;
  Rect measureList(const Rect& rect, int count, const char* const texts[], Rect& itemRect,
                   Rect& textRect) const override;
  Rect measureCombo(const Rect& rect, int count, const char* const texts[], int selected,
                    Rect& textRect, Rect& markRect) const override;
  Rect measureComboMenu(const Rect& comboRect, int count, const char* const texts[], Rect& itemRect,
                        Rect& textRect) const override;
  Rect measureTextField(const Rect& rect, const char* text, Rect& textRect) const override;
  Rect measureFoldPanel(const Rect& rect, const char* text, Rect& textRect,
                        Rect& markRect) const override;
  Rect measureImageView(const Rect& rect, Rect& textureRect) const override;

  int frameMargin() const override { return canvasMargin; }
  int widgetGap() const override { return canvasSpace; }
  int lineHeight() const override { return fontHeight; }

  int textWidth(const char* text) const override;
  int textExtent(const char* text, int& lineCount) const override;
  int charIndexAt(const char* text, const int point[2]) const override;
  // Caret position in pixels before character n of the first line.
  int prefixWidth(const char* text, int n) const;

private:
  int charWidth(char c) const;
  // Sum of the glyph widths of the line that starts at text, up to "\n" or
  // the end; lineEnd gets where it stopped.
  int lineWidth(const char* text, const char** lineEnd = nullptr) const;
  int widestText(int count, const char* const texts[]) const;

  GlyphWidth glyphWidth;
};

} // namespace gui
