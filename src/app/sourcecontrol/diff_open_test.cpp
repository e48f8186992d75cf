// Opening change, commit and pull-request diffs: the readers over fakes and real git,
// and the routes and the pending open in a window with the tasks run by hand.
#include "app/sourcecontrol/diff_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/source_control.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "asynctask/manual_clock_testing.h"
#include "asynctask/task.h"
#include "git/repository.h"
#include "git/status.h"
#include "git/test_repo.h"
#include "ui/commitview/changes_group.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

using testing::Git;

// Implements both interfaces, so a repositorySource holding it as its repository can also read
// changes from it. Tests alter the public fields between reads; as constructed, it returns a
// change with an empty patch.
class PatchRepo : public scm::Repository, public scm::ChangeReader {
 public:
  scm::ChangeDiff cd;
  // When set, it wins over cd.
  base::Error fail;
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override {
    return std::vector<scm::Change>{};
  }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/r"; }
  base::Result<scm::ChangeDiff> ReadChange(const base::Context&, const scm::Change&) const override {
    if (fail) return fail;
    return cd;
  }
};

// The fields set on the fake pile up from step to step, which also checks the order of the tests
// in readChangeDiff: the patch is still there when the conflict is set, and both are when the
// failure is.
TEST(DiffOpenRead, ChangeReaderOutcomes) {
  auto repo = std::make_shared<PatchRepo>();
  repositorySource src;
  src.repository = repo;
  src.root = "/r";
  scm::Change staged{"p", "", scm::kModified, scm::kStaged, ""};
  scm::Change work{"p", "", scm::kModified, scm::kWorkingTree, ""};
  auto r = readChangeDiff(base::Context::Background(), src, false, staged);
  EXPECT_EQ(r.Warn, "No staged changes for p");
  r = readChangeDiff(base::Context::Background(), src, false, work);
  EXPECT_EQ(r.Warn, "No diff available for p");

  // A mode change only: the patch is not empty, yet parses to no hunks.
  repo->cd.Patch = "diff --git a/p b/p\nold mode 100644\nnew mode 100755\n";
  // Only the old side is marked as existing, so NewLines must stay unset.
  repo->cd.Before = {"a\n", true};
  r = readChangeDiff(base::Context::Background(), src, false, staged);
  EXPECT_TRUE(r.Warn.empty());
  EXPECT_EQ(r.TabName, "p (staged)");
  EXPECT_EQ(r.Path, "/r/p");
  EXPECT_TRUE(r.Extended) << "no hunks: the whole file";
  ASSERT_TRUE(r.OldLines);
  EXPECT_FALSE(r.NewLines);

  repo->cd.Conflicted = true;
  r = readChangeDiff(base::Context::Background(), src, false, work);
  EXPECT_EQ(r.Conflict, "p");

  repo->fail = base::Error::New("boom");
  r = readChangeDiff(base::Context::Background(), src, false, work);
  EXPECT_EQ(r.Warn, "Could not open diff: boom");
  EXPECT_FALSE(r.Canceled);
}

