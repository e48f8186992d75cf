// Keys, row actions, staging and discards of the changes tree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/sourcecontrol/changes_panel.h"
#include "git/fake_git_test.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "tui/event.h"
#include "ui/commitview/changes_group.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using widgets::TreeNodePtr;

// A change with just the fields these tests look at; staged decides the group, which is what the
// panel goes by when it picks a side.
scm::Change ch(const std::string& path, const scm::ChangeKind& kind = scm::kModified, bool staged = false) {
  return scm::Change{path, "", kind, staged ? scm::kStaged : scm::kWorkingTree, ""};
}

// One call a repository received. Equality covers the whole path list, so the expectations also
// pin the order of the files and how they were batched.
struct stageCall {
  std::string root;
  bool unstage;
  std::vector<std::string> paths;
  friend bool operator==(const stageCall&, const stageCall&) = default;
};

// Records its staging calls.
struct RecordingRepo : scm::Repository, scm::Staging {
  RecordingRepo(std::string r, std::vector<stageCall>* c) : root(std::move(r)), calls(c) {}
  std::string root;
  // Not owned. Several repositories write to the same list, which records the order of calls
  // across them.
  std::vector<stageCall>* calls;
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return root; }
  base::Error Stage(const base::Context&, const std::vector<std::string>& p) const override {
    calls->push_back({root, false, p});
    return {};
  }
  base::Error Unstage(const base::Context&, const std::vector<std::string>& p) const override {
    calls->push_back({root, true, p});
    return {};
  }
};
// Implements Repository without Staging, so the panel's cast finds no staging interface: the
// repository that cannot stage.
struct PlainRepo : scm::Repository {
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/b"; }
};

tui::KeyEvent key(const std::string& text) {
  tui::KeyEvent k;
  k.key = tui::KeyRune;
  k.text = text;
  return k;
}

// Selects the first visible row with that label.
bool selectLabel(ChangesPanel& p, const std::string& label) {
  // Visible rows only, so a label inside a folded folder is not found.
  const auto& flat = p.Tree->FlatList();
  for (size_t i = 0; i < flat.size(); ++i)
    if (flat[i]->Label == label) {
      p.Tree->SetSelectedIndex(static_cast<int64_t>(i));
      // Checked after the move, so a tree that put the selection elsewhere fails here and not in a
      // later assertion.
      return p.Tree->Selected() == flat[i];
    }
  return false;
}

// A panel over fake repositories that counts refreshes and keeps what it asked and said.
struct ActionsRig {
  // Declared before the panel and so destroyed after it: the repositories the panel holds point
  // into this list.
  std::vector<stageCall> calls;
  std::shared_ptr<ChangesPanel> p = NewChangesPanelWithProvider(nullptr, {});
  int refreshes = 0;
  std::vector<std::string> errors, confirms;
  // Kept and not run, so asking alone must change nothing.
  std::function<void()> lastAction;
  ActionsRig() {
    // The hooks capture this, so a rig must stay where it was built and not be copied or moved.
    p->OnStatusChanged = [this] { ++refreshes; };
    p->OnError = [this](const std::string& e) { errors.push_back(e); };
    p->OnConfirmDiscard = [this](const std::string& m, std::function<void()> a) {
      confirms.push_back(m);
      lastAction = std::move(a);
    };
  }
  std::shared_ptr<scm::Repository> repo(const std::string& root) { return std::make_shared<RecordingRepo>(root, &calls); }
};

