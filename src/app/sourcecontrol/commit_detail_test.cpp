// Commit tabs: the readers over real git and a fake revision reader, and the tabs'
// requests in a window whose workers the test runs by hand.
#include "app/sourcecontrol/commit_detail.h"

#include <gtest/gtest.h>

#include <any>
#include <deque>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/source_control.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

using namespace std::chrono;

// Takes the instant in UTC and the offset in minutes; the offset changes the printed time, not the
// instant.
scm::Time at(sys_seconds utc, int offsetMinutes) { return {utc, minutes(offsetMinutes), 0}; }

TEST(CommitDetailText, AuthoredDate) {
  // 20:07:03 UTC, late enough that +05:30 crosses midnight into March 6, while -08:00 lands just
  // after noon and tests the 12 PM case.
  const sys_seconds t = sys_days{year{2024} / March / 5} + hours(20) + minutes(7) + seconds(3);
  struct Case {
    scm::Time time;
    const char* want;
  } cases[] = {
      {at(t, 60), "Mar 5, 2024 at 9:07:03 PM +0100"},
      {at(t, 0), "Mar 5, 2024 at 8:07:03 PM +0000"},
      {at(t, 5 * 60 + 30), "Mar 6, 2024 at 1:37:03 AM +0530"},  // the offset moves the day
      {at(t, -(8 * 60)), "Mar 5, 2024 at 12:07:03 PM -0800"},
      {at(sys_days{year{1999} / December / 31} + minutes(5), 0), "Dec 31, 1999 at 12:05:00 AM +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(commitAuthoredDate(c.time), c.want);
}

TEST(CommitDetailText, DisplayPath) {
  EXPECT_EQ(commitContextDisplayPath("dir/a b.txt"), "dir/a b.txt");
  // The two bytes are a valid UTF-8 letter, so the path stays unquoted; quoting starts with
  // control characters, as the next two checks show.
  EXPECT_EQ(commitContextDisplayPath("caf\xc3\xa9.txt"), "caf\xc3\xa9.txt");
  EXPECT_EQ(commitContextDisplayPath("a\nb"), "\"a\\nb\"");
  EXPECT_EQ(commitContextDisplayPath("t\x01"), "\"t\\x01\"");
}

// A repository whose commit reads the test shapes and counts.
class FakeCommits : public scm::Repository, public scm::RevisionReader {
 public:
  // The empty time is the zero time, so by default the commit has no date to show.
  scm::Revision rev{"subject\n\nbody\n", {}, false};
  // One modified and one added file: enough to see that a failure on the first leaves the second
  // alone.
  std::vector<scm::Change> changes{{"a.txt", "", scm::kModified, "", ""}, {"b.txt", "", scm::kAdded, "", ""}};
  scm::RevisionContent content{{"old\n", true}, {"new\n", true}};
  // An empty error means success; a test sets one of these to make just that stage fail.
  base::Error failRevision, failChanges, failContent;
  std::string failPatchFor;
  bool cancelOnPatch = false;
  // Mutable because the interface's read methods are const and still have to count their calls.
  mutable int revisions = 0, contents = 0;
  // Not owned: it points at a handle in the test's scope, which must outlive the read.
  mutable base::CancelHandle* cancel = nullptr;

  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override {
    return std::vector<scm::Change>{};
  }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/r"; }
  base::Result<scm::Revision> ReadRevision(const base::Context&, const std::string&) const override {
    ++revisions;
    if (failRevision) return failRevision;
    return rev;
  }
  base::Result<scm::RevisionContent> ReadRevisionContent(const base::Context&, const std::string&,
                                                         const std::string&, const std::string&) const override {
    ++contents;
    if (failContent) return failContent;
    return content;
  }
  base::Result<std::string> ReadRevisionPatch(const base::Context&, const std::string&,
                                              const scm::Change& c) const override {
    // Cancels the caller's own context in the middle of the patch stage, so the reader sees both
    // the error and an ended context.
    if (cancelOnPatch && cancel) {
      cancel->Cancel();
      return base::ErrCanceled();
    }
    if (c.Path == failPatchFor) return base::Error::New("bad object");
    // The same one-hunk patch for any path, which is why the tests can expect exactly one hunk per
    // file that was read.
    return std::string("@@ -1 +1 @@\n-old\n+new\n");
  }
  base::Result<std::vector<scm::Change>> RevisionChanges(const base::Context&, const std::string&) const override {
    if (failChanges) return failChanges;
    return changes;
  }
};

// Sets the repository directly and leaves the provider empty, unlike the real-git test, which goes
// through a provider.
repositorySource sourceOf(std::shared_ptr<scm::Repository> repo, const std::string& root = "/r") {
  repositorySource s;
  s.repository = std::move(repo);
  s.root = root;
  return s;
}

// Runs the readers against real git with a rename, an edit and an empty new file in one commit,
// the cases that a fake reader could get wrong without anyone noticing.
TEST(CommitDetailRead, RealCommit) {
  git::testing::Repo repo;
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty += "line " + std::to_string(i) + "\n";
  repo.Write("old.txt", "kept\n");
  repo.Write("f.txt", forty);
  repo.Commit("first");
  repo.Git({"mv", "old.txt", "moved.txt"});
  repo.Write("f.txt", "LINE 1\n" + forty.substr(forty.find('\n') + 1));
  repo.Write("n.txt", "");
  repo.Git({"add", "-A"});
  // The date is fixed together with its offset, so the text checked below does not depend on the
  // machine's clock or zone.
  repo.Git({"commit", "-q", "-m", "Rework\n\nThe body.", "--date=2024-03-05T21:07:03+01:00"});
  // Cuts the output after the 40 characters of the id, which also drops the line end.
  const std::string id = repo.Git({"rev-parse", "HEAD"}).substr(0, 40);
  repositorySource src;
  src.provider = std::make_shared<git::Provider>();
  src.root = repo.root;

  CommitDetailResult r = readCommitDetail(base::Context::Background(), 7, src, id, id.substr(0, 7));
  ASSERT_EQ(r.Err, "");
  EXPECT_EQ(r.Incarnation, 7u);
  EXPECT_EQ(r.Message.substr(0, 6), "Rework");
  EXPECT_EQ(commitAuthoredDate(r.AuthoredAt), "Mar 5, 2024 at 9:07:03 PM +0100");
  ASSERT_EQ(r.Files.size(), 3u);
  // Holds pointers into r.Files, so r must not change while the map is in use. Looking files up by
  // path keeps the test free of git's order.
  std::map<std::string, const ui::CommitDetailFile*> byPath;
  for (const auto& f : r.Files) byPath[f.Path] = &f;
  ASSERT_TRUE(byPath.count("moved.txt") && byPath.count("f.txt") && byPath.count("n.txt"));
  EXPECT_EQ(byPath["moved.txt"]->Status, "R");
  EXPECT_EQ(byPath["moved.txt"]->OldPath, "old.txt");
  EXPECT_EQ(byPath["f.txt"]->Status, "M");
  EXPECT_EQ(byPath["f.txt"]->Diff.Hunks.size(), 1u);
  EXPECT_EQ(byPath["n.txt"]->Status, "A");

  auto ctx = [&](const ui::CommitDetailFile& f) {
    return readCommitDetailContext(base::Context::Background(), 7, "tab", id, 1, src, f);
  };
  CommitDetailContextResult c = ctx(*byPath["f.txt"]);
  ASSERT_EQ(c.Err, "");
  ASSERT_TRUE(c.OldLines && c.NewLines);
  // Forty, not forty-one: the final line end does not start another line.
  EXPECT_EQ(c.OldLines->size(), 40u);
  EXPECT_EQ(c.NewLines->Strings().front(), "LINE 1");
  EXPECT_EQ(c.FileKey, ui::commitDetailFileKey(*byPath["f.txt"]));
  // The old path exists only in the parent commit and the new one only in this commit, so both
  // sides are present only if each is read under its own name.
  c = ctx(*byPath["moved.txt"]);
  ASSERT_TRUE(c.OldLines && c.NewLines) << "a rename reads its old path at the parent";
  EXPECT_EQ(c.OldLines->Strings(), std::vector<std::string>{"kept"});
  // A new empty file has no content on either side, so it counts as empty rather than as text.
  EXPECT_EQ(ctx(*byPath["n.txt"]).ContentKind, ui::CommitDetailContentEmpty);
}

// Goes from the last stage to the first: a failed patch, then the change list, then the revision.
// The settings add up, so each later failure has to win over those set before it.
TEST(CommitDetailRead, Failures) {
  auto repo = std::make_shared<FakeCommits>();
  auto read = [&] { return readCommitDetail(base::Context::Background(), 1, sourceOf(repo), "abc", "s"); };

  // A source with neither repository nor provider cannot give a reader, and that reports the same
  // text as an unreadable commit.
  EXPECT_EQ(readCommitDetail(base::Context::Background(), 1, repositorySource{}, "abc", "s").Err,
            "Could not read commit s")
      << "no revision reader";
  repo->rev.AuthoredAtUnavailable = true;
  CommitDetailResult r = read();
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(r.AuthoredAtUnavailable);
  ASSERT_EQ(r.Files.size(), 2u);

  repo->failPatchFor = "a.txt";
  r = read();
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Error, "Could not read diff for a.txt");
  EXPECT_EQ(r.Files[1].Error, "") << "the other files are unaffected";
  EXPECT_EQ(r.Files[1].Diff.Hunks.size(), 1u);

  repo->failChanges = base::Error::New("boom");
  r = read();
  EXPECT_EQ(r.Err, "Could not read files for commit s");
  EXPECT_EQ(r.Message, "subject\n\nbody\n") << "message and date stay";

  repo->failRevision = base::Error::New("bad revision");
  EXPECT_EQ(read().Err, "Could not read commit s");

  // Cancelled while reading the patches: silent, with the files read so far.
  repo->failRevision = {};
  repo->failChanges = {};
  repo->cancelOnPatch = true;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Connects the fake to the context of the read below, so that the first patch request cancels
  // it.
  repo->cancel = &cancel;
  r = readCommitDetail(ctx, 1, sourceOf(repo), "abc", "s");
  EXPECT_TRUE(r.Canceled);
  EXPECT_EQ(r.Err, "");
}

TEST(CommitDetailRead, ContentKinds) {
  auto repo = std::make_shared<FakeCommits>();
  ui::CommitDetailFile file;
  file.Path = "p";
  auto read = [&] {
    return readCommitDetailContext(base::Context::Background(), 1, "tab", "abc", 0, sourceOf(repo), file);
  };
  // The binary case passes the length 3 explicitly, because a string built from the bare literal
  // would stop at the zero byte. Added and deleted files stay text with one side missing.
  struct Case {
    const char* name;
    scm::RevisionContent content;
    ui::CommitDetailContentKind kind;
    bool oldLines, newLines;
  } cases[] = {
      {"text", {{"a\n", true}, {"b\n", true}}, ui::CommitDetailContentText, true, true},
      {"zero byte before", {{std::string("a\0b", 3), true}, {"b\n", true}}, ui::CommitDetailContentBinary, false, false},
      {"invalid UTF-8 after", {{"a\n", true}, {"\xff\n", true}}, ui::CommitDetailContentBinary, false, false},
      {"both empty", {{"", true}, {"", true}}, ui::CommitDetailContentEmpty, false, false},
      {"added", {{"", false}, {"b\n", true}}, ui::CommitDetailContentText, false, true},
      {"deleted", {{"a\n", true}, {"", false}}, ui::CommitDetailContentText, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo->content = c.content;
    CommitDetailContextResult r = read();
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.ContentKind, c.kind);
    EXPECT_EQ(r.OldLines.has_value(), c.oldLines);
    EXPECT_EQ(r.NewLines.has_value(), c.newLines);
  }
  repo->failContent = base::Error::New("bad object");
  // The line end in the path must come out escaped, or the message would break across lines.
  file.Path = "a\nb";
  EXPECT_EQ(read().Err, "Could not load full file for \"a\\nb\"");
}

// A window over folder "r" whose repository is a fake; workers and posts held.
struct DetailRig {
  testing::Sandbox sb;
  std::unique_ptr<testing::Window> w;
  std::shared_ptr<SourceControl> sc;
  std::shared_ptr<FakeCommits> repo = std::make_shared<FakeCommits>();
  // Jobs and posts wait in separate queues, so a test can close a tab, reopen it or shut down
  // between a read and its delivery.
  std::deque<std::function<void()>> jobs;
  std::deque<std::any> posted;
  std::string dir;

  // Finds the same fake for whatever folder is asked, so the test can count reads on one object.
  struct Provider : scm::Provider {
    std::shared_ptr<FakeCommits> repo;
    base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context&, const std::string&) const override {
      return std::shared_ptr<scm::Repository>(repo);
    }
  };

  DetailRig() {
    sb.Write("r/x.txt", "x\n");
    dir = sb.Work("r");
    w = std::make_unique<testing::Window>(std::vector<std::string>{"r"});
    sc = AttachSourceControl(*w->app);
    // Stubbed before Init, as the tests want no repository state of their own started through this
    // hook.
    w->app->hooks.StartRepositoryState = [] {};
    w->Init();
    auto p = std::make_shared<Provider>();
    p->repo = repo;
    // Replaced after Init, and before a test opens a tab, so the commit reads reach the fake
    // instead of real git.
    sc->state->provider = p;
    // Both functions have to be set: if one were missing, runRead would read and apply at once and
    // nothing could be held back.
    sc->goTask = [this](std::function<void()> fn) { jobs.push_back(std::move(fn)); };
    sc->postTask = [this](std::any rec) {
      posted.push_back(std::move(rec));
      return base::Error{};
    };
  }
  App& app() { return *w->app; }
  ui::EditorGroupWidget& group() { return *w->app->EditorGroup; }
  void RunJobs() {
    while (!jobs.empty()) {
      // Taken off the queue before it runs, since a job may add further jobs.
      auto j = std::move(jobs.front());
      jobs.pop_front();
      j();
    }
  }
  void Deliver() {
    while (!posted.empty()) {
      std::any rec = std::move(posted.front());
      posted.pop_front();
      // Looks the handler up by the record's type, so this also covers what registerCommitDetail
      // has registered.
      if (const PayloadHandler* h = app().Payloads.Find(rec.type())) (*h)(rec);
    }
  }
  void Run() {
    RunJobs();
    Deliver();
  }
  // Fixed to the commit "abc"; a tab for another commit is not found here.
  std::shared_ptr<ui::CommitDetailWidget> View() { return group().CommitDetailWidgetByTab(commitDetailTabID(dir, "abc")); }
  size_t Requests() {
    std::lock_guard lock(app().commitDetailMu);
    return app().commitDetailRequests.size();
  }
};

