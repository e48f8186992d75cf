// The active document against real repositories: gutter marks, the inline diff and
// blame, with the tasks run by hand (a manual clock, jobs inline, deliveries queued).
#include "app/sourcecontrol/active_file.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/source_control.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "asynctask/manual_clock_testing.h"
#include "asynctask/task.h"
#include "base/testing/count_allocations.h"
#include "git/fake_git_test.h"
#include "git/test_repo.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {
namespace {

using K = diff::LineChangeKind;
using testing::Git;

// Every line ends in a newline, so a document that shows its trailing newline has 41 lines.
std::string fortyLines() {
  std::string s;
  for (int i = 1; i <= 40; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// A window over the sandbox's repository "r" (a.txt of forty lines, committed). Its
// documents show their trailing newline: forty lines and an empty one.
struct Rig {
  // Declared first and so destroyed last: the files and the temporary home outlive the window that
  // uses them.
  testing::Sandbox sb;
  base::TempDir home{"zuv-scm-home"};
  std::string root;
  std::unique_ptr<testing::Window> w;
  std::shared_ptr<SourceControl> sc;
  std::shared_ptr<asynctask::testing::ManualClock> clock = std::make_shared<asynctask::testing::ManualClock>();
  // Callbacks wait here until Drain, so a test can look at the state between a finished job and
  // its delivery.
  std::deque<std::function<void()>> delivered;
  // Counts debounce jobs as well as reads, so one full gutter update adds two.
  int jobs = 0;

  Rig() {
    // Comes before the first git command, so the commands below already run with the temporary
    // home.
    git::testing::IsolateGit(home.path());
    sb.Write("r/a.txt", fortyLines());
    Git(sb.Work("r"), {"init", "-q", "-b", "main"});
    Git(sb.Work("r"), {"add", "-A"});
    Git(sb.Work("r"), {"commit", "-q", "-m", "c"});
    // Resolved by the same function the repository state uses, so that the roots compare equal
    // even if the sandbox path contains links.
    root = *resolveRepositoryPathIdentity(sb.Work("r"));
  }
  App& app() { return *w->app; }
  ui::EditorGroupWidget& group() { return *w->app->EditorGroup; }
  activeFileState& st() { return sc->active; }

  // The last argument ends up as the active tab; the tests rely on this order when they walk back
  // with PrevTab.
  void Open(std::vector<std::string> args, config::AppConfig cfg = {}) {
    w = std::make_unique<testing::Window>(args, std::move(cfg), 120, 30);
    sc = AttachSourceControl(*w->app);
    // Without a poster every read runs inline.
    w->app->hooks.StartRepositoryState = [s = sc->state] { s->Start(); };
    w->Init();
    auto& a = *w->app;
    a.tasks.clock = clock;
    a.tasks.run = [this](std::function<void()> job) {
      ++jobs;
      job();
    };
    a.tasks.post = [this](std::function<void()> fn) {
      delivered.push_back(std::move(fn));
      return base::Error{};
    };
    // Tasks made during Init would still hold the previous clock and runner. A fresh state has
    // them made again, on first use, with the manual ones.
    st() = activeFileState{};
    Sync();
  }
  // The status-bar sync: the active file's repository becomes known.
  void Sync() { app().hooks.SyncRepositoryBranch(); }
  void Drain() {
    // A delivery can queue another, as the debounce callback does when it starts the computation,
    // so this runs until nothing is left. Each function is taken off the queue before it is
    // called.
    while (!delivered.empty()) {
      auto fn = std::move(delivered.front());
      delivered.pop_front();
      fn();
    }
  }
  void Gutter() {
    RequestGitGutterForActiveFile(app());
    Drain();
  }
  std::vector<K> Marks() { return group().Editor->LineChanges; }
  std::string Notice() { return app().Status.Notification; }
};

std::vector<K> marksWith(size_t n, std::initializer_list<std::pair<size_t, K>> set) {
  std::vector<K> out(n, K::None);
  for (auto [i, k] : set) out[i] = k;
  return out;
}

// Each case pairs a content with the flag. The two "a\r\nb" rows show that the extra line also
// appears without a final newline, and the empty content shows that it is not added twice.
TEST(BlobLines, GivesTheBaselineTheDocumentsLineStructure) {
  struct Case {
    std::string content;
    bool showTrailing;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"", false, {""}},
           {"", true, {""}},
           {"a\nb\n", false, {"a", "b"}},
           {"a\nb\n", true, {"a", "b", ""}},
           {"a\r\nb", false, {"a", "b"}},
           {"a\r\nb", true, {"a", "b", ""}},
           {"a\n\n", true, {"a", "", ""}},
       })
    EXPECT_EQ(blobLines(c.content, c.showTrailing).Strings(), c.want) << c.content << " " << c.showTrailing;
}

TEST(ActiveFileGutter, MarksAgainstTheIndexForModifiedNewIgnoredAndOutsideFiles) {
  Rig r;
  r.sb.Write("r/a.txt", [] {
    std::string s = fortyLines();
    s.replace(s.find("line 5\n"), 6, "FIVE");
    return s;
  }());
  r.sb.Write("r/new.txt", "n1\nn2\n");
  r.sb.Write("r/.gitignore", "*.log\n");
  r.sb.Write("r/x.log", "x\n");
  r.sb.Write("outside.txt", "o\n");
  // The tabs are visited from the last to the first, which is why a.txt is checked first and x.log
  // last.
  r.Open({"r", "r/x.log", "outside.txt", "r/new.txt", "r/a.txt"});

  r.Gutter();
  EXPECT_EQ(r.Marks(), marksWith(41, {{4, K::Modified}})) << "no added mark for the final newline";

  r.group().PrevTab();
  r.Sync();
  r.Gutter();
  // Two lines and the empty one for the trailing newline make three entries.
  EXPECT_EQ(r.Marks(), std::vector<K>(3, K::Added)) << "git does not know new.txt";

  // Outside every repository nothing is computed and the marks stay.
  r.group().PrevTab();
  r.Sync();
  // A mark set by hand shows whether the request touched the list at all.
  r.group().SetLineChanges(r.sb.Work("outside.txt"), {K::Added});
  const int before = r.jobs;
  r.Gutter();
  EXPECT_EQ(r.jobs, before);
  EXPECT_EQ(r.Marks(), std::vector<K>{K::Added});

  // An ignored file's marks are cleared.
  r.group().PrevTab();
  r.Sync();
  // Again set by hand: here it has to disappear, because an ignored file yields an empty list that
  // is still applied.
  r.group().SetLineChanges(r.sb.Work("r/x.log"), {K::Added});
  r.Gutter();
  EXPECT_TRUE(r.Marks().empty());
}

TEST(ActiveFileGutter, EditsComputeOnceAfterThePauseAgainstTheFinalText) {
  Rig r;
  r.Open({"r", "r/a.txt"});
  r.Gutter();
  ASSERT_EQ(r.Marks(), marksWith(41, {}));

  const int before = r.jobs;
  // The edits come at 0 and 300 ms. After 499 ms more the clock stands at 799, past the first
  // call's 500 ms, so a pause that did not restart would already have fired.
  r.group().PasteText("new ");
  ScheduleGitGutter(r.app());
  r.clock->Advance(std::chrono::milliseconds(300));
  r.group().Undo();
  ScheduleGitGutter(r.app());
  r.clock->Advance(std::chrono::milliseconds(499));
  r.Drain();
  EXPECT_EQ(r.jobs, before) << "still within the pause";
  r.group().PasteText("new ");
  r.group().Undo();
  r.group().Redo();
  ScheduleGitGutter(r.app());
  r.clock->Advance(std::chrono::milliseconds(500));
  r.Drain();
  // The two jobs are the debounce's empty one and the computation itself.
  EXPECT_EQ(r.jobs, before + 2) << "one pause, one computation";
  EXPECT_EQ(r.Marks(), marksWith(41, {{0, K::Modified}}));
}

// Every key schedules the gutter: outside every known repository that costs no path
// resolution (system calls).
TEST(ActiveFileGutter, KeysOutsideEveryRepositoryResolveNoPath) {
  Rig r;
  r.sb.Write("outside.txt", "o\n");
  r.Open({"outside.txt"});
  int resolves = 0;
  // Wraps the real resolution to count calls; it is installed after opening, so the work done at
  // start-up does not count.
  r.sc->state->pathIdentity = [&](const std::string& p) {
    ++resolves;
    return resolveRepositoryPathIdentity(p);
  };
  for (int i = 0; i < 20; ++i) {
    r.group().PasteText("x");
    ScheduleGitGutter(r.app());
  }
  // The lookup is answered from the repositories already known, and there are none here.
  EXPECT_EQ(resolves, 0);
  EXPECT_FALSE(repoPathForFile(r.app(), r.sb.Work("outside.txt")));
  // Nor a copy of the active file's path, there or in the branch segment's sync.
  EXPECT_EQ(zuv::testing::AllocationsOf([&] {
              ScheduleGitGutter(r.app());
              r.app().hooks.SyncRepositoryBranch();
            }),
            0);
}

// Inside a repository a key resolves the path once (the repository and the path within
// it come from one resolution) and the debounce's timer is armed once for the burst.
TEST(ActiveFileGutter, KeysInsideARepositoryResolveOncePerKey) {
  // Counts how often a timer is started and otherwise behaves like the manual clock.
  struct CountingClock : asynctask::testing::ManualClock {
    int armed = 0;
    std::shared_ptr<asynctask::Timer> AfterFunc(asynctask::Duration d, std::function<void()> fn) override {
      ++armed;
      return ManualClock::AfterFunc(d, std::move(fn));
    }
  };
  Rig r;
  auto clock = std::make_shared<CountingClock>();
  // Has to happen before Open, which hands the clock to the window's tasks.
  r.clock = clock;
  r.Open({"r", "r/a.txt"});
  r.Gutter();
  int resolves = 0;
  r.sc->state->pathIdentity = [&](const std::string& p) {
    ++resolves;
    return resolveRepositoryPathIdentity(p);
  };
  // Opening and the first gutter request have started timers of their own, so only the difference
  // counts.
  const int armedBefore = clock->armed;
  for (int i = 0; i < 20; ++i) {
    r.group().PasteText("x");
    ScheduleGitGutter(r.app());
  }
  // The exact number matters: a second resolution per key, one for the root and one for the
  // relative path, would give 40.
  EXPECT_EQ(resolves, 20);
  // The later keys take over the request that is already waiting instead of starting a timer each.
  EXPECT_EQ(clock->armed - armedBefore, 1);
  const int before = r.jobs;
  r.clock->Advance(std::chrono::milliseconds(500));
  r.Drain();
  EXPECT_EQ(r.jobs, before + 2) << "one pause, one computation";
  EXPECT_EQ(r.Marks(), marksWith(41, {{0, K::Modified}}));
}

TEST(ActiveFileGutter, AStatusScanThatChangedNothingLeavesTheMarks) {
  Rig r;
  r.Open({"r", "r/a.txt"});
  r.Gutter();
  ASSERT_EQ(r.Marks(), marksWith(41, {}));
  const int before = r.jobs;
  for (int i = 0; i < 3; ++i) {
    // Each scan refreshes the Changes panel, which compares the active document's inputs with
    // those of the marks on screen.
    r.sc->state->RefreshNow(RepositoryResourceStatus);
    r.Drain();
  }
  EXPECT_EQ(r.jobs, before) << "same file, text and repository state";

  // The file changed on disk and a scan saw it: computed again.
  r.sb.Write("r/a.txt", "changed\n" + fortyLines());
  // Staging moves the index away from the open document, so the earlier marks no longer hold.
  Git(r.sb.Work("r"), {"add", "a.txt"});
  r.sc->state->RefreshNow(RepositoryResourceStatus);
  r.Drain();
  EXPECT_GT(r.jobs, before);
}

TEST(ActiveFileGutter, StagingAgainWithTheSameStatusLettersRefreshesTheMarks) {
  // Forty lines with the given ones (1-based) changed.
  auto changed = [](std::set<int> lines) {
    std::string s;
    for (int i = 1; i <= 40; ++i) s += (lines.count(i) ? "LINE " : "line ") + std::to_string(i) + "\n";
    return s;
  };
  Rig r;
  const std::string repo = r.sb.Work("r");
  // Line 1 staged; lines 1, 21 and 40 changed on disk: "MM".
  r.sb.Write("r/a.txt", changed({1}));
  Git(repo, {"add", "a.txt"});
  r.sb.Write("r/a.txt", changed({1, 21, 40}));
  r.Open({"r", "r/a.txt"});
  r.Gutter();
  ASSERT_EQ(r.Marks(), marksWith(41, {{20, K::Modified}, {39, K::Modified}}));

  // Line 21 staged too, the file on disk untouched: still "MM", another index entry.
  r.sb.Write("staged.txt", changed({1, 21}));
  // Stores the new content as a blob and prints its id; the line end after the id has to go before
  // the id is used as an argument.
  std::string blob = Git(repo, {"hash-object", "-w", r.sb.Work("staged.txt")});
  blob.erase(blob.find_last_not_of('\n') + 1);
  // Points the index entry at that blob directly, so neither the file on disk nor its timestamp
  // changes.
  Git(repo, {"update-index", "--cacheinfo", "100644," + blob + ",a.txt"});
  // Guards the premise of the test: if the status letters differed, a comparison of letters alone
  // would be enough to notice the staging.
  ASSERT_EQ(Git(repo, {"status", "--porcelain", "a.txt"}), "MM a.txt\n");
  r.sc->state->RefreshNow(RepositoryResourceStatus);
  r.Drain();
  EXPECT_EQ(r.Marks(), marksWith(41, {{39, K::Modified}}));

  const int before = r.jobs;
  r.sc->state->RefreshNow(RepositoryResourceStatus);
  r.Drain();
  EXPECT_EQ(r.jobs, before) << "a scan that changed nothing still leaves the marks";
}

TEST(ActiveFileInlineDiff, GutterOffKeepsTheDiffCurrentAlsoThroughTheStoredRecord) {
  Rig r;
  r.sb.Write("outside.txt", "line 1\nline 2\n");
  config::AppConfig cfg;
  // With marks off, the open diff is the only reason left to compute anything.
  cfg.Settings.Editor.GitGutter = false;
  r.Open({"r", "outside.txt", "r/a.txt"}, cfg);
  ToggleInlineDiff(r.app());
  r.Drain();
  auto view = r.group().activeInlineDiff();
  ASSERT_TRUE(view);
  EXPECT_TRUE(r.Marks().empty());
  // The toggle left this record, keyed by the absolute path; the second half of the test depends
  // on such an entry.
  EXPECT_EQ(r.st().inlineDiffRepos.at(r.sb.Work("r/a.txt")).rel, "a.txt");

  r.group().PasteText("X");
  r.Gutter();
  EXPECT_TRUE(r.Marks().empty()) << "marks stay off";
  // The row pairs the baseline's text on the left with the edited line on the right, which shows
  // that the edit reached the diff.
  EXPECT_EQ(view->full.front().Left.Text, "line 1");
  EXPECT_EQ(view->full.front().Left.Kind, diff::LineKind::Removed);
  EXPECT_EQ(view->full.front().Right.Text, "Xline 1");

  // A document no known repository holds refreshes through the record its diff left.
  const std::string outside = r.sb.Work("outside.txt");
  r.group().PrevTab();
  r.Sync();
  // Diff and record are set up by hand, with a.txt of the repository as the baseline of a file
  // that lies outside it.
  ASSERT_TRUE(r.group().EnableInlineDiff(outside, nullptr));
  r.st().inlineDiffRepos[outside] = inlineDiffRepo{r.root, "a.txt", r.sc->state->repositorySource(r.root)};
  r.Gutter();
  auto out = r.group().activeInlineDiff();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->full.size(), 41u) << "compared with a.txt's lines";
  EXPECT_EQ(out->full[2].Left.Text, "line 3");
  EXPECT_EQ(out->full[2].Left.Kind, diff::LineKind::Removed);
}

