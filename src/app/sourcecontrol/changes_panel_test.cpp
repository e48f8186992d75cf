/*
 * Drives a ChangesPanel without a real repository: change groups go in through applyWorkingTree,
 * or through a stub provider where reading itself is tested, and the resulting tree rows are
 * compared by id, label, actions and icon. Expected ids come from the test helper, not the panel's
 * own id function, so a change of id format shows up here. Rows are made anew on a rebuild, so the
 * tests fetch rows() again after a change of state instead of keeping old ones.
 */
#include "app/sourcecontrol/changes_panel.h"

#include <gtest/gtest.h>

#include "app/sourcecontrol/changes_testing_test.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/commitview/badges.h"
#include "ui/commitview/changes_group.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using widgets::TreeNodePtr;

// The group alone decides the section a change lands in; the kind only affects its letter and
// style.
scm::Change panelChange(const std::string& path, const scm::ChangeKind& kind = scm::kModified, bool staged = false) {
  return scm::Change{path, "", kind, staged ? scm::kStaged : scm::kWorkingTree, ""};
}

// A repository that can stage, and one that cannot.
using StagingRepo = testing::RootOnlyStagingRepo;
using PanelRepo = testing::RootOnlyRepo;

// An empty last part still gets its separator, so ids of rows without a path end in a NUL.
std::string id(std::initializer_list<std::string_view> parts) { return testing::rowID(parts); }

// Keeps the order of the actions, so the comparisons also fix the order of the buttons.
std::vector<std::string> commands(const TreeNodePtr& n) {
  std::vector<std::string> out;
  for (const auto& a : n->Actions) out.push_back(a.Command);
  return out;
}

// The view is set before the groups go in, so the rows under test are first built in that view.
std::shared_ptr<ChangesPanel> panel(std::vector<changesGroup> groups, const std::string& view = "list") {
  auto p = NewChangesPanelWithProvider(nullptr, {});
  p->SetFileView(view);
  p->applyWorkingTree(std::move(groups));
  return p;
}

TEST(ChangesPanel, OneRepositoryShowsItsSectionsAtTheTop) {
  // The unstaged change comes first on purpose: the staged section must lead whatever the input
  // order.
  auto p = panel({{std::make_shared<StagingRepo>(), "/r", "r", {panelChange("a.txt"), panelChange("b.txt", scm::kModified, true)}}});
  auto rows = p->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->ID, id({"working", "section", "staged", "/r", ""}));
  EXPECT_EQ(rows[0]->Label, "Staged (1)");
  EXPECT_EQ(commands(rows[0]), (std::vector<std::string>{"unstageAll"}));
  EXPECT_EQ(rows[1]->ID, id({"working", "section", "unstaged", "/r", ""}));
  // Five parts take four separators, and the fifth part is empty, so the last character is the NUL
  // itself. Comparing with a C string literal would lose it.
  EXPECT_EQ(rows[1]->ID.back(), '\0');
  EXPECT_EQ(rows[1]->Label, "Changes (1)");
  EXPECT_TRUE(rows[1]->Muted && rows[1]->Expanded);
  EXPECT_EQ(commands(rows[1]), (std::vector<std::string>{"discardAll", "stageAll"}));
  // The action carries the icon's character as text, not its name. Index 1 is stageAll, which is
  // added after discardAll.
  EXPECT_EQ(rows[1]->Actions[1].Icon, [] {
    std::string s;
    base::AppendRune(s, static_cast<int32_t>(icons::Rune("add")));
    return s;
  }());
  ASSERT_EQ(rows[1]->Children.size(), 1u);
  const auto& file = rows[1]->Children[0];
  EXPECT_EQ(file->ID, id({"working", "file", "unstaged", "/r", "a.txt"}));
  EXPECT_EQ(commands(file), (std::vector<std::string>{"stage"}));
  EXPECT_EQ(commands(rows[0]->Children[0]), (std::vector<std::string>{"unstage"}));
}

TEST(ChangesPanel, WithoutStagingOnlyDiscardRemains) {
  // PanelRepo does not implement scm::Staging, so the cast in offersStaging fails. The staged
  // section still appears, because sections are split by each change's group and not by what the
  // repository can do.
  auto p = panel({{std::make_shared<PanelRepo>(), "/r", "r", {panelChange("d/a.txt"), panelChange("b.txt", scm::kModified, true)}}},
                 "tree");
  auto rows = p->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0]->Actions.empty());
  EXPECT_EQ(commands(rows[1]), (std::vector<std::string>{"discardAll"}));
  EXPECT_TRUE(rows[1]->Children[0]->Actions.empty());               // the folder
  EXPECT_TRUE(rows[1]->Children[0]->Children[0]->Actions.empty());  // its file
  // A group without a repository counts as able to stage.
  auto q = panel({{nullptr, "/r", "r", {panelChange("d/a.txt")}}}, "tree");
  EXPECT_EQ(commands(q->rows()[0]->Children[0]), (std::vector<std::string>{"stageFolder"}));
}

