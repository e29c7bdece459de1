// The widget calls: clicks, toggles, slider drags, list selection, line
// editing with the keyboard focus, the combo box, fold panels and the views
// that never take the focus.
#include "fake_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace gui;

// One pass declaring the widgets of `declare`; returns what it returned.
template <class Declare> auto pass(WidgetBench& b, Declare declare) {
  b.ui.begin();
  auto result = declare();
  b.ui.end();
  return result;
}

// A button "OK" at (10, 10): 22 x 22 with the fake glyphs.
bool okButton(WidgetBench& b, bool* state = nullptr) {
  return pass(b, [&] { return b.ui.button({10, 10, 0, 0}, "OK", state); });
}

TEST(Button, AClickIsAPressAndAReleaseOnIt) {
  WidgetBench b;
  b.press(15, 15);
  EXPECT_FALSE(okButton(b));
  EXPECT_TRUE(b.painter.last("button").on); // shown down while held over it
  b.release(16, 16);
  EXPECT_TRUE(okButton(b));
  EXPECT_FALSE(okButton(b)); // once
}

TEST(Button, AClickThatArrivesWhole) {
  WidgetBench b;
  b.press(15, 15);
  b.release(15, 15);
  EXPECT_TRUE(okButton(b));
}

TEST(Button, ReleasedElsewhereOrPressedElsewhereIsNoClick) {
  WidgetBench b;
  b.press(15, 15);
  okButton(b);
  b.move(100, 100);
  okButton(b);
  EXPECT_FALSE(b.painter.last("button").on); // not down while the cursor is off it
  b.release(100, 100);
  EXPECT_FALSE(okButton(b));

  b.press(100, 100);
  okButton(b);
  b.release(15, 15);
  EXPECT_FALSE(okButton(b));
}

TEST(Button, WithAStateItTogglesAndShowsIt) {
  WidgetBench b;
  bool state = false;
  for (bool expected : {true, false, true}) {
    b.press(15, 15);
    b.release(15, 15);
    EXPECT_TRUE(okButton(b, &state));
    EXPECT_EQ(state, expected);
    EXPECT_EQ(b.painter.last("button").on, expected);
  }
  okButton(b, &state);
  EXPECT_TRUE(b.painter.last("button").on);
}

TEST(Toggles, CheckButtonTogglesAndRadioButtonSelects) {
  WidgetBench b;
  bool checked = false;
  int selected = 0;
  auto declare = [&] {
    const bool check = b.ui.checkButton({10, 10, 0, 0}, "check", &checked);
    const bool radio = b.ui.radioButton(2, {10, 50, 0, 0}, "two", &selected);
    return std::make_pair(check, radio);
  };
  b.press(15, 15);
  b.release(15, 15);
  EXPECT_EQ(pass(b, declare), std::make_pair(true, false));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(b.painter.last("checkBox").on);
  EXPECT_FALSE(b.painter.last("radio").on);

  for (int click = 0; click < 2; ++click) { // a selected radio still reports its click
    b.press(15, 55);
    b.release(15, 55);
    EXPECT_EQ(pass(b, declare), std::make_pair(false, true));
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(b.painter.last("radio").on);
  }

  // Without a state the click is still reported.
  b.press(15, 15);
  b.release(15, 15);
  EXPECT_TRUE(pass(b, [&] { return b.ui.checkButton({10, 10, 0, 0}, "check", nullptr); }));
  EXPECT_FALSE(b.painter.last("checkBox").on);
}

// A slider 0..100 at (10, 10): 206 x 22, track 190 wide, thumb 16; the
// thumb's centre sits at x 18 + t for t in 0..190.
struct SliderBench : WidgetBench {
  float value = 50;
  bool step(const Rect& rect = {10, 10, 0, 0}, float min = 0, float max = 100) {
    return pass(*this, [&] { return ui.horizontalSlider(rect, min, max, &value); });
  }
};