TEST(ActiveFileInlineDiff, TogglingOutsideTwiceNewAndConflicted) {
  git::testing::FakeBin bin;
  bin.Install("git", "echo run >> \"$D/runs\"\nexec /usr/bin/git \"$@\"");
  Rig r;
  r.sb.Write("r/new.txt", "n1\nn2\n");
  r.sb.Write("outside.txt", "o\n");
  r.Open({"r", "outside.txt", "r/new.txt"});

  ToggleInlineDiff(r.app());
  r.Drain();
  auto view = r.group().activeInlineDiff();
  ASSERT_TRUE(view);
  // Without a baseline each of the three document lines, the empty last one included, becomes an
  // added row.
  ASSERT_EQ(view->full.size(), 3u);
  for (const auto& row : view->full) EXPECT_EQ(row.Right.Kind, diff::LineKind::Added);
  EXPECT_EQ(r.Marks(), std::vector<K>(3, K::Added));

  const std::string runs = bin.Read("runs");
  ToggleInlineDiff(r.app());
  r.Drain();
  EXPECT_FALSE(r.group().IsInlineDiffActive());
  EXPECT_EQ(bin.Read("runs"), runs) << "turning off runs no git";

  r.group().PrevTab();
  r.Sync();
  ToggleInlineDiff(r.app());
  // No Drain is needed: the path is refused before a read is scheduled.
  EXPECT_FALSE(r.group().IsInlineDiffActive());
  EXPECT_EQ(r.Notice(), "Not in a git repository");
}

