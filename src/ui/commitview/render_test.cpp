// Layout and drawing: bars, the sticky heading, the collapse-all label, loading and
// failed views, and shortening a heading from the left.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::Changed;
using testing::Grid;
using testing::ScreenRowOf;
using testing::ThreeHunks;
using testing::ViewOf;

TEST(CommitDetailLayout, BarsTakeRoomOnlyWhenNeededAndTheLayoutSettles) {
  // Wrapped notes: the column a vertical bar takes can make them need more rows.
  auto make = [] {
    auto c = NewCommitDetailWidget("/repo", "r", "r", false);
    c->SetWrapMode(DiffWrapMode::On);
    CommitDetailFile f;
    f.Path = "f.txt";
    f.Error = std::string(30, 'e');  // exactly the width: one row, two without the bar's column
    c->SetDetail("Subject", {f, f, f}, "");
    return c;
  };
  auto probe = make();
  const int64_t fits = static_cast<int64_t>(probe->buildVisualRows(30).size());
  for (int64_t h = fits - 3; h <= fits + 1; ++h) {
    auto c = make();
    const commitDetailLayout L = c->layout(30, h);
    EXPECT_EQ(L.vbar, h < fits) << h;
    EXPECT_EQ(L.W, L.vbar ? 29 : 30) << h;
    // Settled: the rows are those of the width used, and the bar agrees with them.
    EXPECT_EQ(c->visualRowsW, L.W) << h;
    EXPECT_EQ(c->totalVisualRows, static_cast<int64_t>(c->buildVisualRows(L.W).size())) << h;
    EXPECT_EQ(L.vbar, c->totalVisualRows > L.H) << h;
    if (L.vbar) {
      EXPECT_GT(c->totalVisualRows, fits) << h;  // the narrower notes wrapped
    }
  }

  // A line wider than the text takes a row for the horizontal bar.
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("Subject", {}, "");
  c->Metadata = std::string(50, 'm');
  c->rebuildRows();
  const commitDetailLayout L = c->layout(30, 20);
  EXPECT_TRUE(L.hbar);
  EXPECT_FALSE(L.vbar);
  EXPECT_EQ(L.H, 19);
}

TEST(CommitDetailLayout, ContentThatFitsHasNoVerticalBarAndOneRowMoreDrawsIt) {
  Grid probe(60, 40);
  auto c = ViewOf({ThreeHunks("a.txt")}, probe);
  const auto rowsNeeded = static_cast<int>(c->totalVisualRows);
  ASSERT_LT(rowsNeeded, 40);
  {
    Grid g(60, rowsNeeded);
    c->Render(*g.s);
    EXPECT_EQ(c->layoutViewW, 60);
    EXPECT_FALSE(c->scrollbar.Visible());
  }
  Grid g(60, rowsNeeded - 1);
  c->Render(*g.s);
  EXPECT_EQ(c->layoutViewW, 59);
  EXPECT_TRUE(c->scrollbar.Visible());
  EXPECT_EQ(c->scrollbar.X, 59);
  EXPECT_EQ(g.s->CellAt(59, 0)->Style, term::StyleScrollThumb);  // drawn in the last column
}

TEST(CommitDetailLayout, StickyHeadingShowsTheFileTheTopIsIn) {
  Grid g(60, 12);
  auto c = ViewOf({ThreeHunks("a.txt"), ThreeHunks("b.txt")}, g);
  const int W = static_cast<int>(c->layoutViewW);
  EXPECT_EQ(g.row(0, 0, W).rfind(" Commit message", 0), 0u);
  EXPECT_EQ(c->stickyRect.W, 0);

  // Scrolled into b's diff: the top row is b's heading with the expanded chevron.
  const int64_t diffB = ScreenRowOf(*c, commitDetailRowDiff, 1);
  c->TopLine = diffB + 2;
  c->Render(*g.s);
  EXPECT_EQ(g.row(0, 0, W), " v b.txt");
  EXPECT_EQ(c->stickyControl.fileIndex, 1);
  EXPECT_EQ(c->stickyRect.W, W);

  // The heading itself at the top: no sticky copy.
  c->TopLine = ScreenRowOf(*c, commitDetailRowFileHeading, 1);
  c->Render(*g.s);
  EXPECT_EQ(c->stickyControl.fileIndex, -1);
  EXPECT_TRUE(g.row(0, 0, W).rfind(" v b.txt", 0) == 0);

  // Collapsed: no diff rows, so scrolling below a's heading shows no sticky for a.
  c->toggleFile(1);
  c->TopLine = 1;
  c->Render(*g.s);
  EXPECT_NE(c->stickyControl.fileIndex, 1);
}