// The second open comes while the first read is still queued, so it must find the tab by its id
// and not by a finished load.
TEST(CommitDetailWindow, OpeningTwiceKeepsOneTabAndOneRead) {
  DetailRig r;
  r.repo->rev.AuthoredAt = at(sys_days{year{2024} / March / 5} + hours(20) + minutes(7) + seconds(3), 60);
  OpenCommitDetail(r.app(), r.dir, "abc", "abc1234");
  const int tabs = r.group().TabCount();
  OpenCommitDetail(r.app(), r.dir, "abc", "abc1234");
  EXPECT_EQ(r.group().TabCount(), tabs);
  r.Run();
  // One read for two opens: the second call switched to the tab and returned before it began a
  // request.
  EXPECT_EQ(r.repo->revisions, 1);
  auto v = r.View();
  ASSERT_TRUE(v);
  EXPECT_EQ(r.group().TabBar->Tabs()[static_cast<size_t>(r.group().ActiveTabIndex())].Name, "Commit abc1234");
  EXPECT_FALSE(v->Loading);
  EXPECT_EQ(v->Metadata, "Authored Mar 5, 2024 at 9:07:03 PM +0100");
  EXPECT_EQ(v->Files.size(), 2u);
}

TEST(CommitDetailWindow, ClosedOrReopenedTabsDropLateResults) {
  DetailRig r;
  OpenCommitDetail(r.app(), r.dir, "abc", "s");
  // Keeps the view alive after its tab is gone, so its state can still be checked.
  auto first = r.View();
  ASSERT_TRUE(first);
  r.group().CloseTab();
  EXPECT_TRUE(first->closed);
  EXPECT_EQ(r.Requests(), 0u) << "closing the tab ends its request";
  r.Run();
  // The fake ignores contexts, so a count of zero means the read ended at the step that gets the
  // reader, before ReadRevision was called.
  EXPECT_EQ(r.repo->revisions, 0) << "the cancelled read stops before reading";
  // The cancelled result is dropped without touching the view, which therefore still counts as
  // loading.
  EXPECT_TRUE(first->Loading);

  // Closed and opened again before the first read ends: its late result is dropped by
  // its number, the second one fills the new view.
  OpenCommitDetail(r.app(), r.dir, "abc", "s");
  // Sets the first tab's job aside to run it after the tab was reopened; the clear puts the
  // moved-from queue into a known state.
  auto stale = std::move(r.jobs);
  r.jobs.clear();
  r.group().CloseTab();
  OpenCommitDetail(r.app(), r.dir, "abc", "s");
  auto v = r.View();
  ASSERT_TRUE(v);
  // Reopening took the next number, so one less is the number of the closed tab's request. The
  // result itself is complete and free of errors, which leaves the number as the only reason to
  // refuse it.
  CommitDetailResult late = readCommitDetail(base::Context::Background(), v->Incarnation - 1,
                                             r.app().Repository->repositorySource(r.dir), "abc", "s");
  ApplyCommitDetail(r.app(), late);
  EXPECT_TRUE(v->Loading) << "a result of the old number is not applied";
  // The old job runs under a cancelled context and posts a cancelled result; the new job's result
  // is the one that fills the view.
  for (auto& j : stale) j();
  r.Run();
  EXPECT_FALSE(v->Loading);
}