TEST(ActiveFileInlineDiff, ConflictsRefuseTheDiffAndCloseAnOpenOne) {
  Rig r;
  const std::string dir = r.sb.Work("r");
  r.sb.Write("r/c.txt", "base\n");
  Git(dir, {"add", "-A"});
  Git(dir, {"commit", "-q", "-m", "c"});
  // Both branches rewrite the only line of c.txt, which makes the later merge stop with a
  // conflict.
  Git(dir, {"checkout", "-q", "-b", "side"});
  r.sb.Write("r/c.txt", "side\n");
  Git(dir, {"commit", "-q", "-am", "side"});
  Git(dir, {"checkout", "-q", "main"});
  r.sb.Write("r/c.txt", "main\n");
  Git(dir, {"commit", "-q", "-am", "main"});
  r.Open({"r", "r/c.txt"});
  ToggleInlineDiff(r.app());
  r.Drain();
  // The diff is opened before the merge, so that the conflict meets one that is already on screen.
  ASSERT_TRUE(r.group().IsInlineDiffActive());

  base::Command merge;
  merge.Program = "git";
  merge.Args = {"-C", dir, "merge", "-q", "side"};
  (void)base::Run(merge);  // fails: the conflict is the point
  // Here the gutter computation finds the conflict and closes the diff.
  r.Gutter();
  EXPECT_FALSE(r.group().IsInlineDiffActive());
  EXPECT_EQ(r.Notice(), "c.txt has merge conflicts; diff closed");

  // This time the baseline read for opening finds it, so no diff appears and the notice is a
  // different one.
  ToggleInlineDiff(r.app());
  r.Drain();
  EXPECT_FALSE(r.group().IsInlineDiffActive());
  EXPECT_EQ(r.Notice(), "c.txt has merge conflicts; no diff to show");
}

