/*
 * Checks both scrollbars in two ways: by drawing them into a small grid and reading characters and
 * style slots, and by feeding synthetic mouse events and reading the returned position. Bars are
 * sized so that the integer results can be worked out by hand, and several use four rows over 32
 * items, where each item is exactly one eighth-row slot.
 */
#include "ui/surface/scrollbar.h"

#include <gtest/gtest.h>

#include "ui/surface/counting_test.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

constexpr term::Style kMarkA = 99;
constexpr term::Style kMarkB = 100;

// Also stands for a move with the button held, as HandleEvent tells a press from a drag only by
// its own dragging flag.
tui::Event Press(int x, int y) { return tui::MouseEvent{x, y, tui::ButtonPrimary, 0}; }
tui::Event Release(int x, int y) { return tui::MouseEvent{x, y, tui::ButtonNone, 0}; }

// The bar's hit area is column 5 from row 2, which is why events below use 2 + row; Draw passes
// its own position and ignores X and Y.
Scrollbar Bar(int64_t h, int64_t total, int64_t top = 0) {
  Scrollbar b;
  b.X = 5;
  b.Y = 2;
  b.Height = h;
  b.TotalItems = total;
  b.TopItem = top;
  return b;
}

// Draws the bar into column 0 of a fresh grid.
CellGrid Draw(const Scrollbar& b) {
  CellGrid g = NewCellGrid(1, b.Height);
  RenderSurface s(&g, {0, 0, 1, b.Height});
  b.Render(s, 0, 0);
  return g;
}

