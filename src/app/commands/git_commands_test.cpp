#include "app/commands/git_commands.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "app/sourcecontrol/changes_panel.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

struct stageCall {
  bool unstage;
  std::vector<std::string> paths;
  friend bool operator==(const stageCall&, const stageCall&) = default;
};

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
  const std::vector<row> want = {
      {"changes.openFile", "Git: Open File", {"git", "changes"}},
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
  };
  for (const auto& r : want) {
    auto [c, ok] = w.reg.Get(r.id);
    ASSERT_TRUE(ok) << r.id;
    EXPECT_EQ(c.Title, r.title);
    EXPECT_EQ(c.Keywords, r.keywords) << r.id;
    EXPECT_FALSE(c.Hidden);
  }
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
  auto select = [&](const std::string& label) {
    const auto& flat = p->Tree->FlatList();
    for (size_t i = 0; i < flat.size(); ++i)
      if (flat[i]->Label == label) p->Tree->SetSelectedIndex(static_cast<int64_t>(i));
  };
  select("s.txt");
  w.run("changes.stage");
  select("a.txt");
  w.run("changes.unstage");
  EXPECT_TRUE(calls.empty());
  // The history tree had the focus last: nothing.
  p->commandContext = 1;
  w.run("changes.stage");
  EXPECT_TRUE(calls.empty());
  p->commandContext = 0;
  w.run("changes.stage");
  select("s.txt");
  w.run("changes.unstage");
  EXPECT_EQ(calls, (std::vector<stageCall>{{false, {"a.txt"}}, {true, {"s.txt"}}}));

  // A staged change is never discarded; an unstaged one asks first.
  w.run("changes.discard");
  EXPECT_FALSE(w.dialog());
  select("a.txt");
  w.run("changes.discard");
  ASSERT_TRUE(w.dialog());
  EXPECT_EQ(w.dialog()->Title, "Discard Changes?");
}

}  // namespace
}  // namespace zuv::app