TEST(ActiveFileInlineDiff, RefreshMarksTheChangesTabWhileAnyRepositoryHasChanges) {
  Rig r;
  r.Open({"r", "r/a.txt"});
  auto dirty = [&] {
    for (const auto& t : r.app().Sidebar->Tabs->Config.Items)
      if (t.ID == "changes") return t.Dirty;
    return false;
  };
  r.sc->changes->Refresh();
  EXPECT_FALSE(dirty());
  // Empties the queue, so that the count further down covers the next refresh alone.
  r.Drain();
  r.sb.Write("r/b.txt", "b\n");
  r.sc->changes->Refresh();
  EXPECT_TRUE(dirty());
  // The refresh asked for the gutter.
  EXPECT_EQ(r.delivered.size(), 1u);
  // With the new file gone the repository is unchanged again, and the marker has to go too.
  std::filesystem::remove(r.sb.Work("r/b.txt"));
  r.sc->changes->Refresh();
  EXPECT_FALSE(dirty());
}

// Blame with a recording reader: what is read, when, and what shows.
struct BlameRig : Rig {
  struct Read {
    std::string rel;
    int line;
    std::optional<std::string> contents;
  };
  // One entry per call of the reader, so the size tells how often a blame was really asked for.
  std::vector<Read> reads;
  void Open(std::vector<std::string> args) {
    Rig::Open(std::move(args));
    // The clock stands at 400 days after the epoch and the blame lies three hours before it, which
    // gives the fixed text "3 hours ago". Both are set after Rig::Open, which replaces the whole
    // state.
    st().now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 400)); };
    st().readBlame = [this](const base::Context&, const std::string&, const std::string& rel, int line,
                            const std::optional<std::string>& contents) -> std::optional<git::BlameInfo> {
      reads.push_back({rel, line, contents});
      git::BlameInfo b;
      b.Author = "Ann";
      b.Time = std::chrono::system_clock::time_point(std::chrono::hours(24 * 400 - 3));
      return b;
    };
  }
  // Plays one event, the passing of time and the event after it. The second sync would start
  // another read if an unchanged key counted as new.
  void Settle(std::chrono::milliseconds d) {
    SyncBlame(app());
    clock->Advance(d);
    Drain();
    SyncBlame(app());
  }
  std::string Segment() {
    auto* s = app().Status.Segment("blame");
    return s ? s->Text : "<none>";
  }
};

