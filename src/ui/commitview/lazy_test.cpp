// Diff views made on first need: a long document makes views only for the files it
// draws, and shows, scrolls and measures exactly as it does with every view made.
#include <gtest/gtest.h>

#include <functional>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::Changed;
using testing::FileOf;
using testing::Grid;
using testing::Lines;
using testing::Numbered;
using testing::ThreeHunks;

int64_t viewsMade(const CommitDetailWidget& c) {
  int64_t n = 0;
  for (const CommitDetailFile& f : c.Files) n += f.view ? 1 : 0;
  return n;
}

std::vector<std::string> screen(Grid& g, int w, int h) {
  std::vector<std::string> out;
  for (int y = 0; y < h; ++y) out.push_back(g.row(y, 0, w));
  return out;
}

// Files of every shape a diff row can take: gaps at both ends, an opened gap, an added
// and a deleted file, wide text, four-digit line numbers, one without line changes.
std::vector<CommitDetailFile> mixedFiles() {
  std::vector<CommitDetailFile> files;
  files.push_back(ThreeHunks("a.txt"));
  files.push_back(ThreeHunks("b.txt", true));
  CommitDetailFile opened = ThreeHunks("c.txt", true);
  opened.expandedGaps = {1};
  files.push_back(opened);
  files.push_back(FileOf("new.txt", Lines({}), Numbered(3), true));
  files.push_back(FileOf("gone.txt", Numbered(2), Lines({}), true));
  files.push_back(FileOf("wide.txt", Lines({"x"}), Lines({"\tx" + std::string(70, 'w') + "\u4e2d"}), true));
  files.push_back(Changed("long.txt", 1200, {3, 1100}, true));
  files.push_back(FileOf("same.txt", Numbered(2), Numbered(2), true));
  for (int i = 0; i < 6; ++i) files.push_back(ThreeHunks("more" + std::to_string(i) + ".txt", i % 2 == 0));
  return files;
}

TEST(CommitDetailLazyViews, OnlyDrawnFilesGetAView) {
  std::vector<CommitDetailFile> files;
  for (int i = 0; i < 40; ++i) files.push_back(ThreeHunks("f" + std::to_string(i) + ".txt", true));
  auto c = NewCurrentChangesWidget("/repo", false);
  c->SetCurrentChanges("", files, "");
  EXPECT_EQ(viewsMade(*c), 0);  // rows and heights come without views
  Grid g(80, 12);
  c->Render(*g.s);
  const int64_t first = viewsMade(*c);
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 2);
  EXPECT_TRUE(c->Files[0].view);

  c->HandleEvent(tui::KeyEvent{tui::KeyEnd, "", tui::ModNone});
  c->Render(*g.s);
  EXPECT_TRUE(c->Files.back().view);
  EXPECT_LE(viewsMade(*c), first + 2);

  // A refresh keeps the views it has and makes no others.
  const auto last = c->Files.back().view;
  c->SetCurrentChanges("", files, "");
  EXPECT_EQ(c->Files.back().view, last);
  EXPECT_LE(viewsMade(*c), first + 2);
}

