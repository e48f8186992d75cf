// The view's model: file keys, results from source control, working-tree refreshes,
// full-file requests and their answers, modes and collapse.
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::FileOf;
using testing::Numbered;
using testing::ThreeHunks;

// Spells out the exact key once, then edits one field at a time to show which ones are part of a
// file's identity.
TEST(CommitDetailKey, JoinsItsPartsWithNulAndIgnoresStatusStageAndContent) {
  CommitDetailFile f;
  f.OldPath = "a";
  f.Path = "b";
  f.Boundary = 1;
  f.ConflictCode = "UU";
  f.Group = "g";
  f.ConflictSources = {"1", "2"};
  f.ConflictID = "x";
  // An array and not a string, because the key holds NULs. sizeof less 1 keeps those inside and
  // drops the one that ends the literal.
  const char want[] = "a\0b\0\x01\0UU\0\"g\"\0[\"1\" \"2\"]\0\"x\"";
  EXPECT_EQ(commitDetailFileKey(f), std::string(want, sizeof want - 1));

  const std::string base = commitDetailFileKey(f);
  struct Case {
    const char* name;
    void (*edit)(CommitDetailFile&);
    bool same;
  };
  // The swapped paths show that order matters, and the single source "1 2" that quoting tells it
  // from "1" and "2".
  for (const Case& c : {
           Case{"old path", [](CommitDetailFile& x) { x.OldPath = "z"; }, false},
           Case{"path", [](CommitDetailFile& x) { x.Path = "z"; }, false},
           Case{"path and old path swap parts", [](CommitDetailFile& x) { std::swap(x.OldPath, x.Path); }, false},
           Case{"boundary", [](CommitDetailFile& x) { x.Boundary = 2; }, false},
           Case{"group", [](CommitDetailFile& x) { x.Group = "h"; }, false},
           Case{"sources", [](CommitDetailFile& x) { x.ConflictSources = {"1 2"}; }, false},
           Case{"stage", [](CommitDetailFile& x) { x.Stage = CommitDetailStageStaged; }, true},
           Case{"status", [](CommitDetailFile& x) { x.Status = "A"; }, true},
           Case{"content", [](CommitDetailFile& x) { x.ContentKind = CommitDetailContentBinary; }, true},
           Case{"error", [](CommitDetailFile& x) { x.Error = "e"; }, true},
       }) {
    CommitDetailFile g = f;
    c.edit(g);
    // Compares equality with the expected flag, so one check serves both the fields that must
    // change the key and those that must not.
    EXPECT_EQ(commitDetailFileKey(g) == base, c.same) << c.name;
  }
}

// Follows both kinds of view from construction through a good and a failed result.
TEST(CommitDetailModel, ConstructionAndResults) {
  auto c = NewCommitDetailWidget("/repo", "abc123", "abc", true);
  EXPECT_TRUE(c->Loading);
  EXPECT_EQ(c->LoadingText, "Loading commit abc\u2026");
  EXPECT_EQ(c->Header, "Commit message");
  EXPECT_EQ(c->markdownMaxWidth, 80);
  EXPECT_TRUE(c->signsColor && c->gutterHighlight && !c->signs);

  // The working-tree result means nothing to a commit view.
  c->SetCurrentChanges("msg", {ThreeHunks("a.txt")}, "");
  // Still loading with no files or rows: the call must leave the view wholly untouched, not just
  // skip the files.
  EXPECT_TRUE(c->Loading);
  EXPECT_TRUE(c->Files.empty());
  EXPECT_TRUE(c->rows.empty());

  c->SetDetail("msg", {ThreeHunks("a.txt"), ThreeHunks("b.txt")}, "");
  EXPECT_FALSE(c->Loading);
  EXPECT_EQ(c->collapsedFiles, std::vector<bool>(2, false));
  EXPECT_FALSE(c->rows.empty());

  // For a commit an error replaces everything, including the rows of the result before it.
  c->SetDetail("", {}, "cannot read");
  EXPECT_EQ(c->Error, "cannot read");
  EXPECT_TRUE(c->rows.empty());

  auto w = NewCurrentChangesWidget("/repo", false);
  EXPECT_EQ(w->Ref, "working-tree");
  EXPECT_EQ(w->Header, "Current changes");
  EXPECT_EQ(w->LoadingText, "Loading current changes\u2026");
  // A failure before any content replaces the document; after content, it is a note.
  w->SetCurrentChanges("", {}, "boom");
  EXPECT_EQ(w->Error, "boom");
  // A good result clears the first error and marks the view as having content, which changes how
  // the next failure is shown.
  w->SetCurrentChanges("", {ThreeHunks("a.txt", true)}, "");
  EXPECT_TRUE(w->Error.empty());
  w->SetCurrentChanges("", {}, "again");
  EXPECT_TRUE(w->Error.empty());
  EXPECT_EQ(w->RefreshError, "again");
  // The failed refresh came with an empty list, yet the file from the last good one must stay.
  EXPECT_EQ(w->Files.size(), 1u);
  // The reason has to reach the screen as a danger row, not just sit in RefreshError.
  bool dangerNote = false;
  for (const auto& r : w->rows) dangerNote |= r.kind == commitDetailRowNote && r.danger && r.text == "again";
  EXPECT_TRUE(dangerNote);
}