TEST(ActiveFileBlame, ReadsOnceperLineAfterThePauseAndFollowsTheRepositoryState) {
  BlameRig r;
  r.sb.Write("outside.txt", "o\n");
  r.Open({"r", "outside.txt", "r/a.txt"});
  r.Settle(std::chrono::milliseconds(149));
  EXPECT_TRUE(r.reads.empty());
  // 149 ms and this one make the full 150: syncing the same key in between has not restarted the
  // pause.
  r.Settle(std::chrono::milliseconds(1));
  ASSERT_EQ(r.reads.size(), 1u);
  EXPECT_EQ(r.reads[0].rel, "a.txt");
  EXPECT_EQ(r.reads[0].line, 1);
  EXPECT_FALSE(r.reads[0].contents) << "a saved document is blamed on disk";
  EXPECT_EQ(r.Segment(), "Ann, 3 hours ago");

  // The key holds the line but not the column, so a move within the line is no new request.
  r.group().GoToLineCol(1, 4);
  r.Settle(std::chrono::seconds(1));
  EXPECT_EQ(r.reads.size(), 1u) << "same line";
  r.group().GoToLine(3);
  // Only the sync has run and the pause has not passed, so the old text has to go at once instead
  // of waiting for the new answer.
  SyncBlame(r.app());
  EXPECT_EQ(r.Segment(), "<none>") << "a stale blame never shows";
  r.Settle(std::chrono::milliseconds(150));
  ASSERT_EQ(r.reads.size(), 2u);
  EXPECT_EQ(r.reads[1].line, 3);

  // A new status input of the repository reads the same line again; its text stays
  // meanwhile (no flicker at start-up, when the first scan lands).
  r.sb.Write("r/b.txt", "b\n");
  r.sc->state->RefreshNow(RepositoryResourceStatus);
  SyncBlame(r.app());
  EXPECT_EQ(r.Segment(), "Ann, 3 hours ago");
  r.Settle(std::chrono::milliseconds(150));
  EXPECT_EQ(r.reads.size(), 3u);
  EXPECT_EQ(r.Segment(), "Ann, 3 hours ago");

  // The tab to the left lies outside the repository, so the segment is removed and no read is
  // started.
  r.group().PrevTab();
  r.Settle(std::chrono::milliseconds(150));
  EXPECT_EQ(r.Segment(), "<none>");
  EXPECT_EQ(r.reads.size(), 3u);
}