TEST(ChangesKeys, StagingKeysOnEveryKindOfRow) {
  ActionsRig r;
  r.p->SetFileView("tree");
  // Three cases at once: /a has files on both sides, /b cannot stage, and /c has nothing but a
  // staged file.
  r.p->applyWorkingTree({{r.repo("/a"), "/a", "a", {ch("d/x.txt"), ch("d/y.txt"), ch("s.txt", scm::kModified, true)}},
                         {std::make_shared<PlainRepo>(), "/b", "b", {ch("p.txt")}},
                         {r.repo("/c"), "/c", "c", {ch("q.txt", scm::kAdded, true)}}});
  auto& p = *r.p;

  // A section heading and a repository row are neither file nor folder: space is consumed, yet no
  // call is made and applied is not reached.
  for (const std::string label : {"Changes (2)", "a"}) {
    ASSERT_TRUE(selectLabel(p, label)) << label;
    EXPECT_TRUE(p.handleKey(key(" ")));
  }
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(r.refreshes, 0);

  // A folder stages every file below it in one call.
  ASSERT_TRUE(selectLabel(p, "d"));
  EXPECT_TRUE(p.handleKey(key(" ")));
  EXPECT_EQ(r.calls, (std::vector<stageCall>{{"/a", false, {"d/x.txt", "d/y.txt"}}}));

  // a: every repository's unstaged files; the one that cannot stage is passed over.
  r.calls.clear();
  EXPECT_TRUE(p.handleKey(key("A")));
  EXPECT_EQ(r.calls, (std::vector<stageCall>{{"/a", false, {"d/x.txt", "d/y.txt"}}}));
  r.calls.clear();
  EXPECT_TRUE(p.handleKey(key("u")));
  // One call for each repository with staged files, in panel order; /b has none.
  EXPECT_EQ(r.calls, (std::vector<stageCall>{{"/a", true, {"s.txt"}}, {"/c", true, {"q.txt"}}}));
  // Staging p.txt in /b would have ended in ErrUnsupported, so an empty list shows that the group
  // was skipped and not tried.
  EXPECT_TRUE(r.errors.empty());

  // d on a staged file asks nothing; D on a repository whose changes are all staged asks
  // about none.
  ASSERT_TRUE(selectLabel(p, "s.txt"));
  EXPECT_TRUE(p.handleKey(key("d")));
  EXPECT_TRUE(r.confirms.empty());
  ASSERT_TRUE(selectLabel(p, "q.txt"));
  EXPECT_TRUE(p.handleKey(key("D")));
  EXPECT_EQ(r.confirms, (std::vector<std::string>{"Discard all 0 changes? This is irreversible."}));

  // Other characters go on to the tree.
  EXPECT_FALSE(p.handleKey(key("j")));

  // With no rows there is no group to take from the selection, so D is consumed and asks nothing.
  ActionsRig empty;
  EXPECT_TRUE(empty.p->handleKey(key("D")));
  EXPECT_TRUE(empty.confirms.empty());
}

// Keys that do a command's work ask whether it may run first (a plugin acting in the
// user's place may not); refused, they stage nothing and ask nothing.
TEST(ChangesKeys, RefusedKeysStageNothingAndAskNothing) {
  ActionsRig r;
  std::vector<std::string> asked;
  // Refuses everything but notes each question, so the test sees both that the panel asked and
  // what it asked.
  r.p->MayRun = [&](std::string_view command, const std::string&) {
    asked.emplace_back(command);
    return false;
  };
  r.p->SetFileView("tree");
  r.p->applyWorkingTree({{r.repo("/a"), "/a", "a", {ch("d/x.txt"), ch("s.txt", scm::kModified, true)}}});
  auto& p = *r.p;
  ASSERT_TRUE(selectLabel(p, "x.txt"));
  // Five keys give the first five questions. The d key asks only for an unstaged file, so x.txt
  // must still be selected after the three refused staging keys.
  for (const char* k : {" ", "A", "u", "d", "D"}) EXPECT_TRUE(p.handleKey(key(k))) << k;
  ASSERT_TRUE(selectLabel(p, "d"));
  // The folder commands are called directly, as a row action would. Staging a folder asks under
  // the same name as staging a file, discarding one under its own.
  p.handleCommand("stageFolder", p.Tree->Selected());
  p.confirmDiscardFolder(p.Tree->Selected());
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(r.confirms.empty());
  EXPECT_EQ(asked,
            (std::vector<std::string>{"changes.stage", "changes.stage", "changes.unstage", "changes.discard",
                                      "changes.discard", "changes.stage", "changes.discardFolder"}));
}

TEST(ChangesKeys, SpaceTogglesAFileAndKeepsItSelectedOnItsNewSide) {
  git::testing::Repo repo;
  repo.Write("a.txt", "a\n");
  repo.Write("b.txt", "b\n");
  // Both files are committed first, so the edits below are changes to tracked files, which git can
  // move in and out of the index.
  repo.Commit();
  repo.Write("a.txt", "a2\n");
  repo.Write("b.txt", "b2\n");
  auto p = NewChangesPanelWithProvider(std::make_shared<git::Provider>(), {repo.root});
  p->Refresh();
  // The second file is chosen so that a selection falling back to the first one would be noticed.
  ASSERT_TRUE(selectLabel(*p, "b.txt"));
  p->handleKey(key(" "));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "b.txt\n");
  // Read again after the key: staging rebuilds the rows, and what matters is where the selection
  // landed. The file must be found under its new side, not the old one.
  auto sel = p->Tree->Selected();
  ASSERT_TRUE(sel);
  auto file = p->workFile(sel->ID);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Status.Path, "b.txt");
  EXPECT_TRUE(file->Staged);
  // The s key takes the same path as space. The file is staged now, so the toggle goes the other
  // way and the index ends up with no differences.
  p->handleKey(key("s"));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
  sel = p->Tree->Selected();
  ASSERT_TRUE(sel);
  file = p->workFile(sel->ID);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->Staged);
  EXPECT_EQ(file->Status.Path, "b.txt");
}

