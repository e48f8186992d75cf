/*
 * Checks clipping, wide characters and coordinate shifts by drawing on tiny off-screen grids and
 * reading back rows or single cells. Drawing calls are often checked twice, by the column they
 * return and by what the row then holds, because callers continue from that column. The geometry
 * functions are also tested directly with edge values.
 */
#include "widgets/surface.h"

#include <gtest/gtest.h>

#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;

TEST(Surface, DrawTextStopsAtLimitColumn) {
  VirtualSurface s(20, 1);
  // Three letters fill columns 5 to 7, and the returned column is the limit itself.
  EXPECT_EQ(s.DrawText(5, 0, "abcdefgh", 8, 3), 8);
  EXPECT_EQ(s.RowText(0), "     abc            ");
  EXPECT_EQ(CellOf(s, 5, 0).Style, 3);
  // A limit at or past the width means the width.
  VirtualSurface t(4, 1);
  EXPECT_EQ(t.DrawText(0, 0, "abcdef", 9, 0), 4);
  // Empty text writes nothing and returns its start column.
  EXPECT_EQ(t.DrawText(0, 0, "", 0, 0), 0);
}

TEST(Surface, WideCharacterAtLastColumnBecomesBlank) {
  VirtualSurface s(4, 1);
  // The dots make a cell that was overwritten with a blank differ from one that was left alone.
  s.Fill(StyledCell(U'.', 0));
  // 中 is two cells wide: it fits at 0, not at 3.
  EXPECT_EQ(s.DrawText(2, 0, "x\xE4\xB8\xAD", 0, 7), 4);
  EXPECT_EQ(CellOf(s, 2, 0).Ch, U'x');
  EXPECT_EQ(CellOf(s, 3, 0).Ch, U' ');
  // The blank carries the style of the text, not that of the dot it replaces.
  EXPECT_EQ(CellOf(s, 3, 0).Style, 7);
  EXPECT_EQ(s.DrawText(0, 0, "\xE4\xB8\xAD", 0, 0), 2);
  EXPECT_EQ(CellOf(s, 0, 0).Ch, U'中');
  EXPECT_EQ(CellOf(s, 1, 0), term::Cell{}) << "the second half holds no character";
}

TEST(Surface, LabelClippedWithEllipsis) {
  struct Case {
    const char* text;
    int64_t maxX;
    const char* row;
    int64_t end;
  };
  // "abcd" ends exactly at maxX and stays whole, while "ab" returns 2, where the text ends, not
  // maxX. In the last case the wide character would cover columns 1 and 2, so the ellipsis takes
  // its place. That literal is split because b would otherwise be read as part of the hex escape.
  for (const Case& c : {Case{"abcdef", 4, "abc\u2026  ", 4}, Case{"abcd", 4, "abcd  ", 4},
                        Case{"ab", 4, "ab    ", 2}, Case{"a\xE4\xB8\xAD" "b", 2, "a\u2026    ", 2}}) {
    VirtualSurface s(6, 1);
    EXPECT_EQ(drawLabelClipped(s, 0, 0, c.maxX, c.text, 0), c.end) << c.text;
    EXPECT_EQ(s.RowText(0), c.row) << c.text;
  }
}

TEST(Surface, ZeroWidthClusterGetsDottedCircle) {
  VirtualSurface s(4, 1);
  // A combining acute accent with no base.
  EXPECT_EQ(drawLabelClipped(s, 0, 0, 4, "\xCC\x81" "a", 5), 2);
  // The circle gives the mark a column of its own, which puts the a at column 1 and the end at 2.
  term::Cell c = CellOf(s, 0, 0);
  EXPECT_EQ(c.Ch, U'\u25CC');
  EXPECT_EQ(c.Text, "\u25CC\xCC\x81");
  EXPECT_EQ(c.Style, 5);
  EXPECT_EQ(CellOf(s, 1, 0).Ch, U'a');
  // A cluster of several code points keeps its text.
  VirtualSurface t(4, 1);
  drawLabelClipped(t, 0, 0, 4, "e\xCC\x81", 0);
  EXPECT_EQ(CellOf(t, 0, 0).Ch, U'e');
  EXPECT_EQ(CellOf(t, 0, 0).Text, "e\xCC\x81");
}

TEST(Surface, RunesClippedKeepsLastCharacterEndingAtMax) {
  VirtualSurface s(6, 1);
  std::u32string runes = U"ab\u4E2D";  // widths 1, 1, 2: ends at 4
  EXPECT_EQ(drawRunesClipped(s, 0, 0, 3, runes, 0), 3);
  // The wide character would end at 4, past maxX 3, so the ellipsis stands at column 2.
  EXPECT_EQ(s.RowText(0), "ab\u2026   ");
  VirtualSurface t(6, 1);
  EXPECT_EQ(drawRunesClipped(t, 0, 0, 4, runes, 0), 4);
  EXPECT_EQ(CellOf(t, 2, 0).Ch, U'\u4E2D');
}

