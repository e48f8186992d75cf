/*
 * Exercises the Markdown widget alone, inside a scroll view and under a focus manager. Most tests
 * set content, draw once to establish the rectangle and rows, send synthetic events, then check
 * the document, the selection or drawn cells. Without a box or scrolling the widget sits at the
 * origin, so mouse coordinates equal row and column. A primary-button event starts or extends a
 * selection, and one with no button ends it.
 */
#include "widgets/markdown_view.h"

#include <gtest/gtest.h>

#include "core/clipboard/clipboard.h"
#include "textwidth/textwidth.h"
#include "widgets/containers.h"
#include "widgets/focus.h"
#include "widgets/scroll_view.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Char;
using testing::Key;
using testing::Leaf;
using testing::Mouse;
using testing::Row;

// Two closed blocks, which the tests address by ids 1 and 2 in document order.
constexpr const char* kTwoDetails =
    "intro\n\n<details><summary>One</summary>\nfirst body\n</details>\n\n"
    "<details><summary>Two</summary>\nsecond body\n</details>\n";

// The rectangle must be set before drawing, because wrapping in a scroll view and mouse mapping
// both read it.
void Draw(const WidgetPtr& w, VirtualSurface& s) {
  w->SetRect({0, 0, s.Size().W, s.Size().H});
  w->Render(s);
}

// The longest row width of the view's rows.
int64_t Widest(const MarkdownWidget& m) {
  int64_t w = 0;
  for (const auto& r : m.Rows()) w = std::max<int64_t>(w, textwidth::String(r.Text()));
  return w;
}

// Finds the row to click for a block, or -1 when its summary is not among the current rows.
int64_t SummaryRow(const MarkdownWidget& m, int64_t id) {
  const auto& rows = m.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Kind == markdown::LineDetailSummary && rows[i].DetailID == id) return static_cast<int64_t>(i);
  }
  return -1;
}

std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "word ";
  return s;
}

TEST(MarkdownView, SameTextKeepsOpenBlocksAndSelection) {
  auto m = NewMarkdownWidget();
  m->SetContent(kTwoDetails);
  VirtualSurface s(40, 20);
  Draw(m, s);
  const int64_t row = SummaryRow(*m, 1);
  // Pressing and releasing at one spot is a click, which opens the block.
  m->HandleEvent(Mouse(0, static_cast<int>(row), tui::ButtonPrimary));
  m->HandleEvent(Mouse(0, static_cast<int>(row), tui::ButtonNone));
  ASSERT_TRUE(m->Doc()->IsOpen(1));
  // The toggle has cleared the rows and nothing is redrawn here; the mouse mapping wraps them
  // again by itself.
  m->HandleEvent(Mouse(0, 0, tui::ButtonPrimary));
  m->HandleEvent(Mouse(3, 0, tui::ButtonPrimary));
  m->HandleEvent(Mouse(3, 0, tui::ButtonNone));
  ASSERT_TRUE(m->Sel().Active);
  m->SetContent(kTwoDetails);
  EXPECT_TRUE(m->Doc()->IsOpen(1));
  EXPECT_TRUE(m->Sel().Active);
  m->SetContent("other");
  EXPECT_FALSE(m->Sel().Active);
  EXPECT_EQ(m->FocusedDetailID(), 0);
}

TEST(MarkdownView, MaxWidthBoundsTheWrapInsideAWideScrollView) {
  auto m = NewMarkdownWidget();
  // Sixty words of five cells make 300 cells. Fifteen words with their spaces fill 75, so a widest
  // row of at least 76 shows that a sixteenth word was placed before the limit of 80.
  m->SetContent(Words(60));
  auto view = NewScrollViewWidget(m);
  m->SetScrollParent(view);
  VirtualSurface s(120, 40);
  Draw(view, s);
  EXPECT_LE(Widest(*m), 80);
  EXPECT_GE(Widest(*m), 76);
}

TEST(MarkdownView, TallContentWrapsOneColumnNarrower) {
  auto fits = NewMarkdownWidget();
  fits->MaxWidth = 0;
  fits->SetContent("aaaa bbbbb");
  auto fitsView = NewScrollViewWidget(fits);
  fits->SetScrollParent(fitsView);
  fitsView->SetRect({0, 0, 10, 10});
  // No drawing is needed: ScrollSize reads the parent's rectangle and leaves its result in Rows().
  fits->ScrollSize();

  auto tall = NewMarkdownWidget();
  tall->MaxWidth = 0;
  std::string text;
  // Twenty paragraphs are more than the 10 rows of the view, so a vertical scrollbar takes one
  // column.
  for (int i = 0; i < 20; ++i) text += "aaaa bbbbb\n\n";
  tall->SetContent(text);
  auto tallView = NewScrollViewWidget(tall);
  tall->SetScrollParent(tallView);
  tallView->SetRect({0, 0, 10, 10});
  tall->ScrollSize();
  // "aaaa bbbbb" is 10 wide: it fits the 10 columns, not the 9 left beside a scrollbar.
  EXPECT_EQ(fits->Rows()[0].Text(), "aaaa bbbbb");
  EXPECT_EQ(tall->Rows()[0].Text(), "aaaa ");
}

