/*
 * Exercises the pane's scrolling, hidden-line skipping and vertical cursor moves on small
 * in-memory documents. Each test builds its panes through one helper, sets the cursor, folds,
 * overlay or view fields directly, calls the method under test and reads the same fields back. No
 * frame is drawn, so the view size is whatever the test gave. Several tests make a chain of calls
 * in which each step starts from the scroll position or memo left by the one before, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

// Fold ranges come from the text's indentation, so a test makes a fold simply by indenting lines
// and toggling the header's line number. The ranges are computed once and are not refreshed by the
// helper after an edit.
std::shared_ptr<EditorPaneWidget> Pane(std::string_view text, int64_t w = 20, int64_t h = 5) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(text);
  auto vp = std::make_shared<view::Viewport>();
  vp->Width = w;
  vp->Height = h;
  auto p = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), vp);
  p->Folds = std::make_shared<fold::State>();
  p->Folds->SetRanges(fold::ComputeIndentRanges(buf->Lines()));
  return p;
}

std::string RepeatLines(int n, std::string_view each = "x") {
  std::string t(each);
  for (int i = 1; i < n; ++i) (t += "\n") += each;
  return t;
}

// Line 1 heads lines 2..8, line 3 heads lines 4..7.
constexpr std::string_view kNested = "x\na\n  b\n  c\n    d\n    e\n    f\n    g\n  h\ny";

// A display column is answered from the last walk only for the same document, version,
// line and tab size; a walk that reached the line's end also answers every later column.
TEST(Viewport, VisualColumnsAreKeptOnlyForTheVersionTheyWereWalkedAt) {
  auto p = Pane("a\tb\u4e2dc\n\t\u4e2d\u4e2dxy");
  auto same = std::make_shared<buffer::Buffer>();  // another document at the same version
  same->SetText("\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\n\t\t\t");
  // With equal versions only the buffer's id can tell the two documents apart, which is what one
  // of the steps below depends on.
  ASSERT_EQ(same->Version(), p->Buf->Version());
  // One question to the memo: walks is how many new walks it may cost, 0 when a kept answer must
  // serve. The steps share one pane, so moving or removing one changes the counts expected after
  // it.
  struct step {
    const char* what;
    std::function<void()> change;
    int64_t line, col;
    uint64_t walks;
  };
  const std::vector<step> steps = {
      {"a first walk", [] {}, 0, 4, 1},
      {"the same column", [] {}, 0, 4, 0},
      {"the line's full width", [] {}, 0, INT64_MAX, 1},
      {"the column again", [] {}, 0, 4, 0},
      {"a column before it", [] {}, 0, 3, 1},
      {"past the end, as far as the full width", [] {}, 0, 9, 0},
      {"the last column", [] {}, 0, 5, 0},
      {"another document at the same version", [&] { p->Buf = same; }, 0, 12, 1},
      {"another line", [] {}, 1, 2, 1},
      {"another tab size", [&] { p->TabSize = 8; }, 1, 2, 1},
      {"an edit before the column", [&] { p->Buf->InsertRune(1, 0, U'\u4e2d'); }, 1, 2, 1},
      {"the last column after an edit", [] {}, 1, 4, 1},
      {"the full width, as far as the last column", [] {}, 1, INT64_MAX, 0},
      {"a column before it", [] {}, 1, 3, 1},
      {"the full width, walked again", [] {}, 1, INT64_MAX, 1},
      {"the column, kept beside it", [] {}, 1, 3, 0},
      {"the full width, kept beside it", [] {}, 1, INT64_MAX, 0},
  };
  for (const auto& st : steps) {
    st.change();
    const uint64_t before = p->visualWalks;
    const int64_t got = p->lineVisualCol(st.line, st.col);
    EXPECT_EQ(p->visualWalks - before, st.walks) << st.what;
    // The value is also compared with a direct computation, so a stale memo entry fails even when
    // the walk count is right.
    EXPECT_EQ(got,
              bufColToVisualCol(p->Buf->Lines()[static_cast<size_t>(st.line)].view(), st.col, p->tabSize()))
        << st.what;
  }
}

TEST(Viewport, ExpandingAHiddenLineOpensOnlyTheInnerFold) {
  auto p = Pane(kNested);
  p->Folds->Toggle(1);
  p->Folds->Toggle(3);
  p->ExpandFoldContaining(7);
  EXPECT_FALSE(p->Folds->IsCollapsed(3));
  EXPECT_TRUE(p->Folds->IsCollapsed(1));
  // Line 7 is still hidden by the outer fold: scrolling to it opens that one too.
  p->scrollViewportTo(7, 0);
  EXPECT_FALSE(p->Folds->IsCollapsed(1));
}

TEST(Viewport, ScrollDownStopsWithTheLastRowOnTop) {
  for (int64_t h : {3, 5, 20}) {
    auto p = Pane(RepeatLines(10), 20, h);
    // Six scrolls of 3 ask for row 18, but ten rows end at 9. The view height plays no part, and
    // the cursor stays behind.
    for (int i = 0; i < 6; ++i) p->scrollDown(3);
    EXPECT_EQ(p->Viewport->TopLine, 9) << h;
    EXPECT_EQ(p->Cursor->Line, 0);
    p->scrollUp(4);
    EXPECT_EQ(p->Viewport->TopLine, 5);
    p->scrollUp(40);
    EXPECT_EQ(p->Viewport->TopLine, 0);
  }
}

TEST(Viewport, SmartHomeToggles) {
  auto p = Pane("    abcdef");
  *p->Cursor = {0, 6};
  // From column 6 the first press goes to the indent at 4, the second to 0 and the third back to
  // 4.
  for (int want : {4, 0, 4}) {
    p->SmartHome();
    EXPECT_EQ(p->Cursor->Col, want);
  }
}

TEST(Viewport, ZeroWidthDefersTheHorizontalScroll) {
  auto p = Pane("0123456789012345678901234567890", 0, 5);
  p->scrollViewportTo(0, 25);
  EXPECT_TRUE(p->hScrollPending);
  // LeftCol must stay untouched, as there is no width to measure column 25 against.
  EXPECT_EQ(p->Viewport->LeftCol, 0);
}

TEST(Viewport, HorizontalScrollShowsTheRangeOrItsStart) {
  auto p = Pane(std::string(60, 'a'), 10, 5);
  p->scrollViewportTo(0, 25);
  // Column 25 becomes the last of ten visible columns: 25 - 10 + 1 = 16.
  EXPECT_EQ(p->Viewport->LeftCol, 16);
  p->scrollViewportTo(0, 3);
  EXPECT_EQ(p->Viewport->LeftCol, 3);
  p->scrollViewportToRange(0, 5, 40);
  EXPECT_EQ(p->Viewport->LeftCol, 5);
  // Tabs count as display columns.
  auto t = Pane("\t\t\tx", 4, 5);
  t->scrollViewportTo(0, 3);
  // Three tabs of 4 put the x at display column 12, and 12 - 4 + 1 = 9.
  EXPECT_EQ(t->Viewport->LeftCol, 9);
}

TEST(Viewport, DiffHiddenRange) {
  auto p = Pane(RepeatLines(8));
  EXPECT_EQ(p->diffHiddenRange(3), (std::tuple<int64_t, int64_t, bool>{3, 3, false}));
  auto o = std::make_shared<DiffOverlay>();
  // Both ends of a hidden range are inclusive, so {6, 6} hides one line.
  o->Hidden = {{2, 4}, {6, 6}};
  p->SetDiffOverlay(o);
  const std::tuple<int64_t, int64_t, int64_t, bool> cases[] = {
      {1, 1, 1, false}, {2, 1, 4, true}, {3, 1, 4, true}, {4, 1, 4, true}, {5, 5, 5, false}, {6, 5, 6, true}};
  for (auto [line, before, end, hidden] : cases)
    EXPECT_EQ(p->diffHiddenRange(line), (std::tuple<int64_t, int64_t, bool>{before, end, hidden})) << line;
  *p->Cursor = {3, 0};
  p->skipHiddenLineDown();
  EXPECT_EQ(p->Cursor->Line, 5);
  *p->Cursor = {3, 0};
  p->skipHiddenLineUp();
  EXPECT_EQ(p->Cursor->Line, 1);
  // A range at the end clamps into the document.
  o->Hidden = {{6, 7}};
  *p->Cursor = {7, 0};
  // The line after the range would be 8, and the document ends at 7.
  p->skipHiddenLineDown();
  EXPECT_EQ(p->Cursor->Line, 7);
}

TEST(Viewport, FoldSkips) {
  auto p = Pane(kNested);
  p->Folds->Toggle(3);
  *p->Cursor = {5, 3};
  p->skipFoldDown();
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{8, 3}));
  *p->Cursor = {5, 3};
  p->skipFoldUp();
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{3, 3}));
  // A fold reaching the last line sends the cursor back to its header.
  auto q = Pane("a\n  b\n  c");
  q->Folds->Toggle(0);
  *q->Cursor = {2, 1};
  q->skipFoldDown();
  EXPECT_EQ(*q->Cursor, (cursor::Cursor{0, 1}));
}

TEST(Viewport, DownOnTheHeaderOfAFoldReachingTheEndStays) {
  auto p = Pane("a\n  b\n  c");
  p->Folds->Toggle(0);
  p->moveCursorLines(1);
  EXPECT_EQ(p->Cursor->Line, 0);
}

TEST(Viewport, VerticalMovesKeepTheGoalColumn) {
  auto p = Pane("0123456789\nab\n\t123456789");
  *p->Cursor = {0, 7};
  p->moveCursorLines(1);
  // "ab" ends at column 2, but display column 7 is kept as the goal.
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{1, 2}));
  p->moveCursorLines(1);
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{2, 4}));  // display column 7 lies on "4"
  // Another move of the cursor forgets the goal.
  *p->Cursor = {2, 1};
  p->moveCursorLines(-2);
  // Column 1 lies just after the tab, at display column 4, and that becomes the new goal.
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{0, 4}));
}

TEST(Viewport, ScrollRowsMovesCursorAndView) {
  auto p = Pane(RepeatLines(100), 20, 10);
  p->ScrollRows(5);
  EXPECT_EQ(p->Cursor->Line, 5);
  EXPECT_EQ(p->Viewport->TopLine, 5);
  p->ScrollRows(500);
  EXPECT_EQ(p->Cursor->Line, 99);
  EXPECT_EQ(p->Viewport->TopLine, 90);
  p->ScrollRows(-3);
  EXPECT_EQ(p->Cursor->Line, 96);
  EXPECT_EQ(p->Viewport->TopLine, 87);
}

TEST(Viewport, ScrollsOnlyAsFarAsNeeded) {
  auto p = Pane(RepeatLines(50), 20, 10);
  p->scrollViewportTo(30, 0);
  EXPECT_EQ(p->Viewport->TopLine, 21);
  p->scrollViewportTo(25, 0);
  EXPECT_EQ(p->Viewport->TopLine, 21);
  p->scrollViewportTo(3, 0);
  EXPECT_EQ(p->Viewport->TopLine, 3);
}

TEST(Viewport, RowBeforeTheComingHorizontalBar) {
  // Line 4 is wider than the view: the bar it brings takes the last row.
  auto p = Pane("a\nb\nc\nd\n" + std::string(30, 'w'), 10, 5);
  p->scrollViewportTo(4, 0);
  // Four usable rows remain, so the top is 4 - 4 + 1 = 1; with all five it would have stayed at 0.
  EXPECT_EQ(p->Viewport->TopLine, 1);
}

TEST(Viewport, WrappedRowsAndTopOffset) {
  auto p = Pane(std::string(30, 'a') + "\nb\nc", 10, 2);
  p->WordWrap = true;
  p->scrollViewportTo(0, 25);  // the third row of line 0
  EXPECT_EQ(p->Viewport->TopLine, 0);
  EXPECT_EQ(p->topRowOffset, 1);
  EXPECT_EQ(p->topRow(), 1);
  EXPECT_EQ(p->Viewport->LeftCol, 0);
  // Someone else moving the top line drops the offset.
  p->Viewport->TopLine = 1;
  EXPECT_EQ(p->topRow(), 3);
}

TEST(Viewport, MaxLineWidthIsAHighWaterMarkOfVisibleLines) {
  auto p = Pane("ab\nabcd\n" + std::string(40, 'z'), 10, 2);
  EXPECT_EQ(p->computeMaxLineWidth(), 4);
  p->Viewport->TopLine = 1;
  EXPECT_EQ(p->computeMaxLineWidth(), 40);
  p->Viewport->TopLine = 0;
  EXPECT_EQ(p->computeMaxLineWidth(), 40);
  p->Viewport->LeftCol = 100;
  p->clampLeftCol();
  EXPECT_EQ(p->Viewport->LeftCol, 30);
}

TEST(Viewport, BeforeTheFirstFrameTheTargetGoesOnTop) {
  auto p = Pane(RepeatLines(100), 0, 0);
  p->scrollViewportTo(40, 0);
  // A height of 0 is treated as one row, so any target outside that row ends up on top, whether it
  // lies below or above.
  EXPECT_EQ(p->Viewport->TopLine, 40);
  p->scrollViewportTo(10, 0);
  EXPECT_EQ(p->Viewport->TopLine, 10);
}

}  // namespace
}  // namespace zuv::ui
