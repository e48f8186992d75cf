#include <gtest/gtest.h>

#include "ui/diffview/diff_editor.h"
#include "ui/diffview/testing_diff_test.h"

namespace zuv::ui {
namespace {

using testing::View;

std::shared_ptr<DiffEditorWidget> FullView(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto l = std::make_shared<buffer::LineList>(), r = std::make_shared<buffer::LineList>();
  for (const auto& s : a) l->push_back(s);
  for (const auto& s : b) r->push_back(s);
  const testing::Sides d = testing::Diff(l, r);
  return NewDiffEditorWidget("f.txt", d.fd, d.oldLines, d.newLines, true);
}

// Rows: 0 "keep x" both sides; 1 "old x" → "new x"; 2 "gone x" removed, right empty;
// 3 "tail" both sides.
std::shared_ptr<DiffEditorWidget> SmallView() {
  return FullView({"keep x", "old x", "gone x", "tail"}, {"keep x", "new x", "tail"});
}

TEST(DiffSearch, SplitDropsMatchesOnMissingSidesAndOrdersLeftFirst) {
  auto v = SmallView();
  ASSERT_EQ(v->Lines.size(), 4u);
  ASSERT_EQ(v->Lines[2].Right.Kind, diff::LineKind::Empty);
  // Right matches first in the lists: the order must come from the rows, not the input.
  const auto order = v->SetSearchMatches({{0, 5, 1}, {2, 5, 1}}, {{0, 5, 1}, {2, 0, 1}});
  const std::vector<FindMatch> want{{0, 5, 1}, {0, 5, 1}, {2, 5, 1}};
  EXPECT_EQ(order, want);
  ASSERT_EQ(v->searchRefs.size(), 3u);
  EXPECT_FALSE(v->searchRefs[0].right);
  EXPECT_TRUE(v->searchRefs[1].right);
  // The removed row is line 2 of the left pane; the right pane has no line for it.
  EXPECT_EQ(v->left->SearchMatches, (std::vector<FindMatch>{{0, 5, 1}, {2, 5, 1}}));
  EXPECT_EQ(v->right->SearchMatches, (std::vector<FindMatch>{{0, 5, 1}}));
}

TEST(DiffSearch, UnifiedOrdersByUnifiedRow) {
  // One block: rows 1 and 2 pair "a1"→"b1" and "a2"→"b2"; unified shows a1, a2, b1, b2.
  auto v = FullView({"ctx", "a1 x", "a2 x", "end"}, {"ctx", "b1 x", "b2 x", "end"});
  v->SetMode(DiffMode::Unified);
  const auto order = v->SetSearchMatches({{1, 3, 1}, {2, 3, 1}}, {{1, 3, 1}});
  ASSERT_EQ(order.size(), 3u);
  ASSERT_EQ(v->searchRefs.size(), 3u);
  // The added line of row 1 comes after the removed line of row 2.
  EXPECT_FALSE(v->searchRefs[0].right);
  EXPECT_FALSE(v->searchRefs[1].right);
  EXPECT_TRUE(v->searchRefs[2].right);
  EXPECT_EQ(order[1], (FindMatch{2, 3, 1}));
  EXPECT_EQ(v->unified->SearchMatches.back().Line, 3);
}

TEST(DiffSearch, QueryFindsBothSidesAndBadPatternFindsNothing) {
  auto v = SmallView();
  v->ApplySearchHighlight("x", true, false);
  EXPECT_EQ(v->left->SearchMatches.size(), 3u);
  EXPECT_EQ(v->right->SearchMatches.size(), 2u);
  v->ApplySearchHighlight("(", true, true);
  EXPECT_TRUE(v->left->SearchMatches.empty());
  EXPECT_TRUE(v->right->SearchMatches.empty());
  // An empty query leaves what is there; ClearSearch removes it.
  v->ApplySearchHighlight("x", true, false);
  v->ApplySearchHighlight("", true, false);
  EXPECT_EQ(v->left->SearchMatches.size(), 3u);
  v->ClearSearch();
  EXPECT_TRUE(v->left->SearchMatches.empty());
  EXPECT_TRUE(v->SearchMatchesLeft.empty());
}

TEST(DiffSearch, ActiveMatchLeadsAndMatchesSurviveALayoutSwitch) {
  const testing::Sides d = testing::ThreeHunks(120);
  auto v = NewDiffEditorWidget("f.txt", d.fd, d.oldLines, d.newLines, true);
  View view(v, 81, 20);
  view.Draw();
  v->ApplySearchHighlight("changed", true, false);
  ASSERT_EQ(v->right->SearchMatches.size(), 3u);
  v->SetActiveMatch(2);  // row 34, far below the view
  EXPECT_FALSE(v->focusLeft);
  EXPECT_EQ(v->right->SearchActive, 2);
  v->ScrollToLine(34);
  EXPECT_EQ(v->right->Cursor->Line, 34);
  const int64_t top = v->right->topRow();
  EXPECT_GT(top, 0);
  // Already on screen: nothing moves.
  v->SetActiveMatch(2);
  v->ScrollToLine(34);
  EXPECT_EQ(v->right->topRow(), top);

  v->SetMode(DiffMode::Unified);
  EXPECT_EQ(v->unified->SearchMatches.size(), 3u);
  // A rebuild drops them.
  v->SetContextMode(DiffContextMode::Compact);
  EXPECT_TRUE(v->unified->SearchMatches.empty() && v->SearchMatchesRight.empty());
}

TEST(DiffHunks, HunkAtAndGoToHunkRange) {
  auto v = NewDiffEditorWidget("f.txt", testing::ThreeHunks().fd, testing::ThreeHunks().oldLines,
                               testing::ThreeHunks().newLines, true);
  const auto hunks = v->Hunks();
  ASSERT_EQ(hunks.size(), 3u);
  struct Case {
    int64_t row, want;
  };
  for (const Case c : {Case{0, 0}, Case{hunks[0].Row, 1}, Case{hunks[1].Row + 1, 2}, Case{hunks[2].Row - 1, 2},
                       Case{39, 3}})
    EXPECT_EQ(v->HunkAt(c.row), c.want) << c.row;

  EXPECT_EQ(v->GoToHunk(0).message(), "hunk 0 out of range (1-3)");
  EXPECT_EQ(v->GoToHunk(4).message(), "hunk 4 out of range (1-3)");
  EXPECT_TRUE(v->GoToHunk(3).ok());
  EXPECT_EQ(v->CursorRow(), hunks[2].Row);

  auto same = NewDiffEditorWidget("f.txt", {}, testing::Numbered(5), testing::Numbered(5), true);
  EXPECT_EQ(same->GoToHunk(1).message(), "hunk 1 out of range (1-0)");
}

TEST(DiffHunks, DeletedHunkLeadsOnTheLeftAndLoadingRowIsZero) {
  auto v = FullView({"a", "b", "c", "d"}, {"a", "d"});
  ASSERT_EQ(v->Hunks().size(), 1u);
  EXPECT_EQ(v->Hunks()[0].Kind, "deleted");
  ASSERT_TRUE(v->GoToHunk(1).ok());
  EXPECT_TRUE(v->focusLeft);
  EXPECT_EQ(v->CursorRow(), 1);
  v->Loading = true;
  EXPECT_EQ(v->CursorRow(), 0);
}

}  // namespace
}  // namespace zuv::ui
