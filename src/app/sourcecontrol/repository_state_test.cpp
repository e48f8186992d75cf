#include "app/sourcecontrol/repository_state.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/changes_testing_test.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "base/tempdir.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using testing::StateRig;

// Started, its first scan run and applied: idle and clean.
void settle(StateRig& r) {
  r.state->Start();
  r.RunWork();
  r.Deliver();
  r.scans = 0;
  r.scheduler->timers.clear();
}

TEST(RepositoryState, InvalidationsWithinTheDebounceGiveOneScan) {
  StateRig r;
  settle(r);
  for (int i = 0; i < 5; ++i) r.state->InvalidatePath("/ws/f" + std::to_string(i) + ".txt", RepositoryResourceStatus);
  EXPECT_EQ(r.scans, 0);
  ASSERT_EQ(r.scheduler->Pending().size(), 1u);
  EXPECT_EQ(r.scheduler->Pending()[0]->wait, std::chrono::milliseconds(150));
  // Even the stopped timers' ticks arrive: only the newest generation counts.
  r.FireAll();
  r.Deliver();
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.scans, 1);
  EXPECT_FALSE(r.state->Dirty() & RepositoryResourceStatus);
}

TEST(RepositoryState, PathsOutsideEveryRepositoryAreIgnored) {
  StateRig r;
  settle(r);
  r.state->InvalidatePath("/elsewhere/f.txt", RepositoryResourceStatus);
  r.state->InvalidatePath("/wsx/f.txt", RepositoryResourceStatus);
  r.state->InvalidatePath("", RepositoryResourceStatus);
  r.state->InvalidatePath("/ws/f.txt", 0);
  EXPECT_TRUE(r.scheduler->timers.empty());
  EXPECT_EQ(r.state->Requested(), 1u);
}

TEST(RepositoryState, InvalidationDuringAScanGivesExactlyOneMoreScan) {
  StateRig r;
  settle(r);
  r.state->RefreshNow(RepositoryResourceStatus);
  EXPECT_TRUE(r.state->InFlight());
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.RunWork();  // the first scan ends: its result is stale
  r.Deliver();
  EXPECT_EQ(r.scans, 1);
  EXPECT_TRUE(r.state->InFlight());  // the second started at once
  r.FireAll();                       // the debounce of the invalidations comes late
  r.RunWork();
  r.Deliver();
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.scans, 2);
  EXPECT_FALSE(r.state->InFlight());
}

TEST(RepositoryState, StaleResultsAndTicksAreDropped) {
  StateRig r;
  r.onScan = [](uint64_t seq) {
    RepositoryStatusResult res{seq, {}};
    repositoryStatusEntry e;
    e.SourceDir = e.Group.Dir = "/ws";
    e.Group.Name = "ws";
    res.Entries.push_back(e);
    return res;
  };
  r.state->Start();
  r.RunWork();
  ASSERT_EQ(r.posted.size(), 1u);
  auto result = std::any_cast<RepositoryStatusResult>(r.posted[0]);
  r.posted.clear();
  // A newer request makes the running scan's result stale.
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.state->HandleStatus(result);
  EXPECT_TRUE(r.state->LastGroups().empty());

  // Two debounce generations: the older tick is ignored after the newer one too.
  r.RunWork();
  r.Deliver();
  r.scans = 0;
  r.scheduler->timers.clear();
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.FireAll();
  ASSERT_EQ(r.posted.size(), 2u);
  auto older = std::any_cast<repositoryDebounceTick>(r.posted[0]);
  auto newer = std::any_cast<repositoryDebounceTick>(r.posted[1]);
  r.posted.clear();
  r.state->HandleDebounce(newer);
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.scans, 1);
  r.state->InvalidateAll(RepositoryResourceStatus);  // dirty again, its own tick pending
  r.state->HandleDebounce(older);
  EXPECT_FALSE(r.state->InFlight());
  EXPECT_EQ(r.scans, 1);
}