TEST(CommitDetailLazyViews, LayoutAndEveryScreenMatchTheViewsOwnMeasure) {
  struct Case {
    std::string name;
    std::function<void(CommitDetailWidget&)> setup;
  };
  const std::vector<Case> cases = {
      {"split", [](CommitDetailWidget&) {}},
      {"unified", [](CommitDetailWidget& c) { c.SetMode(DiffMode::Unified); }},
      {"full file",
       [](CommitDetailWidget& c) {
         c.OnFetchContext = [](const CommitDetailContextRequest&) {};
         c.SetContextMode(DiffContextMode::Full);
       }},
      {"wrapped", [](CommitDetailWidget& c) { c.SetWrapMode(DiffWrapMode::On); }},
  };
  constexpr int W = 60, H = 9;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto lazy = NewCommitDetailWidget("/repo", "r", "r", false);
    auto eager = NewCommitDetailWidget("/repo", "r", "r", false);
    for (auto* c : {lazy.get(), eager.get()}) {
      c->SetChevrons(U'>', U'v');
      tc.setup(*c);
      c->SetDetail("Subject", mixedFiles(), "");
    }
    // Every view made up front, and the rows measured from them.
    for (size_t i = 0; i < eager->Files.size(); ++i) eager->ensureFileView(static_cast<int64_t>(i));
    eager->rebuildRows();

    Grid gl(W, H), ge(W, H);
    lazy->Render(*gl.s);
    eager->Render(*ge.s);
    EXPECT_EQ(lazy->maxLineW, eager->maxLineW);
    EXPECT_EQ(lazy->gutterW, eager->gutterW);
    EXPECT_EQ(lazy->maxLeftCol, eager->maxLeftCol);
    ASSERT_EQ(lazy->totalVisualRows, eager->totalVisualRows);
    for (size_t i = 0; i < lazy->visualRows.size(); ++i) {
      EXPECT_EQ(lazy->visualRows[i].row, eager->visualRows[i].row) << i;
      EXPECT_EQ(lazy->visualRows[i].offset, eager->visualRows[i].offset) << i;
    }
    // Page by page to the end, then straight to the end from the top.
    for (int64_t top = 0; top < lazy->totalVisualRows; top += H - 2) {
      lazy->TopLine = eager->TopLine = top;
      lazy->Render(*gl.s);
      eager->Render(*ge.s);
      EXPECT_EQ(screen(gl, W, H), screen(ge, W, H)) << "top " << top;
    }
    auto jump = NewCommitDetailWidget("/repo", "r", "r", false);
    jump->SetChevrons(U'>', U'v');
    tc.setup(*jump);
    jump->SetDetail("Subject", mixedFiles(), "");
    Grid gj(W, H);
    jump->Render(*gj.s);
    jump->HandleEvent(tui::KeyEvent{tui::KeyEnd, "", tui::ModNone});
    eager->HandleEvent(tui::KeyEvent{tui::KeyEnd, "", tui::ModNone});
    jump->Render(*gj.s);
    eager->Render(*ge.s);
    EXPECT_EQ(screen(gj, W, H), screen(ge, W, H));
  }
}

TEST(CommitDetailLazyViews, FirstLayoutOfALongDocumentSettlesOnConsistentBars) {
  // Widths around the one where the diff's text stops fitting beside the vertical bar.
  for (int64_t w = 40; w <= 90; ++w) {
    SCOPED_TRACE(w);
    auto c = NewCurrentChangesWidget("/repo", false);
    std::vector<CommitDetailFile> files;
    for (int i = 0; i < 6; ++i)
      files.push_back(FileOf("f" + std::to_string(i), Numbered(3), Lines({"line 1", std::string(30, 'x'), "line 3"})));
    c->SetCurrentChanges("", files, "");
    const commitDetailLayout L = c->layout(w, 10);
    EXPECT_TRUE(L.vbar);
    EXPECT_EQ(L.W, w - 1);
    EXPECT_EQ(c->visualRowsW, L.W);
    EXPECT_EQ(L.hbar, c->horizontalLimit(L.W) > 0);
    EXPECT_EQ(L.H, 10 - (L.hbar ? 1 : 0));
    EXPECT_EQ(c->totalVisualRows, static_cast<int64_t>(c->buildVisualRows(L.W).size()));
  }
}

TEST(CommitDetailLazyViews, NavigationAndKeysReachFilesNotYetDrawn) {
  std::vector<CommitDetailFile> files;
  for (int i = 0; i < 12; ++i) files.push_back(ThreeHunks("f" + std::to_string(i) + ".txt", true));
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("", files, "");
  Grid g(80, 10);
  c->Render(*g.s);
  ASSERT_FALSE(c->Files.back().view);

  // The last hunk of the last file, right under the sticky heading.
  const auto hunks = c->Hunks();
  ASSERT_EQ(hunks.size(), 36u);
  ASSERT_FALSE(c->GoToHunk(36));
  EXPECT_TRUE(c->Files.back().view);
  c->navValid = false;
  EXPECT_EQ(c->ViewportFileAndRow().first, 11);

  // Tab reaches the gaps of a file no draw has made a view for.
  auto k = NewCommitDetailWidget("/repo", "r", "r", false);
  k->SetDetail("", files, "");
  k->Render(*g.s);
  k->focused = true;
  k->HandleEvent(tui::KeyEvent{tui::KeyBacktab, "", tui::ModShift});
  EXPECT_EQ(k->selectedDisclosure.file, commitDetailFileKey(k->Files.back()));
  EXPECT_GE(k->selectedDisclosure.gap, 0);  // the gap after the last hunk
}

}  // namespace
}  // namespace zuv::ui
