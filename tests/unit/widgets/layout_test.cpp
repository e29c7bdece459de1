// Group layout of the widget context: flag resolution, group origins, child
// placement, growth of stacking parents and frames.
#include "fake_painter.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

void expectRect(const Rect& got, const Rect& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
}

// The group currently open is the one at groupIndex; 0 is the root.
const Group& current(const UIContext& ui) { return ui.groups[ui.groupIndex]; }

// Before any group is opened, the root covers the whole 400 x 300 bench window, and placeRect
// returns a rect unchanged there.
TEST(Layout, RootGroupIsTheWindow) {
  WidgetBench b;
  b.ui.begin();
  EXPECT_EQ(b.ui.groupIndex, 0);
  expectRect(current(b.ui).rect, {0, 0, 400, 300});
  EXPECT_EQ(current(b.ui).flags, GroupAbsolute);
  EXPECT_EQ(current(b.ui).margin, 5);
  EXPECT_EQ(current(b.ui).space, 5);
  expectRect(b.ui.placeRect({10, 20, 30, 40}), {10, 20, 30, 40});
  b.ui.end();
}

// GroupForce keeps the flags as given. GroupInherit, or GroupAbsolute without GroupForce, under an
// absolute parent resolves to column. Under a stacking parent, GroupInherit copies the parent's
// flags, including GroupNoSpace.
TEST(Layout, FlagResolution) {
  constexpr int column = 0x0552, row = 0x0554;
  struct Case {
    int parent, flags, resolved;
  } cases[] = {
      {GroupAbsolute, GroupForce | GroupAbsolute | GroupInherit,
       GroupForce | GroupAbsolute | GroupInherit},
      {GroupAbsolute, GroupAbsolute | GroupInherit, column},
      {GroupAbsolute, GroupInherit, column},
      {row, GroupInherit, row},
      {column | GroupNoSpace, GroupInherit, column | GroupNoSpace},
      // Two stacking layouts: the child takes the parent's alignment.
      {0x0662, 0x0554, 0x0564},
      {0x0662, GroupAbsolute, GroupAbsolute},
      {GroupAbsolute, 0x0664, 0x0664},
  };
  for (const Case& c : cases) {
    WidgetBench b;
    b.ui.begin();
    b.ui.beginGroup(c.parent);
    b.ui.beginGroup(c.flags);
    EXPECT_EQ(current(b.ui).flags, c.resolved) << std::hex << c.parent << " " << c.flags;
    b.ui.endGroup();
    b.ui.endGroup();
    b.ui.end();
  }
}

TEST(Layout, MarginAndSpaceCanBeSwitchedOff) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginGroup(GroupVertical | GroupNoSpace | GroupNoMargin);
  EXPECT_EQ(current(b.ui).margin, 0);
  EXPECT_EQ(current(b.ui).space, 0);
  b.ui.endGroup();
  b.ui.end();
}

// The parent is forced to rect {5, 15, 300, 200}, so its inside begins at (10, 20). For the
// top-left column: x = 10 + 5, and y = 20 + 200 - 5, the top edge minus the margin. With an offset
// of (4, -6) and height 40: y = 20 - 6 - 5 - 40 + 200 = 169.
TEST(Layout, OriginsInsideAnAbsoluteParent) {
  struct Case {
    int flags;
    Rect rect, origin;
  } cases[] = {
      {0x0552, {0, 0, 0, 0}, {15, 20 + 200 - 5, 0, 0}},  // top-left column
      {0x0662, {0, 0, 0, 0}, {10 + 300 - 5, 215, 0, 0}}, // top-right column
      {0x0992, {0, 0, 0, 0}, {15, 25, 0, 0}},            // bottom-left column
      {0x0AA4, {0, 0, 0, 0}, {305, 25, 0, 0}},           // bottom-right row
      {0x0552, {4, -6, 30, 40}, {10 + 4 + 5, 20 - 6 - 5 - 40 + 200, 30, 40}},
      {GroupAbsolute, {7, 8, 0, 0}, {10 + 7 + 5, 20 + 8 + 5, 0, 0}},
  };
  for (const Case& c : cases) {
    WidgetBench b;
    b.ui.begin();
    b.ui.beginGroup(GroupAbsolute | GroupForce, {5, 15, 300, 200}); // at (10, 20)
    b.ui.beginGroup(c.flags, c.rect);
    expectRect(current(b.ui).rect, c.origin);
    b.ui.endGroup();
    b.ui.endGroup();
    b.ui.end();
  }
}