TEST(RepositoryState, PollsOnlyWhileVisible) {
  StateRig r;
  settle(r);
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.FireAll();
  r.Deliver();
  r.RunWork();
  r.Deliver();
  for (auto& t : r.scheduler->timers) EXPECT_NE(t->wait, std::chrono::seconds(2));

  r.scheduler->timers.clear();
  r.state->SetVisible(true);  // nothing dirty: only the poll
  ASSERT_EQ(r.scheduler->Pending().size(), 1u);
  EXPECT_EQ(r.scheduler->Pending()[0]->wait, std::chrono::seconds(2));
  r.scans = 0;
  r.FireAll();
  r.Deliver();
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.scans, 1);
  EXPECT_EQ(r.scheduler->Pending().size(), 1u);  // re-armed by the applied scan

  r.state->SetVisible(false);
  EXPECT_TRUE(r.scheduler->Pending().empty());
  r.FireAll();  // a tick already on its way
  r.Deliver();
  EXPECT_EQ(r.scans, 1);
}

TEST(RepositoryState, ShowingWithTheStatusDirtyScansAtOnce) {
  StateRig r;
  settle(r);
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.state->SetVisible(true);
  EXPECT_TRUE(r.state->InFlight());
}

// Showing the panel while the start-up scan runs joins that scan; until a scan ends the
// empty tree says it is scanning, never that there are no changes.
TEST(RepositoryState, ShowingDuringTheFirstScanJoinsItAndSaysScanning) {
  auto panel = NewChangesPanelWithProvider(nullptr, {"/ws"});
  StateRig r({"/ws"}, true, panel);
  r.state->Start();
  ASSERT_TRUE(r.state->InFlight());
  EXPECT_TRUE(panel->Scanning());
  EXPECT_EQ(panel->Tree->Config.EmptyText, "Scanning repositories…");
  r.state->SetVisible(true);
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.scans, 1) << "the running scan answered";
  EXPECT_FALSE(r.state->InFlight());
  EXPECT_FALSE(panel->Scanning());
  EXPECT_EQ(panel->Tree->Config.EmptyText, "No changes");
  ASSERT_EQ(r.scheduler->Pending().size(), 1u);
  EXPECT_EQ(r.scheduler->Pending()[0]->wait, std::chrono::seconds(2));

  // Other folders: scanning again until their scan ends.
  r.state->SetDirs({"/other"});
  EXPECT_TRUE(panel->Scanning());
  r.RunWork();
  r.Deliver();
  EXPECT_FALSE(panel->Scanning());
}

TEST(RepositoryState, AfterCloseNothingHappens) {
  StateRig r;
  settle(r);
  r.onScan = [](uint64_t seq) {
    RepositoryStatusResult res{seq, {}};
    repositoryStatusEntry e;
    e.SourceDir = e.Group.Dir = "/ws";
    res.Entries.push_back(e);
    return res;
  };
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.state->SetVisible(true);
  r.RunWork();
  auto queued = r.posted;
  r.FireAll();
  r.state->Close();
  r.scans = 0;
  for (auto& rec : queued) r.Dispatch(rec);
  r.Deliver();
  r.state->InvalidatePath("/ws/a.txt", RepositoryResourceStatus);
  r.state->InvalidateAll(RepositoryResourceStatus);
  r.state->RefreshNow(RepositoryResourceStatus);
  r.state->SetActiveFile("/ws/a.txt");
  r.RunWork();
  EXPECT_EQ(r.scans, 0);
  EXPECT_EQ(r.identityReads, 0);
  EXPECT_TRUE(r.state->LastGroups().empty());
  EXPECT_TRUE(r.posted.empty());
}

TEST(RepositoryState, WithoutAPosterEverythingRunsAtOnce) {
  StateRig r({"/ws"}, false);
  r.state->Start();
  EXPECT_EQ(r.scans, 1);
  r.state->InvalidatePath("/ws/a.txt", RepositoryResourceStatus);
  EXPECT_EQ(r.scans, 2);
  EXPECT_TRUE(r.scheduler->timers.empty());
  EXPECT_TRUE(r.work.empty());
}

// The identity reader answers for files below /a (branch "a-main") and /b ("b-dev").
RepositoryIdentityResult identityOf(const std::string& file, uint64_t seq) {
  RepositoryIdentityResult res;
  res.Seq = seq;
  res.FilePath = file;
  if (pathWithin("/a", file))
    res.Identity = {"/a", "a-main"};
  else if (pathWithin("/b", file))
    res.Identity = {"/b", "b-dev"};
  else
    res.Err = base::Error::New("not a repository");
  return res;
}

