// Widget sizes and text measures of the bitmap-font painter, with made-up
// glyph widths (7 pixels, 'i' 3, 'W' 11).
#include "fake_painter.h"

#include <gtest/gtest.h>

namespace {

using gui::Rect;

// Compares field by field so that a failure names the one that differs.
void expectRect(const Rect& got, const Rect& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
}

// Widths are the glyph sum plus one pixel of air on each side, so "" gives 2 and "OK" gives 14 +
// 2. textWidth measures only the first line. textExtent takes the widest line and counts the
// lines, trailing empty ones included.
TEST(TextMeasure, WidthsOfTheFirstLineWithAirOnEachSide) {
  FakePainter p;
  EXPECT_EQ(p.textWidth(""), 2);
  EXPECT_EQ(p.textWidth("OK"), 16);
  EXPECT_EQ(p.textWidth("Wi\nWWWW"), 11 + 3 + 2);
  int lines = 0;
  EXPECT_EQ(p.textExtent("Wi\nWWWW", lines), 4 * 11 + 2);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(p.textExtent("a\n\n", lines), 7 + 2);
  EXPECT_EQ(lines, 3);
  // Bytes without a glyph (128 and up) draw nothing and measure nothing.
  EXPECT_EQ(p.textWidth("a\xc3\xa9"), 7 + 2);
}

// The result is 1 for the left air plus the first n glyphs, so n of 0 or less gives 1. An n past
// the end adds the right air as well, giving 1 + 21 + 1 for "abc" with n 5. Counting stops at the
// first line's end.
TEST(TextMeasure, PrefixWidthPlacesTheCaret) {
  FakePainter p;
  struct Case {
    const char* text;
    int n, width;
  } cases[] = {
      {"abc", 0, 1},          {"abc", -2, 1}, {"abc", 2, 1 + 14},        {"abc", 3, 1 + 21},
      {"abc", 5, 1 + 21 + 1}, {"", 3, 2},     {"ab\ncd", 4, 1 + 14 + 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.prefixWidth(c.text, c.n), c.width) << c.text << " " << c.n;
}

// 'a' covers x 1 to 7 after the 1-pixel air, so x 7 gives 0 and x 8 gives 1. Points past the end
// give the first line's length, and points before the start give 0.
TEST(TextMeasure, CharIndexAtPicksTheCharacterUnderThePoint) {
  FakePainter p;
  struct Case {
    const char* text;
    int x, index;
  } cases[] = {
      {"abc", 0, 0},  {"abc", -5, 0}, {"abc", 1, 0},   {"abc", 7, 0}, {"abc", 8, 1},
      {"abc", 21, 2}, {"abc", 22, 3}, {"abc", 500, 3}, {"", 10, 0},   {"ab\ncd", 100, 2},
  };
  for (const Case& c : cases) {
    const int point[2] = {c.x, 0};
    EXPECT_EQ(p.charIndexAt(c.text, point), c.index) << c.text << " at " << c.x;
  }
}

// A zero width and height means automatic sizing: 16 plus 3 on each side gives 22. The text rect
// is relative to the widget, and a given size is kept with its text rect shrunk by 6.
TEST(WidgetSizes, ButtonIsItsTextPlusInsets) {
  FakePainter p;
  Rect text;
  // Glyphs summing to W = 14 make a button W + 8 wide and 22 high.
  expectRect(p.measureButton({4, 5, 0, 0}, "OK", text), {4, 5, 22, 22});
  expectRect(text, {3, 3, 16, 16});
  expectRect(p.measureButton({0, 0, 50, 30}, "OK", text), {0, 0, 50, 30});
  expectRect(text, {3, 3, 44, 24});
}

// The text width is raised to at least 100, so "ab" (16) becomes 106. A given width of 60 is kept,
// leaving 54 for the text.
TEST(WidgetSizes, TextFieldIsAtLeastAHundredWide) {
  FakePainter p;
  Rect text;
  expectRect(p.measureTextField(gui::noRect, "ab", text), {0, 0, 106, 22});
  expectRect(text, {3, 3, 100, 16});
  const char* longText = "abcdefghjklmnopqr"; // 17 glyphs of 7: 121 with air
  expectRect(p.measureTextField(gui::noRect, longText, text), {0, 0, 127, 22});
  expectRect(p.measureTextField({0, 0, 60, 0}, longText, text), {0, 0, 60, 22});
  EXPECT_EQ(text.w, 54);
}

// The widest line "WWW" is 33 + 2 = 35 wide, and two lines of 16 make 32 high; the 3-pixel insets
// give 41 x 38.
TEST(WidgetSizes, LabelCountsItsLines) {
  FakePainter p;
  Rect text;
  int lines = 0;
  expectRect(p.measureLabel(gui::noRect, "ab\nWWW", text, lines), {0, 0, 41, 38});
  EXPECT_EQ(lines, 2);
  expectRect(text, {3, 3, 35, 32});
}

// The 12 x 12 mark sits at (5, 5), and the text starts at x 22, so the automatic width is the text
// plus 25.
TEST(WidgetSizes, CheckBoxAndRadioPutTheMarkLeftOfTheText) {
  FakePainter p;
  Rect text, mark;
  expectRect(p.measureCheckBox(gui::noRect, "ab", text, mark), {0, 0, 16 + 25, 22});
  expectRect(mark, {5, 5, 12, 12});
  expectRect(text, {22, 3, 16, 16});
  expectRect(p.measureRadio({0, 0, 80, 30}, "ab", text, mark), {0, 0, 80, 30});
  expectRect(text, {22, 3, 0, 0});
}

// The track is the width less the thumb: 206 - 16 = 190, with a value of 0.5 putting the thumb at
// 95. At a height of 30 the thumb becomes 24 square, leaving a track of 76.
TEST(WidgetSizes, SliderTrackAndThumb) {
  FakePainter p;
  Rect track, thumb;
  expectRect(p.measureSlider(gui::noRect, track, 0.5f, thumb), {0, 0, 206, 22});
  expectRect(track, {0, 3, 190, 16});
  expectRect(thumb, {95, 3, 16, 16});
  p.measureSlider({0, 0, 100, 30}, track, 1.0f, thumb);
  expectRect(track, {0, 3, 76, 24});
  expectRect(thumb, {76, 3, 24, 24});
}

// Automatic rows are 19 high, so three rows plus 6 give 63, and the widest text ("WW", 24) plus 12
// gives 36. A given 66 splits into rows of (66 - 6) / 3 = 20.
TEST(WidgetSizes, ListOfRowsFromTheTop) {
  FakePainter p;
  const char* texts[] = {"a", "WW", "ab"};
  Rect item, text;
  expectRect(p.measureList(gui::noRect, 3, texts, item, text), {0, 0, 24 + 12, 63});
  expectRect(item, {3, 3, 30, 19});
  expectRect(text, {3, 3, 24, 16});
  expectRect(p.measureList({0, 0, 100, 66}, 3, texts, item, text), {0, 0, 100, 66});
  expectRect(item, {3, 3, 94, 20});
  expectRect(text, {3, 3, 88, 17});
  // No items: an automatic list is its margins; a sized one has no rows.
  expectRect(p.measureList(gui::noRect, 0, texts, item, text), {0, 0, 12, 6});
  p.measureList({0, 0, 100, 66}, 0, texts, item, text);
  EXPECT_EQ(item.h, 0);
}

// The widest option "WWW" is 35. The mark follows at 3 + 35 + 3 = 41, and 9 more pixels give 60.
// The menu hangs down from the combo's y in rows of 22: two options give 44.
TEST(WidgetSizes, ComboTakesTheWidestOptionAndHangsItsMenuBelow) {
  FakePainter p;
  const char* texts[] = {"a", "WWW"};
  Rect text, mark;
  expectRect(p.measureCombo(gui::noRect, 2, texts, 0, text, mark), {0, 0, 35 + 16 + 9, 22});
  expectRect(text, {3, 3, 35, 16});
  expectRect(mark, {41, 3, 16, 16});
  p.measureCombo({0, 0, 100, 28}, 2, texts, 0, text, mark);
  expectRect(text, {3, 3, 100 - 9 - 22, 22});
  Rect item, itemText;
  expectRect(p.measureComboMenu({40, 200, 60, 22}, 2, texts, item, itemText),
             {40, 200 - 44, 35 + 12, 44});
  Rect panelText, panelMark;
  expectRect(p.measureFoldPanel({7, 8, 0, 0}, "WWW", panelText, panelMark), {7, 8, 60, 22});
}

// A given width of 60 makes the view 60 x 60. A list row measures only its text, "ab" at 16 x 16.
TEST(WidgetSizes, ImageViewIsSquareByDefault) {
  FakePainter p;
  Rect texture;
  expectRect(p.measureImageView(gui::noRect, texture), {0, 0, 200, 200});
  expectRect(texture, {5, 5, 190, 190});
  expectRect(p.measureImageView({0, 0, 60, 0}, texture), {0, 0, 60, 60});
  expectRect(p.measureListRow(gui::noRect, "ab", texture), {0, 0, 16, 16});
}

} // namespace
