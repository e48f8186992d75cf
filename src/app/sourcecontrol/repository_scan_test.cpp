// The status scan and identity read against real repositories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/repository_state.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "base/tempdir.h"
#include "base/timer.h"
#include "git/discover.h"
#include "git/fake_git_test.h"
#include "git/guard.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "watcher/tree_watch.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using testing::Git;

class ScanTest : public ::testing::Test {
 protected:
  base::TempDir home{"zuv-scm-home"};
  base::TempDir ws{"zuv-scm-ws"};
  git::Provider provider;
  base::Context bg = base::Context::Background();

  void SetUp() override { git::testing::IsolateGit(home.path()); }
  // A repository at rel with one committed file.
  std::string Repo(const std::string& rel) {
    std::string dir = ws.Join(rel);
    ws.WriteFile(rel + "/f.txt", "one\n");
    Git(dir, {"init", "-q", "-b", "main"});
    Git(dir, {"add", "-A"});
    Git(dir, {"commit", "-q", "-m", "c"});
    return *resolveRepositoryPathIdentity(dir);  // git names roots without links
  }
  std::vector<std::string> Dirs(const std::vector<repositoryStatusEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.Group.Dir);
    return out;
  }
};

TEST_F(ScanTest, RepositoriesBelowAFolderInNameOrderHiddenOnesSkipped) {
  std::string b = Repo("b"), a = Repo("a");
  Repo(".cache/c");
  std::filesystem::create_directories(ws.Join("plain"));
  ws.WriteFile("a/new.txt", "n");
  auto es = scanRepositoryStatus(bg, provider, {ws.path()});
  ASSERT_EQ(Dirs(es), (std::vector<std::string>{a, b}));
  EXPECT_EQ(es[0].Group.Name, "a");
  EXPECT_TRUE(es[0].Group.Repository);
  ASSERT_EQ(es[0].Group.Changes.size(), 1u);
  EXPECT_EQ(es[0].Group.Changes[0].Path, "new.txt");
  EXPECT_EQ(es[0].Revision.size(), 40u);
  EXPECT_FALSE(es[0].StatusErr || es[0].RootErr || es[0].RevisionErr);
  // Hashed on the worker, it must be what the state would hash itself.
  ASSERT_TRUE(es[0].Identity);
  EXPECT_EQ(*es[0].Identity, currentChangesIdentity(es[0].Revision, es[0].Group.Changes, es[0].Staged));
}

TEST_F(ScanTest, AFolderWithoutRepositoriesIsOneGroupNamedAfterIt) {
  std::filesystem::create_directories(ws.Join("plain/sub"));
  auto es = scanRepositoryStatus(bg, provider, {ws.Join("plain")});
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].Group.Name, "plain");
  EXPECT_EQ(es[0].Group.Dir, cleanAbsolutePath(ws.Join("plain")));
  EXPECT_FALSE(es[0].Group.Repository);
  EXPECT_TRUE(es[0].RootErr.Is(scm::ErrNotRepository()));
  EXPECT_TRUE(es[0].StatusErr && es[0].RevisionErr);
  EXPECT_FALSE(es[0].Identity);
}

TEST_F(ScanTest, TwoFoldersInOneRepositoryGiveOneGroup) {
  std::string r = Repo("r");
  std::filesystem::create_directories(ws.Join("r/x"));
  auto es = scanRepositoryStatus(bg, provider, {ws.Join("r/x"), r});
  ASSERT_EQ(Dirs(es), (std::vector<std::string>{r}));
  EXPECT_EQ(es[0].SourceDir, cleanAbsolutePath(ws.Join("r/x")));
}

