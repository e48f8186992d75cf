// The summary line, per-file counts and status badges.
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::FileOf;
using testing::Grid;
using testing::Lines;
using testing::Numbered;

// Checks the counted totals, the drawn counts and the mapping from status to badge and style.
// Drawn rows are read back from a cell grid with trailing blanks removed, and single cells are
// probed for their style. The fixture shrinks five lines to two, which gives 0 added and 3
// removed.
CommitDetailFile removedThree() { return FileOf("gone.txt", Numbered(5), Lines({"line 1", "line 5"})); }

TEST(CommitDetailStats, SummaryText) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  c->SetDetail("", {removedThree()}, "");
  EXPECT_EQ(c->summaryText(), "1 file \u00b7 +0 \u22123");
  // The second file grows from one line to two, so it adds 1 and leaves the removed total alone.
  c->SetDetail("", {removedThree(), FileOf("b", Numbered(1), Numbered(2))}, "");
  EXPECT_EQ(c->summaryText(), "2 files \u00b7 +1 \u22123");
  c->SetDetail("", {}, "");
  EXPECT_EQ(c->summaryText(), "");
  auto w = NewCurrentChangesWidget("/r", false);
  w->SetCurrentChanges("", {removedThree()}, "");
  EXPECT_EQ(w->summaryText(), "");
  // The working tree view must also leave out the row, not just return an empty text.
  for (const auto& r : w->rows) EXPECT_NE(r.kind, commitDetailRowSummary);
}

TEST(CommitDetailStats, SummaryRowStyles) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  c->SetDetail("", {removedThree()}, "");
  // Column 0 stays blank and the label fills 1 to 9, so "+0" starts at 10 and, after a space, "−3"
  // at 13.
  Grid g(40, 1);
  c->renderSummary(*g.s, 0, 40);
  EXPECT_EQ(g.row(0, 0, 40), " 1 file \u00b7 +0 \u22123");
  EXPECT_EQ(g.s->CellAt(1, 0)->Style, 58);   // muted label
  EXPECT_EQ(g.s->CellAt(10, 0)->Style, 60);  // +0 in success
  EXPECT_EQ(g.s->CellAt(13, 0)->Style, 61);  // −3 in danger
}

TEST(CommitDetailStats, BadgesAndDecorationStyles) {
  struct Case {
    std::string status, badge;
    term::Style style, alternate;
  };
  for (const Case& k : {Case{"M", "M", 62, 66}, Case{"A", "A", 60, 64}, Case{"D", "D", 61, 65}, Case{"R", "R", 60, 64},
                        Case{"C", "C", 60, 64}, Case{"?", "U", 60, 64}, Case{"T", "T", 0, 0}, Case{"U", "U", 63, 67},
                        Case{"AA", "AA", 63, 67}, Case{"UU", "UU", 63, 67}, Case{"X", "X", 0, 0}}) {
    EXPECT_EQ(StatusBadge(k.status), k.badge) << k.status;
    EXPECT_EQ(GitDecorationStyle(k.status, false), k.style) << k.status;
    EXPECT_EQ(GitDecorationStyle(k.status, true), k.alternate) << k.status;
  }
  // Built by hand with no Detail, to reach the fallback badge.
  scm::Change conflicted;
  conflicted.Kind = scm::kConflicted;
  EXPECT_EQ(ChangeBadge(conflicted), "U");
}

TEST(CommitDetailStats, FileCountsEndBeforeTheEdgeAndGiveWayToALongHeading) {
  auto c = NewCommitDetailWidget("/r", "x", "x", false);
  // One line is kept while "b" gives way to "c" and "d": 2 added, 1 removed.
  c->SetDetail("", {FileOf("a.txt", Lines({"a", "b"}), Lines({"a", "c", "d"}))}, "");
  const CommitDetailFile& f = c->Files[0];
  {
    Grid g(40, 1);
    c->renderFileStats(*g.s, f, 3, 0, 40, "a.txt", 0);
    EXPECT_EQ(g.row(0, 30, 40), "    +2 \u22121");
    EXPECT_EQ(g.s->CellAt(34, 0)->Style, 60);
    EXPECT_EQ(g.s->CellAt(37, 0)->Style, 61);
  }
  const std::string longHeading(32, 'h');  // ends at 35, the counts start at 34
  {
    Grid g(40, 1);
    c->renderFileStats(*g.s, f, 3, 0, 40, longHeading, 0);
    EXPECT_EQ(g.row(0, 0, 40), "");
    // Scrolled left, the heading ends sooner and the counts come back.
    c->LeftCol = 5;
    // The refused call left the grid blank, so it can be drawn on again. The heading now ends at
    // 35 - 5 = 30, clear of the counts at 34.
    c->renderFileStats(*g.s, f, 3, 0, 40, longHeading, 0);
    EXPECT_EQ(g.row(0, 30, 40), "    +2 \u22121");
    // Soft wrap does not scroll headings.
    c->wrapMode = DiffWrapMode::On;
    // A new grid is needed, as the last one already holds counts. LeftCol is still 5 but no longer
    // shifts the heading's end.
    Grid h(40, 1);
    c->renderFileStats(*h.s, f, 3, 0, 40, longHeading, 0);
    EXPECT_EQ(h.row(0, 0, 40), "");
  }
  {
    Grid g(40, 1);
    c->LeftCol = 0;
    c->renderFileStats(*g.s, f, 3, 0, 40, "a.txt", 5);  // a selected heading
    EXPECT_EQ(g.s->CellAt(34, 0)->Style, 5);
    EXPECT_EQ(g.s->CellAt(34, 0)->BgStyle, 5);
  }
  // No changed lines: no counts.
  CommitDetailFile bin;
  Grid g(40, 1);
  c->renderFileStats(*g.s, bin, 3, 0, 40, "a", 0);
  EXPECT_EQ(g.row(0, 0, 40), "");
}

}  // namespace
}  // namespace zuv::ui