TEST(RepositoryIdentity, TheCachedBranchShowsBeforeTheReadEnds) {
  StateRig r;
  r.onIdentity = identityOf;
  r.state->SetActiveFile("/a/x.txt");
  EXPECT_EQ(r.state->ActiveRepository().second, "");
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.state->ActiveRepository(), (std::pair<std::string, std::string>{"/a", "a-main"}));
  r.state->SetActiveFile("/b/y.txt");
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.state->ActiveRepository().second, "b-dev");
  r.state->SetActiveFile("/a/x.txt");
  EXPECT_EQ(r.state->ActiveRepository().second, "a-main");  // before the read
  // A read for the file left behind is dropped.
  r.state->SetActiveFile("/b/y.txt");
  r.state->HandleIdentity(identityOf("/a/x.txt", 1000));
  EXPECT_EQ(r.state->ActiveRepository().second, "b-dev");
}

// The status sync gives the active file on every key: the same absolute path is cleaned
// once, another spelling of it starts no read, and a relative one follows the folder.
TEST(RepositoryIdentity, TheSamePathGivenAgainIsCleanedOnce) {
  StateRig r;
  int reads = 0;
  r.onIdentity = [&](const std::string& file, uint64_t seq) {
    reads++;
    return identityOf(file, seq);
  };
  r.state->SetActiveFile("/a/x.txt");
  r.RunWork();
  r.Deliver();
  for (int i = 0; i < 5; i++) r.state->SetActiveFile("/a/x.txt");
  EXPECT_EQ(r.state->ActiveFileCleanings(), 1u);
  r.state->SetActiveFile("/a/./x.txt");
  r.RunWork();
  EXPECT_EQ(r.state->ActiveFileCleanings(), 2u);
  EXPECT_EQ(reads, 1) << "the same file";
  EXPECT_EQ(r.state->ActiveRepository().second, "a-main");
  r.state->SetActiveFile("/b/y.txt");
  EXPECT_EQ(r.state->ActiveFile(), "/b/y.txt");
  r.state->SetActiveFile("/a/./x.txt");
  EXPECT_EQ(r.state->ActiveFile(), "/a/x.txt") << "given before, but not last";

  base::TempDir one, two;
  auto cwd = [] {
    char buf[4096];
    return std::string(::getcwd(buf, sizeof buf) ? buf : "");
  };
  const std::string back = cwd();
  for (const auto* dir : {&one, &two}) {
    EXPECT_EQ(::chdir(dir->path().c_str()), 0);
    r.state->SetActiveFile("rel.txt");
    EXPECT_EQ(r.state->ActiveFile(), cwd() + "/rel.txt");
  }
  ASSERT_EQ(::chdir(back.c_str()), 0);
}

TEST(RepositoryIdentity, AFailedReadKeepsTheCachedOrEmptyLabel) {
  StateRig r;
  r.onIdentity = identityOf;
  r.state->SetActiveFile("/a/x.txt");
  r.RunWork();
  r.Deliver();
  r.onIdentity = [](const std::string& file, uint64_t seq) {
    RepositoryIdentityResult res;
    res.Seq = seq;
    res.FilePath = file;
    res.Err = base::Error::New("git failed");
    return res;
  };
  r.state->SetActiveFile("/a/sub/z.txt");
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.state->ActiveRepository().second, "a-main");
  r.state->SetActiveFile("/c/z.txt");
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.state->ActiveRepository(), (std::pair<std::string, std::string>{"", ""}));
  r.state->SetActiveFile("");
  EXPECT_EQ(r.state->ActiveRepository().first, "");
}

TEST(RepositoryIdentity, NestedRepositoryWinsAndAStatusInvalidationRereadsAfterTheDebounce) {
  StateRig r;
  r.onIdentity = [](const std::string& file, uint64_t seq) {
    RepositoryIdentityResult res;
    res.Seq = seq;
    res.FilePath = file;
    res.Identity = pathWithin("/ws/inner", file) ? scm::Identity{"/ws/inner", "inner-b"} : scm::Identity{"/ws", "outer-b"};
    return res;
  };
  r.state->SetActiveFile("/ws/o.txt");
  r.RunWork();
  r.Deliver();
  r.state->SetActiveFile("/ws/inner/x.txt");
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(r.state->RepositoryForPath("/ws/inner/deep/y.txt").Label, "inner-b");
  EXPECT_EQ(r.state->RepositoryForPath("/ws/y.txt").Label, "outer-b");
  EXPECT_EQ(r.state->gitRelativePath("/ws/inner", "/ws/inner/deep/y.txt"), "deep/y.txt");
  EXPECT_EQ(r.state->gitRelativePath("/ws/inner", "/ws/inner"), ".");
  EXPECT_FALSE(r.state->gitRelativePath("/ws/inner", "/ws/o.txt"));

  int before = r.identityReads;
  r.state->InvalidateAll(RepositoryResourceStatus);
  EXPECT_EQ(r.identityReads, before);
  r.FireAll();
  r.Deliver();
  r.RunWork();
  EXPECT_EQ(r.identityReads, before + 1);
}