TEST(CommitDetailLayout, LongStickyHeadingKeepsItsTail) {
  Grid g(20, 10);
  const std::string path = "deeply/nested/folder/file.txt";
  auto c = ViewOf({ThreeHunks(path)}, g);
  c->TopLine = ScreenRowOf(*c, commitDetailRowDiff, 0) + 1;
  c->Render(*g.s);
  // Columns 3 on leave 17 (one less with the vertical bar): "…" and the path's end.
  const int64_t room = c->layoutViewW - 3;
  EXPECT_EQ(g.row(0, 0, static_cast<int>(c->layoutViewW)), " v " + truncateCommitDetailPath(path, room));
  EXPECT_EQ(truncateCommitDetailPath(path, room), "\u2026" + path.substr(path.size() - static_cast<size_t>(room - 1)));
}

TEST(CommitDetailLayout, TruncateFromTheLeft) {
  struct Case {
    std::string text;
    int64_t width;
    std::string want;
  };
  for (const Case& k : {
           Case{"abc", 0, ""},
           Case{"abc", -1, ""},
           Case{"abc", 3, "abc"},
           Case{"abcdef", 4, "\u2026def"},
           Case{"abcdef", 1, "\u2026"},
           Case{"\u65e5\u672c\u8a9ex", 4, "\u2026\u8a9ex"},  // wide characters count 2
           Case{"\u65e5\u672c\u8a9ex", 3, "\u2026x"},
           Case{"x \u2192 y.txt", 9, "x \u2192 y.txt"},
       }) {
    EXPECT_EQ(truncateCommitDetailPath(k.text, k.width), k.want) << k.text << " " << k.width;
  }
}

TEST(CommitDetailLayout, NarrowHeaderHidesCollapseAllUnlessItHasTheKeyboard) {
  // "Commit message" is 14 wide, "Collapse all" 12: from 29 columns on they do not touch.
  struct Case {
    int width;
    bool keyboard;
    bool shown;
  };
  for (const Case& k : {Case{40, false, true}, Case{29, false, true}, Case{28, false, false}, Case{28, true, true}}) {
    Grid g(k.width, 60);  // tall enough for no vertical bar
    auto c = ViewOf({ThreeHunks("a.txt")}, g);
    c->SetFocused(true);
    if (k.keyboard) c->HandleEvent(tui::KeyEvent{tui::KeyTab, "", tui::ModNone});
    c->Render(*g.s);
    const std::string row = g.row(0, 0, k.width);
    EXPECT_EQ(row.find("Collapse all") != std::string::npos, k.shown) << k.width << ": " << row;
    EXPECT_EQ(c->topControl.rect.W, k.shown ? 12 : 0) << k.width;
    if (k.shown) {
      EXPECT_EQ(c->topControl.rect.X + 12, c->layoutViewW - 1) << k.width;  // one column from the edge
    }
  }
}

TEST(CommitDetailLayout, LoadingAndFailedViewsShowOnlyTheirText) {
  struct Case {
    bool failed;
    std::string want;
    term::Style style;
  };
  for (const Case& k : {Case{false, "Loading commit r\u2026", 58}, Case{true, "fatal: bad revision", 61}}) {
    Grid g(40, 5);
    auto c = NewCommitDetailWidget("/repo", "r", "r", false);
    c->SetDetail("Subject", {ThreeHunks("a.txt"), ThreeHunks("b.txt")}, "");
    c->Render(*g.s);
    ASSERT_FALSE(c->fileControls.empty() && c->topControl.rect.W == 0);
    if (k.failed) {
      c->SetDetail("Subject", {ThreeHunks("a.txt")}, "fatal: bad revision");
    } else {
      c->Loading = true;  // a reload
    }
    c->Render(*g.s);
    EXPECT_EQ(g.row(0, 0, 40), k.want);
    EXPECT_EQ(g.s->CellAt(0, 0)->Style, k.style);
    for (int y = 1; y < 5; ++y) EXPECT_EQ(g.row(y, 0, 40), "") << y;
    // Nothing of the earlier frame stays clickable.
    EXPECT_TRUE(c->fileControls.empty());
    EXPECT_EQ(c->topControl.rect.W, 0);
    EXPECT_EQ(c->controlAt(30, 0).kind, commitDetailHitKind::None);
  }
}

TEST(CommitDetailLayout, WrappedHeadingsRecordAControlOnEveryRow) {
  Grid g(24, 20);
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetChevrons(U'>', U'v');
  c->SetWrapMode(DiffWrapMode::On);
  c->SetDetail("Subject", {ThreeHunks("a-very-long-directory-name/and-a-file.txt")}, "");
  c->Render(*g.s);
  const int64_t h = ScreenRowOf(*c, commitDetailRowFileHeading, 0);
  ASSERT_GE(h, 0);
  const auto shown = std::count_if(c->visualRows.begin(), c->visualRows.end(), [&](const commitDetailVisualRow& v) {
    return v.row == c->visualRows[static_cast<size_t>(h)].row;
  });
  ASSERT_GE(shown, 2);
  EXPECT_EQ(static_cast<int64_t>(c->fileControls.size()), shown);
  EXPECT_EQ(g.row(static_cast<int>(h), 0, 3), " v");
  EXPECT_EQ(g.row(static_cast<int>(h + 1), 0, 3), "");  // the chevron only on the first row
}

}  // namespace
}  // namespace zuv::ui