TEST(ChangesKeys, PullRequestRowsSwallowTheWorkingTreeKeys) {
  ActionsRig r;
  r.p->applyWorkingTree({{r.repo("/a"), "/a", "a", {ch("x.txt")}}});
  git::FileStatus f{"M", "src/x.go", "", false};
  r.p->AddPRGroup("PR #1: t", "https://example.test/o/r/pull/1", "o", "r", "b", "h", "", {f}, {});
  std::vector<std::pair<std::string, bool>> opened;
  r.p->OnOpenPRDiff = [&](const ui::ChangesGroup& g, const git::FileStatus& fs, bool extended) {
    opened.push_back({g.Name + ":" + fs.Path + ":" + fs.Status, extended});
  };
  std::vector<std::string> refetched;
  r.p->OnRefreshPR = [&](const std::string& url) { refetched.push_back(url); };
  ASSERT_TRUE(selectLabel(*r.p, "src/x.go"));
  // Includes a, A, u and U, which would otherwise act on all repositories: x.txt in /a could be
  // staged, so the empty call list shows that the pull request row held them back.
  for (const std::string k : {" ", "s", "a", "A", "u", "U", "d", "D"}) EXPECT_TRUE(r.p->handleKey(key(k))) << k;
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(r.confirms.empty());
  // No refresh either, since these keys stop before applied.
  EXPECT_EQ(r.refreshes, 0);
  // The c and e keys do work here. They differ in the extended flag alone, and the directory sends
  // both to OnOpenPRDiff.
  r.p->handleKey(key("c"));
  r.p->handleKey(key("e"));
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"PR #1: t:src/x.go:M", false},
                                                               {"PR #1: t:src/x.go:M", true}}));
  r.p->handleKey(key("r"));
  EXPECT_EQ(refetched, (std::vector<std::string>{"https://example.test/o/r/pull/1"}));
  // The group is removed before its address is handed to OnRefreshPR. This hook adds nothing back,
  // so the list stays empty.
  EXPECT_TRUE(r.p->PRGroups.empty());
}

TEST(ChangesKeys, RowActionsAndMenusFitTheirRows) {
  ActionsRig r;
  r.p->applyWorkingTree({{r.repo("/a"), "/a", "a", {ch("x.txt"), ch("y.txt", scm::kModified, true)}},
                         {r.repo("/c"), "/c", "c", {ch("z.txt")}}});
  auto& p = *r.p;
  // Selects as well as returns, because the handlers get the row that a user would have selected.
  auto row = [&](const std::string& label) {
    EXPECT_TRUE(selectLabel(p, label)) << label;
    return p.Tree->Selected();
  };
  p.handleCommand("unstage", row("x.txt"));  // on the wrong side
  EXPECT_TRUE(r.calls.empty());
  p.handleCommand("stage", row("x.txt"));
  // A repository row carries its group index, here 1, so z.txt is staged and /a is left alone.
  p.handleCommand("stageAll", row("c"));
  EXPECT_EQ(r.calls, (std::vector<stageCall>{{"/a", false, {"x.txt"}}, {"/c", false, {"z.txt"}}}));

  std::vector<std::string> menus;
  p.OnRightClick = [&](const std::string& dir, const scm::Change& c, int64_t, int64_t) { menus.push_back("file " + dir + " " + c.Path); };
  p.OnGroupMenu = [&](const std::string& dir, int64_t, int64_t) { menus.push_back("group " + dir); };
  p.OnPanelMenu = [&](int64_t, int64_t) { menus.push_back("panel"); };
  p.handleMenu(row("y.txt"), 0, 0);
  p.handleMenu(row("c"), 0, 0);
  // Both repositories have a heading with this label and the first visible one is taken. Either
  // would do: a heading has no menu of its own and falls through to the panel's.
  p.handleMenu(row("Changes (1)"), 0, 0);
  EXPECT_EQ(menus, (std::vector<std::string>{"file /a y.txt", "group /c", "panel"}));

  std::vector<std::string> diffs;
  p.OnOpenDiff = [&](const std::string& dir, const scm::Change& c, bool ext) {
    diffs.push_back(dir + " " + c.Path + (ext ? " full" : ""));
  };
  p.handleCommand("activate", row("z.txt"));
  // No "full" at the end: activating a row asks for the plain diff.
  EXPECT_EQ(diffs, (std::vector<std::string>{"/c z.txt"}));
  // Activating a section folds it.
  auto section = row("Changes (1)");
  p.handleCommand("activate", section);
  EXPECT_FALSE(section->Expanded);
}