TEST(DiffOpenRead, CommitFilesNameTheirCommit) {
  git::testing::Repo repo;
  repo.Write("a.txt", "one\n");
  repo.Commit("first");
  repo.Write("a.txt", "two\n");
  repo.Commit("second");
  // The output of rev-parse ends in a newline; cutting at 40 characters leaves just the SHA-1 id.
  const std::string id = repo.Git({"rev-parse", "HEAD"}).substr(0, 40);
  const std::string prev = repo.Git({"rev-parse", "HEAD~1"}).substr(0, 40);
  repositorySource src;
  src.provider = std::make_shared<git::Provider>();
  src.root = repo.root;
  scm::Change a{"a.txt", "", scm::kModified, "", ""};
  auto r = readCommitDiff(base::Context::Background(), src, id, id.substr(0, 7), a, false);
  ASSERT_TRUE(r.Warn.empty()) << r.Warn;
  EXPECT_EQ(r.TabName, id + ":a.txt (diff)");
  EXPECT_EQ(r.Title, "a.txt @ " + id.substr(0, 7));
  ASSERT_TRUE(r.OldLines && r.NewLines);
  EXPECT_EQ(r.OldLines->Strings(), std::vector<std::string>{"one"});
  EXPECT_EQ(r.NewLines->Strings(), std::vector<std::string>{"two"});
  // The same path at the earlier commit must get another tab name. That commit is the first one,
  // so the file counts as added there.
  EXPECT_NE(readCommitDiff(base::Context::Background(), src, prev, "p", {"a.txt", "", scm::kAdded, "", ""}, false)
                .TabName,
            r.TabName);

  // A path the commit does not touch yields no hunks rather than a read error, hence the different
  // message from the next case.
  r = readCommitDiff(base::Context::Background(), src, id, "s", {"gone.txt", "", scm::kModified, "", ""}, false);
  EXPECT_EQ(r.Warn, "No line changes for gone.txt in s");
  // Well formed, but no such commit exists in the repository, so reading the patch itself fails.
  r = readCommitDiff(base::Context::Background(), src, "0123456789012345678901234567890123456789", "s", a, false);
  EXPECT_EQ(r.Warn, "Could not read a.txt at s");

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before the read begins, so the context check after the patch read catches it.
  cancel.Cancel();
  r = readCommitDiff(ctx, src, id, "s", a, false);
  EXPECT_TRUE(r.Canceled) << "a cancelled read is dropped without a message";
}

// A window over repository "r" with the diff task run by hand.
struct OpenRig {
  // Members are destroyed in reverse order: queued callbacks go first, then the window, and the
  // directories it works in last.
  testing::Sandbox sb;
  base::TempDir home{"zuv-scm-home"};
  std::string root;
  std::unique_ptr<testing::Window> w;
  std::shared_ptr<SourceControl> sc;
  std::shared_ptr<asynctask::testing::ManualClock> clock = std::make_shared<asynctask::testing::ManualClock>();
  // jobs holds background work and delivered holds callbacks bound for the UI loop; neither moves
  // until a test runs it.
  std::deque<std::function<void()>> jobs, delivered;

  OpenRig() {
    // Comes before the first Git call, so the setup commands run isolated too.
    git::testing::IsolateGit(home.path());
    sb.Write("r/a.txt", "a1\na2\n");
    sb.Write("r/d.txt", "d\n");
    sb.Write("r/s.txt", "s\n");
    Git(sb.Work("r"), {"init", "-q", "-b", "main"});
    Git(sb.Work("r"), {"add", "-A"});
    Git(sb.Work("r"), {"commit", "-q", "-m", "c"});
    // The resolved form is needed because tests compare whole paths as strings, and a temporary
    // directory may itself be reached through a link.
    root = *resolveRepositoryPathIdentity(sb.Work("r"));
    w = std::make_unique<testing::Window>(std::vector<std::string>{"r"});
    sc = AttachSourceControl(*w->app);
    w->app->hooks.StartRepositoryState = [s = sc->state] { s->Start(); };
    w->Init();
    auto& a = *w->app;
    // Replaced only after Init, so the queues start without the window's own startup work and a
    // test can assert that jobs is empty.
    a.tasks.clock = clock;
    a.tasks.run = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    a.tasks.post = [this](std::function<void()> fn) {
      delivered.push_back(std::move(fn));
      return base::Error{};
    };
  }
  App& app() { return *w->app; }
  ui::EditorGroupWidget& group() { return *w->app->EditorGroup; }
  // Drains both queues until neither has work, since a delivery may schedule another job, as when
  // an inline diff falls back to a tab. Each entry is removed before it is called because the call
  // may push to the same queue.
  void Run() {
    while (!jobs.empty() || !delivered.empty()) {
      while (!jobs.empty()) {
        auto j = std::move(jobs.front());
        jobs.pop_front();
        j();
      }
      while (!delivered.empty()) {
        auto d = std::move(delivered.front());
        delivered.pop_front();
        d();
      }
    }
  }
  // Needs an active tab, as the index is used unchecked.
  std::string ActiveName() { return group().TabBar->Tabs()[static_cast<size_t>(group().ActiveTabIndex())].Name; }
  std::string Segment() {
    auto* s = app().Status.Segment("diffopen");
    // Tells a segment that was never created from one that was blanked, which reads as "".
    return s ? s->Text : "<none>";
  }
};

