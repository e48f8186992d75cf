/*
 * Checks compacting against generated files of numbered lines, where the text of a line names its
 * own number and a wrong offset shows up at once. The cases cover the labels, the numbering and
 * position of gaps, their expansion, hunks that touch the file edges, and the text used for
 * searching. Most diffs are made by generating a unified diff and parsing it back, so the hunks
 * have the shape the widget receives.
 */
#include "ui/diffview/compact.h"

#include <gtest/gtest.h>

#include "ui/diffview/testing_diff_test.h"
#include "ui/pane/diff_overlay.h"

namespace zuv::ui {
namespace {

using testing::Numbered;

TEST(CompactDiff, Labels) {
  EXPECT_EQ(collapsedDistanceLabel(1), " \u22EF 1 line \u22EF");
  EXPECT_EQ(collapsedDistanceLabel(12), " \u22EF 12 lines \u22EF");
}

// The gaps of a compacted diff as (row, number, label).
std::vector<std::tuple<int64_t, int64_t, std::string>> Gaps(const compactRows& c) {
  std::vector<std::tuple<int64_t, int64_t, std::string>> out;
  // The map is ordered by row, so the gaps come out from top to bottom whatever their numbers are.
  for (const auto& [row, g] : c.gaps) out.emplace_back(row, g, c.rows[static_cast<size_t>(row)].Left.Text);
  return out;
}

// The three hunks leave 6 lines before the first, 3 and 8 between them and 2 after the last. Read
// from the top, the gap numbers are therefore 2, 0, 1, 3 and not ascending.
TEST(CompactDiff, GapsAreNumberedBetweenThenBeforeThenAfter) {
  const testing::Sides s = testing::ThreeHunks();
  ASSERT_EQ(s.fd.Hunks.size(), 3u);
  const compactRows c = compactDiffLinesWithEdges(s.fd.Hunks, s.oldLines.get(), s.newLines.get(), {});
  const auto gaps = Gaps(c);
  ASSERT_EQ(gaps.size(), 4u);
  EXPECT_EQ(std::get<1>(gaps[0]), 2);
  EXPECT_EQ(std::get<2>(gaps[0]), collapsedDistanceLabel(6));
  EXPECT_EQ(std::get<1>(gaps[1]), 0);
  EXPECT_EQ(std::get<2>(gaps[1]), collapsedDistanceLabel(3));
  EXPECT_EQ(std::get<1>(gaps[2]), 1);
  EXPECT_EQ(std::get<2>(gaps[2]), collapsedDistanceLabel(8));
  EXPECT_EQ(std::get<1>(gaps[3]), 3);
  EXPECT_EQ(std::get<2>(gaps[3]), collapsedDistanceLabel(2));
  // The trailing gap has to be the very last row, with no hunk row after it.
  EXPECT_EQ(std::get<0>(gaps[3]), static_cast<int64_t>(c.rows.size()) - 1);
  for (const auto& [row, g, label] : gaps) {
    const auto& r = c.rows[static_cast<size_t>(row)];
    EXPECT_EQ(r.Left.Kind, kKindGap);
    EXPECT_EQ(r.Right.Kind, kKindGap);
    EXPECT_EQ(r.Left.Num, 0);
  }

  // Without contents: the same gaps but none after the last hunk.
  const compactRows bare = compactDiffLinesWithEdges(s.fd.Hunks, nullptr, nullptr, {1});
  EXPECT_EQ(bare.gaps.size(), 3u) << "an expanded gap needs the contents";
  // Just the trailing gap row is lost: gap 1 is asked to expand but stays a single label row.
  EXPECT_EQ(bare.rows.size(), c.rows.size() - 1);
}

TEST(CompactDiff, ExpandedGapsShowTheirLines) {
  const testing::Sides s = testing::ThreeHunks();
  const compactRows c = compactDiffLinesWithEdges(s.fd.Hunks, s.oldLines.get(), s.newLines.get(), {1, 2, 3});
  EXPECT_EQ(Gaps(c).size(), 1u);
  // Gap 0 is the one number left out of the expanded set, so it alone stays collapsed.
  EXPECT_EQ(c.gaps.begin()->second, 0);
  // Leading lines 1..6, then the first hunk from 7; the last row is line 40.
  EXPECT_EQ(c.rows[0].Left, (diff::SideLine{1, "line 1", diff::LineKind::Context}));
  EXPECT_EQ(c.rows[5].Right, (diff::SideLine{6, "line 6", diff::LineKind::Context}));
  EXPECT_EQ(c.rows.back().Right, (diff::SideLine{40, "line 40", diff::LineKind::Context}));
  // New line numbers must rise by one from row to row, across hunk borders and expanded gaps
  // alike. Gap rows and rows without a new number break the chain and are skipped.
  for (size_t i = 1; i < c.rows.size(); ++i) {
    if (c.gaps.count(static_cast<int64_t>(i))) continue;
    if (c.rows[i].Right.Num > 0 && c.rows[i - 1].Right.Num > 0) {
      EXPECT_EQ(c.rows[i].Right.Num, c.rows[i - 1].Right.Num + 1) << i;
    }
  }
}

TEST(CompactDiff, EdgesAndUnevenGaps) {
  // A first hunk at line 1 has no leading gap; one ending at the last line no trailing
  // gap.
  auto oldL = Numbered(5), newL = Numbered(5);
  newL->set(0, buffer::Line("changed"));
  newL->set(4, buffer::Line("changed too"));
  auto fd = diff::Parse(diff::Generate(*oldL, *newL, "f"));
  ASSERT_EQ(fd.Hunks.size(), 1u);
  EXPECT_TRUE(compactDiffLinesWithEdges(fd.Hunks, oldL.get(), newL.get(), {}).gaps.empty());

  // Between hunks that moved by two added lines, the expansion pads the shorter side.
  auto a = Numbered(30), b = Numbered(30);
  std::vector<buffer::Line> bl(b->begin(), b->end());
  bl.insert(bl.begin() + 2, {buffer::Line("new 1"), buffer::Line("new 2")});
  bl[25] = buffer::Line("edit");
  buffer::LineList bb(bl);
  auto fd2 = diff::Parse(diff::Generate(*a, bb, "f"));
  ASSERT_EQ(fd2.Hunks.size(), 2u);
  const auto [o, n] = hunkLineDistance(fd2.Hunks[0], fd2.Hunks[1]);
  // Both sides of the second hunk are shifted by the same insertion, so the distances agree: 21 -
  // 5 - 1 on the old side and 23 - 7 - 1 on the new side, 15 each.
  EXPECT_EQ(o, n);
  const auto rows = expandedHunkGap(fd2.Hunks[0], fd2.Hunks[1], a.get(), &bb);
  EXPECT_EQ(static_cast<int64_t>(rows.size()), o);
  EXPECT_EQ(rows.front().Left.Text, lineAt(a.get(), rows.front().Left.Num));
  EXPECT_EQ(rows.front().Right.Text, lineAt(&bb, rows.front().Right.Num));

  // Numbers past the contents read as empty text instead of failing.
  EXPECT_EQ(lineAt(a.get(), 99), "");
  // The row keeps its computed number, 40 + 1, although the file has 30 lines; only the text is
  // empty.
  EXPECT_EQ(unchangedRun(1, 40, 40, a.get(), &bb)[0].Left, (diff::SideLine{41, "", diff::LineKind::Context}));
}

TEST(CompactDiff, CombinedLinesOfAHunkAtLineFive) {
  auto oldL = Numbered(12), newL = Numbered(12);
  newL->set(7, buffer::Line("changed"));
  const auto fd = diff::Parse(diff::Generate(*oldL, *newL, "f"));
  const auto lines = DiffCombinedLines(fd);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], collapsedDistanceLabel(4));
  EXPECT_EQ(lines[1], "line 5");
  // The old and new text of a changed line share one row, so a search can match either of them in
  // the same entry.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "line 8 changed"), lines.end());
  EXPECT_EQ(lines.back(), "line 11") << "no trailing gap without contents";
}

}  // namespace
}  // namespace zuv::ui
