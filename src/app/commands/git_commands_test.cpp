/*
 * Runs the source-control commands by id in a simulated editor window and checks their effect on
 * the active file, the clipboard, the status line and a repository that records its calls. Panels
 * are built without a provider and filled by hand through applyWorkingTree, so a test knows which
 * files are listed and on which side. Navigation opens real files in a temporary folder, and the
 * permalink test works on a real git repository. The commands must be registered, and App.Changes
 * set where the panel matters, before a command is run.
 */
#include "app/commands/git_commands.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "core/clipboard/clipboard.h"
#include "git/test_repo.h"
#include "app/sourcecontrol/changes_panel.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

struct stageCall {
  bool unstage;
  std::vector<std::string> paths;
  friend bool operator==(const stageCall&, const stageCall&) = default;
};

// Staging is only written down, and reading changes, identity or revision gives empty, successful
// results. It does not own the list, which must still exist when a call is recorded; the const
// methods can append because calls is a pointer.
struct RecordingRepo : scm::Repository, scm::Staging {
  std::vector<stageCall>* calls;
  explicit RecordingRepo(std::vector<stageCall>* c) : calls(c) {}
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/r"; }
  base::Error Stage(const base::Context&, const std::vector<std::string>& p) const override {
    calls->push_back({false, p});
    return {};
  }
  base::Error Unstage(const base::Context&, const std::vector<std::string>& p) const override {
    calls->push_back({true, p});
    return {};
  }
};

TEST(GitCommands, RowsInTableOrderWithTheirTitlesAndKeywords) {
  testing::EditorWindow w;
  registerGitCommands(w.app);
  struct row {
    std::string id, title;
    std::vector<std::string> keywords;
  };
  // Titles are the English texts, while registration passes keys, so this also covers the lookup
  // of each command's translation.
  const std::vector<row> want = {
      {"changes.nextFile", "Git: Next Changed File", {"git", "changes", "file", "navigate", "next"}},
      {"changes.prevFile", "Git: Previous Changed File", {"git", "changes", "file", "navigate", "previous"}},
      {"changes.openDiff", "Git: Open Changes", {"git", "changes", "diff", "compare"}},
      {"changes.openExtendedDiff", "Git: Open Full Diff", {"git", "changes", "diff", "compare"}},
      {"changes.openFile", "Git: Open File", {"git", "changes"}},
      {"changes.viewAll", "Git: Open Current Changes", {"git", "changes", "diff", "all", "working tree"}},
      {"changes.refresh", "Git: Refresh Changes", {"git", "changes", "reload"}},
      {"changes.expandAll", "Git: Expand All File Trees",
       {"git", "changes", "history", "detail", "tree", "folder", "expand"}},
      {"changes.collapseAll", "Git: Collapse All File Trees",
       {"git", "changes", "history", "detail", "tree", "folder", "collapse"}},
      {"changes.expandAllWorkingTree", "Git: Expand All Changes Files",
       {"git", "changes", "working", "tree", "folder", "expand"}},
      {"changes.collapseAllWorkingTree", "Git: Collapse All Changes Files",
       {"git", "changes", "working", "tree", "folder", "collapse"}},
      {"changes.expandAllCommitDetail", "Git: Expand All Commit Detail Files",
       {"git", "commit", "detail", "file", "expand"}},
      {"changes.collapseAllCommitDetail", "Git: Collapse All Commit Detail Files",
       {"git", "commit", "detail", "file", "collapse"}},
      {"changes.stage", "Git: Stage File", {"git", "changes", "add"}},
      {"changes.unstage", "Git: Unstage File", {"git", "changes", "remove"}},
      {"changes.discard", "Git: Discard Changes", {"git", "changes", "revert", "undo"}},
      {"changes.stageFolder", "Git: Stage Folder", {"git", "changes", "add", "folder", "directory"}},
      {"changes.unstageFolder", "Git: Unstage Folder", {"git", "changes", "remove", "folder", "directory"}},
      {"changes.discardFolder", "Git: Discard Folder Changes", {"git", "changes", "revert", "undo", "folder", "directory"}},
      {"git.pull", "Git: Pull", {"git", "fetch", "download"}},
      {"git.push", "Git: Push", {"git", "upload", "publish"}},
      {"git.sync", "Git: Sync", {"git", "fetch", "upload"}},
      {"git.newBranch", "Git: New Branch", {"git", "branch", "create"}},
      {"git.copyPermalink", "Git: Copy GitHub Permalink", {"git", "github", "link", "url", "permalink", "copy"}},
  };
  for (const auto& r : want) {
    auto [c, ok] = w.reg.Get(r.id);
    ASSERT_TRUE(ok) << r.id;
    EXPECT_EQ(c.Title, r.title);
    EXPECT_EQ(c.Keywords, r.keywords) << r.id;
    EXPECT_FALSE(c.Hidden);
  }
}

