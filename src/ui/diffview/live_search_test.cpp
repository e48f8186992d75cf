#include <gtest/gtest.h>

#include "ui/diffview/diff_editor.h"
#include "ui/diffview/testing_live_test.h"

namespace zuv::ui {
namespace {

using testing::Live;
using testing::changedAt10;
using testing::numbered;

TEST(LiveSearch, ContextLinesCountPerShownSide) {
  Live split(numbered(40), changedAt10(), 9, DiffMode::Split);
  split.v->ApplySearchHighlight("line 8", true, false);
  ASSERT_EQ(split.v->liveHits.size(), 2u);
  EXPECT_FALSE(split.v->liveHits[0].right);  // left before right on the same row
  EXPECT_TRUE(split.v->liveHits[1].right);
  ASSERT_EQ(split.v->left->SearchMatches.size(), 1u);
  EXPECT_EQ(split.v->left->Buf->Lines()[static_cast<size_t>(split.v->left->SearchMatches[0].Line)].view(), "line 8");
  EXPECT_EQ(split.pane->SearchMatches, (std::vector<FindMatch>{{7, 0, 6}}));

  Live uni(numbered(40), changedAt10(), 9);
  uni.v->ApplySearchHighlight("line 8", true, false);
  ASSERT_EQ(uni.v->liveHits.size(), 1u);
  EXPECT_TRUE(uni.v->liveHits[0].right);
  // A removed line's match sits on its phantom row.
  uni.v->ApplySearchHighlight("line 10", true, false);
  ASSERT_EQ(uni.v->liveHits.size(), 2u);
  ASSERT_EQ(uni.v->liveUnified->DeletedMatches.count(9), 1u);
  uni.v->SetActiveMatch(0);
  EXPECT_EQ(uni.v->liveUnified->DeletedActive, (std::array<int64_t, 2>{9, 0}));
  const int64_t top = uni.pane->topRow();
  uni.v->ScrollToLine(9);  // already on screen: nothing moves
  EXPECT_EQ(uni.pane->topRow(), top);
}

TEST(LiveSearch, HitInsideAGapCountsAndScrollingOpensIt) {
  Live l(numbered(40), changedAt10(), 9, DiffMode::Split);
  const auto order = l.v->SetSearchMatches({{29, 0, 7}}, {{29, 0, 7}});
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(l.v->liveRefs[0].pane, livePaneID::None);  // "line 30" is folded into a gap
  l.v->SetActiveMatch(0);
  l.v->ScrollToLine(29);
  EXPECT_EQ(l.GapLines(), (std::vector<int64_t>{0}));
  EXPECT_TRUE(l.v->focusLeft);
  EXPECT_EQ(l.v->left->Buf->Lines()[static_cast<size_t>(l.v->left->Cursor->Line)].view(), "line 30");

  l.v->SetActiveMatch(1);
  l.v->ScrollToLine(29);
  EXPECT_FALSE(l.v->focusLeft);
  EXPECT_EQ(l.pane->Cursor->Line, 29);
}

TEST(LiveSearch, MarksFollowEditsAbove) {
  struct Case {
    const char* name;
    int64_t insertAt;  // 8: rows shift in place; 3: inside the top gap, which opens
  };
  for (const Case c : {Case{"shift", 8}, Case{"rebuild", 3}}) {
    Live l(numbered(40), changedAt10(), 9);
    l.v->ApplySearchHighlight("line 12", true, false);
    ASSERT_EQ(l.pane->SearchMatches, (std::vector<FindMatch>{{11, 0, 7}})) << c.name;
    l.Buf().InsertLine(c.insertAt, "new");
    l.Sync();
    ASSERT_EQ(l.pane->SearchMatches.size(), 1u) << c.name;
    EXPECT_EQ(l.pane->SearchMatches[0].Line, 12) << c.name;
    EXPECT_EQ(l.pane->searchByLine.IndicesOn(l.pane->SearchMatches, 12).size(), 1u) << c.name;
  }
}

TEST(LiveSearch, SearchWithoutHitsClearsOnlyItsOwnMarks) {
  Live l(numbered(40), changedAt10(), 9, DiffMode::Split);
  // The document's own find marks, set before any diff search.
  l.pane->SearchMatches = {{1, 0, 4}};
  l.pane->buildSearchIndex();
  EXPECT_TRUE(l.v->SetSearchMatches({}, {}).empty());
  EXPECT_EQ(l.pane->SearchMatches.size(), 1u);

  l.v->ApplySearchHighlight("line 8", true, false);
  ASSERT_FALSE(l.v->left->SearchMatches.empty());
  EXPECT_TRUE(l.v->SetSearchMatches({}, {}).empty());
  EXPECT_TRUE(l.v->left->SearchMatches.empty());
  EXPECT_TRUE(l.pane->SearchMatches.empty());
  EXPECT_TRUE(l.pane->searchByLine.empty());
}

TEST(LiveHunks, GoToAndCursorRow) {
  // Hunks: line 10 changed (row 9), lines 20–21 deleted (rows 19–20).
  auto doc = changedAt10();
  doc.erase(doc.begin() + 19, doc.begin() + 21);
  Live l(numbered(40), doc, 9);
  const auto hunks = l.v->Hunks();
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[1].Kind, "deleted");
  EXPECT_EQ(l.v->GoToHunk(3).message(), "hunk 3 out of range (1-2)");
  ASSERT_TRUE(l.v->GoToHunk(2).ok());
  EXPECT_EQ(l.pane->Cursor->Line, 19);  // the line after the removed ones
  // The deleted hunk stays the cursor's hunk until the cursor moves.
  EXPECT_EQ(l.v->CursorRow(), hunks[1].Row);
  ASSERT_TRUE(l.v->GoToHunk(1).ok());
  EXPECT_EQ(l.pane->Cursor->Line, 9);
  EXPECT_EQ(l.v->CursorRow(), hunks[0].Row);
  // Rows below an inserted line are found at their new lines.
  l.Buf().InsertLine(0, "top");
  l.Sync();
  l.pane.At(10, 0);
  EXPECT_EQ(l.v->CursorRow(), hunks[0].Row);
}

}  // namespace
}  // namespace zuv::ui