// Untracked and modified: one removal, one checkout; the removal's failure is the one
// reported, and the checkout still ran.
TEST(ChangesDiscard, AGroupRemovesThenRestoresAndReportsTheRemoval) {
  git::testing::Repo repo;
  repo.Write("a.txt", "a\n");
  repo.Commit();
  repo.Write("a.txt", "changed\n");
  // Written after the commit, so git does not know it and discarding has to delete it.
  repo.Write("n.txt", "new\n");
  auto p = NewChangesPanelWithProvider(std::make_shared<git::Provider>(), {repo.root});
  p->Refresh();
  std::vector<std::string> errors, confirms;
  std::function<void()> confirm;
  p->OnError = [&](const std::string& e) { errors.push_back(e); };
  p->OnConfirmDiscard = [&](const std::string& m, std::function<void()> a) {
    confirms.push_back(m);
    confirm = std::move(a);
  };

  // Cancel: nothing happens until the action runs.
  ASSERT_TRUE(selectLabel(*p, "n.txt"));
  // This action is never run. The next question replaces it, which stands for a user who cancels.
  p->DiscardSelected();
  EXPECT_EQ(confirms, (std::vector<std::string>{"Delete untracked file n.txt? This is irreversible."}));

  {
    // The failing rm is in place for this block alone. The action has to run inside it, and the
    // deletion further down must run outside it.
    git::testing::FakeBin bin;
    bin.Install("rm", "echo 'rm: refused' >&2; exit 1");
    p->confirmDiscardAll(0);
    EXPECT_EQ(confirms.back(), "Discard all 2 changes? This is irreversible.");
    confirm();
  }
  ASSERT_EQ(errors.size(), 1u);
  // The command's own message reaches the user, so the failure can be understood.
  EXPECT_NE(errors[0].find("rm: refused"), std::string::npos) << errors[0];
  // Read from disk: the committed text is back although the removal before it failed, while n.txt
  // is still there.
  std::ifstream a(repo.Join("a.txt"));
  std::stringstream ss;
  ss << a.rdbuf();
  EXPECT_EQ(ss.str(), "a\n");
  EXPECT_TRUE(std::ifstream(repo.Join("n.txt")).good());

  // The panel refreshed: only the untracked file is left, and now it goes.
  ASSERT_TRUE(selectLabel(*p, "n.txt"));
  p->DiscardSelected();
  // By now this holds the action of the newest question, the one for n.txt alone.
  confirm();
  EXPECT_FALSE(std::ifstream(repo.Join("n.txt")).good());
  EXPECT_EQ(errors.size(), 1u);
  // With no change left, the repository leaves no row behind.
  EXPECT_EQ(p->Tree->ItemCount(), 0);
}

TEST(ChangesCommit, TheFieldKeepsItsTextAndPullRequestRowsCommitToARepository) {
  ActionsRig r;
  // The repository without changes comes first, so a commit that simply took the first group would
  // go to /e. The selected pull request row names no repository, and /a is expected.
  r.p->applyWorkingTree({{r.repo("/e"), "/e", "e", {}}, {r.repo("/a"), "/a", "a", {ch("x.txt")}}});
  git::FileStatus f{"M", "y.go", "", false};
  r.p->AddPRGroup("PR #2", "u", "o", "r", "b", "h", "", {f}, {});
  std::vector<std::string> commits;
  r.p->OnCommit = [&](const std::string& dir, const std::string& m) { commits.push_back(dir + " " + m); };
  ASSERT_TRUE(selectLabel(*r.p, "y.go"));
  // The trailing space shows that the text is passed on and kept untrimmed.
  r.p->Input->SetText("msg ");
  r.p->Input->Config.OnSubmit(r.p->Input->Text());
  EXPECT_EQ(commits, (std::vector<std::string>{"/a msg "}));
  // Submitting does not empty the field; that is left to clearCommitMessage, which takes the
  // message to compare with.
  EXPECT_EQ(r.p->Input->Text(), "msg ");
  // A different message must leave the field alone, as when the user has typed something new in
  // the meantime.
  r.p->clearCommitMessage("other");
  EXPECT_EQ(r.p->Input->Text(), "msg ");
  r.p->clearCommitMessage("msg ");
  EXPECT_EQ(r.p->Input->Text(), "");
}

}  // namespace
}  // namespace zuv::app
