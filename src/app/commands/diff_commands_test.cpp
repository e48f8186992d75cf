/*
 * Runs the diff commands by id and reads their effect from the cursor row, the viewport or the
 * status line. Next and Previous are tried in a diff tab, in a plain document with line marks and
 * in a commit view, and the mode commands with two diff tabs open. Several tests clear the
 * notification before a step, because an older message with the same text would otherwise pass the
 * check.
 */
#include "app/commands/diff_commands.h"

#include "app/commands/testing_commands_test.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/diff_editor.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using testing::OpenThreeHunks;

TEST(DiffCommands, HunkStepsReportTheEnds) {
  EditorWindow w;
  auto v = OpenThreeHunks(w);
  ASSERT_TRUE(v);
  const auto hunks = v->Hunks();
  ASSERT_EQ(hunks.size(), 3u);
  // The right pane has to exist before its cursor can be placed.
  v->ensurePanes();
  v->right->Cursor->Line = 2;  // above the first hunk
  w.run("diff.prevHunk");
  // Above the first hunk the current number is 0, so one step back falls below 1.
  EXPECT_EQ(w.app.Status.Notification, "No more changes above");
  w.run("diff.nextHunk");
  EXPECT_EQ(v->CursorRow(), hunks[0].Row);
  // Two steps lead from hunk 1 to hunk 3, so a step that stays on the same hunk would show in the
  // row.
  w.run("diff.nextHunk");
  w.run("diff.nextHunk");
  EXPECT_EQ(v->CursorRow(), hunks[2].Row);
  w.app.Status.Notification.clear();
  w.run("diff.nextHunk");
  EXPECT_EQ(w.app.Status.Notification, "No more changes below");
  // Inside hunk 3, Previous goes to hunk 2.
  w.run("diff.prevHunk");
  EXPECT_EQ(v->CursorRow(), hunks[1].Row);
}

TEST(DiffCommands, DiffWithoutHunks) {
  EditorWindow w;
  auto same = std::make_shared<buffer::LineList>();
  same->push_back("a");
  // Both sides are the same list and the diff is empty, so the tab has a diff view without hunks.
  // The message then speaks of the diff, and the line marks are not consulted.
  w.group().OpenDiffTab("s (diff)", "", "s", {}, same, same, true);
  for (const char* id : {"diff.nextHunk", "diff.prevHunk"}) {
    w.app.Status.Notification.clear();
    w.run(id);
    EXPECT_EQ(w.app.Status.Notification, "No changes in this diff") << id;
  }
}

TEST(DiffCommands, PlainDocumentFollowsTheLineMarks) {
  EditorWindow w;
  std::string text;
  for (int i = 1; i <= 15; ++i) text += "l" + std::to_string(i) + "\n";
  w.tab("notes.txt", text);
  w.group().SwitchTab(0);
  auto& pane = *w.group().Editor;

  // No marks have been set yet, which is reported differently from having none left in one
  // direction.
  w.run("diff.nextHunk");
  EXPECT_EQ(w.app.Status.Notification, "No changes in this file");

  std::vector<diff::LineChangeKind> marks(15, diff::LineChangeKind::None);
  for (int line : {5, 6, 7, 12}) marks[static_cast<size_t>(line - 1)] = diff::LineChangeKind::Modified;
  pane.SetLineChanges(marks);
  pane.Cursor->Line = 0;
  w.run("diff.nextHunk");
  EXPECT_EQ(pane.Cursor->Line, 4);
  w.run("diff.nextHunk");
  EXPECT_EQ(pane.Cursor->Line, 11);
  w.app.Status.Notification.clear();
  w.run("diff.nextHunk");
  EXPECT_EQ(w.app.Status.Notification, "No more changes below");
  // A step without a target leaves the cursor where it was.
  EXPECT_EQ(pane.Cursor->Line, 11);
  // From inside a block, Previous goes to its start.
  pane.Cursor->Line = 5;
  w.run("diff.prevHunk");
  EXPECT_EQ(pane.Cursor->Line, 4);
}