// Gives each kept file a different state, then refreshes with the order turned round, so state
// matched by index instead of key would land on the wrong file.
TEST(CommitDetailModel, WorkingTreeRefreshKeepsTheStateOfKeptFiles) {
  auto w = NewCurrentChangesWidget("/repo", false);
  CommitDetailFile keep1 = ThreeHunks("keep1.txt", true), keep2 = ThreeHunks("keep2.txt", true),
                   drop = ThreeHunks("drop.txt", true);
  keep2.Stage = CommitDetailStageUnstaged;
  w->SetCurrentChanges("", {keep1, keep2, drop}, "");
  w->toggleFile(0);
  w->requestFileContext(1, 1);  // loaded: the gap opens at once
  ASSERT_EQ(w->Files[1].expandedGaps, std::set<int64_t>{1});
  // Views are made on demand. Without this call there would be no view for the refresh to hand
  // over.
  w->ensureFileView(1);  // as its first draw does
  auto view2 = w->Files[1].view;
  ASSERT_TRUE(view2);
  view2->ensurePanes();
  view2->right->Selection->Start(1, 0);
  view2->right->Cursor->Line = 3;
  const auto sel = captureSelection(*view2);
  ASSERT_TRUE(sel);
  // Set by hand, as nothing is drawn here. They allow a TopLine of up to 90, so the clamp at the
  // end of the refresh must leave 7 alone.
  w->totalVisualRows = 100;
  w->viewH = 10;
  w->TopLine = 7;

  // keep2 is staged now (same identity); a file moved to a new path is a new file.
  keep2.Stage = CommitDetailStageStaged;
  CommitDetailFile moved = ThreeHunks("drop-renamed.txt", true);
  w->SetCurrentChanges("", {moved, keep2, keep1}, "");
  ASSERT_EQ(w->Files.size(), 3u);
  // keep1 was folded at index 0 and now sits at 2, so the fold must have moved with it.
  EXPECT_EQ(w->collapsedFiles, (std::vector<bool>{false, false, true}));
  // The renamed file shares no key with an old one, so it gets neither gaps nor a view from
  // drop.txt.
  EXPECT_TRUE(w->Files[0].expandedGaps.empty());
  EXPECT_EQ(w->Files[1].expandedGaps, std::set<int64_t>{1});
  // The very same object, not an equal copy: the view keeps its panes and cursor.
  EXPECT_EQ(w->Files[1].view, view2);
  EXPECT_EQ(captureSelection(*view2), sel);
  EXPECT_EQ(w->TopLine, 7);
  EXPECT_NE(w->Files[0].view, view2);
}

