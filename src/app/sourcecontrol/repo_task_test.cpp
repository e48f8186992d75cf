// Repository tasks on a window: one at a time, their messages, what they refresh,
// commit and branch creation, and shutdown during a pull.
#include "app/sourcecontrol/repo_task.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/source_control.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "git/fake_git_test.h"
#include "git/runner.h"
#include "git/test_repo.h"
#include "tui/key.h"
#include "widgets/input.h"

namespace zuv::app {
namespace {

using testing::Git;
using testing::typeKeys;

// Collects the results a task's worker posts.
struct Results {
  // Guards got: a worker thread may push while the test thread polls.
  std::mutex mu;
  std::vector<RepoOpResult> got;
  // The callable holds a pointer to this object, so the object has to outlive any worker that may
  // still post. The cast throws if a record of another type arrives, and the empty Error returned
  // tells the worker that the record was taken.
  repositoryPoster poster() {
    return [this](std::any rec) {
      std::lock_guard l(mu);
      got.push_back(std::any_cast<RepoOpResult>(std::move(rec)));
      return base::Error{};
    };
  }
  // Waits (bounded) for the next result.
  std::optional<RepoOpResult> Next() {
    // 2000 looks with 5 ms between them give up after about ten seconds, so a result that never
    // comes fails the test instead of hanging it.
    for (int i = 0; i < 2000; ++i) {
      {
        // The inner block drops the lock before the sleep; held across it, the worker could hardly
        // get in to post.
        std::lock_guard l(mu);
        if (!got.empty()) {
          RepoOpResult r = std::move(got.front());
          got.erase(got.begin());
          return r;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  size_t Count() {
    std::lock_guard l(mu);
    return got.size();
  }
};

RepoTask task(const std::string& progress, const std::string& done, std::vector<std::string> dirs,
              std::vector<RepoOp> ops) {
  RepoTask t;
  t.Progress = progress;
  t.Done = done;
  t.Dirs = std::move(dirs);
  t.Ops = std::move(ops);
  return t;
}

std::string segment(App& a) {
  const auto* s = a.Status.Segment("repoop");
  return s ? s->Text : "<none>";
}

bool waitFor(const std::function<bool()>& f) {
  for (int i = 0; i < 2000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The fake git's pull loops until the file "go" exists, which keeps the first task running for as
// long as the test needs to try a second one.
TEST(RepoTasks, OneAtATimeAndEmptyTasksSayNothing) {
  testing::Sandbox sb;
  git::testing::FakeBin bin;
  bin.Install("git",
              "case \"$*\" in\n"
              "  *' pull'*) echo pull >> \"$D/log\"; while [ ! -f \"$D/go\" ]; do sleep 0.02; done ;;\n"
              "  *' push'*) echo push >> \"$D/log\" ;;\n"
              "esac\nexit 0");
  testing::Window w({});
  auto sc = AttachSourceControl(*w.app);
  w.Init();
  App& a = *w.app;
  Results results;
  // Redirects the worker's results to the test, which hands them to HandleRepoOpResult itself and
  // so decides when the task counts as handled.
  sc->postTask = results.poster();

  RunRepoTask(a, task("Pulling", "Pulled successfully", {"/one"}, {OpPull()}));
  EXPECT_EQ(a.runningRepoOp, "Pulling");
  EXPECT_EQ(segment(a), "Pulling\u2026");
  // Waits until git has really started, so the log holds the pull before the second task is tried.
  ASSERT_TRUE(waitFor([&] { return bin.Read("log") == "pull\n"; }));
  RunRepoTask(a, task("Pushing", "Pushed successfully", {"/one"}, {OpPush()}));
  EXPECT_EQ(a.Status.Notification, "Pulling is already running");
  EXPECT_EQ(a.Status.NotifyLevel, view::NotifyWarning);

  // Creating the file ends the fake pull's loop; from here the worker can finish and post.
  std::ofstream(bin.Join("go")) << "";
  auto r = results.Next();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Err);
  HandleRepoOpResult(a, *r);
  EXPECT_EQ(a.runningRepoOp, "");
  EXPECT_EQ(segment(a), "");
  EXPECT_EQ(a.Status.Notification, "Pulled successfully");
  EXPECT_EQ(bin.Read("log"), "pull\n");  // the refused push never ran

  // Clears the success message first, so that the empty text checked below proves that neither
  // empty task said anything.
  a.Status.DismissNotification();
  // The first task has a step but no folder, the second a folder but no step; each alone leaves
  // nothing to do.
  RunRepoTask(a, task("Pushing", "Pushed", {}, {OpPush()}));
  RunRepoTask(a, task("Pushing", "Pushed", {"/one"}, {}));
  EXPECT_EQ(a.runningRepoOp, "");
  EXPECT_EQ(a.Status.Notification, "");
  // Next() already took the pull's result out, so zero means that the refused and the empty tasks
  // posted none.
  EXPECT_EQ(results.Count(), 0u);
  a.hooks.CloseRepositoryState();
}

// The order is folder by folder: pull and push in /one, then the same in /two. The pull in /one
// fails, so the log's single line shows that the push in /one and both steps in /two were skipped.
TEST(RepoTasks, ASyncStopsAtTheFirstFailingPull) {
  testing::Sandbox sb;
  git::testing::FakeBin bin;
  // Logs only pull and push lines, so other git calls made by the window cannot disturb the
  // comparison; those just succeed.
  bin.Install("git",
              "case \"$*\" in *' pull'*|*' push'*) printf '%s\\n' \"$*\" >> \"$D/log\" ;; esac\n"
              "case \"$*\" in *'/one pull'*) echo 'fatal: no remote'; exit 1 ;; esac\nexit 0");
  testing::Window w({});
  AttachSourceControl(*w.app);  // no screen poster: the task runs inline
  App& a = *w.app;
  RunRepoTask(a, task("Syncing", "Synced", {"/one", "/two"}, {OpPull(), OpPush()}));
  // Built in layers: the task's Progress with "failed", then the step's name, then the exit status
  // with git's own output.
  EXPECT_EQ(a.Status.Notification, "Syncing failed: pull: exit status 1: fatal: no remote");
  EXPECT_EQ(a.Status.NotifyLevel, view::NotifyError);
  EXPECT_EQ(bin.Read("log"), "-C /one pull\n");
  EXPECT_EQ(a.runningRepoOp, "");
}

// Results are handed over directly and the steps never run, so their Run may be null; only the
// names and the error matter here.
TEST(RepoTasks, TheStepsDecideWhatIsRefreshed) {
  testing::Window w({});
  App& a = *w.app;
  auto op = [](const std::string& name) { return RepoOp{name, nullptr, {}}; };
  const RepositoryResource both = RepositoryResourceStatus | RepositoryResourceHistory;
  struct row {
    std::vector<RepoOp> ops;
    RepositoryResource want;
  };
  // Push and clone ask for the status alone, while pull, commit and branch also ask for the
  // history. The last row shows that the needs of several steps add up: push adds nothing to take
  // away what pull requires.
  for (const auto& [ops, want] : std::vector<row>{{{op("push")}, RepositoryResourceStatus},
                                                  {{op("clone")}, RepositoryResourceStatus},
                                                  {{op("pull")}, both},
                                                  {{op("commit")}, both},
                                                  {{op("branch")}, both},
                                                  {{op("pull"), op("push")}, both}}) {
    // A new state for each half of the row starts without dirty marks, so Dirty() shows what this
    // one result caused.
    testing::StateRig rig;
    a.Repository = rig.state;
    bool done = false;
    RepoTask t = task("P", "D", {"/r"}, ops);
    t.OnDone = [&] { done = true; };
    HandleRepoOpResult(a, RepoOpResult{t, {}});
    EXPECT_EQ(rig.state->Dirty(), want) << ops[0].Name;
    EXPECT_TRUE(done);
    // A failure refreshes the same and skips OnDone.
    testing::StateRig failed;
    a.Repository = failed.state;
    done = false;
    HandleRepoOpResult(a, RepoOpResult{t, base::Error::New("x")});
    EXPECT_EQ(failed.state->Dirty(), want);
    EXPECT_FALSE(done);
    EXPECT_EQ(a.Status.Notification, "P failed: x");
  }
  // The rigs ended with the loop, so the window must not keep pointing at the last one's state.
  a.Repository = nullptr;
}

// The window is never initialised, so there is no screen poster and each submit runs its commit
// inline; the repository can be checked on the next line.
TEST(RepoTasks, CommitTakesEverythingOnlyWhenNothingIsStagedAndKeepsAFailedMessage) {
  testing::Sandbox sb;
  git::testing::IsolateGit(sb.dir.Join("home"));
  sb.Write("r/a.txt", "a\n");
  sb.Write("r/b.txt", "b\n");
  Git(sb.Work("r"), {"init", "-q", "-b", "main"});
  Git(sb.Work("r"), {"add", "-A"});
  Git(sb.Work("r"), {"commit", "-q", "-m", "initial"});
  testing::Window w({"r"});
  auto sc = AttachSourceControl(*w.app);
  wireChangesPanel(*w.app);
  App& a = *w.app;
  auto& p = *sc->changes;
  // Refreshes first so the panel knows the files just written, then fills the field and calls its
  // submit handler directly. The text has to be in the field, or the checks for cleared and kept
  // text would prove nothing.
  auto submit = [&](const std::string& message) {
    p.Refresh();
    p.Input->SetText(message);
    p.Input->Config.OnSubmit(message);
  };

  sb.Write("r/a.txt", "a2\n");
  sb.Write("r/b.txt", "b2\n");
  // Two edits and nothing staged: the commit takes both, and the working tree ends up clean.
  submit("both");
  EXPECT_EQ(a.Status.Notification, "Committed: both");
  EXPECT_EQ(p.Input->Text(), "");
  EXPECT_EQ(Git(sb.Work("r"), {"status", "--porcelain"}), "");

  sb.Write("r/a.txt", "a3\n");
  sb.Write("r/b.txt", "b3\n");
  // With a.txt staged, the commit holds that file alone. b.txt stays behind as " M", where the
  // blank first column means that nothing of it is staged.
  Git(sb.Work("r"), {"add", "a.txt"});
  submit("only a");
  EXPECT_EQ(Git(sb.Work("r"), {"show", "--name-only", "--format=%s", "HEAD"}), "only a\n\na.txt\n");
  EXPECT_EQ(Git(sb.Work("r"), {"status", "--porcelain"}), " M b.txt\n");

  // Refused while another task runs, and failed (an empty message hook refuses): the
  // field keeps what was typed.
  a.runningRepoOp = "Pulling";
  // The running task is faked by setting its name, which is enough for the refusal; it is cleared
  // again below so that the next submit reaches git.
  submit("kept");
  EXPECT_EQ(a.Status.Notification, "Pulling is already running");
  EXPECT_EQ(p.Input->Text(), "kept");
  a.runningRepoOp.clear();
  // b.txt is still modified, so there is something to commit and it is the hook that stops it. Git
  // skips a hook that is not executable, hence the chmod.
  sb.Write("r/.git/hooks/commit-msg", "#!/bin/sh\necho 'hook says no'\nexit 1\n");
  ::chmod(sb.Work("r/.git/hooks/commit-msg").c_str(), 0755);
  submit("refused");
  EXPECT_NE(a.Status.Notification.find("Committing failed: commit: "), std::string::npos) << a.Status.Notification;
  EXPECT_NE(a.Status.Notification.find("hook says no"), std::string::npos) << a.Status.Notification;
  EXPECT_EQ(p.Input->Text(), "refused");
}

TEST(RepoTasks, NewBranchGoesToEveryRepositoryUnlessGitRefusesTheName) {
  testing::Sandbox sb;
  git::testing::IsolateGit(sb.dir.Join("home"));
  {
    // A window without folders has no repository to branch in, so the request ends in a message.
    testing::Window w({});
    AttachSourceControl(*w.app);
    NewBranchDialog(*w.app);
    EXPECT_EQ(w.app->Status.Notification, "No Git repositories in Changes panel");
  }
  for (const char* r : {"r1", "r2"}) {
    sb.Write(std::string(r) + "/a.txt", "a\n");
    Git(sb.Work(r), {"init", "-q", "-b", "main"});
    Git(sb.Work(r), {"add", "-A"});
    Git(sb.Work(r), {"commit", "-q", "-m", "initial"});
  }
  testing::Window w({"r1", "r2"});
  auto sc = AttachSourceControl(*w.app);
  w.Init();
  // Has to follow Init, so that no poster is left when the tasks start and each result can be
  // checked at once.
  sc->postTask = nullptr;  // tasks run inline
  App& a = *w.app;
  sc->changes->Refresh();
  auto branch = [&](const char* r) { return git::TrimSpace(Git(sb.Work(r), {"branch", "--show-current"})); };

  // r1 already has the name: git refuses there and r2 is left alone.
  Git(sb.Work("r1"), {"branch", "taken"});
  // "git branch" made the name in r1 without switching to it, so r1 is still on main. As r1 comes
  // first and fails, the task never reaches r2, which would otherwise have accepted the name.
  NewBranchDialog(a);
  typeKeys(a, "taken");
  EXPECT_NE(a.Status.Notification.find("Creating branch failed: branch: "), std::string::npos)
      << a.Status.Notification;
  EXPECT_EQ(branch("r1"), "main");
  EXPECT_EQ(branch("r2"), "main");

  // The failed task must not block the next one: a free name now goes to both repositories, and
  // each is switched to it.
  NewBranchDialog(a);
  typeKeys(a, "feature");
  EXPECT_EQ(a.Status.Notification, "Created branch: feature");
  EXPECT_EQ(branch("r1"), "feature");
  EXPECT_EQ(branch("r2"), "feature");
  a.hooks.CloseRepositoryState();
}

TEST(RepoTasks, ShutdownEndsAPullWaitingOnTheNetwork) {
  testing::Sandbox sb;
  git::testing::FakeBin bin;
  // The fake pull never ends by itself, only on TERM, which it logs before exiting with 143 (128 +
  // 15). The trap is set before "started" is written, so once the test sees that line the signal
  // cannot come too early. The short sleeps matter because a shell runs its trap only after the
  // current command returns.
  bin.Install("git",
              "case \"$*\" in *' pull'*) ;; *) exit 0 ;; esac\n"
              "trap 'echo term >> \"$D/log\"; exit 143' TERM\n"
              "echo started >> \"$D/log\"\n"
              "while :; do sleep 0.05; done");
  testing::Window w({});
  auto sc = AttachSourceControl(*w.app);
  w.Init();
  Results results;
  sc->postTask = results.poster();
  RunRepoTask(*w.app, task("Pulling", "Pulled", {"/one"}, {OpPull()}));
  ASSERT_TRUE(waitFor([&] { return bin.Read("log") == "started\n"; }));
  auto start = std::chrono::steady_clock::now();
  w.app->hooks.CloseRepositoryState();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Read straight after closing, so the close must have waited for the child to log its end rather
  // than just signalled it.
  EXPECT_EQ(bin.Read("log"), "started\nterm\n");
  EXPECT_EQ(results.Count(), 0u);  // dropped: nobody is left to tell
}

}  // namespace
}  // namespace zuv::app
