// Row building: the document's rows, headings, shown paths, notes and the gutter.
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::FileOf;
using testing::Numbered;
using testing::RowKinds;
using testing::RowTexts;
using testing::ThreeHunks;

// Checks which rows a widget builds and in what order, by comparing their kinds and texts after
// its content is set. The files are small fixtures whose diffs are generated from two texts, and
// the tests read rows, maxLineW and gutterW straight from the widget. Later steps collapse a file,
// switch to full-file mode or change a file's state and rebuild, to see that rows and embedded
// views follow.
TEST(CommitDetailRows, CommitWithoutFilesEndsWithNoFilesAndTheWorkingTreeSaysClean) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("Subject", {}, "");
  EXPECT_EQ(RowKinds(*c), (std::vector<commitDetailRowKind>{commitDetailRowHeader, commitDetailRowMarkdown,
                                                            commitDetailRowDivider, commitDetailRowBlank,
                                                            commitDetailRowNote}));
  EXPECT_EQ(RowTexts(*c), (std::vector<std::string>{"Commit message", "Subject", "", "", "No files"}));
  EXPECT_TRUE(c->rows[0].bold);

  auto w = NewCurrentChangesWidget("/repo", false);
  w->SetCurrentChanges("", {}, "");
  EXPECT_EQ(RowTexts(*w), (std::vector<std::string>{"Current changes", "Working tree clean", "", ""}));
}

TEST(CommitDetailRows, MetadataSummaryAndFilesInOrder) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  // Set before SetDetail, which builds the rows that are compared below.
  c->Metadata = "Authored 2024-01-02";
  CommitDetailFile bin;
  bin.Path = "img.png";
  bin.Status = "M";
  bin.ContentKind = CommitDetailContentBinary;
  c->SetDetail("Subject", {ThreeHunks("a.txt"), bin}, "");
  EXPECT_EQ(RowKinds(*c),
            (std::vector<commitDetailRowKind>{commitDetailRowHeader, commitDetailRowMetadata, commitDetailRowBlank,
                                              commitDetailRowSummary, commitDetailRowBlank, commitDetailRowMarkdown,
                                              commitDetailRowDivider, commitDetailRowBlank,
                                              commitDetailRowFileHeading, commitDetailRowDiff, commitDetailRowBlank,
                                              commitDetailRowFileHeading, commitDetailRowNote}));
  // Each of the three replaced lines counts once as added and once as removed. The binary file has
  // no hunks, so it raises only the file count.
  EXPECT_EQ(c->rows[3].text, "2 files \u00b7 +3 \u22123");
  EXPECT_EQ(c->rows[9].fileIndex, 0);
  EXPECT_EQ(c->rows[12].text, "Binary file changed");
  EXPECT_EQ(c->rows[12].fileIndex, 1);
  // The widest text counts headings, notes and diff text but not the header.
  EXPECT_EQ(c->maxLineW, static_cast<int64_t>(std::string("Authored 2024-01-02").size()));

  c->toggleFile(0);  // collapsed: only the heading
  // The heading stays at row 8. The diff that was row 9 is gone, and the blank before the second
  // file moves up into its place.
  EXPECT_EQ(c->rows[9].kind, commitDetailRowBlank);
}

// Calls the heading function directly, so the table needs no widget and no diff. It covers
// renames, quoting, and the badge and state text that appear once a stage is set.
TEST(CommitDetailRows, Headings) {
  struct Case {
    std::string path, oldPath, status;
    CommitDetailStage stage;
    std::string conflict, want;
  };
  for (const Case& c : {
           Case{"new.txt", "old.txt", "R", CommitDetailStageNone, "", "old.txt \u2192 new.txt"},
           Case{"same.txt", "same.txt", "M", CommitDetailStageNone, "", "same.txt"},
           Case{"a\tb.txt", "", "M", CommitDetailStageNone, "", "\"a\\tb.txt\""},
           Case{"caf\u00e9/\u65e5\u672c.txt", "", "M", CommitDetailStageNone, "", "caf\u00e9/\u65e5\u672c.txt"},
           Case{"a.txt", "", "M", CommitDetailStageStaged, "", "M  a.txt \u00b7 staged"},
           Case{"a.txt", "", "?", CommitDetailStageUnstaged, "", "U  a.txt \u00b7 unstaged"},
           Case{"a.txt", "", "M", CommitDetailStageMixed, "", "M  a.txt \u00b7 mixed"},
           Case{"a.txt", "", "AA", CommitDetailStageConflict, "AA", "AA  a.txt - conflict (AA)"},
       }) {
    // Only the fields the heading reads are filled in.
    CommitDetailFile f;
    f.Path = c.path;
    f.OldPath = c.oldPath;
    f.Status = c.status;
    f.Stage = c.stage;
    f.ConflictCode = c.conflict;
    EXPECT_EQ(commitDetailFileHeading(f), c.want) << c.path;
  }
}

