/*
 * Checks box drawing on small in-memory surfaces, using a leaf widget as the carrier of the box
 * model. The cases go from boxes with no room for content to one uneven box whose overheads,
 * origin and interiors must agree with each other.
 */
#include "widgets/base_widget.h"

#include <gtest/gtest.h>

#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Leaf;

BoxModel AllBorders() {
  BoxModel b;
  b.BorderTop = b.BorderBottom = b.BorderLeft = b.BorderRight = true;
  return b;
}

TEST(BoxModel, FourBordersOnTwoByTwoDrawOnlyCorners) {
  VirtualSurface s(2, 2);
  Leaf w;
  w.Box = AllBorders();
  auto inner = w.RenderBox(s);
  EXPECT_EQ(inner->Size().W, 0);
  EXPECT_EQ(s.RowText(0), "┌┐");
  EXPECT_EQ(s.RowText(1), "└┘");
}

// Margins of 3 + 3 use up all 6 columns, so RenderBoxModel returns before it draws a cell.
TEST(BoxModel, MarginsUsingTheWidthDrawNothing) {
  VirtualSurface s(6, 3);
  Leaf w;
  w.Box = AllBorders();
  w.Box.MarginLeft = 3;
  w.Box.MarginRight = 3;
  auto inner = w.RenderBox(s);
  EXPECT_EQ(inner->Size().W, 0);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(s.RowText(y), "      ");
}

TEST(BoxModel, StyleZeroDrawsInBorderStyle) {
  VirtualSurface s(4, 3);
  Leaf w;
  w.Box = AllBorders();
  w.RenderBox(s);
  EXPECT_EQ(CellOf(s, 0, 0).Style, 11);
  EXPECT_EQ(CellOf(s, 1, 0).Style, 11);
  w.Box.Style = 12;
  w.Box.Borders = term::RoundedBorderSet;
  w.RenderBox(s);
  EXPECT_EQ(CellOf(s, 0, 0).Style, 12);
  EXPECT_EQ(CellOf(s, 0, 0).Ch, U'╭');
}

TEST(BoxModel, InteriorAndOverheads) {
  VirtualSurface s(10, 6);
  Leaf w;
  w.Box.MarginLeft = 1;
  w.Box.MarginTop = 1;
  w.Box.BorderTop = true;
  w.Box.BorderLeft = true;
  w.Box.PaddingLeft = 2;
  w.Box.PaddingBottom = 1;
  w.SetRect({20, 30, 10, 6});
  // Width is margin 1 + border 1 + padding 2 = 4, and height is margin 1 + border 1 + padding 1 =
  // 3. The interior is therefore 10 - 4 by 6 - 3.
  EXPECT_EQ(w.BoxOverheadW(), 4);
  EXPECT_EQ(w.BoxOverheadH(), 3);
  EXPECT_EQ(w.contentOrigin(), (Point{24, 32}));
  auto inner = w.RenderBox(s);
  EXPECT_EQ(inner->Origin(), (Point{4, 2}));
  EXPECT_EQ(inner->Size().W, 6);
  EXPECT_EQ(inner->Size().H, 3);
  EXPECT_EQ(s.RowText(1), " ┌────────");
  EXPECT_EQ(s.RowText(2), " │        ");
  // Padding stays inside this area, so only margin and border come off: 10 - 2 by 6 - 2.
  auto bordered = w.BorderedInterior(s);
  EXPECT_EQ(bordered->Origin(), (Point{2, 2}));
  EXPECT_EQ(bordered->Size().W, 8);
  EXPECT_EQ(bordered->Size().H, 4);
}

// The borders leave 2 columns and the padding takes both.
TEST(BoxModel, PaddingEatingTheInteriorGivesEmpty) {
  VirtualSurface s(4, 4);
  Leaf w;
  w.Box = AllBorders();
  w.Box.PaddingLeft = 1;
  w.Box.PaddingRight = 1;
  auto inner = w.RenderBox(s);
  EXPECT_EQ(inner->Size().W, 0);
  EXPECT_EQ(s.RowText(0), "┌──┐");  // the frame is still drawn
}

}  // namespace
}  // namespace zuv::widgets