TEST(Surface, TruncateLabelLeft) {
  EXPECT_EQ(truncateLabelLeft("abcdef", 4), "\u2026def");
  EXPECT_EQ(truncateLabelLeft("abcdef", 6), "abcdef");
  EXPECT_EQ(truncateLabelLeft("abcdef", 0), "abcdef");
  EXPECT_EQ(truncateLabelLeft("abcdef", 1), "\u2026");
  // The widths are 2, 2, 1, 1. Dropping the first wide character leaves 4, still over 3, so both
  // go and the result is one cell narrower than allowed.
  EXPECT_EQ(truncateLabelLeft("\xE4\xB8\xAD\xE4\xB8\xAD" "ab", 4), "\u2026ab");
}

TEST(Surface, NestedSubSurfacesClipToRootAndAcceptNegativeOffsets) {
  VirtualSurface root(5, 3);
  auto a = root.Sub({1, 1, 2, 2});
  // The inner one reaches past its parent sub-surface; the root still clips.
  auto b = a->Sub({1, 0, 10, 1});
  // The offsets add up to 1 + 1 and 1 + 0.
  EXPECT_EQ(b->Origin(), (Point{2, 1}));
  b->DrawText(0, 0, "wxyz", 0, 0);
  // The window is 10 wide, but the root ends after column 4, so the z is dropped.
  EXPECT_EQ(root.RowText(1), "  wxy");
  auto neg = root.Sub({-2, 0, 4, 1});
  neg->DrawText(0, 0, "abcd", 0, 0);
  // At offset -2 the a and b fall left of the root, and c lands on column 0.
  EXPECT_EQ(root.RowText(0), "cd   ");
  neg->SetCell(-1, 0, StyledCell(U'!', 0));
  // Local column 4 is root column 2, which exists, so it is the window's own size that must stop
  // this write.
  neg->SetCell(4, 0, StyledCell(U'!', 0));
  EXPECT_EQ(root.RowText(0), "cd   ");
  // ClearRect and Fill only touch the part on the root.
  auto far = root.Sub({3, 2, 100, 100});
  far->Fill(StyledCell(U'#', 0));
  EXPECT_EQ(root.RowText(2), "   ##");
  // The rect covers local -5 to 0 both ways, so just the window's first cell is cleared, at column
  // 3 of the root's last row.
  far->ClearRect(-5, -5, 6, 6, 0);
  EXPECT_EQ(root.RowText(2), "    #");
}

TEST(Surface, ClampAndBounds) {
  EXPECT_FALSE(ClampRectToBounds({0, 0, 0, 5}, 0, 0, 10, 10).Ok);
  EXPECT_FALSE(ClampRectToBounds({20, 0, 5, 5}, 0, 0, 10, 10).Ok);
  ClampedRect c = ClampRectToBounds({-3, 8, 5, 5}, 0, 0, 10, 10);
  ASSERT_TRUE(c.Ok);
  EXPECT_EQ(c.R, (Rect{0, 8, 2, 2}));
  // 5 plus the largest int64_t would overflow; the sum stays at the limit and is then cut to 10.
  c = ClampRectToBounds({5, 5, INT64_MAX, INT64_MAX}, 0, 0, 10, 10);
  ASSERT_TRUE(c.Ok);
  EXPECT_EQ(c.R, (Rect{5, 5, 5, 5}));
  struct Case {
    int64_t n, p, o, start, end;
  };
  // The cases run from fully on the root, over its right edge and its left edge, to wholly off on
  // either side, and end with an empty window.
  for (const Case& k : {Case{5, 10, 0, 0, 5}, Case{5, 10, 8, 0, 2}, Case{5, 10, -2, 2, 5},
                        Case{5, 10, -5, 0, 0}, Case{5, 10, 10, 0, 0}, Case{0, 10, 0, 0, 0}}) {
    Span s = subSurfaceBounds(k.n, k.p, k.o);
    EXPECT_EQ(s.Start, k.start) << k.n << " " << k.p << " " << k.o;
    EXPECT_EQ(s.End, k.end) << k.n << " " << k.p << " " << k.o;
  }
}

TEST(Surface, BorderNeedsTwoByTwo) {
  VirtualSurface s(4, 3);
  // One column is too narrow for a frame, so nothing is drawn.
  s.DrawBorder(0, 0, 1, 3, term::SingleBorderSet, 0);
  EXPECT_EQ(s.RowText(0), "    ");
  s.DrawBorder(0, 0, 4, 3, term::SingleBorderSet, 11);
  EXPECT_EQ(s.RowText(0), "┌──┐");
  EXPECT_EQ(s.RowText(1), "│  │");
  EXPECT_EQ(s.RowText(2), "└──┘");
}

TEST(Surface, CountsAllocatedCells) {
  int64_t before = VirtualCellsAllocated();
  VirtualSurface s(7, 3);
  // The counter is shared by the whole process, so the test compares differences, not totals.
  EXPECT_EQ(VirtualCellsAllocated() - before, 21);
  VirtualSurface empty(-1, 5);
  // The negative width is raised to 0 before counting, so this grid adds nothing.
  EXPECT_EQ(VirtualCellsAllocated() - before, 21);
  EXPECT_EQ(empty.Size().W, 0);
}

}  // namespace
}  // namespace zuv::widgets
