// The window fixture: size, viewer and read-back.
#include "viewer_window.h"

#include <GL/freeglut.h>

// Returns early when the base fixture skipped or failed, so no resize or viewer setup runs without
// a usable context.
void ViewerWindow::SetUp() {
  GlTest::SetUp();
  if (IsSkipped() || HasFatalFailure())
    return;
  ASSERT_TRUE(resizeWindow(kWidth, kHeight));
  // The global points at this fixture's viewer only between SetUp and TearDown, which sets it back
  // to null.
  theViewer = &viewer;
  meshes = std::make_unique<MeshStorage>();
  viewer.meshSt = meshes.get();
  viewer.resetCamera();
  viewer.reshape(kWidth, kHeight);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void ViewerWindow::TearDown() { theViewer = nullptr; }

void ViewerWindow::readFront() { pixels = readPixels(0, 0, kWidth, kHeight); }

Rgb ViewerWindow::at(int x, int y) const {
  // Out of range or before any read-back gives {-1, -1, -1}, which no byte pixel equals, so
  // countNot counts such points as differing.
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || pixels.empty())
    return Rgb{-1, -1, -1};
  // Rows are stored bottom row first, so window row y is stored row kHeight-1-y; y = 0 reads row
  // 899. Each pixel is four bytes.
  const unsigned char* p = &pixels[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
  return Rgb{p[0], p[1], p[2]};
}

int ViewerWindow::countNot(Rgb colour, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      n += at(x, y) != colour;
  return n;
}