TEST(Slider, PressOnTheFarRightSetsTheMaximumOnce) {
  SliderBench s;
  s.press(214, 20);
  EXPECT_TRUE(s.step());
  EXPECT_FLOAT_EQ(s.value, 100);
  EXPECT_EQ(s.painter.last("slider").inner.x, 190);
  EXPECT_FALSE(s.step()); // cursor unchanged
  s.move(18 + 95, 20);
  EXPECT_TRUE(s.step());
  EXPECT_FLOAT_EQ(s.value, 50);
}

TEST(Slider, DragFollowsTheCursorOutsideAndClampsAtTheEnds) {
  SliderBench s;
  s.press(100, 20);
  s.step();
  s.move(-50, 250);
  EXPECT_TRUE(s.step());
  EXPECT_FLOAT_EQ(s.value, 0);
  s.move(5000, 0);
  EXPECT_TRUE(s.step());
  EXPECT_FLOAT_EQ(s.value, 100);
  s.release(5000, 0);
  s.step();
  s.move(100, 20); // released: the slider lets go
  EXPECT_FALSE(s.step());
  EXPECT_FLOAT_EQ(s.value, 100);
}

TEST(Slider, MovesSmallerThanAThousandthOfTheRangeAreIgnored) {
  SliderBench s;
  const Rect wide = {0, 10, 2000, 0}; // track 1984: one pixel is about 0.05
  s.press(8 + 900, 20);
  EXPECT_TRUE(s.step(wide));
  const float before = s.value;
  s.move(8 + 901, 20);
  EXPECT_FALSE(s.step(wide));
  EXPECT_EQ(s.value, before);
  s.move(8 + 903, 20);
  EXPECT_TRUE(s.step(wide));
}

TEST(Slider, AValueThatIsNotANumberIsReplacedByTheCursorsValue) {
  SliderBench s;
  s.value = std::nanf("");
  EXPECT_FALSE(s.step());
  EXPECT_EQ(s.painter.last("slider").inner.x, 0);
  s.press(18 + 19, 20);
  EXPECT_TRUE(s.step());
  EXPECT_FLOAT_EQ(s.value, 10);
}

TEST(Slider, AnEmptyRangeNeverChangesTheValue) {
  SliderBench s;
  s.value = 3;
  s.press(100, 20);
  EXPECT_FALSE(s.step({10, 10, 0, 0}, 5, 5));
  EXPECT_EQ(s.value, 3);
}

// A list of three rows at (10, 10), 63 high: row 2 at y 13..31, row 1 at
// 32..50, row 0 at 51..69, and 3-pixel margins below (10..12) and above
// (70..72).
struct ListBench : WidgetBench {
  const char* texts[3] = {"first", "second", "third"};
  int selected = 1;
  bool clickAt(int y) {
    press(15, y);
    release(15, y);
    return pass(*this, [&] { return ui.listBox({10, 10, 0, 0}, 3, texts, &selected); });
  }
};

TEST(ListBox, ClicksSelectRowsFromTheTop) {
  struct Case {
    int y, selected;
    bool changed;
  } cases[] = {
      {60, 0, true}, {65, 0, false}, {14, 2, true},  {11, 2, false},
      {40, 1, true}, {69, 0, true},  {71, -1, true}, {72, -1, false},
  };
  ListBench l;
  for (const Case& c : cases) {
    EXPECT_EQ(l.clickAt(c.y), c.changed) << c.y;
    EXPECT_EQ(l.selected, c.selected) << c.y;
  }
}

// The list is painted with the selection it was given, before the click
// changes it: a caller that refuses the new value (the -1 of the top margin)
// never shows it.
TEST(ListBox, PaintsTheSelectionItWasGiven) {
  ListBench l;
  for (int y : {71, 14}) {
    const int before = l.selected;
    EXPECT_TRUE(l.clickAt(y)) << y;
    EXPECT_EQ(l.painter.last("list").selected, before) << y;
  }
}

