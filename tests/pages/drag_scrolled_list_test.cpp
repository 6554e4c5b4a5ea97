#include "ui/pages/drag_scrolled_list.h"

#include <gtest/gtest.h>

using tb::ui::DragScrolledList;
using tb::ui::Point;
using tb::ui::Rect;

namespace {

// A viewport 100 tall at (10, 50); rows of 30.
DragScrolledList ListOf(int rows) {
  DragScrolledList list;
  list.layout(Rect{10, 50, 210, 150}, 30, rows, 400);
  return list;
}

TEST(DragScrolledList, DragScrollsWithinTheContentOnly) {
  struct Case {
    const char* name;
    int rows;
    Point press;
    Point to;
    bool starts;
    int scrollY;
  };
  const Case cases[] = {
      {"up by 40", 10, {50, 140}, {50, 100}, true, 40},
      {"down from the top stays at 0", 10, {50, 60}, {50, 120}, true, 0},
      {"far up stops at content - viewport", 10, {50, 149}, {50, 50}, true, 99},
      {"content that fits never scrolls", 3, {50, 140}, {50, 60}, true, 0},
      {"no rows: a press starts nothing", 0, {50, 140}, {50, 60}, false, 0},
      {"a press outside the viewport starts nothing", 10, {50, 150}, {50, 60}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DragScrolledList list = ListOf(c.rows);
    EXPECT_EQ(list.press(c.press), c.starts);
    list.move(c.to);
    EXPECT_EQ(list.release(), c.starts);
    EXPECT_EQ(list.scrollY(), c.scrollY);
  }
}

TEST(DragScrolledList, RepeatedDragsStopAtTheEndAndMovesOutsideAreIgnored) {
  DragScrolledList list = ListOf(10);  // content 300, viewport 100: offsets 0 .. 200
  for (int expected : {99, 198, 200}) {
    ASSERT_TRUE(list.press({50, 149}));
    list.move({50, 50});
    list.release();
    EXPECT_EQ(list.scrollY(), expected);
  }
  ASSERT_TRUE(list.press({50, 100}));
  EXPECT_FALSE(list.move({50, 200}));  // outside the viewport
  EXPECT_TRUE(list.move({50, 140}));   // down by 40 from the press, not from the ignored point
  EXPECT_EQ(list.scrollY(), 160);
}

TEST(DragScrolledList, RowsAreFoundAtTheScrollOffset) {
  DragScrolledList list = ListOf(10);
  EXPECT_EQ(list.rowAt({50, 50}), 0);
  EXPECT_EQ(list.rowAt({50, 80}), 1);
  ASSERT_TRUE(list.press({50, 140}));
  list.move({50, 80});  // scrolled by 60: two rows
  list.release();
  EXPECT_EQ(list.rowAt({50, 50}), 2);
  EXPECT_EQ(list.toList({10, 50}).y, 60);
  EXPECT_EQ(list.rowAt({5, 80}), -1);
  EXPECT_EQ(ListOf(2).rowAt({50, 145}), -1);  // below the last row
}

TEST(DragScrolledList, TheImageIsAsTallAsTheContentAndAMoveWithoutPressDoesNothing) {
  DragScrolledList none = ListOf(0);
  EXPECT_EQ(none.resetImage(200).height(), 400);
  DragScrolledList list = ListOf(10);
  EXPECT_EQ(list.resetImage(200).height(), 300);
  EXPECT_FALSE(list.move({50, 60}));
  EXPECT_EQ(list.scrollY(), 0);
  list.layout(Rect{10, 50, 210, 150}, 30, 10, 400);
  EXPECT_FALSE(list.release());
}

}  // namespace

namespace {

// A short list paints its rows and leaves the rest of the viewport as the page drew it.
TEST(DragScrolledList, AShortListLeavesThePageBelowItsRows) {
  constexpr tb::ui::Argb kPage = 0xFFFFFFFF, kRow = 0xFF3A76E2;
  DragScrolledList list;
  list.layout(Rect{10, 50, 210, 150}, 30, 2, 0);  // 60 of 100 rows tall
  {
    tb::ui::Canvas rows(list.resetImage(200));
    rows.fillRect(Rect{0, 0, 200, 60}, kRow);
  }
  tb::ui::Surface page(220, 200);
  {
    tb::ui::Canvas canvas(page);
    canvas.fillRect(Rect{0, 0, 220, 200}, kPage);
    list.paintInto(canvas);
  }
  EXPECT_EQ(page.pixel(20, 55), kRow);
  EXPECT_EQ(page.pixel(20, 109), kRow);
  EXPECT_EQ(page.pixel(20, 111), kPage);
  EXPECT_EQ(page.pixel(20, 149), kPage);
}

}  // namespace