TEST(RepositoryState, HistoryFollowsTheSelectedRepositorysRevision) {
  auto panel = std::make_shared<ChangesPanel>(nullptr);
  StateRig r({"/ws"}, true, panel);
  std::map<std::string, std::string> revs = {{"/ws/a", "1"}, {"/ws/b", "1"}};
  r.onScan = [&](uint64_t seq) {
    RepositoryStatusResult res{seq, {}};
    for (const char* d : {"/ws/a", "/ws/b"}) {
      repositoryStatusEntry e;
      e.SourceDir = e.Group.Dir = d;
      e.Revision = revs[d];
      res.Entries.push_back(e);
    }
    return res;
  };
  r.state->Start();
  r.RunWork();
  r.Deliver();
  r.state->HandleHistory({});
  ASSERT_FALSE(r.state->Dirty() & RepositoryResourceHistory);
  ASSERT_EQ(panel->groups.size(), 2u);

  // Without a selection the first repository is the selected one.
  revs["/ws/b"] = "2";
  r.state->RefreshNow(RepositoryResourceStatus);
  r.RunWork();
  r.Deliver();
  EXPECT_FALSE(r.state->Dirty() & RepositoryResourceHistory);
  revs["/ws/a"] = "2";
  r.state->RefreshNow(RepositoryResourceStatus);
  r.RunWork();
  r.Deliver();
  EXPECT_TRUE(r.state->Dirty() & RepositoryResourceHistory);
  r.state->HandleHistory(base::Error::New("log failed"));
  EXPECT_TRUE(r.state->Dirty() & RepositoryResourceHistory);
}

// The commit history on screen is read once per need: a scan that lands while the
// history is dirty, or while its read runs, starts no second read.
TEST(RepositoryState, OneHistoryReadPerNeed) {
  for (bool showFirst : {false, true}) {
    SCOPED_TRACE(showFirst ? "shown before the first scan" : "started while shown");
    auto panel = std::make_shared<ChangesPanel>(nullptr);
    int logReads = 0;
    panel->goWorker = [&](std::function<void()>) { ++logReads; };
    panel->Screen = [](std::any) { return base::Error{}; };
    StateRig r({"/ws"}, true, panel);
    std::string rev = "1";
    r.onScan = [&](uint64_t seq) {
      RepositoryStatusResult res{seq, {}};
      repositoryStatusEntry e;
      e.SourceDir = e.Group.Dir = "/ws/a";
      e.Revision = rev;
      res.Entries.push_back(e);
      return res;
    };
    if (showFirst) {
      r.state->Start();
      r.RunWork();
      r.Deliver();
      r.state->HandleHistory({});
      logReads = 0;
      r.state->InvalidateAll(RepositoryResourceStatus | RepositoryResourceHistory);
      r.state->SetVisible(true);
    } else {
      r.state->SetVisible(true);
      r.state->Start();
    }
    r.RunWork();
    r.Deliver();
    EXPECT_EQ(logReads, 1);
    r.state->HandleHistory({});

    // A new commit: read again, once.
    rev = "2";
    r.state->RefreshNow(RepositoryResourceStatus);
    r.RunWork();
    r.Deliver();
    EXPECT_EQ(logReads, 2);
  }
}