TEST_F(ScanTest, TheRepositorysFileSystemMonitorNeverRuns) {
  std::string r = Repo("r");
  std::string marker = ws.Join("marker");
  std::string monitor = ws.WriteFile("monitor.sh", "#!/bin/sh\ntouch '" + marker + "'\n");
  ::chmod(monitor.c_str(), 0755);
  Git(r, {"config", "core.fsmonitor", monitor});
  ws.WriteFile("r/f.txt", "two\n");
  auto es = scanRepositoryStatus(bg, provider, {r});
  ASSERT_EQ(es.size(), 1u);
  EXPECT_FALSE(es[0].StatusErr) << es[0].StatusErr.message();
  EXPECT_EQ(es[0].Group.Changes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A root folder's scan reads git's configuration alone: the status waits for it, and
// on two processors the discovery and the head's read beside it only delayed it.
TEST_F(ScanTest, ARootFoldersConfigurationIsReadAloneThenTheRestBesideTheStatus) {
  std::string r = Repo("r");
  ws.WriteFile("r/f.txt", "two\n");
  git::testing::FakeBin bin;
  bin.Install("git",
              "case \"$*\" in *\" config -z --list\"*)\n"
              "  echo config >> \"$D/log\"; sleep 0.05; /usr/bin/git \"$@\"; rc=$?\n"
              "  echo config-end >> \"$D/log\"; exit $rc;;\n"
              "esac\n"
              "for a; do case $a in status|rev-parse) echo $a >> \"$D/log\";; esac; done\n"
              "exec /usr/bin/git \"$@\"");
  auto es = scanRepositoryStatus(bg, provider, {r});
  ASSERT_EQ(es.size(), 1u);
  EXPECT_FALSE(es[0].StatusErr) << es[0].StatusErr.message();
  EXPECT_EQ(es[0].Group.Changes.size(), 1u);
  EXPECT_FALSE(es[0].Revision.empty());
  const std::string log = bin.Read("log");
  EXPECT_EQ(log.rfind("config\nconfig-end\n", 0), 0u) << log;
  EXPECT_NE(log.find("status"), std::string::npos) << log;
}

TEST_F(ScanTest, IdentityOfAFileInANestedRepositoryAndOfAnUnsavedOne) {
  std::string outer = Repo("outer");
  std::string inner = Repo("outer/inner");
  Git(inner, {"checkout", "-q", "-b", "inner-b"});
  auto id = readRepositoryIdentity(bg, provider, ws.Join("outer/inner/f.txt"), 7);
  ASSERT_FALSE(id.Err) << id.Err.message();
  EXPECT_EQ(id.Seq, 7u);
  EXPECT_EQ(cleanAbsolutePath(id.Identity.Root), inner);
  EXPECT_EQ(id.Identity.Label, "inner-b");
  auto unsaved = readRepositoryIdentity(bg, provider, ws.Join("outer/new/dir/file.txt"), 8);
  ASSERT_FALSE(unsaved.Err) << unsaved.Err.message();
  EXPECT_EQ(unsaved.Identity.Label, "main");
  auto [ctx, cancel] = base::WithCancel(bg);
  cancel();
  EXPECT_TRUE(readRepositoryIdentity(ctx, provider, ws.Join("outer/f.txt"), 9).Err.Is(base::ErrCanceled()));
}

// Counts the discoveries it hands on to git.
class CountedGitProvider : public git::Provider {
 public:
  mutable int discovered = 0;
  base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context& ctx,
                                                          const std::string& dir) const override {
    ++discovered;
    return git::Provider::Discover(ctx, dir);
  }
};

// A folder that is no repository is looked into for repositories one level down: its
// plain folders and files cost no git run, and a link is not followed there.
TEST_F(ScanTest, AFolderOfPlainFoldersAsksGitOnlyOfItsRepositories) {
  if (!git::NoRepositoryAbove(ws.path())) GTEST_SKIP() << "the temporary folder lies inside a repository";
  const std::string r = Repo("top/r");
  const std::string elsewhere = Repo("elsewhere");
  for (int i = 0; i < 30; ++i) std::filesystem::create_directories(ws.Join("top/plain" + std::to_string(i) + "/sub"));
  for (int i = 0; i < 200; ++i) ws.WriteFile("top/f" + std::to_string(i) + ".txt", "");
  std::filesystem::create_directory_symlink(elsewhere, ws.Join("top/link"));
  CountedGitProvider counting;
  auto es = scanRepositoryStatus(bg, counting, {ws.Join("top")});
  EXPECT_EQ(Dirs(es), (std::vector<std::string>{r}));
  // The folder itself, then its one repository.
  EXPECT_EQ(counting.discovered, 2);
}

TEST_F(ScanTest, IdentityOutsideAnyRepositoryStartsNoGit) {
  if (!git::NoRepositoryAbove(ws.path())) GTEST_SKIP() << "the temporary folder lies inside a repository";
  std::string r = Repo("r");
  ws.WriteFile("plain/f.txt", "x");
  CountedGitProvider counting;
  auto out = readRepositoryIdentity(bg, counting, ws.Join("plain/f.txt"), 1);
  EXPECT_TRUE(out.Err.Is(scm::ErrNotRepository())) << out.Err.message();
  EXPECT_EQ(counting.discovered, 0);
  auto in = readRepositoryIdentity(bg, counting, ws.Join("r/f.txt"), 2);
  ASSERT_FALSE(in.Err) << in.Err.message();
  EXPECT_EQ(cleanAbsolutePath(in.Identity.Root), r);
  EXPECT_EQ(counting.discovered, 1);
}

// Fails the status read of every repository while `failing` is set.
class FlakyProvider : public scm::Provider {
 public:
  struct Repo : scm::Repository {
    std::shared_ptr<scm::Repository> real;
    const bool* failing;
    base::Result<std::vector<scm::Change>> Changes(const base::Context& ctx) const override {
      if (*failing) return base::Error::New("status failed");
      return real->Changes(ctx);
    }
    base::Error ReadIdentity(const base::Context& ctx, scm::Identity& out) const override {
      return real->ReadIdentity(ctx, out);
    }
    base::Result<std::string> Revision(const base::Context& ctx) const override { return real->Revision(ctx); }
    std::string Root() const override { return real->Root(); }
  };
  base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context& ctx,
                                                          const std::string& dir) const override {
    auto r = git::Provider().Discover(ctx, dir);
    if (!r.ok()) return r.error();
    auto w = std::make_shared<Repo>();
    w->real = *r;
    w->failing = &failing;
    return std::shared_ptr<scm::Repository>(w);
  }
  bool failing = false;
};

