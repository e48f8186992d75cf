/*
 * Checks the wrapping, label, divider, progress and pager widgets by drawing them on small
 * in-memory surfaces and reading back characters and style numbers. Paragraph heights are compared
 * with the rows drawn at the same interior width. The pager tests share a vector that the change
 * callback appends to, so both the events and the order of offsets can be checked. Mouse tests
 * depend on a Render first, because that is when the pager records where its buttons are.
 */
#include "widgets/labels.h"

#include <gtest/gtest.h>

#include "widgets/pager.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Key;
using testing::Mouse;

TEST(WrapText, BreaksAtSpacesOrCutsHard) {
  using V = std::vector<std::string>;
  // The space at the break is dropped, and the six-letter word is cut after five cells because it
  // has no space to break at.
  EXPECT_EQ(wrapText("abcd efghij", 5), (V{"abcd", "efghi", "j"}));
  EXPECT_EQ(wrapText("abcdefghij", 4), (V{"abcd", "efgh", "ij"}));
  // Empty text still gives one empty row, while a width of 0 gives no rows.
  EXPECT_EQ(wrapText("", 5), (V{""}));
  EXPECT_EQ(wrapText("abc", 0), V{});
  EXPECT_EQ(wrapText("ab cd", 5), (V{"ab cd"}));
  // Wide characters count two cells: three of them do not fit in 5.
  EXPECT_EQ(wrapText("中文字", 5), (V{"中文", "字"}));
  EXPECT_EQ(wrapText("中 文字", 4), (V{"中", "文字"}));
  // A character wider than the line still moves forward.
  EXPECT_EQ(wrapText("中中", 1), (V{"中", "中"}));
}

TEST(Paragraph, MeasuresTheRowsItDraws) {
  ParagraphWidget p("中文字中文字", 0);
  EXPECT_EQ(p.Height(), 0);  // not wrapped yet
  // Six two-cell characters fit two to a row in 5 cells, which makes three rows.
  EXPECT_EQ(p.HeightForWidth(5), 3);
  EXPECT_EQ(p.HeightAtWidth(5), 3);
  p.Box.PaddingLeft = 1;
  // One column of padding leaves 5 of the 6 columns for text, so the count stays at 3.
  EXPECT_EQ(p.HeightAtWidth(6), 3);
  EXPECT_EQ(p.HeightForWidth(6), 3);
  VirtualSurface s(6, 4);
  p.Render(s);
  EXPECT_EQ(p.Height(), 3);
  EXPECT_EQ(s.RowText(0), " 中 文  ");
}

TEST(Label, BadgeAtTheRightEdge) {
  // The badge takes 3 of the 20 columns and the blank before it one, which leaves 16 for the
  // label.
  auto l = NewLabelWidget({"a long label text here", "new", 7});
  VirtualSurface s(20, 1);
  l->Render(s);
  EXPECT_EQ(s.RowText(0), "a long label tex new");
  EXPECT_EQ(s.RowText(0).substr(0, 16), "a long label tex");
  EXPECT_EQ(CellOf(s, 16, 0).Ch, U' ');
  EXPECT_EQ(s.RowText(0).substr(17), "new");
  EXPECT_EQ(CellOf(s, 17, 0).Style, 58);
  EXPECT_EQ(CellOf(s, 0, 0).Style, 7);
  EXPECT_EQ(l->Height(), 1);
}

TEST(Divider, DrawsTheRule) {
  DividerWidget d;
  VirtualSurface s(3, 1);
  d.Render(s);
  EXPECT_EQ(s.RowText(0), "───");
  EXPECT_EQ(CellOf(s, 0, 0).Style, 11);
}

TEST(Progress, FillRounding) {
  struct Case {
    double v;
    int64_t filled;
  };
  // Values are held to 0..1 and the fill rounds down: 0.5 * 9 = 4.5 fills 4 cells and 0.99 * 9 =
  // 8.91 fills 8.
  for (const Case& c : {Case{0.5, 4}, Case{1.5, 9}, Case{-1, 0}, Case{0.99, 8}, Case{1, 9}}) {
    ProgressWidget p;
    p.Config.Value = c.v;
    VirtualSurface s(9, 1);
    p.Render(s);
    int64_t filled = 0;
    for (int x = 0; x < 9; ++x) filled += CellOf(s, x, 0).Ch == U'▄' ? 1 : 0;
    EXPECT_EQ(filled, c.filled) << c.v;
    if (c.filled < 9) {
      EXPECT_EQ(CellOf(s, 8, 0).Style, 58);
    }
  }
}