TEST(CommitDetailWindow, FullFileFailureShowsInTheViewAndTheStatusBar) {
  DetailRig r;
  r.repo->failContent = base::Error::New("bad object");
  OpenCommitDetail(r.app(), r.dir, "abc", "s");
  r.Run();
  auto v = r.View();
  ASSERT_TRUE(v && v->Files.size() == 2u);
  // Asks for the whole content of both files, so two reads follow and both fail.
  v->SetContextMode(ui::DiffContextMode::Full);
  r.Run();
  EXPECT_EQ(r.repo->contents, 2);
  EXPECT_EQ(v->Files[0].FullFileState, ui::FullFileFailed);
  EXPECT_EQ(v->Files[0].FullFileErr, "Could not load full file for a.txt");
  // The results arrive in order, and the message for b.txt replaces the one for a.txt.
  EXPECT_EQ(r.app().Status.Notification, "Could not load full file for b.txt");
  EXPECT_EQ(r.app().Status.NotifyLevel, view::NotifyError);

  // Content for a file whose key changed meanwhile is refused.
  r.repo->failContent = {};
  v->Files[0].FullFileState = ui::FullFileNotLoaded;
  // The job takes its copy of the file at this call, with the old path still empty.
  v->requestFileContext(0, -1);
  // Changes the key while the answer is pending. The key sent with the request no longer matches,
  // so the answer is refused and the state stays at loading.
  v->Files[0].OldPath = "renamed.txt";
  r.Run();
  EXPECT_EQ(v->Files[0].FullFileState, ui::FullFileLoading);
}

// Two tabs are open, so the test shows that shutdown reaches past the active one.
TEST(CommitDetailWindow, ShutdownCancelsEveryRead) {
  DetailRig r;
  OpenCommitDetail(r.app(), r.dir, "abc", "s");
  OpenCommitDetail(r.app(), r.dir, "def", "t");
  EXPECT_EQ(r.Requests(), 2u);
  const int64_t gen = r.app().Changes->logGen;
  ShutdownGitReads(r.app());
  EXPECT_EQ(r.Requests(), 0u);
  EXPECT_EQ(r.app().Changes->logGen, gen + 1) << "a history result still in flight is dropped";
  EXPECT_FALSE(r.app().Changes->logPagePending);
  // The queued jobs still run after the shutdown, but their contexts have ended, so the fake sees
  // no read.
  r.Run();
  EXPECT_EQ(r.repo->revisions, 0);
  // A tab opened afterwards starts a fresh request.
  r.group().CloseTab();
  // The tab had to be closed first: with it still open this call would just switch to it and start
  // no read.
  OpenCommitDetail(r.app(), r.dir, "def", "t");
  r.Run();
  EXPECT_EQ(r.repo->revisions, 1);
}

}  // namespace
}  // namespace zuv::app