TEST_F(ScanTest, AFailedStatusReadKeepsThePreviousGroupAndStaysDirty) {
  std::string r = Repo("r");
  ws.WriteFile("r/f.txt", "changed\n");
  auto flaky = std::make_shared<FlakyProvider>();
  auto panel = std::make_shared<ChangesPanel>(flaky);
  auto state = NewRepositoryState(panel, {r});
  state->Start();  // no poster: the scan runs here
  ASSERT_EQ(panel->groups.size(), 1u);
  ASSERT_EQ(panel->groups[0].Changes.size(), 1u);
  EXPECT_FALSE(state->Dirty() & RepositoryResourceStatus);

  flaky->failing = true;
  ws.WriteFile("r/g.txt", "new\n");
  state->RefreshNow(RepositoryResourceStatus);
  ASSERT_EQ(panel->groups.size(), 1u);
  EXPECT_EQ(panel->groups[0].Changes.size(), 1u);
  EXPECT_TRUE(state->Dirty() & RepositoryResourceStatus);

  flaky->failing = false;
  state->RefreshNow(RepositoryResourceStatus);
  EXPECT_EQ(panel->groups[0].Changes.size(), 2u);
  EXPECT_FALSE(state->Dirty() & RepositoryResourceStatus);
}

// A repository git cannot read is no clean one: the panel says what git said where its
// rows would be and offers no commit; a folder in no repository stays a plain answer.
TEST_F(ScanTest, ARepositoryGitCannotReadShowsWhyAndNoCommitBox) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // gives the folder
    bool readable;                      // nothing went wrong, whatever was found
    std::string shown;                  // the empty list's text
  };
  const std::vector<Case> cases = {
      {"corrupt index",
       [&] {
         std::string r = Repo("corrupt");
         ws.WriteFile("corrupt/.git/index", "garbage\n");
         return r;
       },
       false, "Could not read corrupt: fatal: .git/index: index file smaller than expected"},
      {"a .git file naming a folder that is gone",
       [&] {
         ws.WriteFile("gone/.git", "gitdir: " + ws.Join("nowhere") + "\n");
         return ws.Join("gone");
       },
       false, "Could not read gone: not a source control repository: fatal: not a git repository: "},
      {"a folder in no repository",
       [&] {
         std::filesystem::create_directories(ws.Join("plain"));
         return ws.Join("plain");
       },
       true, "No changes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = c.make();
    auto es = scanRepositoryStatus(bg, provider, {dir});
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].NoRepository, c.readable);
    EXPECT_TRUE(es[0].StatusErr);

    auto panel = std::make_shared<ChangesPanel>(std::make_shared<git::Provider>());
    auto state = NewRepositoryState(panel, {dir});
    state->Start();  // no poster: the scan runs here
    ASSERT_EQ(panel->groups.size(), 1u);
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_EQ(panel->Tree->Config.EmptyText.substr(0, c.shown.size()), c.shown);
    EXPECT_EQ(panel->CommitBoxShown(), c.readable);
    EXPECT_EQ(!(state->Dirty() & RepositoryResourceStatus), c.readable) << "a failed read is tried again";
  }
}

