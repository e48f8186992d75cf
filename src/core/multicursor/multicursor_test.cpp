/*
 * Exercises the cursor set through its public list, primary index and history, often comparing
 * whole cursors so that an unexpected change to a selection or its anchor shows up too. Some tests
 * build a set with New and Add, which fills the history; others write Cursors and Primary directly
 * to reach unsorted, duplicate or out-of-range states. The table-driven tests build a new set for
 * each row, run the operation on it and compare the list and the primary index.
 */
#include "core/multicursor/multicursor.h"

#include <gtest/gtest.h>

namespace zuv::multicursor {
namespace {

using selection::Position;
using selection::Selection;

Selection Sel(int line, int col) {
  Selection s;
  s.Start(line, col);
  return s;
}

// The cursors' lines in list order, so one comparison checks both membership and sorting.
std::vector<int> Lines(const MultiCursor& m) {
  std::vector<int> out;
  for (const CursorState& c : m.Cursors) out.push_back(c.Line);
  return out;
}

TEST(MultiCursor, NewHasOneCursorAndNoHistory) {
  MultiCursor m = New(3, 4);
  ASSERT_EQ(m.Cursors.size(), 1u);
  EXPECT_EQ(m.Cursors[0], (CursorState{3, 4, {}}));
  EXPECT_EQ(m.Primary, 0);
  EXPECT_FALSE(m.IsMulti());
  EXPECT_TRUE(m.history().empty());
  EXPECT_FALSE(m.RemoveLast().second);
  EXPECT_FALSE(m.Remove(3, 4));  // never the last cursor
  EXPECT_FALSE(m.Toggle(3, 4));
  EXPECT_EQ(m.Cursors.size(), 1u);
}

TEST(MultiCursor, AddSortsAndKeepsThePrimary) {
  MultiCursor m = New(3, 0);
  m.Add(5, 0);
  m.Add(2, 0);
  m.Add(8, 0);
  EXPECT_EQ(Lines(m), (std::vector<int>{2, 3, 5, 8}));
  EXPECT_EQ(m.Primary, 1);
  EXPECT_EQ(m.PrimaryCursor().Line, 3);
  EXPECT_TRUE(m.IsMulti());
  // Three additions; the cursor made by New is not recorded.
  EXPECT_EQ(m.history().size(), 3u);
}

TEST(MultiCursor, AddAtAnExistingCaretChangesNothing) {
  MultiCursor m = New(0, 0);
  m.AddWithSelection(1, 4, Sel(1, 0));
  MultiCursor before = m;
  m.Add(1, 4);
  // The refused call brings a different selection: the caret alone decides what counts as already
  // present.
  m.AddWithSelection(0, 0, Sel(0, 9));
  EXPECT_EQ(m.Cursors, before.Cursors);
  EXPECT_EQ(m.history(), before.history());
  EXPECT_EQ(m.Cursors[1].Sel, Sel(1, 0));
  EXPECT_EQ(m.history().back().Sel, Sel(1, 0));  // the selection is kept in history too
}

TEST(MultiCursor, SortWithPrimaryOutOfRangeResetsItWithoutSorting) {
  MultiCursor m;
  m.Cursors = {{5, 0, {}}, {1, 0, {}}};
  m.Primary = 7;
  m.Sort();
  EXPECT_EQ(m.Primary, 0);
  EXPECT_EQ(Lines(m), (std::vector<int>{5, 1}));
  m.Primary = 0;
  m.Sort();
  EXPECT_EQ(Lines(m), (std::vector<int>{1, 5}));
  EXPECT_EQ(m.Primary, 1);
}

// AddAll must leave what one AddWithSelection per cursor leaves: order, primary,
// history and which of two equal carets wins.
TEST(MultiCursor, AddAllMatchesAddingOneByOne) {
  struct Case {
    const char* name;
    std::vector<CursorState> start;
    int primary;
    std::vector<CursorState> add;
  };
  const std::vector<Case> cases = {
      {"into one cursor", {{4, 2, {}}}, 0, {{1, 3, Sel(1, 0)}, {9, 1, {}}, {4, 0, {}}, {0, 0, {}}}},
      {"carets already there or repeated",
       {{2, 2, {}}, {6, 0, Sel(5, 0)}},
       1,
       {{6, 0, {}}, {3, 1, Sel(3, 0)}, {3, 1, {}}, {2, 2, Sel(2, 0)}, {1, 0, {}}}},
      {"first one already there", {{2, 2, {}}}, 0, {{2, 2, Sel(2, 0)}, {0, 5, {}}}},
      {"duplicate carets kept in order", {{5, 0, {}}, {5, 0, Sel(4, 0)}, {1, 0, {}}}, 2, {{3, 0, {}}}},
      {"primary out of range", {{5, 0, {}}, {1, 0, {}}}, 7, {{3, 0, {}}, {0, 0, {}}}},
      {"primary out of range, one new", {{5, 0, {}}, {1, 0, {}}}, 7, {{3, 0, {}}}},
      {"empty set", {}, 0, {{3, 0, {}}, {1, 0, {}}}},
      {"nothing to add", {{3, 0, {}}}, 0, {}},
  };
  for (const auto& c : cases) {
    // Both sets start from the same directly written state with an empty history, so a difference
    // can come only from the way the cursors are added.
    MultiCursor one;
    one.Cursors = c.start;
    one.Primary = c.primary;
    MultiCursor all = one;
    for (const auto& a : c.add) one.AddWithSelection(a.Line, a.Col, a.Sel);
    all.AddAll(c.add);
    EXPECT_EQ(all.Cursors, one.Cursors) << c.name;
    EXPECT_EQ(all.Primary, one.Primary) << c.name;
    EXPECT_EQ(all.history(), one.history()) << c.name;
  }
}

// Cursors at lines 1, 2 and 3, the line-1 cursor added last.
MultiCursor ThreeLines(int primary_line) {
  MultiCursor m = New(primary_line, 0);
  for (int l : {2, 3, 1})
    if (l != primary_line) m.Add(l, 0);
  return m;
}

TEST(MultiCursor, RemoveAndRemoveLastTreatThePrimaryDifferently) {
  struct Case {
    int primary_line;
    bool remove_last;
    int want_primary;
    int want_primary_line;
  };
  const Case cases[] = {
      {2, false, 0, 2},
      {2, true, 1, 3},  // the role passes to the cursor that followed
      {3, false, 1, 3},
      {3, true, 1, 3},
  };
  for (const Case& c : cases) {
    MultiCursor m = ThreeLines(c.primary_line);
    ASSERT_EQ(m.history().back().Line, 1);
    if (c.remove_last) {
      auto [entry, ok] = m.RemoveLast();
      ASSERT_TRUE(ok);
      EXPECT_EQ(entry.Line, 1);
    } else {
      ASSERT_TRUE(m.Remove(1, 0));
    }
    EXPECT_EQ(Lines(m), (std::vector<int>{2, 3}));
    EXPECT_EQ(m.Primary, c.want_primary) << c.primary_line << " " << c.remove_last;
    EXPECT_EQ(m.PrimaryCursor().Line, c.want_primary_line);
    EXPECT_TRUE(m.history().empty() || m.history().back().Line != 1);
  }
}

TEST(MultiCursor, RemoveLastSkipsCursorsThatAreGone) {
  MultiCursor m = New(0, 0);
  m.AddWithSelection(1, 0, Sel(1, 5));
  m.Add(2, 0);
  m.Add(3, 0);
  // The history entry still says (3, 0), which now matches no cursor.
  m.Cursors[3].Line = 9;  // the newest one moved away
  ASSERT_TRUE(m.Remove(2, 0));
  auto [entry, ok] = m.RemoveLast();
  ASSERT_TRUE(ok);
  // Entry (3, 0) was popped without effect and (2, 0) had left with its Remove, so (1, 0) is taken
  // next and comes back with its selection.
  EXPECT_EQ(entry, (CursorState{1, 0, Sel(1, 5)}));
  EXPECT_EQ(Lines(m), (std::vector<int>{0, 9}));
  EXPECT_TRUE(m.history().empty());
  // Two cursors remain, but with no history there is nothing to take back.
  EXPECT_FALSE(m.RemoveLast().second);
  EXPECT_EQ(m.Cursors.size(), 2u);
}

TEST(MultiCursor, RemoveAtTheEndClampsThePrimary) {
  MultiCursor m = New(5, 0);
  m.Add(1, 0);
  ASSERT_EQ(m.Primary, 1);
  ASSERT_TRUE(m.Remove(5, 0));
  EXPECT_EQ(m.Primary, 0);
  EXPECT_EQ(m.history().size(), 1u);  // the initial cursor never was in history
  // One cursor is left, so the size check answers before any lookup.
  EXPECT_FALSE(m.Remove(7, 7));
}

TEST(MultiCursor, Toggle) {
  MultiCursor m = New(0, 0);
  EXPECT_TRUE(m.Toggle(2, 1));
  EXPECT_EQ(m.Cursors.size(), 2u);
  EXPECT_TRUE(m.Toggle(2, 1));
  EXPECT_EQ(m.Cursors.size(), 1u);
  EXPECT_FALSE(m.Toggle(0, 0));
  EXPECT_EQ(m.Cursors.size(), 1u);
}

TEST(MultiCursor, NormalizePrimary) {
  MultiCursor m = New(0, 0);
  // The primary has its caret at 2 and its anchor at 8; the swap gives caret 8 and anchor 2, the
  // same range.
  m.Cursors = {{0, 2, Sel(0, 8)}, {1, 9, Sel(1, 3)}};
  m.Primary = 0;
  m.NormalizePrimary();
  EXPECT_EQ(m.Cursors[0], (CursorState{0, 8, Sel(0, 2)}));
  EXPECT_EQ(m.Cursors[1], (CursorState{1, 9, Sel(1, 3)}));
  m.NormalizePrimary();  // already at the end
  EXPECT_EQ(m.Cursors[0], (CursorState{0, 8, Sel(0, 2)}));
  m.Primary = 5;  // out of range: nothing happens
  m.NormalizePrimary();
  EXPECT_EQ(m.Cursors[1], (CursorState{1, 9, Sel(1, 3)}));
  m.Cursors = {};
  // In an empty list even index 0 is out of range.
  m.Primary = 0;
  m.NormalizePrimary();
  EXPECT_TRUE(m.Cursors.empty());
}

TEST(MultiCursor, Deduplicate) {
  struct Case {
    std::vector<CursorState> cursors;
    int primary;
    std::vector<CursorState> want;
    int want_primary;
  };
  const Case cases[] = {
      // The first of equal carets survives with its own selection.
      {{{2, 0, Sel(1, 0)}, {2, 0, {}}}, 1, {{2, 0, Sel(1, 0)}}, 0},
      {{{2, 0, {}}, {2, 0, Sel(1, 0)}}, 0, {{2, 0, {}}}, 0},
      {{{4, 0, {}}, {1, 0, {}}, {4, 0, {}}, {0, 3, {}}}, 2, {{0, 3, {}}, {1, 0, {}}, {4, 0, {}}}, 2},
      // An out-of-range primary becomes 0 and the cursors are still sorted and merged.
      {{{4, 0, {}}, {1, 0, {}}, {4, 0, {}}}, 9, {{1, 0, {}}, {4, 0, {}}}, 1},
      {{{4, 0, {}}, {1, 0, {}}, {4, 0, {}}}, -1, {{1, 0, {}}, {4, 0, {}}}, 1},
      {{{1, 1, {}}}, 5, {{1, 1, {}}}, 5},  // one cursor: nothing happens
  };
  for (const Case& c : cases) {
    MultiCursor m;
    m.Cursors = c.cursors;
    m.Primary = c.primary;
    m.Deduplicate();
    EXPECT_EQ(m.Cursors, c.want) << "primary " << c.primary;
    EXPECT_EQ(m.Primary, c.want_primary) << "primary " << c.primary;
  }
}

TEST(MultiCursor, MergeSelections) {
  struct Case {
    std::string name;
    std::vector<CursorState> cursors;
    int primary;
    std::vector<CursorState> want;
    int want_primary;
  };
  // The merge builds a new cursor for an empty range, so its anchor is (0, 0) and not the (1, 1)
  // that went in. Equality compares anchors even when inactive.
  Selection cleared_anchor;  // an inactive selection as the merge leaves it
  // In the row across lines, (0, 3)-(2, 1) and (1, 0)-(4, 0) join into (0, 3)-(4, 0); the
  // primary's caret stood at its start, so the merged caret is (0, 3). An absorbed primary caret
  // counts as not reversed, which puts the result's caret at the range's end.
  const Case cases[] = {
      {"touching selections stay apart",
       {{0, 5, Sel(0, 0)}, {0, 9, Sel(0, 5)}},
       0,
       {{0, 5, Sel(0, 0)}, {0, 9, Sel(0, 5)}},
       0},
      {"a caret at the end of a selection is absorbed",
       {{0, 5, Sel(0, 0)}, {0, 5, {}}},
       1,
       {{0, 5, Sel(0, 0)}},
       0},
      {"a caret at the start of a selection is absorbed",
       {{0, 2, {}}, {0, 6, Sel(0, 2)}},
       0,
       {{0, 6, Sel(0, 2)}},
       0},
      {"overlap takes the later end and the primary's direction",
       {{0, 0, Sel(0, 4)}, {0, 7, Sel(0, 2)}},
       0,
       {{0, 0, Sel(0, 7)}},
       0},
      {"overlap keeps the first one's direction when the other is not primary",
       {{0, 0, Sel(0, 4)}, {0, 7, Sel(0, 2)}, {3, 0, {}}},
       2,
       {{0, 0, Sel(0, 7)}, {3, 0, {}}},
       1},
      {"across lines", {{2, 1, Sel(0, 3)}, {1, 0, Sel(4, 0)}}, 1, {{0, 3, Sel(4, 0)}}, 0},
      {"the primary member's direction wins",
       {{0, 0, Sel(0, 4)}, {0, 7, Sel(0, 2)}},
       1,
       {{0, 7, Sel(0, 0)}},
       0},
      {"an empty selection becomes a plain caret", {{1, 1, Sel(1, 1)}}, 0, {{1, 1, cleared_anchor}}, 0},
      {"an out-of-range primary is kept", {{0, 1, {}}, {0, 1, {}}}, 4, {{0, 1, {}}}, 4},
  };
  for (const Case& c : cases) {
    MultiCursor m;
    m.Cursors = c.cursors;
    m.Primary = c.primary;
    m.MergeSelections();
    EXPECT_EQ(m.Cursors, c.want) << c.name;
    EXPECT_EQ(m.Primary, c.want_primary) << c.name;
  }
}

TEST(MultiCursor, MergeClearsHistoryOnlyWhenItMerged) {
  MultiCursor m = New(0, 0);
  m.Add(1, 0);
  m.MergeSelections();
  EXPECT_EQ(m.history().size(), 1u);
  // Puts the second cursor on the first one's caret, so the merge fuses them and the count drops.
  m.Cursors[1] = {0, 0, {}};
  m.MergeSelections();
  EXPECT_TRUE(m.history().empty());
  EXPECT_EQ(m.Cursors.size(), 1u);
}

TEST(MultiCursor, CollapseToSingle) {
  MultiCursor m = New(0, 0);
  m.AddWithSelection(2, 4, Sel(2, 0));
  m.Add(5, 0);
  m.Primary = 1;
  m.CollapseToSingle();
  // Clear keeps the anchor, so a default Selection would not compare equal here.
  Selection cleared = Sel(2, 0);
  cleared.Clear();
  EXPECT_EQ(m.Cursors, (std::vector<CursorState>{{2, 4, cleared}}));
  EXPECT_EQ(m.Primary, 0);
  EXPECT_TRUE(m.history().empty());

  m.Cursors = {{1, 1, Sel(0, 0)}, {2, 2, {}}};
  m.Primary = 8;  // the zero cursor stands in
  m.CollapseToSingle();
  EXPECT_EQ(m.Cursors, (std::vector<CursorState>{{0, 0, {}}}));

  MultiCursor empty;
  empty.CollapseToSingle();
  EXPECT_TRUE(empty.Cursors.empty());
  EXPECT_EQ(empty.PrimaryCursor(), CursorState{});
}

TEST(MultiCursor, ComparePosition) {
  // The line decides first: (1, 5) is before (2, 0) despite its larger column.
  EXPECT_EQ(comparePosition(1, 5, 2, 0), -1);
  EXPECT_EQ(comparePosition(2, 0, 1, 5), 1);
  EXPECT_EQ(comparePosition(2, 3, 2, 4), -1);
  EXPECT_EQ(comparePosition(2, 4, 2, 4), 0);
}

}  // namespace
}  // namespace zuv::multicursor
