/*
 * Checks how an editor group finds commit and working-tree views, by tab key or as the active tab,
 * and how settings and key events reach them. Each test builds a fresh group with the shared
 * helpers and keeps its own pointer to the view it opens, so a lookup is judged by object
 * identity. Width and diff settings are tried both before and after the view has a tab, since the
 * two cases take different paths.
 */
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/group/testing_group_test.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

TEST(GroupCommitViews, QueriesFindCommitAndWorkingTreeViewsByTab) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.txt");
  EXPECT_EQ(g->ActiveCommitDetailWidget(), nullptr);
  auto commit = NewCommitDetailWidget("/w", "abc", "abc", false);
  g->OpenPluginTab("commit:abc", "abc", commit);
  EXPECT_EQ(g->ActiveCommitDetailWidget(), commit);
  // The commit view is active, but its CurrentChanges flag is off, so the narrower query turns it
  // away.
  EXPECT_EQ(g->ActiveCurrentChangesWidget(), nullptr);
  EXPECT_EQ(g->CommitDetailWidgetByTab("commit:abc"), commit);
  EXPECT_EQ(g->CurrentChangesWidgetByTab("commit:abc"), nullptr);
  EXPECT_EQ(g->CommitDetailWidgetByTab("/w/a.txt"), nullptr);

  auto work = NewCurrentChangesWidget("/w", false);
  g->OpenPluginTab("changes:/w", "Changes", work);
  EXPECT_EQ(g->ActiveCommitDetailWidget(), work);
  EXPECT_EQ(g->ActiveCurrentChangesWidget(), work);
  EXPECT_EQ(g->CurrentChangesWidgetByTab("changes:/w"), work);
  // The key matches, but a working-tree view is not a DiffEditorWidget, so the cast gives null.
  EXPECT_EQ(g->DiffWidgetByTab("changes:/w"), nullptr);
}

TEST(GroupCommitViews, AFileTabInFrontWithTheSameKeyDecides) {
  auto g = NewGroup();
  // Added first, the file tab has the lower index, and the key search ends there although the
  // commit tab is the active one.
  AddTab(*g, "shared");
  auto commit = NewCommitDetailWidget("/w", "abc", "abc", false);
  g->OpenPluginTab("shared", "abc", commit);
  ASSERT_EQ(g->ActiveCommitDetailWidget(), commit);
  EXPECT_EQ(g->CommitDetailWidgetByTab("shared"), nullptr);
}

TEST(GroupCommitViews, MessageWidthAndViewSettingsReachCommitViews) {
  auto g = NewGroup();
  auto commit = NewCommitDetailWidget("/w", "abc", "abc", false);
  commit->SetDetail("msg", {}, "");
  // The view has no tab yet, so this only stores 60 in the group; ApplyDiffDefaults then hands it
  // over.
  g->SetMarkdownMaxWidth(60);
  g->DiffSigns = true;
  g->ApplyDiffDefaults(commit.get());
  EXPECT_EQ(commit->markdownMaxWidth, 60);
  EXPECT_TRUE(commit->signs);
  g->OpenPluginTab("commit:abc", "abc", commit);
  // Now diffSurfaces() finds the view in its tab, so the setter reaches it directly.
  g->SetMarkdownMaxWidth(100);
  EXPECT_EQ(commit->markdownMaxWidth, 100);
  g->SetDiffDefaults(DiffMode::Unified, DiffContextMode::Compact, false);
  EXPECT_EQ(commit->Mode(), DiffMode::Unified);
}

// Keys and focus reach a commit tab through the group: Tab selects the header's
// control, Enter collapses every file.
TEST(GroupCommitViews, KeysReachTheCommitTabsDisclosure) {
  auto g = NewGroup();
  g->SetRect({0, 0, 80, 24});
  auto commit = NewCommitDetailWidget("/w", "abc", "abc", false);
  CommitDetailFile f;
  f.Path = "a.txt";
  f.Status = "M";
  f.Diff = diff::Parse("--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-old\n+new\n");
  commit->SetDetail("Subject", {f}, "");
  g->OpenPluginTab("commit:abc", "abc", commit);
  g->SetFocused(true);
  EXPECT_TRUE(commit->IsFocused());
  widgets::VirtualSurface s(80, 24);
  g->Render(s);  // the view's controls come from its screen rows
  EXPECT_EQ(g->HandleEvent(tui::KeyEvent{tui::KeyTab, "", tui::ModNone}), widgets::EventHandled);
  EXPECT_TRUE(commit->keyboardDisclosure);
  EXPECT_EQ(commit->selectedDisclosure, (detailDisclosure{"", -1}));
  EXPECT_EQ(g->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", tui::ModNone}), widgets::EventHandled);
  EXPECT_TRUE(commit->fileCollapsed(0));
}

}  // namespace
}  // namespace zuv::ui