TEST(ListBox, ShowsTheHoveredRowAndWorksWithoutASelection) {
  ListBench l;
  l.move(15, 60);
  pass(l, [&] { return l.ui.listBox({10, 10, 0, 0}, 3, l.texts, nullptr); });
  EXPECT_EQ(l.painter.last("list").hovered, 0);
  EXPECT_EQ(l.painter.last("list").selected, -1);
  l.press(15, 20);
  l.release(15, 20);
  EXPECT_TRUE(pass(l, [&] { return l.ui.listBox({10, 10, 0, 0}, 3, l.texts, nullptr); }));
}

TEST(ListBox, AClickOnASizedEmptyListSelectsNone) {
  ListBench l;
  l.press(15, 20);
  l.release(15, 20);
  EXPECT_TRUE(pass(l, [&] { return l.ui.listBox({10, 10, 80, 40}, 0, l.texts, &l.selected); }));
  EXPECT_EQ(l.selected, -1);
}

// A line edit at (10, 10) of 106 x 22; its text starts at x 13 (+1 air).
struct EditBench : WidgetBench {
  char text[16] = "abc";
  int length = -1;
  int maxLength = 10;
  bool step() {
    return pass(*this, [&] { return ui.lineEdit({10, 10, 0, 0}, text, maxLength, &length); });
  }
  void focus() { // click on the field's right part: caret at the end
    press(100, 15);
    step();
    release(100, 15);
    step();
  }
  int caretShown() const { return painter.last("textField").caret; }
};

TEST(LineEdit, AClickTakesTheKeyboardFocusAndPicksTheCaret) {
  EditBench e;
  e.press(18, 15); // on 'a', whose glyph spans x 14..20
  EXPECT_FALSE(e.step());
  EXPECT_TRUE(e.ui.keyboardFocus);
  EXPECT_EQ(e.ui.caret, 0);
  e.release(18, 15);
  e.step();
  e.move(300, 200);
  e.step();
  EXPECT_TRUE(e.painter.last("textField").focus); // kept through the focus point
  EXPECT_EQ(e.caretShown(), 0);
  e.key('X');
  e.key('Y');
  EXPECT_TRUE(e.step());
  EXPECT_STREQ(e.text, "XYabc");
  EXPECT_EQ(e.length, 5);
  EXPECT_EQ(e.caretShown(), 2);
}

TEST(LineEdit, AClickArrivingWholeGivesTheFocusWithoutACaret) {
  EditBench e;
  e.press(20, 15);
  e.release(20, 15);
  e.step();
  EXPECT_TRUE(e.ui.keyboardFocus);
  EXPECT_EQ(e.ui.caret, -1);
  e.key('d');
  EXPECT_TRUE(e.step());
  EXPECT_STREQ(e.text, "abcd"); // typed at the end
}

TEST(LineEdit, EditingKeys) {
  struct Case {
    const char* start;
    std::vector<int> keys;
    const char* text;
    int caret;
  } cases[] = {
      {"abcde", {'f'}, "abcde", 5}, // full: ignored
      {"abcde", {KeyHome, KeyDelete}, "bcde", 0},
      {"abc", {KeyBackspace, KeyBackspace}, "a", 1},
      {"abc", {KeyHome, KeyBackspace, KeyLeft}, "abc", 0},
      {"abc", {KeyEnd, KeyDelete, KeyRight}, "abc", 3},
      {"abc", {KeyLeft, KeyLeft, 'X', KeyInsert}, "aXbc", 2},
      {"abc", {KeyF1}, "abc", 2}, // other special keys step left
      {"abc", {KeyHome, KeyF1, KeyPageDown}, "abc", 0},
      {"abc", {'\t', 27, 1, 'd'}, "abcd", 4}, // control codes do not enter the text
  };
  for (const Case& c : cases) {
    EditBench e;
    e.maxLength = 5;
    std::strcpy(e.text, c.start);
    e.focus();
    for (int k : c.keys)
      e.key(static_cast<unsigned char>(k));
    EXPECT_TRUE(e.step()) << c.start; // true whatever the keys did
    EXPECT_STREQ(e.text, c.text) << c.start;
    EXPECT_EQ(e.length, static_cast<int>(std::strlen(c.text)));
    EXPECT_EQ(e.caretShown(), c.caret) << c.start;
  }
}