TEST(RepositoryState, FailedReadsKeepThePreviousGroupRootAndRevision) {
  StateRig r;
  bool fail = false;
  r.onScan = [&](uint64_t seq) {
    RepositoryStatusResult res{seq, {}};
    repositoryStatusEntry e;
    e.SourceDir = "/ws";
    e.Group.Dir = fail ? "/ws" : "/repo";
    e.Group.Name = "x";
    if (fail) {
      e.RootErr = e.StatusErr = e.RevisionErr = base::Error::New("git hung");
    } else {
      e.Group.Changes = {scm::Change{"a.txt", "", scm::kModified, scm::kWorkingTree, ""}};
      e.Revision = "abc";
    }
    res.Entries.push_back(e);
    return res;
  };
  r.state->Start();
  r.RunWork();
  r.Deliver();
  ASSERT_EQ(r.state->LastGroups().count("/repo"), 1u);
  ASSERT_EQ(r.state->CurrentInputs().count("/repo"), 1u);
  auto input = r.state->CurrentInputs().at("/repo").identity;

  fail = true;
  r.state->RefreshNow(RepositoryResourceStatus);
  r.RunWork();
  r.Deliver();
  ASSERT_EQ(r.state->LastGroups().size(), 1u);
  const auto& g = r.state->LastGroups().at("/repo");
  EXPECT_EQ(g.Name, "x");
  ASSERT_EQ(g.Changes.size(), 1u);
  EXPECT_TRUE(r.state->Dirty() & RepositoryResourceStatus);
  EXPECT_EQ(r.state->CurrentInputs().at("/repo").identity, input);
}

// A scan of /ws finding these changes, as the scan's worker hashes them, or failing to
// read its status.
RepositoryStatusResult wsScan(uint64_t seq, const std::vector<scm::Change>& changes, const base::Error& fail) {
  RepositoryStatusResult res{seq, {}};
  repositoryStatusEntry& e = res.Entries.emplace_back();
  e.SourceDir = e.Group.Dir = "/ws";
  e.Group.Name = "ws";
  e.StatusErr = fail;
  if (!fail) {
    e.Group.Changes = changes;
    e.Revision = "abc";
    e.Identity = currentChangesIdentity(e.Revision, changes);
  }
  return res;
}

// What was known of a repository stays on screen when a later scan cannot read it, under
// a row that says why; no commit is offered until a scan reads it again.
TEST(RepositoryState, AFailedReadShowsWhyAboveWhatWasKnown) {
  auto panel = NewChangesPanelWithProvider(nullptr, {"/ws"});
  StateRig r({"/ws"}, true, panel);
  base::Error fail;
  const std::vector<scm::Change> changed = {{"a.txt", "", scm::kModified, scm::kWorkingTree, ""}};
  r.onScan = [&](uint64_t seq) { return wsScan(seq, changed, fail); };
  r.state->Start();
  r.RunWork();
  r.Deliver();
  ASSERT_EQ(panel->rows().size(), 1u);
  EXPECT_TRUE(panel->CommitBoxShown());

  fail = base::Error::New("fatal: unable to read index\nsecond line");
  r.state->RefreshNow(RepositoryResourceStatus);
  r.RunWork();
  r.Deliver();
  auto rows = panel->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Label, "Could not read ws: fatal: unable to read index: second line");
  EXPECT_TRUE(rows[0]->Muted);
  EXPECT_EQ(rows[1]->Label, "Changes (1)");
  EXPECT_FALSE(panel->CommitBoxShown());
  panel->Input->SetText("message");
  int commits = 0;
  panel->OnCommit = [&](const std::string&, const std::string&) { ++commits; };
  panel->Input->Config.OnSubmit("message");
  EXPECT_EQ(commits, 0);

  fail = {};
  r.state->RefreshNow(RepositoryResourceStatus);
  r.RunWork();
  r.Deliver();
  EXPECT_EQ(panel->rows().size(), 1u);
  EXPECT_TRUE(panel->CommitBoxShown());
  panel->Input->Config.OnSubmit("message");
  EXPECT_EQ(commits, 1);
}

// A scan of many files spent its time copying the list to each holder: the panel, the
// last groups and the current-changes input hold the one list the scan made.
TEST(RepositoryState, OneScanListIsHeldOnce) {
  auto panel = NewChangesPanelWithProvider(nullptr, {"/ws"});
  StateRig r({"/ws"}, true, panel);
  const scm::Change* made = nullptr;
  r.onScan = [&](uint64_t seq) {
    RepositoryStatusResult res{seq, {}};
    repositoryStatusEntry& e = res.Entries.emplace_back();
    e.SourceDir = e.Group.Dir = "/ws";
    e.Group.Name = "ws";
    e.Group.Changes = {scm::Change{"a.txt", "", scm::kModified, scm::kWorkingTree, ""},
                       scm::Change{"b.txt", "", scm::kAdded, scm::kStaged, ""}};
    made = e.Group.Changes.get().data();
    return res;
  };
  r.state->Start();
  r.RunWork();
  r.Deliver();
  ASSERT_EQ(panel->groups.size(), 1u);
  EXPECT_EQ(panel->groups[0].Changes.get().data(), made);
  EXPECT_EQ(r.state->LastGroups().at("/ws").Changes.get().data(), made);
  EXPECT_EQ(r.state->CurrentInputs().at("/ws").changes.get().data(), made);
  EXPECT_EQ(panel->TotalChanges(), 2u);
}