TEST(CommitDetailModel, RefreshDropsTheSelectionWhenItsFileIsGone) {
  auto w = NewCurrentChangesWidget("/repo", false);
  w->SetCurrentChanges("", {ThreeHunks("a.txt", true)}, "");
  w->ensureFileView(0);
  auto v = w->Files[0].view;
  v->ensurePanes();
  v->right->Selection->Start(1, 0);
  // Also sets the view's own selection flag, to show that a refresh which cannot restore clears
  // that too.
  w->hasSelection = true;
  w->SetCurrentChanges("", {ThreeHunks("b.txt", true)}, "");
  EXPECT_FALSE(w->hasSelection);
  EXPECT_TRUE(v->closed);  // the dropped file's view was released
}

// Stores requests without answering them, so a test decides when, in what order and with what an
// answer arrives. The callback keeps a pointer to this object, which must stay alive while
// requests are made.
struct Fetches {
  std::vector<CommitDetailContextRequest> reqs;
  void attach(CommitDetailWidget& w) {
    w.OnFetchContext = [this](const CommitDetailContextRequest& r) { reqs.push_back(r); };
  }
};

// Walks one file from a click on a gap to its opened lines, and a second one through a failed
// load.
TEST(CommitDetailModel, GapOnAnUnloadedFileRequestsOnceAndOpensOnTheAnswer) {
  const CommitDetailFile full = ThreeHunks("a.txt", true);
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  Fetches f;
  f.attach(*c);
  c->SetDetail("", {ThreeHunks("a.txt"), ThreeHunks("b.txt")}, "");
  ASSERT_TRUE(f.reqs.empty());  // compact context asks for nothing

  c->requestFileContext(0, 1);
  // The file is already loading, so the repeat must send nothing; a second request would fetch the
  // same text twice.
  c->requestFileContext(0, 1);
  ASSERT_EQ(f.reqs.size(), 1u);
  EXPECT_EQ(c->Files[0].FullFileState, FullFileLoading);
  EXPECT_EQ(c->Files[0].pendingGap, 1);
  // The key does not depend on the load state, so the one in the request still matches the file
  // while it is loading.
  EXPECT_EQ(f.reqs[0].key, commitDetailFileKey(c->Files[0]));
  EXPECT_EQ(f.reqs[0].file.Path, "a.txt");

  c->ensureFileView(0);
  // Counted before the answer, so the larger number afterwards can come only from the opened gap.
  const size_t compactRows = c->Files[0].view->Lines.size();
  EXPECT_TRUE(AnswerFileContext(f.reqs[0], full.oldLines, full.newLines, CommitDetailContentText, ""));
  EXPECT_EQ(c->Files[0].FullFileState, FullFileLoaded);
  EXPECT_EQ(c->Files[0].expandedGaps, std::set<int64_t>{1});
  EXPECT_EQ(c->Files[0].pendingGap, -1);
  EXPECT_GT(c->Files[0].view->Lines.size(), compactRows);  // the gap's lines are shown

  // A failed answer opens nothing and keeps its reason.
  c->requestFileContext(1, 0);
  ASSERT_EQ(f.reqs.size(), 2u);
  // Returns true although the load failed: the answer was meant for this file and has been
  // recorded.
  EXPECT_TRUE(AnswerFileContext(f.reqs[1], nullptr, nullptr, CommitDetailContentText, "gone"));
  EXPECT_EQ(c->Files[1].FullFileState, FullFileFailed);
  EXPECT_EQ(c->Files[1].FullFileErr, "gone");
  EXPECT_TRUE(c->Files[1].expandedGaps.empty());
  EXPECT_EQ(c->Files[1].pendingGap, -1);

  // Stale answers are not taken: wrong key, index out of range.
  EXPECT_FALSE(c->ApplyFileContextContent(0, "other", nullptr, nullptr, CommitDetailContentText, ""));
  // Index 2 is one past the last of the two files, and -1 is below the first; both ends of the
  // range check are covered.
  EXPECT_FALSE(c->ApplyFileContextContent(2, f.reqs[0].key, nullptr, nullptr, CommitDetailContentText, ""));
  EXPECT_FALSE(c->ApplyFileContextContent(-1, f.reqs[0].key, nullptr, nullptr, CommitDetailContentText, ""));
}

