// The window fixture: size, and the wait until the window shows.
#include "viewer_window.h"

#include "current_window.h"

#include <GL/freeglut.h>

#include <chrono>
#include <thread>

void ViewerWindow::SetUp() {
  GlTest::SetUp();
  if (IsSkipped() || HasFatalFailure())
    return;
  lock = std::make_unique<DisplayLock>();
  glutPopWindow(); // over any window mapped after ours
  ASSERT_TRUE(resizeWindow(kWidth, kHeight));
  // Wait until the window shows what is drawn into it.
  for (int i = 0; i < 200; ++i) {
    glutMainLoopEvent();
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

void ViewerWindow::TearDown() {
  theViewer = nullptr;
  if (!lock)
    return;
  // Small again before the next test may use the screen.
  resizeWindow(10, 10);
  lock.reset();
}

void ViewerWindow::readFront() {
  // The swapped image reaches the window asynchronously under load: take
  // shots until three in a row agree.
  const std::string window = currentWindowAfterFinish();
  shot = Screenshot::ofWindow(window);
  int agreeing = 1;
  for (int i = 0; i < 40 && agreeing < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Screenshot next = Screenshot::ofWindow(window);
    const bool same = next.width() == shot.width() && next.height() == shot.height() &&
                      next.countDifferent(shot, 0, 0, shot.width(), shot.height()) == 0;
    agreeing = same ? agreeing + 1 : 1;
    shot = std::move(next);
  }
}