// The panel's rows and the explorer's colours of a scan are made on its worker, in parts
// side by side for a long list, and taken by the UI loop only while they fit: the same
// rows as the loop would make, and none once the groups are not what they were made of.
TEST(RepositoryState, RowsMadeBesideTheLoopAreTheLoopsRows) {
  // The list is made in parts from two parts' worth of unstaged rows; the tree whole.
  for (auto [view, count] : {std::pair{"list", 4400}, std::pair{"tree", 500}}) {
    SCOPED_TRACE(view);
    auto panel = NewChangesPanelWithProvider(nullptr, {"/ws"});
    panel->SetFileView(view);
    StateRig r({"/ws"}, true, panel);
    std::map<std::string, term::Style> colours;
    r.state->SetExplorer([&](std::map<std::string, term::Style> c) { colours = std::move(c); });
    std::vector<scm::Change> list;
    for (int i = 0; i < count; ++i)
      list.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i), "", scm::kModified,
                      i % 20 ? scm::kWorkingTree : scm::kStaged, ""});
    base::Error fail;
    r.onScan = [&](uint64_t seq) { return wsScan(seq, list, fail); };
    r.state->Start();
    r.RunWork();
    r.Deliver();
    EXPECT_EQ(panel->TakenBuilt(), 1u);
    EXPECT_EQ(colours.count("/ws/d3/f3"), 1u);

    auto made = NewChangesPanelWithProvider(nullptr, {"/ws"});
    made->SetFileView(view);
    made->applyWorkingTree({changesGroup{nullptr, "/ws", "ws", list}});
    auto ids = [](const std::vector<widgets::TreeNodePtr>& rows) {
      std::vector<std::string> out;
      std::vector<widgets::TreeNodePtr> stack(rows.rbegin(), rows.rend());
      while (!stack.empty()) {
        auto n = stack.back();
        stack.pop_back();
        out.push_back(n->ID + (n->Actions.empty() ? "" : n->Actions[0].Command));
        for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(*it);
      }
      return out;
    };
    EXPECT_EQ(ids(panel->rows()), ids(made->rows()));
    EXPECT_EQ(panel->workRowCount(), made->workRowCount());
    auto row = panel->workFile(testing::rowID({"working", "file", "unstaged", "/ws", "d1/f1"}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Status.Path, "d1/f1");

    // A failed read shows the last groups: what the worker could not make is made here.
    fail = base::Error::New("index broke");
    r.state->RefreshNow(RepositoryResourceStatus);
    r.RunWork();
    r.Deliver();
    EXPECT_EQ(panel->TakenBuilt(), 0u);
  }
}

TEST(CurrentChangesInput, IdentityCoversRevisionAndEveryChangeField) {
  std::vector<scm::Change> base = {{"a", "", scm::kModified, scm::kWorkingTree, ""}};
  auto id = newCurrentChangesInput("r1", base).identity;
  EXPECT_EQ(newCurrentChangesInput("r1", base).identity, id);
  EXPECT_NE(newCurrentChangesInput("r2", base).identity, id);
  for (int field = 0; field < 5; ++field) {
    auto changed = base;
    auto& c = changed[0];
    std::string* f[] = {&c.Kind, &c.Detail, &c.OldPath, &c.Path, &c.Group};
    *f[field] += "x";
    EXPECT_NE(newCurrentChangesInput("r1", changed).identity, id) << field;
  }
  // Field boundaries count: "ab"+"" differs from "a"+"b".
  std::vector<scm::Change> x = {{"ab", "", "", "", ""}}, y = {{"a", "b", "", "", ""}};
  EXPECT_NE(newCurrentChangesInput("", x).identity, newCurrentChangesInput("", y).identity);
}

}  // namespace
}  // namespace zuv::app