// Goes through the routes of OpenChangeDiff in one window. The edits on disk come first, and later
// steps build on them.
TEST(DiffOpenWindow, WorkingTreeRoutes) {
  OpenRig r;
  r.sb.Write("r/u.txt", "u\n");
  r.sb.Write("r/a.txt", "a1\nA2\n");
  std::filesystem::remove(r.sb.Work("r/d.txt"));
  std::filesystem::remove(r.sb.Work("r/s.txt"));
  // The link's target is a regular file, so this case takes the tab route only because the type
  // check does not follow links.
  ASSERT_EQ(::symlink("a.txt", r.sb.Work("r/s.txt").c_str()), 0);

  OpenChangeDiff(r.app(), r.root, {"u.txt", "", scm::kUntracked, scm::kWorkingTree, ""}, false);
  EXPECT_EQ(r.group().ActiveFilePath(), r.root + "/u.txt");
  EXPECT_TRUE(r.jobs.empty()) << "no read for an untracked file";

  // Asks for the extended view, so the finished inline diff must be in Full mode and marked
  // explicit.
  OpenChangeDiff(r.app(), r.root, {"a.txt", "", scm::kModified, scm::kWorkingTree, ""}, true);
  EXPECT_FALSE(r.group().activeInlineDiff()) << "the baseline is read off the UI loop";
  ASSERT_FALSE(r.jobs.empty());
  r.Run();
  auto inl = r.group().activeInlineDiff();
  ASSERT_TRUE(inl) << "a modified file opens with its inline diff";
  EXPECT_EQ(r.group().ActiveFilePath(), r.root + "/a.txt");
  EXPECT_EQ(inl->ContextMode(), ui::DiffContextMode::Full);
  EXPECT_TRUE(inl->contextExplicit);

  OpenChangeDiff(r.app(), r.root, {"s.txt", "", scm::kTypeChanged, scm::kWorkingTree, ""}, false);
  EXPECT_EQ(r.Segment(), "Opening diff…") << "a link goes to the background read";
  r.Run();
  EXPECT_EQ(r.Segment(), "");
  EXPECT_EQ(r.ActiveName(), "s.txt (diff)");

  OpenChangeDiff(r.app(), r.root, {"d.txt", "", scm::kDeleted, scm::kWorkingTree, ""}, false);
  r.Run();
  EXPECT_EQ(r.ActiveName(), "d.txt (diff)");
  // A deleted file still has its old side, read from git because nothing is left on disk.
  auto dv = r.group().ActiveDiffWidget();
  ASSERT_TRUE(dv && dv->oldLines);
  EXPECT_EQ(dv->oldLines->Strings(), std::vector<std::string>{"d"});

  // The file on disk is unchanged and regular, but the staged group rules out the inline route, so
  // the diff opens in a tab.
  Git(r.sb.Work("r"), {"add", "a.txt"});
  OpenChangeDiff(r.app(), r.root, {"a.txt", "", scm::kModified, scm::kStaged, ""}, false);
  r.Run();
  EXPECT_EQ(r.ActiveName(), "a.txt (staged)");
}