TEST(DiffCommands, ModesChangeOnlyTheActiveViewAsAChoice) {
  EditorWindow w;
  auto first = OpenThreeHunks(w);
  // Reuses the first tab's content, so the two views differ in nothing but which of them is
  // active.
  w.group().OpenDiffTab("g.txt (diff)", "", "g.txt", first->fileDiff, first->oldLines, first->newLines, true);
  auto active = w.group().ActiveDiffWidget();
  ASSERT_NE(first, active);

  w.run("diff.unifiedView");
  EXPECT_EQ(active->Mode(), ui::DiffMode::Unified);
  EXPECT_EQ(first->Mode(), ui::DiffMode::Split);
  // New defaults name Split, yet the view set to Unified by a command must not follow them.
  w.group().SetDiffDefaults(ui::DiffMode::Split, ui::DiffContextMode::Compact, false);
  EXPECT_EQ(active->Mode(), ui::DiffMode::Unified);  // the choice stays
  w.run("diff.toggleUnified");
  EXPECT_EQ(active->Mode(), ui::DiffMode::Split);
  w.run("diff.toggleWrap");
  EXPECT_EQ(active->WrapMode(), ui::DiffWrapMode::On);

  // The hidden aliases are not listed but run.
  for (const auto& c : w.reg.List()) {
    EXPECT_NE(c.ID, "diff.extendedView");
    EXPECT_NE(c.ID, "diff.compactView");
  }
  w.run("diff.compactView");
  EXPECT_EQ(active->ContextMode(), ui::DiffContextMode::Compact);
  w.run("diff.extendedView");
  EXPECT_EQ(active->ContextMode(), ui::DiffContextMode::Full);
}

// Next and Previous run across the files of a commit view.
TEST(DiffCommands, CommitViewHunksRunAcrossFiles) {
  EditorWindow w;
  auto file = [](const std::string& path) {
    auto [a, b] = testing::ThreeHunkLines();
    ui::CommitDetailFile f;
    f.Path = path;
    f.Status = "M";
    f.Diff = diff::Parse(diff::Generate(*a, *b, path));
    return f;
  };
  auto c = ui::NewCommitDetailWidget("/w", "abc", "abc", false);
  c->SetDetail("Subject", {file("a.txt"), file("b.txt")}, "");
  // The widget enters through the general plugin tab call, and the group still has to recognise it
  // as a commit view.
  w.group().OpenPluginTab("commit:abc", "abc", c);
  ASSERT_EQ(w.group().ActiveCommitDetailWidget(), c);
  const std::vector<ui::DiffHunk> hunks = c->Hunks();
  // Two files with three hunks each; the numbers run on, so b.txt holds hunks 4 to 6.
  ASSERT_EQ(hunks.size(), 6u);

  // Collapsing does not take b.txt's hunks out of the numbering, so the fourth step can still
  // reach it.
  c->toggleFile(1);  // a collapsed file is opened for its hunk
  // The view starts above the first hunk, so three steps end on the third, which is hunks[2].
  for (int i = 0; i < 3; ++i) w.run("diff.nextHunk");
  EXPECT_EQ(c->ViewportFileAndRow(), (std::pair<int64_t, int64_t>{0, hunks[2].Row}));
  w.run("diff.nextHunk");  // from a's last hunk to b's first
  EXPECT_EQ(c->ViewportFileAndRow(), (std::pair<int64_t, int64_t>{1, hunks[3].Row}));
  EXPECT_FALSE(c->fileCollapsed(1));
  w.run("diff.prevHunk");
  EXPECT_EQ(c->ViewportFileAndRow(), (std::pair<int64_t, int64_t>{0, hunks[2].Row}));
  // From hunk 3 again, three steps reach hunk 6, the last one.
  for (int i = 0; i < 3; ++i) w.run("diff.nextHunk");
  EXPECT_EQ(c->ViewportFileAndRow(), (std::pair<int64_t, int64_t>{1, hunks[5].Row}));
  w.app.Status.Notification.clear();
  w.run("diff.nextHunk");
  EXPECT_EQ(w.app.Status.Notification, "No more changes below");
}

}  // namespace
}  // namespace zuv::app
