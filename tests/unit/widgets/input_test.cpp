// Input collection of the widget context: button state bits across passes,
// the cursor, the key buffer, focus and hover, and the freeglut mappings.
#include "fake_painter.h"
#include "glut_ui_context.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

namespace {

using namespace gui;

// Reads the left button's combined state and modifier bits.
int leftState(const UIContext& ui) { return ui.buttons[MouseLeft].state; }

// Bits 0x01 and 0x40 are not modifiers and are dropped. The bench sends y as 300 - 20, and the
// context flips it back to 20. A pass clears ButtonBegin; after the release, the next pass clears
// everything.
TEST(Input, ButtonBitsMoveThroughPressPassReleasePass) {
  WidgetBench b;
  b.press(10, 20, ButtonShift | 0x01 | 0x40); // only modifier bits are kept
  EXPECT_EQ(leftState(b.ui), ButtonShift | ButtonOn | ButtonBegin);
  EXPECT_EQ(b.ui.buttons[MouseLeft].x, 10);
  EXPECT_EQ(b.ui.buttons[MouseLeft].y, 20);
  b.ui.begin();
  b.ui.end();
  EXPECT_EQ(leftState(b.ui), ButtonShift | ButtonOn);
  b.release(50, 60);
  EXPECT_EQ(leftState(b.ui), ButtonOn | ButtonEnd);
  EXPECT_EQ(b.ui.buttons[MouseLeft].x, 10); // the press point stays
  b.ui.begin();
  b.ui.end();
  EXPECT_EQ(leftState(b.ui), 0);
}

// A press and release with no pass between them still leaves ButtonOn set, so widgets can see a
// quick click.
TEST(Input, AClickBetweenTwoPassesIsSeenAsOnAndEnd) {
  WidgetBench b;
  b.press(10, 20);
  b.release(10, 20);
  EXPECT_EQ(leftState(b.ui), ButtonOn | ButtonEnd);
}

// Button 3 changes only the cursor, with window y 100 becoming 300 - 100 = 200. State 2 and button
// -1 change no button state. Button 2 is the right button.
TEST(Input, CursorIsFlippedAndOtherButtonsOnlyMoveIt) {
  WidgetBench b;
  b.ui.mouse(3, 1, 0, 30, 100); // a wheel step
  EXPECT_EQ(b.ui.cursor.x, 30);
  EXPECT_EQ(b.ui.cursor.y, 200);
  b.ui.mouse(0, 2, 0, 31, 101); // neither press nor release
  b.ui.mouse(-1, 1, 0, 32, 102);
  EXPECT_EQ(b.ui.cursor.x, 32);
  for (const ButtonState& button : b.ui.buttons)
    EXPECT_EQ(button.state, 0);
  b.ui.mouse(2, 1, ButtonCtrl, 5, 5);
  EXPECT_EQ(b.ui.buttons[MouseRight].state, ButtonCtrl | ButtonOn | ButtonBegin);
  b.ui.mouseMotion(7, 290);
  EXPECT_EQ(b.ui.cursor.y, 10);
}

// Every keyboard call moves the cursor, even for code 0, which is not stored. Of the 42 keys sent,
// those past maxKeys are dropped, and a pass empties the buffer.
TEST(Input, KeysAccumulateUntilTheEndOfThePass) {
  WidgetBench b;
  b.ui.keyboard('a', 40, 50);
  b.ui.keyboard(KeyF1, 41, 51);
  b.ui.keyboard(0, 42, 52); // a key without a code is not kept
  EXPECT_EQ(b.ui.cursor.x, 42);
  ASSERT_EQ(b.ui.keyCount, 2);
  EXPECT_EQ(b.ui.keys[0], 'a');
  EXPECT_EQ(b.ui.keys[1], KeyF1);
  for (int i = 0; i < 40; ++i)
    b.key('x');
  EXPECT_EQ(b.ui.keyCount, UIContext::maxKeys);
  b.ui.begin();
  b.ui.end();
  EXPECT_EQ(b.ui.keyCount, 0);
}

// The buttons have zero size, so the painter sizes them. begin() clears painted, which makes
// painted[0] button "one". While "one" holds the focus, "two" gets no hover. The release pass
// frees the focus, and hover returns only on the pass after it.
TEST(Input, AFocusedWidgetKeepsTheMouseUntilTheRelease) {
  WidgetBench b;
  auto pass = [&b] {
    b.ui.begin();
    b.ui.button({10, 10, 0, 0}, "one");
    b.ui.button({10, 100, 0, 0}, "two");
    b.ui.end();
  };
  b.move(15, 105);
  pass();
  EXPECT_TRUE(b.painter.last("button").hover); // "two" under a free cursor
  b.press(15, 15);
  pass();
  EXPECT_TRUE(b.ui.focusTaken);
  b.move(15, 105); // drag onto "two"
  pass();
  EXPECT_FALSE(b.painter.last("button").hover);
  EXPECT_TRUE(b.painter.painted[0].focus);
  EXPECT_FALSE(b.painter.painted[0].hover); // the cursor is off "one"
  b.release(15, 105);
  pass();
  EXPECT_FALSE(b.ui.focusTaken);
  pass();
  EXPECT_TRUE(b.painter.last("button").hover);
}

// The case with bit 8 shows that a modifier with no button bit maps to 0.
TEST(GlutInput, ModifierBitsMapToButtonBits) {
  struct Case {
    int glut, bits;
  } cases[] = {
      {0, 0},
      {GLUT_ACTIVE_SHIFT, ButtonShift},
      {GLUT_ACTIVE_CTRL, ButtonCtrl},
      {GLUT_ACTIVE_ALT, ButtonAlt},
      {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT, ButtonModifiers},
      {8 /* GLUT_ACTIVE_SUPER */, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(buttonBitsFromGlutModifiers(c.glut), c.bits) << c.glut;
}

// Any unmapped value, including negative ones, maps to 0, which the key buffer then discards.
TEST(GlutInput, SpecialKeysMapToKeyCodes) {
  struct Case {
    int glut, code;
  } cases[] = {
      {GLUT_KEY_F1, KeyF1},
      {GLUT_KEY_F12, KeyF12},
      {GLUT_KEY_LEFT, KeyLeft},
      {GLUT_KEY_UP, KeyUp},
      {GLUT_KEY_RIGHT, KeyRight},
      {GLUT_KEY_DOWN, KeyDown},
      {GLUT_KEY_PAGE_UP, KeyPageUp},
      {GLUT_KEY_PAGE_DOWN, KeyPageDown},
      {GLUT_KEY_HOME, KeyHome},
      {GLUT_KEY_END, KeyEnd},
      {GLUT_KEY_INSERT, KeyInsert},
      {0, 0},
      {13, 0},
      {99, 0},
      {109, 0},
      {112 /* left shift */, 0},
      {-1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyFromGlutSpecial(c.glut), c.code) << c.glut;
}

// Given a painter, the context does not own it. Glut's y of 10 in a 100-high window becomes 100 -
// 10 = 90.
TEST(GlutInput, GlutStatesAndModifiersReachTheContext) {
  FakePainter painter;
  GlutUIContext ui(painter);
  EXPECT_FALSE(ui.ownsPainter);
  ui.reshape(200, 100);
  ui.glutMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, GLUT_ACTIVE_CTRL, 5, 10);
  EXPECT_EQ(ui.buttons[MouseLeft].state, ButtonCtrl | ButtonOn | ButtonBegin);
  EXPECT_EQ(ui.buttons[MouseLeft].y, 90);
  ui.glutMouse(GLUT_LEFT_BUTTON, GLUT_UP, 0, 5, 10);
  EXPECT_EQ(ui.buttons[MouseLeft].state, ButtonOn | ButtonEnd);
  ui.specialKeyboard(GLUT_KEY_HOME, 1, 2);
  ui.specialKeyboard(112, 1, 2); // freeglut's shift key: no code, not kept
  ASSERT_EQ(ui.keyCount, 1);
  EXPECT_EQ(ui.keys[0], KeyHome);
}

// Without a painter argument, the context creates one itself. Its frame margin of 5 is the margin
// the root group gets in the layout tests.
TEST(GlutInput, ADefaultContextOwnsItsPainter) {
  GlutUIContext ui; // no GL is touched until the first pass
  EXPECT_TRUE(ui.ownsPainter);
  ASSERT_NE(ui.painter, nullptr);
  EXPECT_EQ(ui.painter->frameMargin(), 5);
}

} // namespace