// Three children 22 high with a space of 5 take 22 * 3 + 5 * 2 = 76. Because y points upwards, the
// group's y drops by 76, and each child sits 27 below the one before it.
TEST(Layout, TopAlignedColumnGrowsDownwards) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginGroup(0x0552, {0, 0, 0, 0});
  const Rect start = current(b.ui).rect;
  Rect placed[3];
  for (Rect& r : placed)
    r = b.ui.placeRect({0, 0, 50, 22});
  const Rect& g = current(b.ui).rect;
  EXPECT_EQ(g.h, 76);
  EXPECT_EQ(g.y, start.y - 76);
  EXPECT_EQ(g.w, 50);
  EXPECT_EQ(placed[0].y, start.y - 22);
  EXPECT_EQ(placed[1].y, placed[0].y - 27);
  EXPECT_EQ(placed[2].y, g.y);
  EXPECT_EQ(placed[2].x, start.x);
  b.ui.endGroup();
  b.ui.end();
}

// The first child sits at the start. The second sits 22 + 5 = 27 higher and is shifted by its x of
// 3, so the width is 3 + 60 = 63 and the height is 22 + 5 + 22 = 49.
TEST(Layout, BottomAlignedColumnGrowsUpwards) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginGroup(0x0992);
  const Rect start = current(b.ui).rect;
  const Rect first = b.ui.placeRect({0, 0, 40, 22});
  const Rect second = b.ui.placeRect({3, 0, 60, 22});
  EXPECT_EQ(first.y, start.y);
  EXPECT_EQ(second.y, start.y + 27);
  EXPECT_EQ(second.x, start.x + 3);
  EXPECT_EQ(current(b.ui).rect.w, 63);
  EXPECT_EQ(current(b.ui).rect.h, 49);
  b.ui.endGroup();
  b.ui.end();
}

// Every child ends at the same right edge, and the group's x moves left to fit the widest child,
// 90.
TEST(Layout, RightAlignedColumnKeepsItsRightEdge) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginGroup(0x0662);
  const int right = current(b.ui).rect.x + current(b.ui).rect.w;
  const Rect narrow = b.ui.placeRect({0, 0, 40, 22});
  const Rect wide = b.ui.placeRect({0, 0, 90, 22});
  EXPECT_EQ(narrow.x + narrow.w, right);
  EXPECT_EQ(wide.x + wide.w, right);
  EXPECT_EQ(current(b.ui).rect.x, right - 90);
  EXPECT_EQ(current(b.ui).rect.w, 90);
  b.ui.endGroup();
  b.ui.end();
}

// Laid out leftwards, the second child goes 5 + 40 left of the first, so the width is 30 + 5 + 40
// = 75. Children hang from the top, so the height is the tallest, 30. In the second row, a y of 2
// lifts c, which makes the height 22 + 2 = 24.
TEST(Layout, RowsGrowSidewaysAndTopAlignedRowsDownwards) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginGroup(0x0664); // leftwards from the top-right
  const Rect start = current(b.ui).rect;
  const Rect first = b.ui.placeRect({0, 0, 30, 22});
  const Rect second = b.ui.placeRect({0, 0, 40, 30});
  EXPECT_EQ(first.x, start.x - 30);
  EXPECT_EQ(second.x, first.x - 5 - 40);
  EXPECT_EQ(first.y + first.h, start.y);
  EXPECT_EQ(second.y + second.h, start.y);
  EXPECT_EQ(current(b.ui).rect.h, 30);
  EXPECT_EQ(current(b.ui).rect.w, 75);
  b.ui.endGroup();

  b.ui.beginGroup(0x0994); // rightwards from the bottom-left
  const Rect rowStart = current(b.ui).rect;
  const Rect a = b.ui.placeRect({0, 0, 30, 22});
  const Rect c = b.ui.placeRect({0, 2, 30, 22});
  EXPECT_EQ(a.x, rowStart.x);
  EXPECT_EQ(c.x, rowStart.x + 35);
  EXPECT_EQ(c.y, rowStart.y + 2);
  EXPECT_EQ(current(b.ui).rect.h, 24);
  b.ui.endGroup();
  b.ui.end();
}

