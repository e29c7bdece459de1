// UIPainter: the interface through which every widget measures and draws
// itself.
//
// A measure operation turns the caller's rect into the widget's rect (x and y
// kept, a 0 width or height replaced by the painter's own size) and fills the
// widget's inner rects, relative to the widget. A paint operation draws the
// widget at its placed rect (window coordinates) with the inner rects measured
// before. begin and end bracket one widget pass; end also draws whatever was
// deferred to the top of the pass (the options of an open combo box).
#pragma once

#include "ui_types.h"

#include <GL/gl.h>

namespace gui {

class UIPainter {
public:
  virtual ~UIPainter() = default;

  virtual void begin(const Rect& window) { (void)window; }
  virtual void end() {}

  virtual void paintFrame(const Rect& rect, int margin, int style) = 0;

  virtual Rect measureLabel(const Rect& rect, const char* text, Rect& textRect,
                            int& lineCount) const = 0;
  virtual void paintLabel(const Rect& rect, const char* text, const Rect& textRect,
                          const int& lineCount, bool isHover, int style) = 0;

  virtual Rect measureButton(const Rect& rect, const char* text, Rect& textRect) const = 0;
  virtual void paintButton(const Rect& rect, const char* text, const Rect& textRect, bool isDown,
                           bool isHover, bool isFocus, int style) = 0;

  virtual Rect measureCheckBox(const Rect& rect, const char* text, Rect& textRect,
                               Rect& checkRect) const = 0;
  virtual void paintCheckBox(const Rect& rect, const char* text, const Rect& textRect,
                             const Rect& checkRect, bool isChecked, bool isHover, bool isFocus,
                             int style) = 0;

  virtual Rect measureRadio(const Rect& rect, const char* text, Rect& textRect,
                            Rect& radioRect) const = 0;
  virtual void paintRadio(const Rect& rect, const char* text, const Rect& textRect,
                          const Rect& radioRect, bool isOn, bool isHover, bool isFocus,
                          int style) = 0;

  virtual Rect measureSlider(const Rect& rect, Rect& sliderRect, float value,
                             Rect& cursorRect) const = 0;
  virtual void paintSlider(const Rect& rect, const Rect& sliderRect, float value,
                           const Rect& cursorRect, bool isHover, int style) = 0;

  virtual Rect measureListRow(const Rect& rect, const char* text, Rect& textRect) const = 0;
  virtual void paintListRow(const Rect& rect, const char* text, const Rect& textRect,
                            bool isSelected, bool isHover, int style) = 0;

  virtual Rect measureList(const Rect& rect, int count, const char* const texts[], Rect& itemRect,
                           Rect& textRect) const = 0;
  virtual void paintList(const Rect& rect, int count, const char* const texts[],
                         const Rect& itemRect, const Rect& textRect, int selected, int hovered,
                         int style) = 0;

  virtual Rect measureCombo(const Rect& rect, int count, const char* const texts[], int selected,
                            Rect& textRect, Rect& markRect) const = 0;
  virtual Rect measureComboMenu(const Rect& comboRect, int count, const char* const texts[],
                                Rect& itemRect, Rect& textRect) const = 0;
  virtual void paintCombo(const Rect& rect, int count, const char* const texts[],
                          const Rect& textRect, const Rect& markRect, int selected, bool isHover,
                          bool isFocus, int style) = 0;
  virtual void paintComboMenu(const Rect& rect, int count, const char* const texts[],
                              const Rect& itemRect, const Rect& textRect, int selected, int hovered,
                              bool isHover, bool isFocus, int style) = 0;

  virtual Rect measureTextField(const Rect& rect, const char* text, Rect& textRect) const = 0;
  virtual void paintTextField(const Rect& rect, const char* text, const Rect& textRect, int caret,
                              bool isSelected, bool isHover, int style) = 0;

  virtual Rect measureFoldPanel(const Rect& rect, const char* text, Rect& textRect,
                                Rect& markRect) const = 0;
  virtual void paintFoldPanel(const Rect& rect, const char* text, const Rect& textRect,
                              const Rect& markRect, bool isUnfold, bool isHover, bool isFocus,
                              int style) = 0;

  virtual Rect measureImageView(const Rect& rect, Rect& textureRect) const = 0;
  virtual void paintImageView(const Rect& rect, GLuint texture, const Rect& textureRect,
                              const Rect& zoomRect, int mipLevel, const float texelScale[4],
                              const float texelOffset[4], const int texelSwizzling[4],
                              int style) = 0;

  virtual int frameMargin() const = 0; // margin around every group
  virtual int widgetGap() const = 0;   // space between successive children
  virtual int lineHeight() const = 0;

  // Width of the text's first line, with one pixel of air on each side.
  virtual int textWidth(const char* text) const = 0;
  // Width of the widest line; lineCount gets the number of lines.
  virtual int textExtent(const char* text, int& lineCount) const = 0;
  // Index of the character of the first line under point (relative to the
  // text's left edge).
  virtual int charIndexAt(const char* text, const int point[2]) const = 0;

  virtual void paintDebugRect(const Rect& rect) = 0;
};

} // namespace gui
