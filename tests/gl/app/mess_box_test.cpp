// The progress box drawn into a real 1024 x 900 window: the square, the
// centred text and the bar, as its swap shows them, and the records the
// dispatcher drops while it is up.
#include "mess_box.h"
#include "ptree.h"
#include "viewer_window.h"
#include "window_events.h"

#include <GL/freeglut.h>

namespace {

using MessBoxWindow = ViewerWindow;

TEST_F(MessBoxWindow, SquareTextAndBar) {
  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  testing::internal::CaptureStdout();
  MessInit();
  theMess->text = "Process";
  MessSetFraction(0.5f); // draws and swaps
  readFront();
  MessDestroy();
  testing::internal::GetCapturedStdout();

  // The square: x 405..619, y 356..544 from the top, drawn over the red.
  EXPECT_TRUE(isRed(400, 300));
  EXPECT_TRUE(isBlack(407, 360));
  EXPECT_TRUE(isBlack(617, 542));
  EXPECT_TRUE(isRed(402, 450));
  EXPECT_TRUE(isRed(622, 450));
  EXPECT_TRUE(isRed(512, 352));
  EXPECT_TRUE(isRed(512, 548));
  // The bar: y 504..517 from x 410; at 0.5 it ends in the middle.
  EXPECT_TRUE(isRed(450, 510));
  EXPECT_TRUE(isRed(509, 510));
  EXPECT_TRUE(isBlack(515, 510));
  EXPECT_TRUE(isBlack(560, 510));
  EXPECT_TRUE(isBlack(407, 510));
  EXPECT_TRUE(isBlack(450, 500));
  // "Process" (77 pixels wide) centred around x 512, above the bar.
  int white = 0, left = kWidth, right = 0;
  for (int y = 380; y < 412; ++y)
    for (int x = 420; x < 600; ++x)
      if (at(x, y).r == 255 && at(x, y).g == 255) {
        ++white;
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GT(white, 100);
  EXPECT_NEAR(left, 474, 3);
  EXPECT_NEAR(right, 549, 3);
}

TEST_F(MessBoxWindow, FullBarAndNoBoxNoDrawing) {
  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glutSwapBuffers();  // the front is all red now
  MessSetFraction(1); // no box: nothing drawn, nothing swapped
  readFront();
  EXPECT_TRUE(isRed(512, 450));

  glClear(GL_COLOR_BUFFER_BIT);
  testing::internal::CaptureStdout();
  MessInit();
  MessSetFraction(1);
  readFront();
  MessDestroy();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(isRed(612, 510));
  EXPECT_TRUE(isBlack(617, 510));
}

// A key record as the keyboard callbacks build it.
pnt keyRecord(WindowEventCode code, int key) {
  const pnt record = pnt::make(tNameSpace);
  record.add("eventType", int(code));
  record.add("eventName", windowEventName(code));
  record.add("key", key);
  record.add("x", 600);
  record.add("y", 600);
  record.add("mod", 0);
  return record;
}

// While a long operation runs, key records are lost, not queued: F1 and Z
// change nothing then, and act as usual once the box has gone. Redraws still
// reach the box.
TEST_F(MessBoxWindow, RecordsAreDroppedWhileTheBoxIsUp) {
  testing::internal::CaptureStdout();
  MessInit();
  dispatchEvent(keyRecord(EVENT_SKEYBOARD, GLUT_KEY_F1));
  dispatchEvent(keyRecord(EVENT_KEYBOARD, 'z'));
  EXPECT_FALSE(viewer.showHelp);
  EXPECT_FALSE(viewer.zeroClip);

  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  pnt display = pnt::make(tNameSpace);
  display.add("eventType", int(EVENT_DISPLAY));
  display.add("eventName", windowEventName(EVENT_DISPLAY));
  dispatchEvent(display);
  readFront();
  EXPECT_TRUE(isBlack(512, 450)) << "the box, drawn over the red";
  EXPECT_TRUE(isRed(100, 100));

  MessDestroy();
  dispatchEvent(keyRecord(EVENT_SKEYBOARD, GLUT_KEY_F1));
  EXPECT_TRUE(viewer.showHelp);
  dispatchEvent(keyRecord(EVENT_KEYBOARD, 'z'));
  EXPECT_TRUE(viewer.zeroClip);
  testing::internal::GetCapturedStdout();
}

} // namespace
