#include "git/commit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "git/fake_git_test.h"
#include "git/revision.h"
#include "git/status.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

TEST(Commit, NothingStagedTakesEverything) {
  testing::Repo repo;
  repo.Write("a", "1\n");
  repo.Commit();
  repo.Write("a", "2\n");
  repo.Write("new", "n\n");
  ASSERT_FALSE(Commit(repo.root, "all\n\nwith body"));
  EXPECT_TRUE(StatusFilesContext(kBg, repo.root)->empty());
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%B"}), "all\n\nwith body\n\n");
}

TEST(Commit, SomeStagedTakesOnlyThose) {
  testing::Repo repo;
  repo.Write("a", "1\n");
  repo.Write("b", "1\n");
  repo.Commit();
  repo.Write("a", "2\n");
  repo.Write("b", "2\n");
  repo.Write("u", "u\n");
  repo.Git({"add", "a"});
  ASSERT_FALSE(Commit(repo.root, "only a"));
  auto st = StatusFilesContext(kBg, repo.root);
  EXPECT_EQ(*st, (std::vector<FileStatus>{{"M", "b", "", false}, {"?", "u", "", false}}));
}

TEST(Commit, NothingToCommitFails) {
  testing::Repo repo;
  repo.Write("a", "1\n");
  repo.Commit();
  base::Error err = Commit(repo.root, "empty");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("exit status 1: ", 0), 0u) << err.message();
  EXPECT_NE(err.message().find("nothing to commit"), std::string::npos);
}

TEST(Commit, PushPullCloneAndBranches) {
  testing::Repo repo;
  base::TempDir remote("zuv-remote"), clones("zuv-clones");
  std::string bare = remote.Join("r.git");
  repo.Git({"init", "-q", "--bare", "-b", "main", bare});
  EXPECT_EQ(BranchName(repo.root), "main");  // unborn
  repo.Write("a", "1\n");
  repo.Commit();
  repo.Git({"remote", "add", "origin", bare});
  EXPECT_FALSE(HasUpstream(repo.root));
  ASSERT_FALSE(Push(repo.root));
  EXPECT_TRUE(HasUpstream(repo.root));
  std::string dest = clones.Join("c");
  ASSERT_FALSE(Clone(bare, dest));
  repo.Write("a", "2\n");
  repo.Commit("second");
  ASSERT_FALSE(Push(repo.root));
  ASSERT_FALSE(Pull(dest));
  EXPECT_EQ(HeadSHA(dest), HeadSHA(repo.root));
  ASSERT_FALSE(CheckoutNewBranch(repo.root, "feature"));
  EXPECT_EQ(BranchName(repo.root), "feature");
  EXPECT_TRUE(CheckoutNewBranch(repo.root, "feature"));
  EXPECT_TRUE(CheckoutNewBranch(repo.root, "--orphan"));
  repo.Git({"checkout", "-q", "--detach"});
  EXPECT_EQ(BranchName(repo.root), "HEAD");
  base::Error bad = Clone("/nonexistent/zuv/repo", clones.Join("d"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.message().rfind("exit status 128: ", 0), 0u) << bad.message();
}

TEST(Commit, NetworkCommandsHaveNoTerminalAndNoPrompt) {
  testing::FakeBin bin;
  // Fields after the name in /proc/self/stat: state ppid pgrp session tty_nr.
  bin.Install("git",
              "echo \"$GIT_TERMINAL_PROMPT $$ $(cut -d')' -f2 /proc/$$/stat | cut -d' ' -f5,6)\" >> \"$D/log\"\n"
              "case \" $* \" in *' rev-parse '*) exit 1;; esac\n"
              "echo 'fatal: could not read from https://user:token@example.com/r.git'; exit 128");
  base::Error pull = Pull("/r");
  base::Error push = Push("/r");
  base::Error clone = Clone("https://user:token@example.com/r.git", "/tmp/zuv-never");
  EXPECT_EQ(pull.message(), "exit status 128: fatal: could not read from https://example.com/r.git");
  EXPECT_EQ(push.message(), "exit status 128: fatal: could not read from https://example.com/r.git");
  EXPECT_EQ(clone.message(), "exit status 128: fatal: could not read from https://example.com/r.git");
  std::string log = bin.Read("log");
  int checked = 0;
  size_t i = 0;
  while (i < log.size()) {
    size_t j = log.find('\n', i);
    std::string line = log.substr(i, j - i);
    i = j + 1;
    std::istringstream in(line);
    std::string prompt, pid, sid, tty;
    in >> prompt >> pid >> sid >> tty;
    if (prompt != "0") continue;  // the upstream and branch queries keep git's defaults
    EXPECT_EQ(sid, pid) << line;
    EXPECT_EQ(tty, "0") << line;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

TEST(Commit, DetachedHeadWithoutUpstreamPushesHEAD) {
  testing::FakeBin bin;
  bin.Install("git",
              "case \"$*\" in *@{u}*) exit 128;; *'--abbrev-ref HEAD'*) echo HEAD; exit 0;; esac\n"
              "printf '%s\\n' \"$*\" >> \"$D/log\"");
  EXPECT_FALSE(Push("/r"));
  EXPECT_EQ(bin.Read("log"), "-C /r push --set-upstream origin HEAD\n");
}

TEST(Commit, CancelledNetworkCommandsTerminateGitsGroup) {
  testing::FakeBin bin;
  // The fake waits in short sleeps of its children, which keep the output pipe open.
  bin.Install("git",
              "case \"$*\" in *@{u}*) exit 0;; esac\n"
              "trap 'echo term >> \"$D/log\"; exit 143' TERM\n"
              "echo started >> \"$D/log\"\n"
              "while :; do sleep 0.05; done");
  for (auto run : {PullContext, PushContext}) {
    auto [ctx, cancel] = base::WithCancel(kBg);
    std::thread t([&, c = std::move(cancel)]() mutable {
      while (bin.Read("log").find("started") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.Cancel();
    });
    auto start = std::chrono::steady_clock::now();
    base::Error err = run(ctx, "/r");
    t.join();
    EXPECT_TRUE(err);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(bin.Read("log"), "started\nterm\n");
    ::unlink(bin.Join("log").c_str());
  }
}

}  // namespace
}  // namespace zuv::git