// The callback keeps the pointer, so the vector must outlive the pager and its copies.
PagerWidget MakePager(int64_t offset, int64_t limit, int64_t total, std::vector<int64_t>* changes) {
  PagerWidget p;
  p.Config = {offset, limit, total, [changes](int64_t o) { changes->push_back(o); }};
  return p;
}

TEST(Pager, TextsAndDisabledButtons) {
  std::vector<int64_t> changes;
  PagerWidget p = MakePager(20, 10, 25, &changes);
  EXPECT_EQ(p.rangeText(), "21–25 of 25");
  PagerTargets t = p.targets();
  EXPECT_EQ(t.First, 0);
  EXPECT_EQ(t.Prev, 10);
  // The page after offset 20 would start at 30, past the 25 items, so Next and Last stay at -1.
  EXPECT_EQ(t.Next, -1);
  EXPECT_EQ(t.Last, -1);
  EXPECT_EQ(p.lastOffset(), 20);
  VirtualSurface s(40, 1);
  p.SetRect({0, 0, 40, 1});
  p.Render(s);
  EXPECT_EQ(CellOf(s, 1, 0).Ch, U'«');
  EXPECT_EQ(CellOf(s, 1, 0).Style, 88);
  // " « " " ‹ " " 21–25 of 25 " " › " " » ", one column apart.
  EXPECT_EQ(CellOf(s, 23, 0).Ch, U'›');
  EXPECT_EQ(CellOf(s, 23, 0).Style, 58);
  EXPECT_EQ(CellOf(s, 27, 0).Style, 58);
  // Beyond the last page behaves as the last page.
  PagerWidget far = MakePager(50, 10, 25, &changes);
  EXPECT_EQ(far.rangeText(), "21–25 of 25");
  PagerWidget none = MakePager(0, 10, 0, &changes);
  EXPECT_EQ(none.rangeText(), "No items");
  PagerTargets n = none.targets();
  EXPECT_EQ(n.First + n.Prev + n.Next + n.Last, -4);
}

TEST(Pager, KeysAndFreshPressesOnly) {
  std::vector<int64_t> changes;
  PagerWidget p = MakePager(0, 10, 25, &changes);
  VirtualSurface s(40, 1);
  p.SetRect({0, 0, 40, 1});
  p.Render(s);
  EXPECT_EQ(p.HandleEvent(Key(tui::KeyPgDn)), EventNotHandled);  // not focused
  p.SetFocused(true);
  EXPECT_EQ(p.HandleEvent(Key(tui::KeyPgDn)), EventHandled);
  EXPECT_EQ(p.HandleEvent(Key(tui::KeyEnd)), EventHandled);
  EXPECT_EQ(changes, (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(p.HandleEvent(Key(tui::KeyPgDn)), EventHandled);  // last page: consumed, nothing changes
  EXPECT_EQ(changes.size(), 2u);
  // Draw again so that "«", disabled at offset 0, gets its click area at offset 20.
  p.Render(s);
  // Press on "«" (columns 0–2), then hold and move over "‹": only the press counts.
  EXPECT_EQ(p.HandleEvent(Mouse(1, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(p.HandleEvent(Mouse(5, 0, tui::ButtonPrimary)), EventNotHandled);
  EXPECT_EQ(changes, (std::vector<int64_t>{10, 20, 0}));
  // Releasing the button makes the next press a fresh one.
  p.HandleEvent(Mouse(5, 0, 0));
  p.Render(s);
  // At offset 0 "‹" is disabled: the press is taken, nothing changes.
  EXPECT_EQ(p.HandleEvent(Mouse(5, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(changes.size(), 3u);
}

}  // namespace
}  // namespace zuv::widgets
