#include "git/runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <thread>

#include "base/exec.h"
#include "git/fake_git_test.h"
#include "git/status.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool WaitFor(const testing::FakeBin& bin, const std::string& rel) {
  for (int i = 0; i < 500; ++i) {
    if (bin.Exists(rel) && !bin.Read(rel).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Gone, or a zombie nobody reaps in this container.
bool Dead(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return true;
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Runner, CancelKillsTheWholeGroup) {
  testing::FakeBin bin;
  bin.Install("git", "/bin/sleep 300 &\necho $! > \"$D/grandchild\"\nwait");
  for (bool status : {true, false}) {
    std::remove(bin.Join("grandchild").c_str());
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    std::thread t([&, &cancel = cancel] {
      ASSERT_TRUE(WaitFor(bin, "grandchild"));
      cancel();
    });
    base::Error err;
    if (status) {
      auto r = StatusFilesContext(ctx, "/repo");
      err = r.error();
    } else {
      auto r = IndexEntriesContext(ctx, "/repo", "p");
      err = r.error();
    }
    t.join();
    // Status reports the process failure, other reads the context's error.
    EXPECT_EQ(err.message(), status ? "signal: killed" : "context canceled");
    pid_t grandchild = std::stoi(bin.Read("grandchild"));
    EXPECT_TRUE(Dead(grandchild));
  }
}

TEST(Runner, StageCancelTerminatesThenKillsTheLeader) {
  testing::FakeBin bin;
  bin.Install("git", "trap 'echo term >> \"$D/log\"' TERM\necho up > \"$D/started\"\nwhile :; do :; done");
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  Clock::time_point canceledAt;
  std::thread t([&, &cancel = cancel] {
    ASSERT_TRUE(WaitFor(bin, "started"));
    canceledAt = Clock::now();
    cancel();
  });
  base::Error err = RunPathsContext(ctx, "/repo", {"add", "--"}, {"a"});
  auto done = Clock::now();
  t.join();
  EXPECT_EQ(err.message(), "context canceled");
  EXPECT_EQ(bin.Read("log"), "term\n");
  EXPECT_GE(done - canceledAt, 1s);
  EXPECT_LT(done - canceledAt, 5s);
}

TEST(Runner, EndedContextStartsNothing) {
  testing::FakeBin bin;
  bin.Install("git", "echo ran > \"$D/ran\"");
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  EXPECT_EQ(StatusFilesContext(ctx, "/r").error().message(), "context canceled");
  EXPECT_EQ(RunPathsContext(ctx, "/r", {"add", "--"}, {"a"}).message(), "context canceled");
  EXPECT_EQ(RepoRootContext(ctx, "/r"), "");
  EXPECT_FALSE(bin.Exists("ran"));
}

TEST(Runner, DescendantHoldingOutputEndsAfterTheWaitDelay) {
  testing::FakeBin bin;
  bin.Install("git", "/bin/sleep 30 &\necho $! > \"$D/grandchild\"\necho out");
  auto start = Clock::now();
  auto r = StatusFilesContext(base::Context::Background(), "/r");
  auto took = Clock::now() - start;
  EXPECT_EQ(r.error().message(), "exec: WaitDelay expired before I/O complete");
  EXPECT_TRUE(r.error().Is(base::ErrWaitDelay()));
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 5s);
  ::kill(std::stoi(bin.Read("grandchild")), SIGKILL);
}

TEST(Runner, RepoRootOutsideARepository) {
  base::TempDir home("zuv-home"), dir("zuv-norepo");
  testing::IsolateGit(home.path());
  setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
  auto r = RepoRootWithErrorContext(base::Context::Background(), dir.path());
  ASSERT_FALSE(r.ok());
  const base::ExitError* x = r.error().As<base::ExitError>();
  ASSERT_NE(x, nullptr);
  EXPECT_NE(x->Stderr.find("not a git repository"), std::string::npos) << x->Stderr;
  EXPECT_EQ(RepoRoot(dir.path()), "");
}

TEST(Runner, RepoRootOfASubfolder) {
  testing::Repo repo;
  repo.Write("sub/deeper/f", "x");
  EXPECT_EQ(RepoRoot(repo.Join("sub/deeper")), repo.root);
}

TEST(Runner, RepoRootBlankAndLocale) {
  testing::FakeBin bin;
  bin.Install("git", "echo '   '");
  EXPECT_EQ(RepoRootWithErrorContext(base::Context::Background(), "/r").error().message(),
            "git returned an empty repository root");
  // The appended LC_ALL=C wins over the user's.
  bin.Install("git", "echo \"/$LC_ALL\"");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(RepoRoot("/r"), "/C");
  unsetenv("LC_ALL");
}

TEST(Runner, MutationErrorCarriesGitsMessage) {
  testing::Repo repo;
  base::Error err = RunPaths(repo.root, {"add", "--"}, {"missing"});
  EXPECT_EQ(err.message(), "exit status 128: fatal: pathspec 'missing' did not match any files");
}

TEST(Runner, RelativePathEntriesAreNeverUsed) {
  base::TempDir cwd("zuv-cwd");
  std::string p = cwd.WriteFile("bin/git", "#!/bin/sh\necho ran > " + cwd.Join("ran") + "\n");
  ::chmod(p.c_str(), 0755);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
  std::string oldPath = getenv("PATH");
  setenv("PATH", "bin", 1);
  auto r = StatusFilesContext(base::Context::Background(), "/r");
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(r.error().message(), "exec: \"git\": executable file not found in $PATH");
  struct stat st;
  EXPECT_NE(::stat(cwd.Join("ran").c_str(), &st), 0);
}

TEST(Runner, RevisionArgumentsStartingWithADashAreRefused) {
  testing::FakeBin bin;
  bin.Install("git", "echo ran > \"$D/ran\"");
  auto ctx = base::Context::Background();
  EXPECT_FALSE(TreeEntryContext(ctx, "/r", "--output=/tmp/x", "p").ok());
  EXPECT_FALSE(ShowFileContext(ctx, "/r", "-p", "p").ok());
  EXPECT_FALSE(ShowString(ctx, "/r", "--output=/tmp/x").ok());
  EXPECT_EQ(CheckRevisionArg("revision", "-x").message(), "git: revision \"-x\" must not start with \"-\"");
  EXPECT_FALSE(bin.Exists("ran"));
}

bool Until(const std::function<bool()>& pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SharedRead, OverlappingCallersTakeTheRunningAnswer) {
  const std::string key = "overlap";
  std::atomic<int> runs{0};
  std::vector<std::string> got(2);
  std::vector<std::thread> followers;
  auto leader = SharedRead(base::Context::Background(), key, [&]() -> base::Result<std::string> {
    ++runs;
    for (size_t i = 0; i < got.size(); ++i)
      followers.emplace_back([&, i] {
        auto r = SharedRead(base::Context::Background(), key, [&]() -> base::Result<std::string> {
          ++runs;
          return std::string("own");
        });
        got[i] = r.ok() ? *r : r.error().message();
      });
    EXPECT_TRUE(Until([&] { return SharedReadWaitingForTesting(key) == 2; }));
    return std::string("shared");
  });
  for (auto& t : followers) t.join();
  ASSERT_TRUE(leader.ok());
  EXPECT_EQ(*leader, "shared");
  EXPECT_EQ(got, (std::vector<std::string>{"shared", "shared"}));
  EXPECT_EQ(runs.load(), 1);
  // Nothing is kept: a later caller runs again.
  auto later = SharedRead(base::Context::Background(), key, [] { return base::Result<std::string>("again"); });
  EXPECT_EQ(*later, "again");
}

TEST(SharedRead, ARunEndedByItsCallersContextIsNotShared) {
  const std::string key = "canceled";
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::string follower;
  std::thread t;
  auto leader = SharedRead(ctx, key, [&, &cancel = cancel]() -> base::Result<std::string> {
    t = std::thread([&] {
      auto r = SharedRead(base::Context::Background(), key, [] { return base::Result<std::string>("own"); });
      follower = r.ok() ? *r : r.error().message();
    });
    EXPECT_TRUE(Until([&] { return SharedReadWaitingForTesting(key) == 1; }));
    cancel.Cancel();
    return ctx.Err();
  });
  t.join();
  EXPECT_FALSE(leader.ok());
  EXPECT_EQ(follower, "own");
}

TEST(SharedRead, AWaitingCallerLeavesWhenItsOwnContextEnds) {
  const std::string key = "leaving";
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  base::Result<std::string> follower = std::string();
  auto leader = SharedRead(base::Context::Background(), key, [&, &ctx = ctx, &cancel = cancel]() -> base::Result<std::string> {
    std::thread t([&] { follower = SharedRead(ctx, key, [] { return base::Result<std::string>("own"); }); });
    EXPECT_TRUE(Until([&] { return SharedReadWaitingForTesting(key) == 1; }));
    cancel.Cancel();
    t.join();
    return std::string("late");
  });
  EXPECT_EQ(*leader, "late");
  ASSERT_FALSE(follower.ok());
  EXPECT_TRUE(follower.error().Is(base::ErrCanceled()));
}

TEST(Runner, RedactURLUserInfo) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"fatal: unable to access 'https://user:tok@github.com/o/r.git/': 403",
            "fatal: unable to access 'https://github.com/o/r.git/': 403"},
           {"https://tok@h/x and http://a:b@c:8080/y", "https://h/x and http://c:8080/y"},
           {"no url here", "no url here"},
           {"ssh://git@host/r", "ssh://host/r"},
           {"://@", "://"}}) {
    EXPECT_EQ(RedactURLUserInfo(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace zuv::git