// The smallest thumb is one row: 10 * 10 / 1000 is 0 and is raised to 1. At top 990 its position
// is 990 * 9 / 990 = 9, the last row.
TEST(Scrollbar, ThumbGeometry) {
  EXPECT_EQ(Bar(10, 1000).thumb(), (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_EQ(Bar(10, 1000, 990).thumb(), (std::pair<int64_t, int64_t>{9, 1}));
  EXPECT_EQ(Bar(10, 20, 5).thumb(), (std::pair<int64_t, int64_t>{2, 5}));
  // Out-of-range tops stay on the track.
  EXPECT_EQ(Bar(10, 20, 500).thumb(), (std::pair<int64_t, int64_t>{5, 5}));
  EXPECT_EQ(Bar(10, 20, -4).thumb(), (std::pair<int64_t, int64_t>{0, 5}));
  EXPECT_EQ(Bar(10, 20).posToTopItem(99), 10);
  EXPECT_EQ(Bar(10, 20).posToTopItem(-3), 0);
}

TEST(Scrollbar, PlainTrackAndThumb) {
  CellGrid g = Draw(Bar(4, 8, 4));
  EXPECT_EQ(g[0][0].Style, term::StyleScrollTrack);
  EXPECT_EQ(g[2][0].Style, term::StyleScrollThumb);
  EXPECT_EQ(g[3][0].Style, term::StyleScrollThumb);
  EXPECT_EQ(g[0][0].Ch, U'\u2588');
}

// Item 5000 falls in slot 5000 * 80 / 10000 = 40, the first eighth of row 5; the row above must
// stay plain track.
TEST(Scrollbar, OneItemInTenThousandIsAThinGlyph) {
  Scrollbar b = Bar(10, 10000);
  b.Marks = {{5000, 1, kMarkA, 1}};
  CellGrid g = Draw(b);
  EXPECT_EQ(g[5][0].Ch, U'\u2594');
  EXPECT_EQ(g[5][0].Style, kMarkA);
  EXPECT_EQ(g[5][0].BgStyle, term::StyleScrollTrackBg);
  EXPECT_EQ(g[4][0].Ch, U'\u2588');
  EXPECT_EQ(g[4][0].Style, term::StyleScrollTrack);
}

TEST(Scrollbar, OverlapGoesToTheHigherRankAndTiesToTheEarlier) {
  Scrollbar b = Bar(2, 16);  // one item per slot
  b.Marks = {{0, 4, kMarkA, 1}, {2, 4, kMarkB, 2}};
  std::vector<int> o = b.slotOwners();
  // Slot 6 is the first that neither mark covers, so seven slots show both the overlap and the
  // end.
  EXPECT_EQ((std::vector<int>(o.begin(), o.begin() + 7)), (std::vector<int>{0, 0, 1, 1, 1, 1, -1}));
  b.Marks = {{0, 4, kMarkA, 2}, {2, 4, kMarkB, 2}};
  o = b.slotOwners();
  EXPECT_EQ((std::vector<int>(o.begin(), o.begin() + 7)), (std::vector<int>{0, 0, 0, 0, 1, 1, -1}));
}

TEST(Scrollbar, TwoHalvesTwoMarks) {
  Scrollbar b = Bar(4, 32);  // one item per slot; thumb on row 0
  b.Marks = {{16, 4, kMarkA, 1}, {20, 4, kMarkB, 1}};
  CellGrid g = Draw(b);
  const term::Cell& c = g[2][0];
  // An upper half in one colour over the other looks the same as a lower half with the colours
  // swapped, so either is accepted.
  ASSERT_TRUE(c.Ch == U'\u2580' || c.Ch == U'\u2584') << static_cast<uint32_t>(c.Ch);
  const term::Style top = c.Ch == U'\u2580' ? c.Style : c.BgStyle;
  const term::Style bottom = c.Ch == U'\u2580' ? c.BgStyle : c.Style;
  EXPECT_EQ(top, kMarkA);
  EXPECT_EQ(bottom, kMarkB);
}

TEST(Scrollbar, LegacyGlyphsOnlyWithTheFlag) {
  // Every run of eighths inside one row. A top-anchored legacy glyph ties with its
  // bottom-anchored complement in swapped colours, which comes first; the one-stripe
  // glyphs have no such twin.
  for (bool legacy : {false, true}) {
    for (int64_t first = 0; first < 8; ++first) {
      for (int64_t len = 1; len + first <= 8; ++len) {
        Scrollbar b = Bar(4, 32);
        b.LegacyGlyphs = legacy;
        // Item 16 starts row 2, clear of the thumb on row 0.
        b.Marks = {{16 + first, len, kMarkA, 1}};
        const char32_t ch = Draw(b)[2][0].Ch;
        if (!legacy) {
          EXPECT_FALSE(ch >= 0x1FB76 && ch <= 0x1FB86) << first << "+" << len;
        } else if (len == 1 && first >= 1 && first <= 6) {
          EXPECT_EQ(ch, U'\U0001FB76' + static_cast<char32_t>(first - 1)) << first;
        }
      }
    }
  }
}

TEST(Scrollbar, MarkedThumbRowShowsTheMarkOnTheThumb) {
  Scrollbar b = Bar(4, 32);
  b.Marks = {{2, 1, kMarkA, 1}};
  CellGrid g = Draw(b);
  EXPECT_EQ(g[0][0].Ch, U'\u2590');
  EXPECT_EQ(g[0][0].Style, kMarkA);
  EXPECT_EQ(g[0][0].BgStyle, term::StyleScrollThumbBg);
}

// Items 500 to 509 all fall in slot 40, row 5, while the thumb is on row 0. The jump leaves three
// items above the mark: 500 - 3 = 497.
TEST(Scrollbar, PressOnAMarkJumpsAndHoldsUntilRelease) {
  Scrollbar b = Bar(10, 1000);
  b.Marks = {{500, 10, kMarkA, 1}};
  auto [top, handled] = b.HandleEvent(Press(5, 2 + 5));
  EXPECT_TRUE(handled);
  EXPECT_EQ(top, 497);
  EXPECT_EQ(b.TopItem, 497);
  EXPECT_TRUE(b.IsDragging());
  // Moving with the button held keeps the view.
  EXPECT_EQ(b.HandleEvent(Press(5, 2 + 8)), (std::pair<int64_t, bool>{497, true}));
  EXPECT_EQ(b.HandleEvent(Release(5, 2 + 8)), (std::pair<int64_t, bool>{497, false}));
  EXPECT_FALSE(b.IsDragging());
}

TEST(Scrollbar, TrackPressCentresTheThumbThenDrags) {
  Scrollbar b = Bar(10, 20);  // thumb 5 rows at 0..4
  auto [top, handled] = b.HandleEvent(Press(5, 2 + 8));
  EXPECT_TRUE(handled);
  EXPECT_EQ(top, 10);  // thumb at 8 − 2, clamped to the track end 5
  b.TopItem = top;
  EXPECT_EQ(b.HandleEvent(Press(5, 2 + 4)).first, 4);  // pointer 4 − offset 2 = position 2
}

TEST(Scrollbar, ThumbPressDoesNotMoveUntilThePointerDoes) {
  Scrollbar b = Bar(10, 20, 0);
  EXPECT_EQ(b.HandleEvent(Press(5, 2 + 1)), (std::pair<int64_t, bool>{0, true}));
  EXPECT_EQ(b.dragOffset, 1);
  EXPECT_EQ(b.HandleEvent(Press(5, 2 + 3)).first, 4);
}

// Equal height and item count is the limit case: the bar is visible only when the items outnumber
// the rows.
TEST(Scrollbar, ContentThatFitsDrawsNothingAndTakesNoPress) {
  Scrollbar b = Bar(10, 10);
  CellGrid g = Draw(b);
  for (const auto& row : g) EXPECT_EQ(row[0], term::BlankCell());
  EXPECT_EQ(b.HandleEvent(Press(5, 3)), (std::pair<int64_t, bool>{0, false}));
  EXPECT_FALSE(b.IsDragging());
}

TEST(Scrollbar, PressesOutsideOrNonMouseAreNotHandled) {
  Scrollbar b = Bar(10, 100);
  EXPECT_FALSE(b.HandleEvent(Press(4, 3)).second);
  EXPECT_FALSE(b.HandleEvent(Press(5, 12)).second);
  EXPECT_FALSE(b.HandleEvent(tui::KeyEvent{}).second);
  EXPECT_FALSE(b.IsDragging());
}

TEST(HScrollbar, DrawsAndDrags) {
  HScrollbar h;
  h.X = 3;
  h.Y = 9;
  h.Width = 10;
  h.TotalCols = 40;
  CellGrid g = NewCellGrid(10, 1);
  RenderSurface s(&g, {0, 0, 10, 1});
  h.Render(s, 0, 0);
  EXPECT_EQ(g[0][0].Ch, U'\u2584');
  EXPECT_EQ(g[0][1].Style, term::StyleScrollThumb);
  EXPECT_EQ(g[0][2].Style, term::StyleScrollTrack);
  auto [left, handled] = h.HandleEvent(tui::MouseEvent{3 + 9, 9, tui::ButtonPrimary, 0});
  EXPECT_TRUE(handled);
  // The thumb is 10 * 10 / 40 = 2 long, so the offset is 1 and position 8, the track's end, gives
  // 8 * 30 / 8 = 30.
  EXPECT_EQ(left, 30);
  EXPECT_FALSE(h.HandleEvent(tui::MouseEvent{3 + 9, 9, tui::ButtonNone, 0}).second);
  h.TotalCols = 10;
  EXPECT_FALSE(h.HandleEvent(tui::MouseEvent{3, 9, tui::ButtonPrimary, 0}).second);
}

// The bar is three runs (track, thumb, track) whatever the thumb's place, cell for cell
// what a write per cell puts there.
TEST(HScrollbar, DrawsItsRowInRuns) {
  for (int64_t left = 0; left <= 40; left += 5) {
    HScrollbar h;
    h.Width = 20;
    h.TotalCols = 60;
    h.LeftCol = left;
    // One spare column on each side of the bar shows a write outside it.
    CellGrid g = NewCellGrid(22, 1);
    RenderSurface rs(&g, {0, 0, 22, 1});
    testing::CountingSurface s(rs);
    h.Render(s, 1, 0);
    EXPECT_EQ(s.singles, 0) << left;
    // Each part is at most a single SetCells call, because the longest track, 20 - 6 = 14 cells,
    // is under the run of 16 in FillCells.
    EXPECT_LE(s.runs, 3) << left;
    int64_t thumb = 0, first = -1;
    for (int64_t x = 1; x <= 20; ++x) {
      EXPECT_EQ(g[0][x].Ch, U'\u2584') << left << " " << x;
      if (g[0][x].Style == term::StyleScrollThumb) {
        if (first < 0) first = x;
        ++thumb;
      } else {
        EXPECT_EQ(g[0][x].Style, term::StyleScrollTrack) << left << " " << x;
      }
    }
    EXPECT_EQ(thumb, 20 * 20 / 60) << left;
    // The count alone would accept a split thumb; this shows the cells are adjacent.
    for (int64_t x = first; x < first + thumb; ++x) EXPECT_EQ(g[0][x].Style, term::StyleScrollThumb) << left;
    EXPECT_EQ(g[0][0].Ch, U' ');
    EXPECT_EQ(g[0][21].Ch, U' ');
  }
}

}  // namespace
}  // namespace zuv::ui
