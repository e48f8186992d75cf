// Cloning: what the typed address becomes, the refusals before anything runs, and a
// clone of a local repository that joins the workspace.
#include "app/sourcecontrol/clone.h"

#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/source_control.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "git/fake_git_test.h"
#include "git/runner.h"
#include "git/test_repo.h"
#include "tui/key.h"

namespace zuv::app {
namespace {

using testing::Git;
using testing::typeKeys;

// Each case compares the whole CloneSource, so a wrong tool choice fails even where source and
// name are right. The cases without a name, such as "scheme:" and ".git", keep their source and
// leave Name empty.
TEST(Clone, SourceNameAndTool) {
  struct Case {
    std::string in;
    bool gh;
    CloneSource want;
  };
  const std::vector<Case> cases = {
      {"owner/repo", true, {"owner/repo", "repo", true}},
      {"  owner/repo\t", false, {"https://github.com/owner/repo", "repo", false}},
      {"https://example.com/owner/repo.git/", true, {"https://example.com/owner/repo.git/", "repo", false}},
      {"git@host:owner/repo.git", true, {"git@host:owner/repo.git", "repo", false}},
      {"host:repo", false, {"host:repo", "repo", false}},
      {"owner/repo/extra", true, {"owner/repo/extra", "extra", false}},
      {"-owner/repo", true, {"-owner/repo", "repo", false}},
      {"owner/re po", true, {"owner/re po", "re po", false}},
      {"scheme:", true, {"scheme:", "", false}},
      {"https://x//", true, {"https://x//", "x", false}},
      {"host:/", true, {"host:/", "", false}},
      {".git", true, {".git", "", false}},
      {"plain", true, {"plain", "plain", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(cloneSource(c.in, c.gh), c.want) << c.in << " gh=" << c.gh;
}

// A window with source control attached, a private home folder for git and a folder of fake tools.
// Tests shape the outcome by installing fakes and read it from the status line and the opened
// list.
struct CloneRig {
  testing::Sandbox sb;
  git::testing::FakeBin bin;  // PATH: a folder of fakes before the real tools
  std::unique_ptr<testing::Window> w;
  std::shared_ptr<SourceControl> sc;
  std::vector<std::pair<std::string, std::string>> opened;  // folder, status at that moment
  CloneRig() {
    git::testing::IsolateGit(sb.dir.Join("home"));
    w = std::make_unique<testing::Window>(std::vector<std::string>{});
    sc = AttachSourceControl(*w->app);
    // Stubbed before Init, so that no repository state starts through this hook while the window
    // comes up.
    w->app->hooks.StartRepositoryState = [] {};
    w->Init();
    // With no poster a task has finished when CloneInto returns, so the tests can check its
    // outcome on the next line.
    sc->postTask = nullptr;  // tasks run inline
    // The status text is stored with the folder because it shows whether the folder was opened
    // before or after the final message.
    w->app->viewHooks.openFolderPath = [this](const std::string& p) {
      opened.emplace_back(p, w->app->Status.Notification);
    };
  }
  ~CloneRig() { w->app->hooks.CloseRepositoryState(); }
  App& app() { return *w->app; }
};

TEST(Clone, RefusalsComeBeforeAnythingRuns) {
  CloneRig r;
  // Both fakes log their arguments and fail, so the missing log file at the end proves that
  // neither tool was started.
  r.bin.Install("git", "echo \"$*\" >> \"$D/log\"; exit 1");
  r.bin.Install("gh", "echo \"$*\" >> \"$D/log\"; exit 1");
  r.sb.Write("taken/x", "x");
  r.sb.Write("file", "x");
  CloneInto(r.app(), cloneSource("o/taken", true), r.sb.Work());
  EXPECT_EQ(r.app().Status.Notification, "Already exists: " + r.sb.Work("taken"));
  EXPECT_EQ(r.app().Status.NotifyLevel, view::NotifyError);
  // A plain file blocks the destination just as a folder does: "file.git" gives the name "file",
  // which exists.
  CloneInto(r.app(), cloneSource("https://h/file.git", false), r.sb.Work());
  EXPECT_EQ(r.app().Status.Notification, "Already exists: " + r.sb.Work("file"));

  // Blank input stops silently; a name-less address says so with the text as typed.
  r.app().Status.Notification.clear();
  CloneRepository(r.app());
  typeKeys(r.app(), "   ");
  EXPECT_EQ(r.app().Status.Notification, "");
  CloneRepository(r.app());
  // The leading blank is kept in the message, hence the two spaces before "scheme:" in the
  // expected text.
  typeKeys(r.app(), " scheme:");
  EXPECT_EQ(r.app().Status.Notification, "Cannot tell the folder name from  scheme:");
  EXPECT_FALSE(r.bin.Exists("log"));
  EXPECT_TRUE(r.opened.empty());
}

TEST(Clone, ShortFormGoesThroughGHIntoTheHomeFolder) {
  CloneRig r;
  // The arguments are "repo clone o/widget" and the destination, so "$4" is the folder a real
  // clone would create.
  r.bin.Install("gh", "echo \"$*\" >> \"$D/log\"; mkdir -p \"$4\"");
  CloneInto(r.app(), cloneSource("o/widget", true), "~/src");
  const std::string dest = r.sb.dir.Join("home/src/widget");
  EXPECT_EQ(r.bin.Read("log"), "repo clone o/widget " + dest + "\n");
  ASSERT_EQ(r.opened.size(), 1u);
  EXPECT_EQ(r.opened[0].first, dest);
  EXPECT_EQ(r.app().Status.Notification, "Cloned widget");

  // A failed clone must not reach the folder hook: the count of opened folders stays at the one
  // from the success above, while the tool's error text ends up in the status.
  r.bin.Install("gh", "echo 'no such repository' >&2; exit 1");
  CloneInto(r.app(), cloneSource("o/missing", true), "~/src");
  EXPECT_EQ(r.app().Status.Notification,
            "Cloning missing failed: clone: exit status 1: no such repository");
  EXPECT_EQ(r.opened.size(), 1u);
}

TEST(Clone, LocalRepositoryJoinsTheWorkspaceBeforeTheMessage) {
  CloneRig r;
  const std::string seed = r.sb.Work("seed");
  r.sb.Write("seed/a.txt", "a\n");
  Git(seed, {"init", "-q", "-b", "main"});
  Git(seed, {"add", "-A"});
  Git(seed, {"commit", "-q", "-m", "initial"});
  // A bare clone serves as the address; its ".git" ending is stripped, so the new folder "origin"
  // does not collide with "origin.git".
  Git(r.sb.Work(), {"clone", "-q", "--bare", "seed", "origin.git"});

  // The picker opens on the working folder: Enter clones there.
  CloneRepository(r.app());
  typeKeys(r.app(), r.sb.Work("origin.git"));
  // The address step has passed and the folder picker is now the open overlay.
  ASSERT_TRUE(r.app().Root->HasModalOverlay());
  typeKeys(r.app(), "");
  EXPECT_FALSE(r.app().Root->HasModalOverlay());
  EXPECT_EQ(r.app().Status.Notification, "Cloned origin");
  ASSERT_EQ(r.opened.size(), 1u);
  EXPECT_EQ(r.opened[0].first, r.sb.Work("origin"));
  // At the moment the folder was opened the success message was not yet shown, which fixes the
  // order: the folder first, then the text.
  EXPECT_NE(r.opened[0].second, "Cloned origin");
  EXPECT_EQ(git::TrimSpace(Git(r.sb.Work("origin"), {"show", "HEAD:a.txt"})), "a");
}

}  // namespace
}  // namespace zuv::app
