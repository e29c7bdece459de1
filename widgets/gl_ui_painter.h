// GLUIPainter: draws the widgets with OpenGL.
//
// Every shape is a few triangle strips coloured by one small GLSL program that
// turns texture coordinates into rounded, anti-aliased edges: the coordinate
// is the distance into a corner (or across a stroke), and the program fills
// what lies within the shape's core, blends into the border colour over the
// next pixel and fades out beyond it. Text comes from display lists of
// GLUT's 12-point Helvetica bitmap font, one glCallLists per line. Two
// recorded display lists save, set and restore the GL state of a pass. All
// colours come from one palette; a widget picks its entries from its state.
//
// The constructor makes no GL call; the GL objects are built at the first
// begin(), which must run with the window's GL context current, and are
// released by the destructor (the same context must still be current then,
// or already gone with its objects). A pass leaves the polygon mode at
// GL_FILL and every other state as it found it, apart from the current
// colour, raster position and bound program (0). Text is measured with
// freeglut's font widths, so freeglut must be initialised (the GPU context
// does it) before the first measure.
#pragma once

#include "sizing_painter.h"

namespace gui {

// Palette entries.
enum PaletteEntry {
  PaletteFill = 0,        // plain fill; hovered list row
  PaletteHoverFill = 1,   // hovered fill; line edit without focus
  PalettePressedFill = 2, // pressed button, selected row, slider thumb
  PaletteMarkOff = 8,     // check or radio mark; +1 hovered, +2 checked
  PaletteBorder = 16,     // border of every shape; caret
  PaletteText = 20,
  PaletteTransparent = 32, // inside of frame outlines
  PaletteSize = 33,
};

class GLUIPainter : public SizingPainter {
public:
  GLUIPainter();
  ~GLUIPainter() override;
  GLUIPainter(const GLUIPainter&) = delete;
  GLUIPainter& operator=(const GLUIPainter&) = delete;

  void begin(const Rect& window) override;
  void end() override;

  void paintFrame(const Rect& rect, int margin, int style) override;
  void paintLabel(const Rect& rect, const char* text, const Rect& textRect, const int& lineCount,
                  bool isHover, int style) override;
  void paintButton(const Rect& rect, const char* text, const Rect& textRect, bool isDown,
                   bool isHover, bool isFocus, int style) override;
  void paintCheckBox(const Rect& rect, const char* text, const Rect& textRect,
                     const Rect& checkRect, bool isChecked, bool isHover, bool isFocus,
                     int style) override;
  void paintRadio(const Rect& rect, const char* text, const Rect& textRect, const Rect& radioRect,
                  bool isOn, bool isHover, bool isFocus, int style) override;
  void paintSlider(const Rect& rect, const Rect& sliderRect, float value, const Rect& cursorRect,
                   bool isHover, int style) override;
  void paintListRow(const Rect& rect, const char* text, const Rect& textRect, bool isSelected,
                    bool isHover, int style) override;
  void paintList(const Rect& rect, int count, const char* const texts[], const Rect& itemRect,
                 const Rect& textRect, int selected, int hovered, int style) override;
  void paintCombo(const Rect& rect, int count, const char* const texts[], const Rect& textRect,
                  const Rect& markRect, int selected, bool isHover, bool isFocus,
                  int style) override;
  // Recorded now, drawn by end() above everything else of the pass.
  void paintComboMenu(const Rect& rect, int count, const char* const texts[], const Rect& itemRect,
                      const Rect& textRect, int selected, int hovered, bool isHover, bool isFocus,
                      int style) override;
  void paintTextField(const Rect& rect, const char* text, const Rect& textRect, int caret,
                      bool isSelected, bool isHover, int style) override;
  void paintFoldPanel(const Rect& rect, const char* text, const Rect& textRect,
                      const Rect& markRect, bool isUnfold, bool isHover, bool isFocus,
                      int style) override;
  void paintImageView(const Rect& rect, GLuint texture, const Rect& textureRect,
                      const Rect& zoomRect, int mipLevel, const float texelScale[4],
                      const float texelOffset[4], const int texelSwizzling[4], int style) override;
  void paintDebugRect(const Rect& rect) override;

  // Builds the GL objects still missing; begin() calls it.
  void init();
  // A compiled shader, or 0 after printing "Compile failed:" and its log to
  // standard error.
  static GLuint compileShader(GLenum type, const char* source);

  float palette[PaletteSize][4] = {};

  // GL objects, 0 until built.
  GLuint setupList = 0;   // saves and sets the drawing state
  GLuint restoreList = 0; // restores it
  GLuint fontBase = 0;    // 256 lists, glyphs for codes 0..127
  GLuint overlayList = 0; // deferred overlay of the pass, 0 when none
  GLuint widgetProgram = 0;
  GLint fillColorLocation = -1, borderColorLocation = -1, zonesLocation = -1;
  GLuint textureViewProgram = 0;
  GLint mipLevelLocation = -1, texelScaleLocation = -1, texelOffsetLocation = -1,
        texelSwizzlingLocation = -1;

private:
  void buildPrograms();
  void useShape(int fill, int border, float outer, float inner);
  void endShape();
  void drawRoundedRect(const Rect& rect, int cx, int cy, int fill, int border);
  void drawRoundedFrame(const Rect& rect, int corner, int border);
  void drawFlatRect(const Rect& rect, int fill);
  void drawStroke(float x0, float y0, float x1, float y1, float s);
  void drawDownChevron(const Rect& rect, int s, int fill, int border);
  void drawPlusSign(const Rect& rect, int s, int fill, int border);
  void drawMinusSign(const Rect& rect, int s, int fill, int border);
  void drawTextLines(int x, int y, const char* text, int lineCount);
  void drawText(const Rect& rect, const char* text, int lineCount, int caret);
  // A rounded box whose corner is the text inset (flat when that is 0).
  void drawBox(const Rect& rect, const Rect& textRect, int fill);
  void drawTextIn(const Rect& rect, const Rect& textRect, const char* text);

  bool programsTried = false; // a program that fails is not tried again every pass
};

} // namespace gui