TEST(ChangesPanel, SeveralGroupsGetRootRowsAndPullRequestsFollow) {
  // Two groups switch root rows on. The second has no changes and so gets no section, yet its root
  // row must stay.
  auto p = panel({{nullptr, "/w/r1", "r1", {panelChange("a.txt")}}, {nullptr, "/w/r2", "r2", {}}});
  auto rows = p->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Label, "r1");
  // The side in a root id is fixed text and says nothing about the changes below it.
  EXPECT_EQ(rows[0]->ID, id({"working", "root", "unstaged", "/w/r1", ""}));
  EXPECT_EQ(commands(rows[0]), (std::vector<std::string>{"groupMenu"}));
  EXPECT_EQ(rows[1]->Label, "r2");
  EXPECT_TRUE(rows[1]->Children.empty());

  auto one = panel({{nullptr, "/r", "r", {panelChange("a.txt")}}});
  EXPECT_EQ(one->rows()[0]->Label, "Changes (1)");
  git::FileStatus f{"M", "src/x.go", "", false};
  one->AddPRGroup("PR #1: t", "u", "o", "r", "b", "h", "body", {f}, {{"src/x.go", "diff"}});
  // The same name again adds a second group instead of replacing the first: one working root and
  // two pull requests make the three rows below.
  one->AddPRGroup("PR #1: t", "u", "o", "r", "b", "h", "body", {f}, {});
  rows = one->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->Label, "r");  // root rows now
  EXPECT_EQ(rows[1]->ID, id({"working", "pr-root", "unstaged", "pr://PR #1: t", "PR #1: t"}));
  EXPECT_EQ(commands(rows[1]), (std::vector<std::string>{"prGroupMenu"}));
  ASSERT_EQ(rows[1]->Children.size(), 1u);
  EXPECT_EQ(rows[1]->Children[0]->ID, id({"working", "pr-file", "unstaged", "pr://PR #1: t", "src/x.go"}));
  // Pull request files are built like unstaged ones and get a stage action at first; buildTree
  // then clears the actions below the root.
  EXPECT_TRUE(rows[1]->Children[0]->Actions.empty());
  auto groups = one->Groups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_TRUE(groups[1].IsPR);
  // The first group keeps its own diffs even though its namesake came with none.
  EXPECT_EQ(groups[1].PRDiffs.at("src/x.go"), "diff");
  // Removal by name takes both groups. With a single group left the root row goes too, and its
  // section moves back to the top.
  one->RemovePRGroup("PR #1: t");
  EXPECT_EQ(one->rows().size(), 1u);
  EXPECT_EQ(one->rows()[0]->Label, "Changes (1)");
}

TEST(ChangesPanel, FileRowIDsLettersAndStyles) {
  scm::Change conflict = panelChange("c.txt", scm::kConflicted);
  conflict.Detail = "AA";
  scm::Change other = panelChange("o.txt");
  // A group that is neither staged nor working tree is listed under Changes, but its id has six
  // parts: the word group and the group's name stand in place of the side.
  other.Group = "stash";
  auto p = panel({{nullptr, "/r", "r", {conflict, other, panelChange("s.txt", scm::kAdded, true)}}});
  auto unstaged = p->rows()[1]->Children;
  ASSERT_EQ(unstaged.size(), 2u);
  EXPECT_EQ(unstaged[0]->Icon, "AA");
  EXPECT_EQ(unstaged[0]->IconStyle, ui::ChangeStyle(conflict, false));
  EXPECT_EQ(unstaged[1]->ID, id({"working", "file", "group", "stash", "/r", "o.txt"}));
  // Compared with the style of an unstaged change of the same kind: staging must not alter it.
  EXPECT_EQ(p->rows()[0]->Children[0]->IconStyle, ui::ChangeStyle(panelChange("s.txt", scm::kAdded), false));

  // With no detail, untracked and conflicted share the letter U; an unknown kind shows its detail.
  struct {
    scm::ChangeKind kind;
    std::string detail, letter;
  } cases[] = {{scm::kAdded, "", "A"},         {scm::kCopied, "", "C"},     {scm::kDeleted, "", "D"},
               {scm::kRenamed, "", "R"},       {scm::kModified, "", "M"},   {scm::kUntracked, "", "U"},
               {scm::kConflicted, "", "U"},    {scm::kTypeChanged, "", "T"}, {scm::kUnknown, "X?", "X?"}};
  for (const auto& c : cases) {
    scm::Change x = panelChange("f", c.kind);
    x.Detail = c.detail;
    auto q = panel({{nullptr, "/r", "r", {x}}});
    EXPECT_EQ(q->rows()[0]->Children[0]->Icon, c.letter) << c.kind;
  }
}