TEST(MarkdownView, WideCharacterInTheLastColumnIsABlank) {
  auto m = NewMarkdownWidget();
  // The text needs six cells and the surface has five, so the two-cell character cannot start in
  // column 4.
  m->SetContent("abcd漢");
  VirtualSurface s(5, 1);
  Draw(m, s);
  EXPECT_EQ(CellOf(s, 3, 0).Ch, U'd');
  EXPECT_EQ(CellOf(s, 4, 0).Ch, U' ');
}

TEST(MarkdownView, FullWidthDividersCoverThePadding) {
  auto m = NewMarkdownWidget();
  m->SetContent("a\n\n---\n\nb");
  BoxModel box;
  // Two columns of padding on each side leave columns 2 to 7 of the 10 for the interior.
  box.PaddingLeft = 2;
  box.PaddingRight = 2;
  m->SetBoxModel(box);
  VirtualSurface narrow(10, 3);
  Draw(m, narrow);
  EXPECT_EQ(CellOf(narrow, 0, 1).Ch, U' ');
  EXPECT_EQ(CellOf(narrow, 2, 1).Ch, U'─');
  EXPECT_EQ(CellOf(narrow, 2, 1).Style, 11);
  // The flag is read while drawing, so no new content or wrapping is needed.
  m->FullWidthDividers = true;
  VirtualSurface full(10, 3);
  Draw(m, full);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(CellOf(full, x, 1).Ch, U'─') << x;
}