// The state as the window runs it, on a clock the test moves: workers run when the test
// says, records come from any thread (the watch's reader posts too).
struct LiveRig {
  std::shared_ptr<RepositoryState> state;
  std::shared_ptr<testing::FakeScheduler> scheduler = std::make_shared<testing::FakeScheduler>();
  std::deque<std::function<void()>> work;
  std::mutex mu;
  std::vector<std::any> posted;

  LiveRig(const std::vector<std::string>& dirs, std::shared_ptr<ChangesPanel> panel) {
    state = NewRepositoryState(std::move(panel), dirs);
    state->scheduler = scheduler;
    state->goWorker = [this](std::function<void()> fn) { work.push_back(std::move(fn)); };
    state->SetPoster([this](std::any rec) {
      std::lock_guard lock(mu);
      posted.push_back(std::move(rec));
      return base::Error{};
    });
    state->startTreeWatch = [](std::function<void(uint64_t)> onLoud) { return watcher::NewTreeWatch(std::move(onLoud)); };
  }
  bool anyPosted() {
    std::lock_guard lock(mu);
    return !posted.empty();
  }
  void settle() {
    for (;;) {
      testing::RunHeld(work);
      std::vector<std::any> recs;
      {
        std::lock_guard lock(mu);
        recs.swap(posted);
      }
      if (recs.empty()) return;
      for (auto& r : recs) {
        if (auto* x = std::any_cast<RepositoryStatusResult>(&r)) state->HandleStatus(*x);
        if (auto* x = std::any_cast<RepositoryIdentityResult>(&r)) state->HandleIdentity(*x);
        if (auto* x = std::any_cast<repositoryDebounceTick>(&r)) state->HandleDebounce(*x);
        if (auto* x = std::any_cast<repositoryIdentityDebounceTick>(&r)) state->HandleIdentityDebounce(*x);
        if (auto* x = std::any_cast<repositoryPollTick>(&r)) state->HandlePoll(*x);
        if (auto* x = std::any_cast<repositoryWatchNotice>(&r)) state->HandleWatchNotice(*x);
      }
    }
  }
  // Fires the pending timer, which must wait `wait`, and runs what follows.
  void fire(std::chrono::nanoseconds wait) {
    auto pending = scheduler->Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->wait, wait);
    pending[0]->fired = true;
    pending[0]->fn();
    settle();
  }
};

