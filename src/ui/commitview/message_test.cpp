// Message rows: the shown text, wrapping at the message width, drawing with scroll and
// selection, and the horizontal scroll limit.
#include <gtest/gtest.h>

#include "textwidth/textwidth.h"
#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::Grid;

// Each case must give exactly one row. The first shows that a message made only of line ends
// counts as empty, the third that EmptyMessage goes before the translated placeholder.
TEST(CommitDetailMessage, ShownTextForEmptyMessages) {
  struct Case {
    bool working;
    std::string message, empty, want;
  };
  for (const Case& k : {Case{false, "\n\r\n\n", "", "(No commit message)"}, Case{true, "", "", "Working tree clean"},
                        Case{false, "", "Nothing to say", "Nothing to say"}, Case{false, "Fix\n\n", "", "Fix"}}) {
    auto c = k.working ? NewCurrentChangesWidget("/r", false) : NewCommitDetailWidget("/r", "x", "x", false);
    c->Message = k.message;
    c->EmptyMessage = k.empty;
    const auto rows = c->buildMessageRows();
    ASSERT_EQ(rows.size(), 1u) << k.message;
    EXPECT_EQ(rows[0].text, k.want);
    // There is one style per rune. The wanted texts are plain ASCII, so their display width gives
    // the same number.
    EXPECT_EQ(rows[0].styles.size(), static_cast<size_t>(textwidth::String(k.want)));
  }
}

// messageRenders counts real renders, so the second call with the same text must leave it at 1,
// and only the new text raises it to 2.
TEST(CommitDetailMessage, RowsAreCachedPerText) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  c->Message = "One\n\nTwo";
  c->buildMessageRows();
  c->buildMessageRows();
  EXPECT_EQ(c->messageRenders, 1);
  c->Message = "Three";
  c->buildMessageRows();
  EXPECT_EQ(c->messageRenders, 2);
}

TEST(CommitDetailMessage, ParagraphsWrapAtTheMaximumWidthCodeScrolls) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  std::string para;
  for (int i = 0; i < 40; ++i) para += "word" + std::to_string(i) + " ";
  // With four spaces in front this becomes a code line, which does not wrap and is wider than the
  // view of 100 used below.
  const std::string code(150, 'x');
  c->SetDetail(para + "\n\n    " + code + "\n", {}, "");
  ASSERT_GE(c->rows.size(), 3u);
  const commitDetailRow& p = c->rows[1];
  ASSERT_EQ(p.kind, commitDetailRowMarkdown);
  const auto vrs = c->messageVisualRows(1, 200, p.markdown);
  ASSERT_GT(vrs.size(), 1u);
  int64_t chars = 0;
  for (const auto& vr : vrs) {
    EXPECT_LE(textwidth::String(vr.messageText), 80) << vr.messageText;
    chars += vr.messageEnd - vr.leftStart;
  }
  // The segments together cover the whole paragraph, spaces at the breaks included. A gap or
  // overlap between them would shift styles and selection.
  EXPECT_EQ(chars, static_cast<int64_t>(p.text.size()));
  EXPECT_EQ(vrs[0].leftStart, 0);
  EXPECT_TRUE(vrs[1].continuation);
  EXPECT_EQ(vrs[1].leftStart, vrs[0].messageEnd);

  // No maximum: the paragraph takes the view's width less its margins.
  c->SetMarkdownMaxWidth(0);
  EXPECT_EQ(c->messageWidth(200), 198);
  c->SetMarkdownMaxWidth(80);

  // The code line keeps one row and scrolls with LeftCol; the paragraph does not.
  size_t ci = 0;
  for (size_t i = 0; i < c->rows.size(); ++i)
    if (c->rows[i].text == code) ci = i;
  // Index 0 stands for "not found", which works because the message text starts at row 1.
  ASSERT_NE(ci, 0u);
  EXPECT_EQ(c->messageMaxLineW, 150);
  const auto cv = c->messageVisualRows(static_cast<int64_t>(ci), 100, c->rows[ci].markdown);
  ASSERT_EQ(cv.size(), 1u);
  Grid g(100, 2);
  c->LeftCol = 3;
  c->renderMarkdownRow(*g.s, static_cast<int64_t>(ci), 0, 100, c->rows[ci], cv[0]);
  c->renderMarkdownRow(*g.s, 1, 1, 100, p, vrs[0]);
  // 147 runes are left after scrolling by 3, more than the 98 usable columns, so the row is full
  // between its two margins.
  EXPECT_EQ(g.row(0, 0, 100), " " + std::string(98, 'x'));
  EXPECT_EQ(g.row(1, 0, 7), " word0");
  EXPECT_EQ(g.s->CellAt(1, 0)->BgStyle, 2);  // the message background
}