TEST(ChangesPanel, TreeViewCompactsFolderChains) {
  // Folders a and b hold no files and one subfolder each, so the chain runs on to c, which has
  // files and ends it. The row's id takes the path of that last folder.
  auto p = panel({{nullptr, "/r", "r", {panelChange("a/b/c/y.txt"), panelChange("a/b/c/x.txt")}}}, "tree");
  auto files = p->rows()[0]->Children;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->Label, "a/b/c");
  EXPECT_EQ(files[0]->ID, id({"working", "folder", "unstaged", "/r", "a/b/c"}));
  ASSERT_EQ(files[0]->Children.size(), 2u);
  EXPECT_EQ(files[0]->Children[0]->Label, "x.txt");  // files by path
  EXPECT_EQ(files[0]->Children[1]->Label, "y.txt");

  // Now a holds z.txt itself, so its chain stops at once, while b still merges with c.
  p->applyWorkingTree({{nullptr, "/r", "r", {panelChange("z/q.txt"), panelChange("a/z.txt"), panelChange("a/b/c/x.txt"), panelChange("a/b/c/y.txt")}}});
  auto top = p->rows()[0]->Children;
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->Label, "a");
  EXPECT_EQ(top[1]->Label, "z");
  ASSERT_EQ(top[0]->Children.size(), 2u);
  EXPECT_EQ(top[0]->Children[0]->Label, "b/c");  // folders before files
  EXPECT_EQ(top[0]->Children[1]->Label, "z.txt");

  // The list view keeps the status order.
  p->SetFileView("list");
  auto list = p->rows()[0]->Children;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->Label, "z/q.txt");
  EXPECT_EQ(list[1]->Label, "a/z.txt");
}

TEST(ChangesPanel, SelectionFollowsAFileToTheOtherSide) {
  auto p = panel({{nullptr, "/r", "r", {panelChange("a.txt"), panelChange("b.txt")}}});
  p->Tree->SelectByID(id({"working", "file", "unstaged", "/r", "b.txt"}));
  // The side is part of the id, so the selected id no longer exists after this. buildTree then
  // looks for the same path on the other side. The files also swap places, so keeping the row
  // position would not pass.
  p->applyWorkingTree({{nullptr, "/r", "r", {panelChange("b.txt", scm::kModified, true), panelChange("a.txt")}}});
  ASSERT_TRUE(p->Tree->Selected());
  EXPECT_EQ(p->Tree->Selected()->ID, id({"working", "file", "staged", "/r", "b.txt"}));
}

TEST(ChangesPanel, FolderStateSurvivesViewSwitches) {
  auto p = panel({{nullptr, "/r", "r", {panelChange("d/a.txt"), panelChange("d/b.txt"), panelChange("e/c.txt")}}}, "tree");
  const std::string folder = id({"working", "folder", "unstaged", "/r", "d"});
  auto rows = p->rows()[0]->Children;
  // rows() copies the pointers, not the rows, so this reaches the row that saveExpanded reads.
  rows[0]->Expanded = false;
  p->Tree->SetItems(p->rows());
  p->saveExpanded();
  // The list has no folder rows, so the collapsed state of d can only come back from what
  // saveExpanded remembered.
  p->SetFileView("list");
  p->SetFileView("tree");
  EXPECT_FALSE(p->rows()[0]->Children[0]->Expanded);
  EXPECT_TRUE(p->rows()[0]->Children[1]->Expanded);

  // A selected folder hands the selection to its first file in the list view.
  p->Tree->SelectByID(id({"working", "folder", "unstaged", "/r", "e"}));
  p->SetFileView("x");
  ASSERT_TRUE(p->Tree->Selected());
  EXPECT_EQ(p->Tree->Selected()->ID, id({"working", "file", "unstaged", "/r", "e/c.txt"}));
  EXPECT_EQ(p->fileView, "list");
  // The same view again rebuilds nothing.
  auto before = p->rows()[0];
  p->SetFileView("list");
  EXPECT_EQ(p->rows()[0], before);
  (void)folder;
}

TEST(ChangesPanel, FileTypeIconsOnlyWithNerdFont) {
  auto p = panel({{nullptr, "/r", "r", {panelChange("main.go")}}});
  EXPECT_TRUE(p->rows()[0]->Children[0]->LabelIcon.empty());
  p->SetIcons("nerd-font");
  EXPECT_FALSE(p->rows()[0]->Children[0]->LabelIcon.empty());
  // Only file rows are decorated, so the section stays without an icon.
  EXPECT_TRUE(p->rows()[0]->LabelIcon.empty());
  p->SetIcons("plain");
  EXPECT_TRUE(p->rows()[0]->Children[0]->LabelIcon.empty());
}