TEST(DiffOpenWindow, OnlyTheNewestOpenOnTheSameTabIsShown) {
  OpenRig r;
  std::filesystem::remove(r.sb.Work("r/d.txt"));
  std::filesystem::remove(r.sb.Work("r/s.txt"));
  // Deleted files are used because they go straight to the background task.
  OpenChangeDiff(r.app(), r.root, {"d.txt", "", scm::kDeleted, scm::kWorkingTree, ""}, false);
  // Holds the first read back so it can finish late. The clear puts the moved-from queue into a
  // known empty state.
  auto first = std::move(r.jobs);
  r.jobs.clear();
  OpenChangeDiff(r.app(), r.root, {"s.txt", "", scm::kDeleted, scm::kWorkingTree, ""}, false);
  for (auto& j : first) j();  // the first read ends after the second started: cancelled
  r.Run();
  EXPECT_EQ(r.ActiveName(), "s.txt (diff)");
  EXPECT_FALSE(r.group().DiffWidgetByTab("d.txt (diff)"));

  // The user moves to another tab while a read runs: the result is dropped.
  OpenChangeDiff(r.app(), r.root, {"d.txt", "", scm::kDeleted, scm::kWorkingTree, ""}, false);
  // The new tab changes the active path, which no longer matches the one saved at the start.
  r.group().NewFile();
  r.Run();
  EXPECT_FALSE(r.group().DiffWidgetByTab("d.txt (diff)"));
  // The segment is blanked even though the result was dropped, because the callback does that
  // first.
  EXPECT_EQ(r.Segment(), "");
}

TEST(DiffOpenWindow, PullRequestFiles) {
  OpenRig r;
  ui::ChangesGroup g;
  g.IsPR = true;
  // Hunks without a file header are enough for the parser.
  g.PRDiffs["x.txt"] = "@@ -1 +1 @@\n-a\n+b\n";
  // Present in the map but without hunks, so it gives the "empty" message; n.txt is not in the map
  // at all and gives the other one.
  g.PRDiffs["e.txt"] = "diff --git a/e.txt b/e.txt\n";
  git::FileStatus none{"M", "n.txt", "", false};
  OpenPRDiff(r.app(), g, none, false);
  EXPECT_EQ(r.app().Status.Notification, "No diff available for n.txt");
  OpenPRDiff(r.app(), g, {"M", "e.txt", "", false}, false);
  EXPECT_EQ(r.app().Status.Notification, "Empty diff for e.txt");

  // No owner or base commit: the full file fails at once.
  OpenPRDiff(r.app(), g, {"M", "x.txt", "", false}, true);
  auto view = r.group().ActiveDiffWidget();
  ASSERT_TRUE(view);
  EXPECT_EQ(r.ActiveName(), "x.txt (diff)");
  // The extended request fails inside OpenPRDiff itself, so no queue has to run before this check.
  EXPECT_FALSE(view->Loading);
  EXPECT_EQ(view->ContextMode(), ui::DiffContextMode::Compact);

  // A failing base fetch with a working head fetch.
  g.PROwner = "o";
  g.PRRepo = "r";
  g.PRBaseSHA = "base";
  g.PRHeadSHA = "head";
  // Without a poster, fetchPRFileContent runs its job in place, so the outcome is visible as soon
  // as OpenPRDiff returns.
  r.sc->postTask = nullptr;  // applied at once
  // Answers by ref: "base" fails and "head" succeeds, which shows that one good side is not enough
  // to fill the view.
  r.sc->diffOpen.fetchContent = [](const base::Context&, const std::string&, const std::string&, const std::string&,
                                   const std::string& ref) -> base::Result<std::string> {
    if (ref == "base") return base::Error::New("gh api contents failed: 404");
    return std::string("b\n");
  };
  OpenPRDiff(r.app(), g, {"M", "x.txt", "", false}, true);
  view = r.group().ActiveDiffWidget();
  ASSERT_TRUE(view);
  EXPECT_EQ(r.app().Status.Notification, "Failed to fetch file content: gh api contents failed: 404");
  EXPECT_FALSE(view->Loading);
  EXPECT_EQ(view->ContextMode(), ui::DiffContextMode::Compact) << "the view stays on the patch";
}

}  // namespace
}  // namespace zuv::app