TEST(CommitDetailRows, GutterFollowsTheLargestLineNumberOfShownDiffs) {
  struct Case {
    int lines;
    int64_t want;
  };
  // The two lengths sit on either side of a digit boundary: 999 has three digits and 1000 has
  // four, so the gutter grows by one.
  for (const Case& k : {Case{999, 6}, Case{1000, 7}}) {
    auto c = NewCommitDetailWidget("/repo", "r", "r", false);
    // The last line changes, so the diff reaches line `lines`.
    auto a = Numbered(k.lines), b = Numbered(k.lines);
    b->set(static_cast<size_t>(k.lines - 1), buffer::Line("changed"));
    c->SetDetail("", {FileOf("a.txt", a, b)}, "");
    EXPECT_EQ(c->gutterW, k.want) << k.lines;
    c->toggleFile(0);  // a collapsed file does not widen it
    EXPECT_EQ(c->gutterW, 4);
  }
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  // No error, note, special content kind or hunks: this file passes all the earlier checks and is
  // only found empty when measured, so a note replaces the diff row.
  CommitDetailFile empty;
  empty.Path = "e.txt";
  c->SetDetail("", {empty}, "");
  EXPECT_EQ(c->gutterW, 4);
  EXPECT_EQ(c->rows.back().text, "No line changes");
}

TEST(CommitDetailRows, NotesOfEmptyFailedAndLoadingFiles) {
  struct Case {
    std::string status, want;
  };
  // The status is compared as a whole, so "AM" does not count as added and gets the general text.
  for (const Case& k : {Case{"A", "Empty file added"}, Case{"?", "Empty file added"}, Case{"D", "Empty file deleted"},
                        Case{"M", "Empty file changed"}, Case{"AM", "Empty file changed"}}) {
    auto c = NewCommitDetailWidget("/repo", "r", "r", false);
    CommitDetailFile f;
    f.Path = "e.txt";
    f.Status = k.status;
    f.ContentKind = CommitDetailContentEmpty;
    c->SetDetail("", {f}, "");
    EXPECT_EQ(c->rows.back().text, k.want) << k.status;
  }

  // A file with an error shows only its heading and the error, whatever its content.
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  // This file has real hunks and is also marked binary. Either would give a different last row if
  // the error did not end the file first.
  CommitDetailFile bad = ThreeHunks("bad.txt");
  bad.Error = "could not read";
  bad.ContentKind = CommitDetailContentBinary;
  c->SetDetail("", {bad}, "");
  EXPECT_EQ(c->rows[c->rows.size() - 2].kind, commitDetailRowFileHeading);
  EXPECT_EQ(c->rows.back().text, "could not read");

  // Full-file mode: the state note comes above the (still compact) diff.
  auto l = NewCommitDetailWidget("/repo", "r", "r", false);
  // A fetcher that does nothing still lets the switch to full mode enter the loading state, which
  // then lasts until the content is applied by hand below.
  l->OnFetchContext = [](const CommitDetailContextRequest&) {};
  l->SetDetail("", {ThreeHunks("a.txt")}, "");
  l->SetContextMode(DiffContextMode::Full);
  ASSERT_EQ(l->Files[0].FullFileState, FullFileLoading);
  EXPECT_EQ(l->rows[l->rows.size() - 2].text, "Loading full file\u2026");
  EXPECT_EQ(l->rows.back().kind, commitDetailRowDiff);
  // Making the view during loading shows that it stays compact although the widget is already in
  // full mode.
  l->ensureFileView(0);
  EXPECT_EQ(l->Files[0].view->contextMode, DiffContextMode::Compact);
  // The same path and lines as before, now with both contents, to play the part of a finished
  // fetch.
  const CommitDetailFile full = ThreeHunks("a.txt", true);
  l->ApplyFileContextContent(0, commitDetailFileKey(l->Files[0]), full.oldLines, full.newLines,
                             CommitDetailContentText, "");
  // The changes replace lines in place, so old and new pair up and the view holds one entry for
  // each of the 40 lines.
  EXPECT_EQ(l->Files[0].view->Lines.size(), 40u);
  EXPECT_EQ(l->rows.back().kind, commitDetailRowDiff);
  EXPECT_EQ(l->rows[l->rows.size() - 2].kind, commitDetailRowFileHeading);

  auto n = NewCommitDetailWidget("/repo", "r", "r", false);
  n->SetDetail("", {ThreeHunks("a.txt")}, "");
  n->SetContextMode(DiffContextMode::Full);  // no fetcher: never loaded
  EXPECT_EQ(n->rows[n->rows.size() - 2].text, "Full file not loaded");
  // The state is set by hand, so the rows change only with the rebuild that follows. FullFileErr
  // is left empty, which selects the general message.
  n->Files[0].FullFileState = FullFileFailed;
  n->rebuildRows();
  EXPECT_EQ(n->rows[n->rows.size() - 2].text, "Could not load full file");
  EXPECT_TRUE(n->rows[n->rows.size() - 2].danger);
}

TEST(CommitDetailRows, FileViewsAreMadeOnceAndFollowTheViewOptions) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("", {ThreeHunks("a.txt")}, "");
  c->ensureFileView(0);
  // Holding the pointer lets the test see whether a later change swapped the view for a new one.
  auto v = c->Files[0].view;
  ASSERT_TRUE(v);
  c->SetMode(DiffMode::Unified);
  EXPECT_EQ(c->Files[0].view, v);
  EXPECT_EQ(v->mode, DiffMode::Unified);
  // Put out of step on purpose: the rebuild passes through fileView, which must set it back on the
  // existing view.
  v->focusLeft = true;
  c->setGutterStyle("extended");
  c->rebuildRows();
  EXPECT_FALSE(v->focusLeft);
  // Panes are made on demand, so they have to be requested before the unified one is read.
  v->ensurePanes();
  EXPECT_EQ(v->unified->GutterStyle, "extended");
}

}  // namespace
}  // namespace zuv::ui