// Each column, 50 x 22, grows by its margin of 5 on every side to 60 x 32. The row adds the two
// columns with a space of 5 between them.
TEST(Layout, ClosingAGroupGrowsAStackingParentByTheChildsMargin) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginGroup(0x0554, {0, 0, 0, 0}); // row from the top-left
  const Rect row = current(b.ui).rect;
  for (int column = 0; column < 2; ++column) {
    b.ui.beginGroup(0x0552);
    b.ui.placeRect({0, 0, 50, 22});
    b.ui.endGroup();
  }
  // Two columns of 50 x 22, each with margin 5 around, 5 apart.
  const Rect& g = current(b.ui).rect;
  EXPECT_EQ(g.x, row.x);
  EXPECT_EQ(g.w, 60 + 5 + 60);
  EXPECT_EQ(g.h, 32);
  EXPECT_EQ(g.y + g.h, row.y);
  b.ui.endGroup();
  // The absolute root does not grow.
  expectRect(current(b.ui).rect, {0, 0, 400, 300});
  b.ui.end();
}

// Each button adds 22 plus a space of 5, minus the one space not used: 28 buttons give 27 * 28 - 5
// = 751, within 770, and 29 give 778, which passes it.
TEST(Layout, AColumnOfButtonsGrowsByTwentySevenPerButton) {
  // What a column of directory buttons relies on: 29 buttons first pass a
  // height limit of 770 (900-pixel window, border 25).
  WidgetBench b;
  b.ui.begin();
  b.ui.beginFrame(0x0552);
  b.ui.beginGroup(GroupInherit);
  int heightAt28 = 0;
  for (int i = 1; i <= 29; ++i) {
    b.ui.button(noRect, "dir");
    if (i == 28)
      heightAt28 = current(b.ui).rect.h;
  }
  EXPECT_EQ(heightAt28, 751);
  EXPECT_EQ(current(b.ui).rect.h, 27 * 29 - 5);
  b.ui.endGroup();
  b.ui.endFrame();
  b.ui.end();
}

// The frame is painted last, at endFrame, once its children's extent is known, with the same rect
// as the button. Its margin is passed through inner.w.
TEST(Layout, FrameOutlineIsDrawnAroundWhatItsChildrenTook) {
  WidgetBench b;
  b.ui.begin();
  b.ui.beginFrame(GroupInherit);
  b.ui.button(noRect, "OK");
  b.ui.endFrame();
  const Painted frame = b.painter.last("frame");
  const Painted button = b.painter.last("button");
  EXPECT_EQ(b.painter.painted.back().kind, "frame");
  expectRect(frame.rect, button.rect);
  EXPECT_EQ(frame.inner.w, 5); // margin
  b.ui.end();
}

// The loop fills every slot but the last. One more beginGroup stops a debug build; otherwise it is
// ignored, and the endFrame that follows consumes that ignored group, leaving groupIndex
// unchanged. Closing at the root is likewise ignored.
TEST(Layout, MisnestedGroupsStopDebugBuildsAndAreIgnoredOtherwise) {
  WidgetBench b;
  b.ui.begin();
  for (int i = 1; i < UIContext::maxGroups; ++i)
    b.ui.beginGroup(GroupInherit);
  ASSERT_EQ(b.ui.groupIndex, UIContext::maxGroups - 1);
  EXPECT_DEBUG_DEATH(
      {
        b.ui.beginGroup(GroupInherit);
        b.ui.endFrame(); // closes the ignored group, not an open one
        EXPECT_EQ(b.ui.groupIndex, UIContext::maxGroups - 1);
      },
      "nested too deep");
  for (int i = 1; i < UIContext::maxGroups; ++i)
    b.ui.endGroup();
  EXPECT_EQ(b.ui.groupIndex, 0);
  EXPECT_DEBUG_DEATH(b.ui.endGroup(), "without an open group");
  EXPECT_EQ(b.ui.groupIndex, 0);
  b.ui.end();
}

} // namespace