// Files on disk in two repository folders; the panel lists them as a scan would.
struct NavRig {
  testing::EditorWindow w;
  base::TempDir dir{"zuv-nav"};
  // Without a provider, the panel lists just what Groups hands it.
  std::shared_ptr<ChangesPanel> p = NewChangesPanelWithProvider(nullptr, {});
  std::string r1, r2;

  NavRig() {
    registerGitCommands(w.app);
    p->OnStatusChanged = [] {};
    // The files must exist because the commands open them. Each holds its own relative path as its
    // text.
    for (const char* f : {"r1/a.txt", "r1/b.txt", "r1/c.txt", "r2/z.txt"}) dir.WriteFile(f, f);
    r1 = dir.Join("r1");
    r2 = dir.Join("r2");
    w.app.Changes = p;
  }
  // Replaces the panel's listing. The groups have no repository, which is enough for navigation,
  // since it needs only folder and file paths. The second folder is listed only if it has changes.
  void Groups(std::vector<scm::Change> one, std::vector<scm::Change> two = {}) {
    std::vector<changesGroup> g{{nullptr, r1, "r1", std::move(one)}};
    if (!two.empty()) g.push_back({nullptr, r2, "r2", std::move(two)});
    p->applyWorkingTree(std::move(g));
  }
  std::string Active() { return w.group().ActiveFilePath(); }
};

TEST(GitCommands, ChangedFileNavigation) {
  NavRig r;
  const scm::Change staged{"b.txt", "", scm::kModified, scm::kStaged, ""};
  const scm::Change a{"a.txt", "", scm::kModified, scm::kWorkingTree, ""};
  const scm::Change bWork{"b.txt", "", scm::kModified, scm::kWorkingTree, ""};
  const scm::Change z{"z.txt", "", scm::kUntracked, scm::kWorkingTree, ""};

  r.w.run("changes.nextFile");
  EXPECT_EQ(r.w.app.Status.Notification, "No changed files");

  // b.txt staged and changed again: listed once, at its staged place, before a.txt.
  r.Groups({a, bWork, staged}, {z});
  // The staged list of r1 is walked before its unstaged one: b.txt, then a.txt, and the second
  // b.txt is dropped as seen. The group order puts r2 last.
  EXPECT_EQ(changedFilePaths(r.w.app), (std::vector<std::string>{r.r1 + "/b.txt", r.r1 + "/a.txt", r.r2 + "/z.txt"}));
  r.w.run("changes.prevFile");  // the active file is not among them: the first, both ways
  EXPECT_EQ(r.Active(), r.r1 + "/b.txt");
  r.w.run("changes.prevFile");  // the first wraps to the last
  EXPECT_EQ(r.Active(), r.r2 + "/z.txt");
  r.w.run("changes.nextFile");  // and the last to the first
  EXPECT_EQ(r.Active(), r.r1 + "/b.txt");
  r.w.run("changes.nextFile");
  EXPECT_EQ(r.Active(), r.r1 + "/a.txt");

  // One changed file that is already active opens again.
  r.Groups({a});
  // With one path, (0 + 1) % 1 is 0, so the step lands on the same file.
  r.w.run("changes.nextFile");
  EXPECT_EQ(r.Active(), r.r1 + "/a.txt");
}

