// The panel over the scene. In help mode it shows only the help text; the
// menus, presets and sliders come with the widget layer.
#include "viewer.h"

#include "options.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

namespace {

void* const kHelpFont = GLUT_BITMAP_HELVETICA_12;
constexpr int kLineHeight = 15;
constexpr int kTabStop = 48; // pixels

// Draws `text` in white from the top-left corner (x, y) of the window, one
// line per '\n', tabs to the next tab stop.
void drawTextBlock(const char* text, int x, int y) {
  glColor3f(1, 1, 1);
  int baseline = y + kLineHeight;
  int pen = x;
  glRasterPos2i(pen, baseline);
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      baseline += kLineHeight;
      pen = x;
    } else if (*c == '\t') {
      pen = x + ((pen - x) / kTabStop + 1) * kTabStop;
    } else {
      glRasterPos2i(pen, baseline);
      glutBitmapCharacter(kHelpFont, static_cast<unsigned char>(*c));
      pen += glutBitmapWidth(kHelpFont, static_cast<unsigned char>(*c));
    }
  }
}

} // namespace

void Viewer::drawPanel() {
  if (!showHelp)
    return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, width, height, 0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  drawTextBlock(helpText, optBorderWidth + 5, optBorderWidth + 5);
}