template <class F>
bool eventually(F done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

// Read early for the first few repositories given only: a workspace of hundreds starts
// no thread and no git run for each at once. A folder without its ".git" takes no place.
TEST_F(ScanTest, TheConfigurationIsReadEarlyForTheFirstRepositoriesOnly) {
  std::vector<std::string> dirs = {ws.Join("plain")};
  ws.WriteFile("plain/f.txt", "x\n");
  for (int i = 0; i < 12; ++i) dirs.push_back(Repo("r" + std::to_string(i)));
  prefetchScanConfig(dirs);
  for (size_t i = 0; i < dirs.size(); ++i) {
    SCOPED_TRACE(dirs[i]);
    const bool early = i >= 1 && i <= kPrefetchedScanConfigs;
    auto got = git::TakePrefetchedConfig(bg, dirs[i]);
    ASSERT_EQ(got.has_value(), early);
    if (early) {
      EXPECT_TRUE(got->ok()) << got->error().message();
    }
  }
}

// Ten seconds of polls with the panel open on a repository where nothing happens run no
// git at all; a change in the work tree shows at the next poll, and a commit made
// elsewhere (git's own folder changed) scans at once, on screen or not. The work tree is
// watched beside the first status: the fixture, made just before, was changed within
// the margin before its watches stood, so the first poll reads again, once.
TEST_F(ScanTest, PollsRestWhileNothingChangesAndShowWhatDid) {
  std::string r = Repo("r");
  ws.WriteFile("r/f.txt", "changed\n");
  git::testing::FakeBin bin;
  bin.Install("git", "echo \"$*\" >> \"$D/log\"\nexec /usr/bin/git \"$@\"");
  auto runs = [&](const char* what) {
    const std::string log = bin.Exists("log") ? bin.Read("log") : "";
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  auto panel = std::make_shared<ChangesPanel>(std::make_shared<git::Provider>());
  LiveRig rig({r}, panel);
  rig.state->SetVisible(true);
  rig.state->Start();
  rig.settle();
  ASSERT_EQ(panel->TotalChanges(), 1u);
  ASSERT_EQ(runs("status"), 1u);
  rig.fire(std::chrono::seconds(2));
  ASSERT_EQ(runs("status"), 2u);

  const size_t before = runs("-C");
  for (int i = 0; i < 5; ++i) rig.fire(std::chrono::seconds(2));
  EXPECT_EQ(runs("-C"), before) << bin.Read("log");
  EXPECT_EQ(rig.state->RestedPolls(), 5u);

  ws.WriteFile("r/new.txt", "n\n");
  ASSERT_TRUE(eventually([&] { return !rig.state->pollCanRest(); }));
  rig.fire(std::chrono::seconds(2));
  EXPECT_EQ(runs("status"), 3u);
  EXPECT_EQ(panel->TotalChanges(), 2u);

  // Hidden: no poll; the index written by a commit elsewhere still scans.
  rig.state->SetVisible(false);
  EXPECT_TRUE(rig.scheduler->Pending().empty());
  base::Command commit;
  commit.Program = "/usr/bin/git";
  commit.Args = {"-C", r, "commit", "-qam", "elsewhere"};
  ASSERT_FALSE(base::Run(commit).Err);
  ASSERT_TRUE(eventually([&] { return rig.anyPosted(); }));
  rig.settle();
  rig.fire(std::chrono::milliseconds(150));  // the debounce
  EXPECT_EQ(runs("status"), 4u);
  EXPECT_EQ(panel->TotalChanges(), 1u) << "only new.txt is left";
}

// The work tree's walk after the first scan waits for the current-changes read that scan
// starts, and comes once its result is in: on two processors it took that read's time.
// The tab opens as the app opens one asked for before the first scan: when the panel
// gets the scan's groups.
TEST_F(ScanTest, TheFirstWalkWaitsForTheCurrentChangesRead) {
  std::string r = Repo("r");
  ws.WriteFile("r/f.txt", "changed\n");
  auto panel = std::make_shared<ChangesPanel>(std::make_shared<git::Provider>());
  LiveRig rig({r}, panel);
  panel->OnGroupsApplied = [&] {
    rig.state->SetCurrentChangesRoot(r, currentChangesTabID(r));
    rig.state->EnsureCurrentChanges();
  };
  // What is queued now runs, and what it posted is handed over.
  auto step = [&] {
    std::deque<std::function<void()>> now;
    now.swap(rig.work);
    for (auto& fn : now) fn();
    std::lock_guard lock(rig.mu);
    return std::exchange(rig.posted, {});
  };
  rig.state->Start();
  ASSERT_EQ(rig.work.size(), 1u);
  size_t statuses = 0, documents = 0;
  for (auto& rec : step())
    if (auto* x = std::any_cast<RepositoryStatusResult>(&rec)) {
      ++statuses;
      EXPECT_FALSE(x->LateWatches.empty());
      rig.state->HandleStatus(*x);
    }
  ASSERT_EQ(statuses, 1u);
  ASSERT_TRUE(rig.state->CurrentInFlight());
  ASSERT_EQ(rig.work.size(), 1u) << "the document's read, and no walk beside it";
  EXPECT_FALSE(rig.state->pollCanRest());
  for (auto& rec : step())
    if (auto* x = std::any_cast<CurrentChangesResult>(&rec)) {
      ++documents;
      EXPECT_FALSE(x->Err) << x->Err.message();
      rig.state->HandleCurrentChanges(*x);
    }
  ASSERT_EQ(documents, 1u);
  EXPECT_FALSE(rig.state->CurrentInFlight());
  ASSERT_EQ(rig.work.size(), 1u) << "the walk, once the read is done";
  step();
  EXPECT_TRUE(rig.work.empty());
}

// A scan or a document read that cannot get a thread is not left under way: the tab
// says why, and the next ask reads.
TEST_F(ScanTest, AReadWithoutAThreadToSpareEndsAndIsAskedAgain) {
  std::string r = Repo("r");
  ws.WriteFile("r/f.txt", "changed\n");
  auto panel = std::make_shared<ChangesPanel>(std::make_shared<git::Provider>());
  LiveRig rig({r}, panel);
  bool refuse = false;
  rig.state->goWorker = [&](std::function<void()> fn) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    rig.work.push_back(std::move(fn));
  };
  std::vector<CurrentChangesResult> told;
  rig.state->SetCurrentChangesHandler([&](const CurrentChangesResult& x) { told.push_back(x); });
  // settle() as the window runs it, the documents handed over too.
  auto documents = [&] {
    for (;;) {
      testing::RunHeld(rig.work);
      std::vector<std::any> recs;
      {
        std::lock_guard lock(rig.mu);
        recs.swap(rig.posted);
      }
      if (recs.empty()) return;
      for (auto& rec : recs) {
        if (auto* x = std::any_cast<RepositoryStatusResult>(&rec)) rig.state->HandleStatus(*x);
        if (auto* x = std::any_cast<CurrentChangesResult>(&rec)) rig.state->HandleCurrentChanges(*x);
      }
    }
  };
  rig.state->Start();
  documents();
  rig.state->SetCurrentChangesRoot(r, currentChangesTabID(r));
  refuse = true;
  rig.state->EnsureCurrentChanges();
  EXPECT_FALSE(rig.state->CurrentInFlight());
  ASSERT_FALSE(told.empty());
  EXPECT_NE(told.back().Err.message().find("cannot start a thread"), std::string::npos) << told.back().Err.message();
  // The scan that would read again cannot start either, and is not left under way.
  told.clear();
  rig.state->RefreshNow(RepositoryResourceStatus);
  EXPECT_TRUE(rig.work.empty());
  refuse = false;
  rig.state->RefreshNow(RepositoryResourceStatus);
  ASSERT_FALSE(rig.work.empty()) << "a scan was still taken for under way";
  documents();
  ASSERT_FALSE(told.empty());
  EXPECT_FALSE(told.back().Err) << told.back().Err.message();
  EXPECT_EQ(told.back().Files.size(), 1u);
}

// The threads a scan or a document read starts beside its own work: when none can
// start, the work is done on the read's thread, and both still answer in full.
TEST_F(ScanTest, AReadWhoseHelpersCannotStartStillAnswersInFull) {
  std::string r = Repo("r");
  ws.WriteFile("r/f.txt", "changed\n");
  auto panel = std::make_shared<ChangesPanel>(std::make_shared<git::Provider>());
  LiveRig rig({r}, panel);
  std::vector<CurrentChangesResult> told;
  rig.state->SetCurrentChangesHandler([&](const CurrentChangesResult& x) { told.push_back(x); });
  auto runHeld = [&] {
    base::FailThreadStartsForTesting([] { return true; });
    testing::RunHeld(rig.work);
    base::FailThreadStartsForTesting(nullptr);
    std::lock_guard lock(rig.mu);
    return std::exchange(rig.posted, {});
  };
  rig.state->Start();
  size_t statuses = 0;
  for (auto& rec : runHeld())
    if (auto* x = std::any_cast<RepositoryStatusResult>(&rec)) {
      ++statuses;
      ASSERT_EQ(x->Entries.size(), 1u);
      EXPECT_FALSE(x->Entries[0].StatusErr) << x->Entries[0].StatusErr.message();
      rig.state->HandleStatus(*x);
    }
  ASSERT_EQ(statuses, 1u);
  rig.state->SetCurrentChangesRoot(r, currentChangesTabID(r));
  rig.state->EnsureCurrentChanges();
  for (auto& rec : runHeld())
    if (auto* x = std::any_cast<CurrentChangesResult>(&rec)) rig.state->HandleCurrentChanges(*x);
  ASSERT_FALSE(told.empty());
  EXPECT_FALSE(told.back().Err) << told.back().Err.message();
  EXPECT_EQ(told.back().Files.size(), 1u);
}

TEST_F(ScanTest, ASaveUnderALinkedWorkspaceInvalidatesTheRealRepository) {
  std::string r = Repo("real");
  std::string link = ws.Join("link");
  ASSERT_EQ(::symlink(r.c_str(), link.c_str()), 0);
  auto state = NewRepositoryState(nullptr, {link});
  int scans = 0;
  auto read = state->readStatus;
  state->readStatus = [&](const base::Context& ctx, const std::vector<std::string>& d, uint64_t seq,
                          const statusHook& hook) {
    ++scans;
    return read(ctx, d, seq, hook);
  };
  std::map<std::string, term::Style> colours;
  state->SetExplorer([&](const std::map<std::string, term::Style>& s) { colours = s; });
  state->Start();
  EXPECT_EQ(scans, 1);
  ws.WriteFile("real/f.txt", "edited\n");
  state->InvalidatePath(link + "/f.txt", RepositoryResourceStatus);
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(colours.count(r + "/f.txt"), 1u);
  EXPECT_EQ(colours.count(r), 1u);
  state->InvalidatePath(ws.Join("outside.txt"), RepositoryResourceStatus);
  EXPECT_EQ(scans, 2);
}

}  // namespace
}  // namespace zuv::app