TEST(LineEdit, ReturnEndsTheEditingAndDropsTheRestOfThePass) {
  EditBench e;
  e.focus();
  e.key('d');
  e.key(KeyReturn);
  e.key('e');
  EXPECT_TRUE(e.step());
  EXPECT_STREQ(e.text, "abcd");
  EXPECT_EQ(e.caretShown(), -1);
  EXPECT_FALSE(e.ui.keyboardFocus);
  e.key('f');
  EXPECT_FALSE(e.step());
  EXPECT_STREQ(e.text, "abcd");
}

TEST(LineEdit, APressElsewhereEndsTheFocusAndLetsThatWidgetBeClicked) {
  EditBench e;
  e.focus();
  auto both = [&e] {
    const bool edited = e.ui.lineEdit({10, 10, 0, 0}, e.text, e.maxLength, &e.length);
    const bool clicked = e.ui.button({10, 100, 0, 0}, "OK");
    return std::make_pair(edited, clicked);
  };
  e.press(15, 105);
  EXPECT_EQ(pass(e, both), std::make_pair(false, false));
  EXPECT_FALSE(e.ui.keyboardFocus);
  EXPECT_EQ(e.ui.caret, -1);
  e.key('z'); // goes nowhere
  e.release(15, 105);
  EXPECT_EQ(pass(e, both), std::make_pair(false, true));
  EXPECT_STREQ(e.text, "abc");
}

TEST(LineEdit, AnotherClickInTheFieldMovesTheCaret) {
  EditBench e;
  e.focus();
  EXPECT_EQ(e.ui.caret, 3);
  e.press(14, 15);
  e.step();
  EXPECT_EQ(e.ui.caret, 0);
  EXPECT_EQ(e.ui.buttons[MouseLeft].x, e.ui.focusPoint.x);
  e.release(14, 15);
  e.step();
  EXPECT_TRUE(e.ui.keyboardFocus);
}

TEST(LineEdit, ACaretPastTheTextIsBroughtBackIn) {
  EditBench e;
  e.focus();
  std::strcpy(e.text, "a"); // the owner replaced the text
  e.key('b');
  e.step();
  EXPECT_STREQ(e.text, "ab");
  EXPECT_EQ(e.caretShown(), 2);
}

TEST(LineEdit, HoldsTheMouseWhileFocusedSoNothingElseShowsHover) {
  EditBench e;
  e.focus();
  e.move(15, 105);
  pass(e, [&] {
    e.ui.lineEdit({10, 10, 0, 0}, e.text, e.maxLength, &e.length);
    return e.ui.button({10, 100, 0, 0}, "OK");
  });
  EXPECT_FALSE(e.painter.last("button").hover);
  EXPECT_TRUE(e.ui.focusTaken);
}

// A combo of three options at (10, 200): 22 high; when open, its rows hang
// below from y 200 - 63: row 0 at 178..196, row 2 at 140..158.
struct ComboBench : WidgetBench {
  const char* texts[3] = {"red", "green", "blue"};
  int selected = 0;
  bool declareLater = false;
  bool step() {
    return pass(*this, [&] {
      const bool chosen = ui.comboBox({10, 200, 0, 0}, 3, texts, &selected);
      if (declareLater)
        ui.button({10, 150, 0, 0}, "below");
      return chosen;
    });
  }
  bool click(int x, int y) {
    press(x, y);
    step();
    release(x, y);
    return step();
  }
};