TEST(ChangesPanel, SelectedFullPathOnlyForWorkingFiles) {
  auto p = panel({{nullptr, "/r", "r", {panelChange("d/a.txt")}}});
  EXPECT_EQ(p->SelectedFullPath(), "");  // the section row
  p->Tree->SelectByID(id({"working", "file", "unstaged", "/r", "d/a.txt"}));
  EXPECT_EQ(p->SelectedFullPath(), "/r/d/a.txt");
  EXPECT_EQ(p->selectedGroupDir(), "/r");
  // The file row is still selected; the context alone makes the path empty.
  p->commandContext = 1;
  EXPECT_EQ(p->SelectedFullPath(), "");
  p->commandContext = 0;
  p->AddPRGroup("pr", "u", "o", "r", "b", "h", "", {git::FileStatus{"M", "x.go", "", false}}, {});
  p->Tree->SelectByID(id({"working", "pr-file", "unstaged", "pr://pr", "x.go"}));
  // With nothing selected, the empty path expected next would prove nothing.
  ASSERT_TRUE(p->Tree->Selected());
  EXPECT_EQ(p->SelectedFullPath(), "");
  EXPECT_EQ(p->selectedGroupDir(), "pr://pr");
  // This root row exists only because the pull request group made the panel show roots.
  p->Tree->SelectByID(id({"working", "root", "unstaged", "/r", ""}));
  EXPECT_EQ(p->SelectedFullPath(), "");
}

TEST(ChangesPanel, AppliedRereadsAtOnceWithoutAStatusCallback) {
  struct CountingProvider : scm::Provider {
    mutable int n = 0;
    base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context&, const std::string&) const override {
      ++n;
      return scm::ErrNotRepository();
    }
  };
  auto provider = std::make_shared<CountingProvider>();
  auto p = NewChangesPanelWithProvider(provider, {"/nowhere"});
  std::string reported;
  p->OnError = [&](const std::string& m) { reported = m; };
  // With no OnStatusChanged set, the panel has to read again itself, even after a failed action,
  // and the provider's count shows it. The unreadable directory still keeps a group.
  p->applied(base::Error::New("stage failed"));
  EXPECT_EQ(reported, "stage failed");
  EXPECT_GT(provider->n, 0);
  ASSERT_EQ(p->groups.size(), 1u);
  int calls = 0;
  p->OnStatusChanged = [&] { ++calls; };
  // Reset so that the count covers only the second call, where the callback takes the place of the
  // panel's own read.
  provider->n = 0;
  p->applied({});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(provider->n, 0);
}

TEST(ChangesPanel, AHangingRefreshEndsAtItsDeadlineAndKeepsTheGroups) {
  struct HangingProvider : scm::Provider {
    base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context& ctx, const std::string&) const override {
      // Blocks until the context ends, so Refresh can return only through its deadline.
      ctx.Wait();
      return ctx.Err();
    }
  };
  auto p = NewChangesPanelWithProvider(std::make_shared<HangingProvider>(), {"/nowhere"});
  // Its directory differs from the panel's /nowhere, so finding /r afterwards shows that the old
  // group outlived the failed refresh.
  p->applyWorkingTree({{nullptr, "/r", "r", {panelChange("a.txt")}}});
  p->refreshWait = std::chrono::milliseconds(50);
  p->Refresh();
  ASSERT_EQ(p->groups.size(), 1u);
  EXPECT_EQ(p->groups[0].Dir, "/r");
}

TEST(ChangesPanel, EnterInAnEmptyCommitFieldDoesNothing) {
  auto p = panel({{nullptr, "/r", "r", {panelChange("a.txt")}}});
  std::vector<std::string> commits;
  p->OnCommit = [&](const std::string& dir, const std::string& msg) { commits.push_back(dir + ":" + msg); };
  p->Input->Config.OnSubmit("");
  EXPECT_TRUE(commits.empty());
  // The handler gets the message as an argument; the field is filled as well so that the later
  // check can see it was not cleared.
  p->Input->SetText("fix");
  p->Input->Config.OnSubmit("fix");
  EXPECT_EQ(commits, (std::vector<std::string>{"/r:fix"}));
  EXPECT_EQ(p->Input->Text(), "fix");  // until the commit succeeded
  EXPECT_EQ(p->Input->Config.Placeholder, "Message");
}

}  // namespace
}  // namespace zuv::app