TEST(ActiveFileBlame, ThePathIsResolvedOncePerFileAndRepositoryState) {
  BlameRig r;
  int resolves = 0;
  r.Open({"r", "r/a.txt"});
  r.sc->state->pathIdentity = [&](const std::string& p) {
    ++resolves;
    return resolveRepositoryPathIdentity(p);
  };
  r.Settle(std::chrono::milliseconds(150));
  ASSERT_EQ(r.reads.size(), 1u);
  // Counted after the first blame, so what follows shows the cost of syncing alone.
  const int settled = resolves;
  for (int i = 0; i < 20; ++i) SyncBlame(r.app());
  EXPECT_EQ(resolves, settled) << "every frame syncs the blame";
  r.group().GoToLine(5);
  r.Settle(std::chrono::milliseconds(150));
  EXPECT_EQ(r.reads.size(), 2u);
  // The cached check still holds for the same file and state; the one allowed resolution is for
  // the relative path when the read is requested.
  EXPECT_LE(resolves, settled + 1) << "another line of the same file: the request only";
}

TEST(ActiveFileBlame, AnUnsavedDocumentIsSentWithItsOwnLineEnding) {
  BlameRig r;
  r.sb.Write("r/w.txt", "a\r\nb\r\n");
  Git(r.sb.Work("r"), {"add", "-A"});
  Git(r.sb.Work("r"), {"commit", "-q", "-m", "w"});
  r.Open({"r", "r/w.txt"});
  // The paste makes the document dirty, which is what sends its text along instead of leaving the
  // reader to use the file on disk.
  r.group().PasteText("x");
  r.Settle(std::chrono::milliseconds(150));
  ASSERT_EQ(r.reads.size(), 1u);
  // The final "\r\n" comes from the empty last line, and both line ends keep the file's own form.
  EXPECT_EQ(r.reads[0].contents, std::optional<std::string>("xa\r\nb\r\n"));
}

// Real git: a committed line shows its author; an edited unsaved line shows nothing.
TEST(ActiveFileBlame, RealGitBlamesCommittedLinesOnly) {
  // Uses the plain Rig, so the blame goes through the real reader and the system clock.
  Rig r;
  r.Open({"r", "r/a.txt"});
  auto settle = [&] {
    SyncBlame(r.app());
    r.clock->Advance(std::chrono::milliseconds(150));
    r.Drain();
  };
  settle();
  auto* seg = r.app().Status.Segment("blame");
  ASSERT_TRUE(seg);
  // Only the start is compared, because the relative time after the name depends on when the test
  // runs.
  EXPECT_EQ(seg->Text.rfind("Test Author, ", 0), 0u) << seg->Text;
  EXPECT_EQ(seg->Side, "left");
  EXPECT_EQ(seg->Priority, 200);

  r.group().GoToLine(2);
  r.group().PasteText("edited ");
  settle();
  EXPECT_EQ(r.app().Status.Segment("blame"), nullptr);
}

}  // namespace
}  // namespace zuv::app
