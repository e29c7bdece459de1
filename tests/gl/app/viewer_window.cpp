// The window fixture: context, size, and the wait until the window shows.
#include "viewer_window.h"

#include "current_window.h"
#include "gpu_context.h"

#include <GL/freeglut.h>

#include <cstdlib>

void ViewerWindow::SetUp() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "needs an X display; scripts/test.sh starts one";
  lock = std::make_unique<DisplayLock>();
  createGpuContext();
  glutDisplayFunc([] {});
  glutReshapeWindow(kWidth, kHeight);
  // Wait until the window shows, at its new size, what is drawn into it.
  for (int i = 0; i < 200; ++i) {
    glutMainLoopEvent();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 1, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
    readFront();
    if (at(kWidth - 1, kHeight - 1) == Rgb{0, 255, 0})
      break;
  }
  ASSERT_EQ(at(kWidth - 1, kHeight - 1), (Rgb{0, 255, 0}));
  theViewer = &viewer;
  viewer.resetCamera();
  viewer.reshape(kWidth, kHeight);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void ViewerWindow::TearDown() { theViewer = nullptr; }

void ViewerWindow::readFront() { shot = Screenshot::ofWindow(currentWindowAfterFinish()); }