// Each step has one reason to refuse the answer, in the order: other file, newer incarnation,
// closed view, view gone.
TEST(CommitDetailModel, AnswersForAChangedListAClosedOrGoneViewAreDropped) {
  const CommitDetailFile full = ThreeHunks("a.txt", true);
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  Fetches f;
  f.attach(*c);
  c->SetDetail("", {ThreeHunks("a.txt")}, "");
  c->requestFileContext(0, 0);
  ASSERT_EQ(f.reqs.size(), 1u);
  // The list changed under the request: another file sits at index 0.
  c->SetDetail("", {ThreeHunks("other.txt")}, "");
  // Index 0 is still valid here, so the key alone catches the mismatch.
  EXPECT_FALSE(AnswerFileContext(f.reqs[0], full.oldLines, full.newLines, CommitDetailContentText, ""));
  EXPECT_EQ(c->Files[0].FullFileState, FullFileNotLoaded);

  // A newer incarnation of the same view.
  c->SetDetail("", {ThreeHunks("a.txt")}, "");
  // The new list starts unloaded, so this sends a second request, reqs[1], whose key matches the
  // file again.
  c->requestFileContext(0, 0);
  ++c->Incarnation;
  EXPECT_FALSE(AnswerFileContext(f.reqs[1], full.oldLines, full.newLines, CommitDetailContentText, ""));
  // Put back, so that the refusal after Close is due to the closed flag and not to the
  // incarnation.
  --c->Incarnation;
  c->Close();
  EXPECT_FALSE(AnswerFileContext(f.reqs[1], full.oldLines, full.newLines, CommitDetailContentText, ""));
  const CommitDetailContextRequest req = f.reqs[1];
  // Drops the last owner. The request holds only a weak pointer, so it must not have kept the view
  // alive.
  c.reset();
  EXPECT_FALSE(AnswerFileContext(req, full.oldLines, full.newLines, CommitDetailContentText, ""));
}

TEST(CommitDetailModel, NoFetcherMeansFilesStayNotLoaded) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("", {ThreeHunks("a.txt")}, "");
  c->SetContextMode(DiffContextMode::Full);
  c->requestFileContext(0, 1);
  EXPECT_EQ(c->Files[0].FullFileState, FullFileNotLoaded);
  // The request returns before it notes the gap. Otherwise the file would wait for an answer that
  // nobody is going to give.
  EXPECT_EQ(c->Files[0].pendingGap, -1);
}

// One file will fail, one stays loading and one is loaded from the start, so every repeat shows
// which states are asked for again.
TEST(CommitDetailModel, FullContextRequestsAndRetriesOnlyWhatIsMissing) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  Fetches f;
  f.attach(*c);
  c->SetDetail("", {ThreeHunks("a.txt"), ThreeHunks("b.txt"), ThreeHunks("c.txt", true)}, "");
  c->SetContextMode(DiffContextMode::Full);
  ASSERT_EQ(f.reqs.size(), 2u);  // the loaded file is not asked for
  // reqs[0] is a.txt, since requests go out in list order. It becomes the one file that may be
  // retried.
  AnswerFileContext(f.reqs[0], nullptr, nullptr, CommitDetailContentText, "failed");
  // Again while in full-file mode: the failed file only (b is still loading).
  c->SetContextMode(DiffContextMode::Full);
  ASSERT_EQ(f.reqs.size(), 3u);
  EXPECT_EQ(f.reqs[2].index, 0);
  // A wrap change asks for nothing.
  c->SetWrapMode(DiffWrapMode::On);
  EXPECT_EQ(f.reqs.size(), 3u);

  // Compact context forgets every opened and pending gap.
  c->Files[2].expandedGaps = {0, 1};
  c->Files[1].pendingGap = 2;
  c->SetContextMode(DiffContextMode::Compact);
  for (const auto& file : c->Files) {
    EXPECT_TRUE(file.expandedGaps.empty());
    EXPECT_EQ(file.pendingGap, -1);
  }
}