TEST(GitCommands, CopyPermalink) {
  testing::EditorWindow w;
  registerGitCommands(w.app);
  // Clears the old message first, so a run that reports nothing cannot pass on the text of the one
  // before. The checks below meet the exits of CopyPermalink in the order of its code.
  auto run = [&] {
    w.app.Status.Notification.clear();
    w.run("git.copyPermalink");
    return w.app.Status.Notification;
  };
  EXPECT_EQ(run(), "No file open");

  base::TempDir outside("zuv-permalink-out");
  w.tab(outside.WriteFile("o.txt", "o\n"));
  EXPECT_EQ(run(), "Not a git repository");

  git::testing::Repo repo;
  repo.Write("dir/a.txt", "1\n2\n3\n");
  // The commit gives HEAD a hash; no remote is set yet, so the root is found but no link can be
  // made.
  repo.Commit("c");
  w.tab(repo.Join("dir/a.txt"), "1\n2\n3\n");
  EXPECT_EQ(run(), "Could not generate permalink — no remote found");

  repo.Git({"remote", "add", "origin", "git@github.com:o/r.git"});
  // Lines count from zero here and from one in the link, so 2 becomes #L3.
  w.app.EditorGroup->ActiveCursor()->Line = 2;
  clipboard::Set("");
  EXPECT_EQ(run(), "Permalink copied to clipboard");
  // git ends its output with a line break; the first 40 characters are the SHA-1 hash. The link
  // names this commit rather than a branch, and the SSH form of the remote comes out as a web
  // address.
  const std::string head = repo.Git({"rev-parse", "HEAD"}).substr(0, 40);
  EXPECT_EQ(clipboard::Get(), "https://github.com/o/r/blob/" + head + "/dir/a.txt#L3");
}

TEST(GitCommands, StageAndUnstageOnlyFitTheSelectedFilesSide) {
  testing::EditorWindow w;
  registerGitCommands(w.app);
  std::vector<stageCall> calls;
  auto p = NewChangesPanelWithProvider(nullptr, {});
  p->OnStatusChanged = [] {};
  auto repo = std::make_shared<RecordingRepo>(&calls);
  p->applyWorkingTree({{repo, "/r", "r",
                        {scm::Change{"a.txt", "", scm::kModified, scm::kWorkingTree, ""},
                         scm::Change{"s.txt", "", scm::kModified, scm::kStaged, ""}}}});
  w.app.Changes = p;
  // Rows are found by label in the tree's flat list; an unknown label leaves the selection as it
  // was.
  auto select = [&](const std::string& label) {
    const auto& flat = p->Tree->FlatList();
    for (size_t i = 0; i < flat.size(); ++i)
      if (flat[i]->Label == label) p->Tree->SetSelectedIndex(static_cast<int64_t>(i));
  };
  // Each command meets a file that is already on its target side, so stageSelected returns before
  // it reaches the repository.
  select("s.txt");
  w.run("changes.stage");
  select("a.txt");
  w.run("changes.unstage");
  EXPECT_TRUE(calls.empty());
  // The history tree had the focus last: nothing.
  p->commandContext = 1;
  w.run("changes.stage");
  EXPECT_TRUE(calls.empty());
  // Back to the working tree with a.txt still selected: the same command that did nothing now
  // stages it.
  p->commandContext = 0;
  w.run("changes.stage");
  select("s.txt");
  w.run("changes.unstage");
  EXPECT_EQ(calls, (std::vector<stageCall>{{false, {"a.txt"}}, {true, {"s.txt"}}}));

  // A staged change is never discarded; an unstaged one asks first.
  w.run("changes.discard");
  // The staged s.txt is still selected, so not even the question appears.
  EXPECT_FALSE(w.dialog());
  select("a.txt");
  w.run("changes.discard");
  ASSERT_TRUE(w.dialog());
  EXPECT_EQ(w.dialog()->Title, "Discard Changes?");
}

}  // namespace
}  // namespace zuv::app
