// The panel's choice lists (cull mode, volume view mode, markers) on the real
// widget layer with a recording painter: a click on a list's top margin,
// which the list reports as -1, keeps the selection, and the list shows the
// kept selection in that very pass.
#include "fake_painter.h"
#include "panel_widgets.h"

#include <gtest/gtest.h>

namespace {

TEST(PanelList, ATopMarginClickKeepsAndShowsTheSelection) {
  WidgetBench b;
  const char* const modes[] = {"face and back", "face", "back"};
  int mode = 1;
  const auto pass = [&] {
    b.ui.begin();
    const bool changed = panel::choiceList(b.ui, 3, modes, &mode);
    b.ui.end();
    return changed;
  };
  pass();
  const gui::Rect list = b.painter.last("list").rect;
  ASSERT_GT(list.h, 6);

  const int topMargin = list.y + list.h - 2, bottomRow = list.y + 10, x = list.x + 10;
  b.press(x, topMargin);
  b.release(x, topMargin);
  EXPECT_FALSE(pass());
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(b.painter.last("list").selected, 1);

  b.press(x, bottomRow);
  b.release(x, bottomRow);
  EXPECT_TRUE(pass());
  EXPECT_EQ(mode, 2);
  pass(); // the redraw the change asks for
  EXPECT_EQ(b.painter.last("list").selected, 2);
}

} // namespace
