// Progress box drawing and lifetime.
#include "mess_box.h"

#include "progress.h"
#include "trace.h"
#include "viewer.h"

#include <GL/freeglut.h>

std::unique_ptr<MessBox> theMess;

namespace {
void* const kFont = GLUT_BITMAP_TIMES_ROMAN_24;

} // namespace

void MessBox::draw() const {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const int textWidth =
      glutBitmapLength(kFont, reinterpret_cast<const unsigned char*>(text.c_str()));
  for (GLenum cap : {GL_COLOR_MATERIAL, GL_LIGHTING, GL_CULL_FACE, GL_TEXTURE_2D, GL_TEXTURE_3D,
                     GL_TEXTURE_RECTANGLE_ARB, GL_DEPTH_TEST})
    glDisable(cap);

  glColor3f(0, 0, 0);
  drawScreenRect(-0.21f, 0.21f, -0.21f, 0.21f);

  // Before the first reshape the width is unknown and the centred position has
  // no finite value: the text is left out then, the square and the bar are not.
  if (width != 0) {
    glColor3f(1, 1, 1);
    glRasterPos2f(-static_cast<float>(textWidth) / width, 0.1f);
    for (const char c : text)
      glutBitmapCharacter(kFont, static_cast<unsigned char>(c));
  }

  glColor3f(1, 0, 0);
  drawScreenRect(-0.2f, fraction * 0.4f - 0.2f, -0.15f, -0.12f);
  glutSwapBuffers();
}

void MessInit() {
  MessDestroy();
  auto box = std::make_unique<MessBox>();
  if (theViewer) {
    box->width = theViewer->width;
    box->height = theViewer->height;
  }
  TRACE("Mess Init");
  theMess = std::move(box);
}

void MessDestroy() {
  if (!theMess)
    return;
  TRACE("Mess Destroy");
  theMess.reset();
}

void MessSetText(const char* text) {
  if (!theMess)
    return;
  theMess->text = text;
  theMess->draw();
}

void MessSetFraction(float fraction) {
  if (!theMess)
    return;
  theMess->fraction = fraction;
  theMess->draw();
}

void installProgressBox() { setProgressHook(MessSetText, MessSetFraction); }