// A rule is drawn from the view's width and not from its text: width 10 fills columns 1 to 8.
TEST(CommitDetailMessage, RuleAndNarrowViews) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  c->SetDetail("Top\n\n---\n\nEnd", {}, "");
  size_t ri = 0;
  for (size_t i = 0; i < c->rows.size(); ++i)
    if (c->rows[i].markdown.Kind == markdown::LineRule) ri = i;
  ASSERT_NE(ri, 0u);
  Grid g(10, 1);
  const auto vr = c->messageVisualRows(static_cast<int64_t>(ri), 10, c->rows[ri].markdown);
  c->renderMarkdownRow(*g.s, static_cast<int64_t>(ri), 0, 10, c->rows[ri], vr[0]);
  EXPECT_EQ(g.row(0, 0, 10), " \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500");

  // Width 2 is all margin. messageWidth still wraps at 1, but no column is usable, so nothing may
  // be drawn.
  Grid n(2, 1);
  const auto top = c->messageVisualRows(1, 2, c->rows[1].markdown);
  c->renderMarkdownRow(*n.s, 1, 0, 2, c->rows[1], top[0]);
  EXPECT_EQ(n.row(0, 0, 2), "");
}

// The item is long enough to wrap at width 40, so its second segment starts with an indent that is
// not part of the row's text.
TEST(CommitDetailMessage, SelectionSkipsTheHangingIndent) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  std::string item = "- ";
  for (int i = 0; i < 30; ++i) item += "item" + std::to_string(i) + " ";
  c->SetDetail(item, {}, "");
  const int64_t ri = 1;
  const commitDetailRow& row = c->rows[static_cast<size_t>(ri)];
  const auto vrs = c->messageVisualRows(ri, 40, row.markdown);
  ASSERT_GT(vrs.size(), 1u);
  ASSERT_GT(vrs[1].prefix, 0);
  c->hasSelection = true;
  // Selects the whole row in offsets of the unwrapped text. The cells of the indent have no such
  // offset and must keep the normal background.
  c->selection = {{ri, 0}, {ri, static_cast<int64_t>(row.text.size())}};
  Grid g(40, 1);
  c->renderMarkdownRow(*g.s, ri, 0, 40, row, vrs[1]);
  EXPECT_NE(g.s->CellAt(1, 0)->BgStyle, term::StyleSelection);  // hang
  EXPECT_EQ(g.s->CellAt(1 + vrs[1].prefix, 0)->BgStyle, term::StyleSelection);
}

// The fields are set by hand, so each limit follows from the numbers here and needs no rendered
// rows.
TEST(CommitDetailMessage, HorizontalLimit) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  c->messageMaxLineW = 150;
  c->maxLineW = 0;
  c->gutterW = 4;
  // 150 - 100 + 2 = 52. The diff adds nothing, since maxLineW is 0.
  EXPECT_EQ(c->horizontalLimit(100), 52);
  // Neither the message nor the diff has a text column in a view of 2, so the limit is 0 and not a
  // large overflow.
  EXPECT_EQ(c->horizontalLimit(2), 0);
  // Diff text wider than a split side.
  c->messageMaxLineW = 0;
  c->maxLineW = 100;
  EXPECT_EQ(c->horizontalLimit(101), 100 - (50 - 4));
  c->mode = DiffMode::Unified;
  // Unified mode has one gutter and no divider, so the text gets 101 - 4 = 97 columns and the
  // limit is 3.
  EXPECT_EQ(c->horizontalLimit(101), 100 - 97);
  // With soft wrap only the message can overflow.
  c->wrapMode = DiffWrapMode::On;
  EXPECT_EQ(c->horizontalLimit(101), 0);
}

// visualRowsW is set by hand to tell a kept layout from a stale one, which is marked -1. 80 is
// already the maximum, so the first call must leave 120 alone.
TEST(CommitDetailMessage, MaxWidthChangeOnlyRewrapsWhenItChanges) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  c->SetDetail("text", {}, "");
  c->visualRowsW = 120;
  c->SetMarkdownMaxWidth(80);
  EXPECT_EQ(c->visualRowsW, 120);
  c->SetMarkdownMaxWidth(60);
  EXPECT_EQ(c->visualRowsW, -1);
  EXPECT_EQ(c->messageRenders, 1);  // the rendered lines are kept
}

}  // namespace
}  // namespace zuv::ui