// Defaults may change the mode freely until a choice is made, and have no effect on it from then
// on.
TEST(CommitDetailModel, ExplicitChoicesOutlastDefaults) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("", {ThreeHunks("a.txt", true)}, "");
  c->ensureFileView(0);
  c->ApplyDefaultMode(DiffMode::Unified);
  EXPECT_EQ(c->Mode(), DiffMode::Unified);
  // The mode must reach a file view that already exists, not just the field on the outer view.
  EXPECT_EQ(c->Files[0].view->mode, DiffMode::Unified);
  c->SetMode(DiffMode::Split);
  c->ApplyDefaultMode(DiffMode::Unified);
  EXPECT_EQ(c->Mode(), DiffMode::Split);
  c->TopLine = 5;
  // The wrap mode has its own flag, so the explicit layout chosen above does not block its
  // default.
  c->ApplyDefaultWrapMode(DiffWrapMode::On);
  // A new layout makes the old row number meaningless, so the view goes back to the top.
  EXPECT_EQ(c->TopLine, 0);
  EXPECT_EQ(c->Files[0].view->wrapMode, DiffWrapMode::On);
}

TEST(CommitDetailModel, CollapseAndClose) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("", {ThreeHunks("a.txt"), ThreeHunks("b.txt")}, "");
  const auto before = c->collapsedFiles;
  // Both indexes lie just outside the two files and must be ignored without touching the list.
  c->toggleFile(-1);
  c->toggleFile(2);
  EXPECT_EQ(c->collapsedFiles, before);
  c->toggleFile(1);
  EXPECT_EQ(c->collapsedFiles, (std::vector<bool>{false, true}));
  c->CollapseAllFiles();
  EXPECT_EQ(c->collapsedFiles, (std::vector<bool>{true, true}));
  c->collapsedFiles.clear();  // a short list is fixed before use
  c->toggleFile(0);
  // The emptied list is first filled with false for both files and then toggled, so the folds from
  // before are lost and only the first file is folded.
  EXPECT_EQ(c->collapsedFiles, (std::vector<bool>{true, false}));
  c->ExpandAllFiles();
  EXPECT_EQ(c->collapsedFiles, (std::vector<bool>{false, false}));

  c->ensureFileView(0);
  int closes = 0;
  // Counts the calls, to show that a repeated Close tells the owner just once.
  c->OnClose = [&] { ++closes; };
  c->Close();
  c->Close();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(c->Files[0].view->closed);
}

// Options have to reach views made before the change, through the setters, as well as views made
// after it.
TEST(CommitDetailModel, OptionsReachEveryFileView) {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetDetail("", {ThreeHunks("a.txt"), FileOf("b.txt", Numbered(2000), Numbered(2001))}, "");
  c->ensureFileView(0);  // one view made before the options change, one after
  c->SetDiffSigns(true);
  c->SetChevrons(U'>', U'v');
  c->SetDiffHighContrast(true);
  c->ensureFileView(1);
  for (const auto& f : c->Files) {
    EXPECT_TRUE(f.view->signs);
    EXPECT_EQ(f.view->gapChevron, U'>');
    EXPECT_TRUE(f.view->highContrast);
    EXPECT_EQ(f.view->minGutter, c->gutterW);  // line numbers line up across files
  }
  // Signs set through SetChevrons take the place of the icons, for the collapsed and for the
  // expanded state.
  EXPECT_EQ(c->chevron(true), U'>');
  EXPECT_EQ(c->chevron(false), U'v');
  // A positive width stands for a finished layout, so the -1 below can come only from the change
  // of gutter style.
  c->visualRowsW = 50;
  c->setGutterStyle("minimal");
  EXPECT_EQ(c->visualRowsW, -1);
}

}  // namespace
}  // namespace zuv::ui