TEST(ComboBox, OpensOnAClickAndChoosesOnTheNext) {
  ComboBench c;
  EXPECT_FALSE(c.click(20, 210));
  EXPECT_TRUE(c.ui.keyboardFocus);
  c.move(300, 10);
  c.declareLater = true;
  c.step();
  // The menu is recorded while the combo is drawn, before later widgets;
  // the painter plays it at the end of the pass.
  ASSERT_EQ(c.painter.painted.size(), 3u);
  EXPECT_EQ(c.painter.painted[1].kind, "comboMenu");
  EXPECT_EQ(c.painter.painted[1].rect.y, 200 - 63);
  c.declareLater = false;
  EXPECT_TRUE(c.click(20, 145));
  EXPECT_EQ(c.selected, 2);
  EXPECT_FALSE(c.ui.keyboardFocus);
  c.step();
  EXPECT_EQ(c.painter.last("comboMenu").kind, ""); // closed
}

TEST(ComboBox, APressElsewhereClosesItWithoutChoosing) {
  ComboBench c;
  c.click(20, 210);
  c.press(300, 20);
  EXPECT_FALSE(c.step());
  EXPECT_FALSE(c.ui.keyboardFocus);
  c.release(300, 20);
  c.step();
  EXPECT_EQ(c.selected, 0);
  EXPECT_EQ(c.painter.last("comboMenu").kind, "");
}

TEST(Views, LabelAndListItemNeverTakeTheFocus) {
  WidgetBench b;
  int selected = 4;
  b.press(15, 15);
  const bool hovered = pass(b, [&] {
    b.ui.label({10, 10, 0, 0}, "two\nlines", 1);
    return b.ui.listItem(4, {10, 10, 0, 0}, "item", &selected);
  });
  EXPECT_TRUE(hovered);
  EXPECT_FALSE(b.ui.focusTaken);
  EXPECT_EQ(b.painter.last("label").rect.h, 38);
  EXPECT_TRUE(b.painter.last("listRow").on);
}

TEST(Views, TextureViewShowsTheWholeTextureUntilZoomed) {
  WidgetBench b;
  Rect zoom;
  const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
  const int swizzle[4] = {0, 1, 2, 3};
  pass(b, [&] {
    b.ui.textureView({0, 0, 100, 0}, 7, zoom, 0, one, zero, swizzle);
    return 0;
  });
  EXPECT_EQ(zoom.w, 90);
  EXPECT_EQ(zoom.h, 90);
  EXPECT_EQ(b.painter.last("imageView").rect.h, 100);
}

TEST(FoldPanel, DragsItsRectAndFoldsOnTheMark) {
  WidgetBench b;
  Rect where = {50, 150, 0, 0};
  bool unfolded = false;
  auto declare = [&] {
    const bool open = b.ui.beginPanel(where, "Panel", &unfolded, GroupAbsolute);
    if (open) {
      b.ui.label(noRect, "inside");
      b.ui.endPanel();
    }
    return open;
  };
  // The header: 5 glyphs, 37 + 16 + 9 = 62 wide, at the panel's rect.
  EXPECT_FALSE(pass(b, declare));
  const Rect header = b.painter.last("foldPanel").rect;
  EXPECT_EQ(header.w, 62);
  b.press(header.x + 5, header.y + 5);
  pass(b, declare);
  b.move(header.x + 25, header.y + 15);
  pass(b, declare);
  EXPECT_EQ(where.x, 70);
  EXPECT_EQ(where.y, 160);
  EXPECT_EQ(b.painter.last("foldPanel").rect.x, header.x + 20);
  b.release(header.x + 25, header.y + 15);
  pass(b, declare);
  EXPECT_FALSE(unfolded); // released on the text, not on the mark

  const Rect moved = b.painter.last("foldPanel").rect;
  const int markX = moved.x + 37 + 6 + 8, markY = moved.y + 11;
  b.press(markX, markY);
  b.release(markX, markY);
  EXPECT_TRUE(pass(b, declare));
  EXPECT_TRUE(unfolded);
  EXPECT_EQ(b.painter.last("label").text, "inside");
  EXPECT_EQ(b.painter.painted.back().kind, "frame");
  EXPECT_EQ(b.ui.groupIndex, 0);
}

} // namespace