TEST(MarkdownView, ClickTogglesAndFocusesWhileADragSelects) {
  auto m = NewMarkdownWidget();
  m->SetContent(kTwoDetails);
  VirtualSurface s(40, 20);
  Draw(m, s);
  // The row stays valid after the click, since opening the block adds rows below its summary.
  const int row = static_cast<int>(SummaryRow(*m, 2));
  EXPECT_EQ(m->HandleEvent(Mouse(1, row, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(m->HandleEvent(Mouse(1, row, tui::ButtonNone)), EventHandled);
  EXPECT_TRUE(m->Doc()->IsOpen(2));
  EXPECT_EQ(m->FocusedDetailID(), 2);
  EXPECT_FALSE(m->Sel().Active);

  VirtualSurface again(40, 20);
  Draw(m, again);
  // Press and release differ by four columns, so this is a drag and the block stays open.
  m->HandleEvent(Mouse(0, row, tui::ButtonPrimary));
  m->HandleEvent(Mouse(4, row, tui::ButtonPrimary));
  m->HandleEvent(Mouse(4, row, tui::ButtonNone));
  EXPECT_TRUE(m->Doc()->IsOpen(2));
  EXPECT_TRUE(m->Sel().Active);
  VirtualSurface drawn(40, 20);
  m->SetFocused(true);
  Draw(m, drawn);
  // The selection covers characters 0 to 3; its end, 4, is exclusive and shows the focus colour
  // instead.
  EXPECT_EQ(CellOf(drawn, 1, row).BgStyle, 13);
  EXPECT_EQ(CellOf(drawn, 4, row).BgStyle, 5);  // the focused summary row, past the selection
}

TEST(MarkdownView, ToggleThatShortensLeavesTheParentWithinTheEnd) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += "line " + std::to_string(i) + "\n\n";
  auto m = NewMarkdownWidget();
  m->SetContent("<details open><summary>S</summary>\n" + body + "</details>\nend");
  auto view = NewScrollViewWidget(m);
  m->SetScrollParent(view);
  VirtualSurface s(30, 10);
  Draw(view, s);
  // The second draw lets the view settle on its offset before the test relies on being scrolled
  // down.
  view->SetScroll(0, 50);
  Draw(view, s);
  ASSERT_GT(view->ScrollY(), 0);
  m->SetFocused(true);
  m->FocusFirstDetail();
  EXPECT_EQ(view->ScrollY(), 0);  // scrolled to the summary
  view->SetScroll(0, 40);
  Draw(view, s);
  // Block 1 is still focused although scrolled out of sight, so Enter closes it. What remains fits
  // in 10 rows, and the offset has to return to 0.
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_FALSE(m->Doc()->IsOpen(1));
  EXPECT_EQ(view->ScrollY(), 0);
}

TEST(MarkdownView, CtrlCCopiesOnlyWithASelection) {
  clipboard::DisableSystem();
  clipboard::Set("before");
  auto m = NewMarkdownWidget();
  m->SetContent("first line\n\nsecond line");
  VirtualSurface s(40, 5);
  Draw(m, s);
  const auto ctrlC = Key('C', "", tui::ModCtrl);
  // Without a selection the key is left for others and the clipboard keeps its text.
  EXPECT_EQ(m->HandleEvent(ctrlC), EventNotHandled);
  // The drag runs from character 6 of "first line" to character 6 of the third row. That takes
  // "line", the blank row between, and "second", the end being exclusive.
  m->HandleEvent(Mouse(6, 0, tui::ButtonPrimary));
  m->HandleEvent(Mouse(6, 2, tui::ButtonPrimary));
  m->HandleEvent(Mouse(6, 2, tui::ButtonNone));
  auto super = std::make_shared<const uint16_t>(tui::ModSuper);
  // With Super standing in for Ctrl, a real Ctrl+C no longer matches; a null mask brings the
  // default back.
  m->ControlModifiers = super;
  EXPECT_EQ(m->HandleEvent(ctrlC), EventNotHandled);
  EXPECT_EQ(clipboard::Get(), "before");
  m->ControlModifiers = nullptr;
  EXPECT_EQ(m->HandleEvent(ctrlC), EventHandled);
  EXPECT_EQ(clipboard::Get(), "line\n\nsecond");
}

TEST(MarkdownView, KeysMoveFocusEscapeDropsItEnterAndSpaceToggle) {
  auto m = NewMarkdownWidget();
  m->SetContent(kTwoDetails);
  VirtualSurface s(40, 20);
  Draw(m, s);
  // SetFocused is not called in this test: the key handling looks at the details blocks and not at
  // the focused flag. With no block focused, the first Tab takes the first one.
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyTab)), EventHandled);
  EXPECT_EQ(m->FocusedDetailID(), 1);
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyTab)), EventHandled);
  EXPECT_EQ(m->FocusedDetailID(), 2);
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyTab)), EventHandled);  // wraps inside the view
  EXPECT_EQ(m->FocusedDetailID(), 1);
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyBacktab)), EventHandled);
  EXPECT_EQ(m->FocusedDetailID(), 2);
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_TRUE(m->Doc()->IsOpen(2));
  EXPECT_EQ(m->HandleEvent(Char(" ")), EventHandled);
  EXPECT_FALSE(m->Doc()->IsOpen(2));
  EXPECT_EQ(m->HandleEvent(Char("x")), EventNotHandled);
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyEsc)), EventHandled);
  EXPECT_EQ(m->FocusedDetailID(), 0);
  // With nothing left to drop, Escape is passed on, so an outer handler can use it.
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyEsc)), EventNotHandled);
  EXPECT_EQ(m->HandleEvent(Key(tui::KeyEnter)), EventNotHandled);

  auto plain = NewMarkdownWidget();
  plain->SetContent("no details");
  EXPECT_FALSE(plain->Focusable());
  EXPECT_EQ(plain->HandleEvent(Key(tui::KeyTab)), EventNotHandled);
}

TEST(MarkdownView, FocusManagerLeavesAfterTheLastBlock) {
  auto m = NewMarkdownWidget();
  m->SetContent(kTwoDetails);
  auto after = std::make_shared<Leaf>();
  after->height = 1;
  auto root = NewVStackWidget({m, after});
  VirtualSurface s(40, 20);
  Draw(root, s);
  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(root);
  ASSERT_TRUE(m->IsFocused());
  EXPECT_EQ(m->FocusedDetailID(), 1);
  // The manager moves between the widget's blocks first, then leaves after the last one because
  // FocusNextDetail does not wrap.
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyTab)), EventHandled);
  EXPECT_EQ(m->FocusedDetailID(), 2);
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyTab)), EventHandled);
  EXPECT_TRUE(after->focused);
  EXPECT_FALSE(m->IsFocused());
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyBacktab)), EventHandled);
  EXPECT_TRUE(m->IsFocused());
  // Coming back with Backtab lands on the last block, not the first.
  EXPECT_EQ(m->FocusedDetailID(), 2);
}

}  // namespace
}  // namespace zuv::widgets
