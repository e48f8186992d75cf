// The history tree: first reads and pages, commit files, remembered rows and keys.
#include <gtest/gtest.h>

#include <system_error>

#include <any>
#include <deque>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "tui/event.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using widgets::TreeNodePtr;

// A repository with a scripted history and commit files; counts its reads.
struct HistoryRepo : scm::Repository, scm::HistoryReader, scm::RevisionReader {
  // Counts down so that log holds the newest commit first: with the default 12, log[0] is
  // ref12/s12/c12 and log[11] is ref01/s01/c01. The padding to two digits keeps the names the same
  // length.
  explicit HistoryRepo(std::string r, int commits = 12) : root(std::move(r)) {
    for (int i = commits; i >= 1; --i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      log.push_back({std::string("ref") + n, std::string("s") + n, std::string("c") + n});
    }
  }
  std::string root, label = "main";
  std::vector<scm::HistoryEntry> log;
  // Replaces the default answer when set.
  std::function<base::Result<scm::HistoryPage>(const scm::HistoryRequest&)> history;
  // Keyed by commit ref. A value may hold an error, which is how a test scripts a read that fails.
  std::map<std::string, base::Result<std::vector<scm::Change>>> files;
  // Mutable because the reads are const overrides and still have to count themselves.
  mutable int historyReads = 0, fileReads = 0;

  // Stays empty because the tests hand their changes straight to applyWorkingTree.
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity& out) const override {
    out.Root = root;
    out.Label = label;
    return {};
  }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return root; }
  // The count goes up before the hook is asked, so scripted answers and failures count as reads
  // too. A hook may call page() itself to fall back on the default answer.
  base::Result<scm::HistoryPage> ReadHistory(const base::Context&, const scm::HistoryRequest& req) const override {
    ++historyReads;
    if (history) return history(req);
    return page(req);
  }
  // Cuts a window out of log. With 12 commits, offset 0 and limit 10 give ref12 to ref03 and
  // HasMore, as 10 < 12; offset 10 and limit 50 give ref02 and ref01 and no more, as 60 is past
  // the end. The anchor is the newest ref whatever the offset, so it stays the same from page to
  // page while log is unchanged.
  base::Result<scm::HistoryPage> page(const scm::HistoryRequest& req) const {
    scm::HistoryPage page;
    page.Anchor = log.empty() ? "" : log.front().Ref;
    for (int i = req.Offset; i < req.Offset + req.Limit && i < static_cast<int>(log.size()); ++i)
      page.Entries.push_back(log[static_cast<size_t>(i)]);
    page.HasMore = req.Offset + req.Limit < static_cast<int>(log.size());
    return page;
  }
  base::Result<scm::Revision> ReadRevision(const base::Context&, const std::string&) const override {
    return scm::ErrUnsupported();
  }
  base::Result<scm::RevisionContent> ReadRevisionContent(const base::Context&, const std::string&, const std::string&,
                                                         const std::string&) const override {
    return scm::ErrUnsupported();
  }
  base::Result<std::string> ReadRevisionPatch(const base::Context&, const std::string&,
                                              const scm::Change&) const override {
    return scm::ErrUnsupported();
  }
  base::Result<std::vector<scm::Change>> RevisionChanges(const base::Context&, const std::string& ref) const override {
    ++fileReads;
    auto it = files.find(ref);
    // A ref without a script succeeds with an empty list, which is not a failure: the panel shows
    // "No files" for it. Both arms need the same type, hence the spelled-out Result.
    return it == files.end() ? base::Result<std::vector<scm::Change>>(std::vector<scm::Change>{}) : it->second;
  }
};

// Finds no repository for any path, so the panel knows only those that a test passes to
// applyWorkingTree.
struct NoRepositories : scm::Provider {
  base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context&, const std::string&) const override {
    return scm::ErrNotRepository();
  }
};

scm::Change file(const std::string& path, const scm::ChangeKind& kind = scm::kModified) {
  return scm::Change{path, "", kind, "", ""};
}

// The panel with its workers held and its records kept until the test says so.
struct HistoryRig {
  std::shared_ptr<ChangesPanel> p = NewChangesPanelWithProvider(std::make_shared<NoRepositories>(), {});
  std::deque<std::function<void()>> work;
  std::vector<std::any> posted;
  std::vector<std::string> errors;
  // With async, work and records stop in the two queues, so a test can look at the panel between
  // the start of a read, its end and its delivery. Without it the panel keeps its own goWorker and
  // Screen, and those tests check the outcome right after the call. The callbacks capture this, so
  // a rig must stay where it was built: no copy, no move.
  explicit HistoryRig(bool async = true) {
    if (async) {
      p->goWorker = [this](std::function<void()> fn) { work.push_back(std::move(fn)); };
      // Keeps the record instead of applying it; the empty error tells the panel that the record
      // was taken.
      p->Screen = [this](std::any r) {
        posted.push_back(std::move(r));
        return base::Error{};
      };
    }
    p->OnError = [this](const std::string& e) { errors.push_back(e); };
    p->OnStatusChanged = [] {};
  }
  // Runs the held work only. What it produces goes through Screen into posted, and the panel sees
  // none of it before Deliver.
  void Run() { testing::RunHeld(work); }
  // Takes the batch out first, because applying a record may start work or post again; anything
  // posted meanwhile waits for the next Deliver. The clear gives the moved-from vector a known
  // state. The pointer form of any_cast gives null for another type, so a record that is neither
  // kind is passed over.
  void Deliver() {
    auto recs = std::move(posted);
    posted.clear();
    for (auto& r : recs) {
      if (auto* l = std::any_cast<CommitLogResult>(&r)) p->ApplyCommitLog(*l);
      if (auto* f = std::any_cast<CommitFilesResult>(&r)) p->ApplyCommitFiles(*f);
    }
  }
  void RunAndDeliver() {
    Run();
    Deliver();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& n : p->CommitLog->FlatList()) out.push_back(n->Label);
    return out;
  }
  // Gives the first row with the label, or null. Labels are not unique across commits: two commits
  // touching the same path would show the same file label.
  TreeNodePtr row(const std::string& label) const {
    for (const auto& n : p->CommitLog->FlatList())
      if (n->Label == label) return n;
    return nullptr;
  }
  // Selects by position in the flat list. False means no such row and an untouched selection, so
  // callers assert it before acting on the selected row.
  bool selectHistory(const std::string& label) {
    const auto& flat = p->CommitLog->FlatList();
    for (size_t i = 0; i < flat.size(); ++i)
      if (flat[i]->Label == label) {
        p->CommitLog->SetSelectedIndex(static_cast<int64_t>(i));
        return true;
      }
    return false;
  }
  // Selects the root row of the repository in the changes tree.
  void selectRepository(const std::string& name) {
    // Without a match the old selection stays and nothing is reported; the checks that follow in
    // the test have to notice.
    const auto& flat = p->Tree->FlatList();
    for (size_t i = 0; i < flat.size(); ++i)
      if (flat[i]->Label == name) p->Tree->SetSelectedIndex(static_cast<int64_t>(i));
  }
  std::string selected() const {
    auto s = p->CommitLog->Selected();
    return s ? s->Label : "<none>";
  }
};

// The rows after a first read of repository a: its root row, c12 down to c03, and the row that
// loads more, 12 rows in all. For another repository only the size can be compared, as the root
// row carries the name.
std::vector<std::string> newestTen() {
  std::vector<std::string> out = {"a \u00b7 main"};
  for (int i = 12; i >= 3; --i) out.push_back((i < 10 ? "c0" : "c") + std::to_string(i));
  out.push_back("Load older commits\u2026");
  return out;
}

TEST(CommitHistory, OneReadPerRepositoryAndOlderGenerationsAreDropped) {
  HistoryRig r;
  auto a = std::make_shared<HistoryRepo>("/w/a"), b = std::make_shared<HistoryRepo>("/w/b");
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}, {b, "/w/b", "b", {file("y.txt")}}});
  r.selectRepository("a");
  r.p->refreshCommitLog();
  // Finds the read of the same folder still running and adds no second one.
  r.p->refreshCommitLog();
  EXPECT_EQ(r.work.size(), 1u);
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Loading\u2026"});
  // Forgetting the folder last read forces a new read, even with one still held in the queue.
  r.p->lastLogDir.clear();
  r.p->refreshCommitLog();
  ASSERT_EQ(r.work.size(), 2u);
  r.Run();
  ASSERT_EQ(r.posted.size(), 2u);
  // The first read's answer comes last: its generation is old.
  std::swap(r.posted[0], r.posted[1]);
  r.Deliver();
  EXPECT_EQ(r.labels(), newestTen());
  EXPECT_EQ(r.p->Input->Config.Placeholder, "Commit to a (main)");
  // Ten commits are listed; this is also the offset that the next page asks for.
  EXPECT_EQ(r.p->logOffset, 10);
  EXPECT_EQ(r.selected(), "a \u00b7 main");

  // A forced reload keeps the rows until its answer; another repository shows loading.
  r.p->lastLogDir.clear();
  r.p->refreshCommitLog();
  EXPECT_EQ(r.labels(), newestTen());
  r.selectRepository("b");
  r.p->refreshCommitLog();
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Loading\u2026"});
  // Two answers arrive here, the forced reload of a and the first read of b. The root row of b
  // shows that the answer for a did not take the screen.
  r.RunAndDeliver();
  EXPECT_EQ(r.labels().front(), "b \u00b7 main");
  EXPECT_TRUE(r.errors.empty());
}

TEST(CommitHistory, AFolderOutsideAnyRepositoryHasAnEmptyHistoryAndNoMessage) {
  HistoryRig r(false);
  // The null repository stands for a folder that belongs to none.
  r.p->applyWorkingTree({{nullptr, "/w/plain", "plain", {}}});
  std::vector<bool> results;
  // Stores true for a result without an error, so the single true below means one report, and a
  // good one.
  r.p->OnHistoryResult = [&](const base::Error& e) { results.push_back(!e); };
  r.p->refreshCommitLog();
  EXPECT_EQ(r.p->CommitLog->ItemCount(), 0);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.p->Input->Config.Placeholder, "Message");
  EXPECT_EQ(results, std::vector<bool>{true});
}

TEST(CommitHistory, AFailedReadKeepsTheRowsOfTheRepositoryOnScreen) {
  HistoryRig r(false);
  auto a = std::make_shared<HistoryRepo>("/w/a");
  bool fail = true;
  // Capturing by reference lets the test flip fail between reads. It also keeps the hook, which
  // lives inside a, from owning a: a copied shared_ptr would form a cycle and never free the
  // repository.
  a->history = [&](const scm::HistoryRequest& req) -> base::Result<scm::HistoryPage> {
    if (fail) return base::Error::New("boom");
    return a->page(req);
  };
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}});
  r.p->refreshCommitLog();
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Could not read history"});
  EXPECT_EQ(r.errors, std::vector<std::string>{"Could not refresh commit history: boom"});
  // The failure leaves no folder marked as read, so the plain refresh below reads again without
  // the test clearing anything.
  EXPECT_EQ(r.p->lastLogDir, "");
  fail = false;
  r.p->refreshCommitLog();
  EXPECT_EQ(r.labels(), newestTen());
  fail = true;
  r.p->RefreshHistory();  // fails again, now with rows on screen
  EXPECT_EQ(r.labels(), newestTen());
  // One message for each of the two failed reads; the good one between them added none.
  EXPECT_EQ(r.errors.size(), 2u);
}

TEST(CommitHistory, PagesAppendOnlyNewCommitsAndFailuresOfferARetry) {
  HistoryRig r(false);
  auto a = std::make_shared<HistoryRepo>("/w/a");
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}});
  r.p->refreshCommitLog();
  // The page overlaps the listed commits by one: only two rows are new.
  a->history = [&](const scm::HistoryRequest& req) -> base::Result<scm::HistoryPage> {
    // The request continues after the ten listed commits and names the newest ref of the first
    // page, so both pages can be tied to one snapshot.
    EXPECT_EQ(req.Offset, 10);
    EXPECT_EQ(req.Limit, 50);
    EXPECT_EQ(req.Anchor, "ref12");
    // These are ref03, ref02 and ref01; ref03 is already on screen as the last row of the first
    // page.
    return scm::HistoryPage{"ref12", {a->log[9], a->log[10], a->log[11]}, false};
  };
  ASSERT_TRUE(r.selectHistory("Load older commits\u2026"));
  r.p->openCommitLogNode(r.p->CommitLog->Selected());
  auto labels = r.labels();
  EXPECT_EQ(std::vector<std::string>(labels.end() - 3, labels.end()), (std::vector<std::string>{"c03", "c02", "c01"}));
  EXPECT_EQ(labels.size(), 13u);
  // The offset moves by the three entries returned, not by the two rows added: 10 + 3. The 13
  // labels are a different sum, the root row and twelve commits, with no row for more.
  EXPECT_EQ(r.p->logOffset, 13);
  // The load-older row that was selected is gone; the selection lands on the first commit the page
  // added.
  EXPECT_EQ(r.selected(), "c02");

  // Another anchor: the snapshot moved.
  HistoryRig q(false);
  auto b = std::make_shared<HistoryRepo>("/w/b");
  q.p->applyWorkingTree({{b, "/w/b", "b", {file("x.txt")}}});
  q.p->refreshCommitLog();
  b->history = [](const scm::HistoryRequest&) -> base::Result<scm::HistoryPage> {
    // The first page was anchored at ref12, so this anchor has to be refused.
    return scm::HistoryPage{"other", {}, true};
  };
  q.p->loadOlderHistory();
  EXPECT_EQ(q.labels().back(), "Retry loading older commits\u2026");
  EXPECT_EQ(q.errors,
            std::vector<std::string>{"Could not load older commits: history snapshot changed during pagination"});
  // The failed page does not end the history, so the retry row still has something to ask for.
  EXPECT_TRUE(q.p->logHasMore);

  // More reported, none returned: no load-older row.
  HistoryRig e(false);
  auto c = std::make_shared<HistoryRepo>("/w/c");
  c->history = [](const scm::HistoryRequest&) -> base::Result<scm::HistoryPage> {
    return scm::HistoryPage{"x", {}, true};
  };
  e.p->applyWorkingTree({{c, "/w/c", "c", {file("x.txt")}}});
  e.p->refreshCommitLog();
  EXPECT_EQ(e.labels(), (std::vector<std::string>{"c \u00b7 main", "No commits"}));
}

TEST(CommitHistory, PagesWaitForRunningReadsAndDieWithTheirRepository) {
  HistoryRig r;
  auto a = std::make_shared<HistoryRepo>("/w/a"), b = std::make_shared<HistoryRepo>("/w/b");
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}, {b, "/w/b", "b", {file("y.txt")}}});
  r.selectRepository("a");
  r.p->refreshCommitLog();
  r.RunAndDeliver();
  r.p->lastLogDir.clear();
  r.p->refreshCommitLog();  // a forced reload runs
  r.p->loadOlderHistory();
  // The one held job is the reload. The page request was dropped, not queued: its offset and
  // anchor belong to rows about to be replaced.
  EXPECT_EQ(r.work.size(), 1u);
  r.RunAndDeliver();
  r.p->loadOlderHistory();
  r.p->loadOlderHistory();
  // The second call finds the first page pending.
  EXPECT_EQ(r.work.size(), 1u);
  EXPECT_EQ(r.labels().back(), "Loading older commits\u2026");
  r.selectRepository("b");
  r.p->refreshCommitLog();
  r.Run();
  // The page answers first, then b's history.
  r.Deliver();
  EXPECT_EQ(r.labels().front(), "b \u00b7 main");
  // Root row, ten commits and the load-older row: no commit from the page of a was appended to b.
  EXPECT_EQ(r.labels().size(), newestTen().size());
}

TEST(CommitFiles, OneReadPerCommitCachedAndLaidOutFromTheCache) {
  HistoryRig r;
  auto a = std::make_shared<HistoryRepo>("/w/a");
  // Unlike operator[], insert_or_assign needs no default-constructed Result, and it replaces an
  // earlier script for the same ref.
  a->files.insert_or_assign("ref12", base::Result<std::vector<scm::Change>>(std::vector<scm::Change>{file("a/b/x.txt"), file("a/b/y.txt", scm::kAdded), file("z.txt")}));
  a->files.insert_or_assign("ref10", base::Result<std::vector<scm::Change>>(base::Error::New("bad object")));
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}});
  r.p->refreshCommitLog();
  r.RunAndDeliver();

  auto c12 = r.row("c12");
  ASSERT_TRUE(c12);
  c12->Expanded = true;
  r.p->loadCommitFiles(c12);
  r.p->loadCommitFiles(c12);
  EXPECT_EQ(r.work.size(), 1u);
  r.RunAndDeliver();
  EXPECT_EQ(a->fileReads, 1);
  auto labels = r.labels();
  // Label 0 is the root row and label 1 is c12, so its files start at 2.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.begin() + 5),
            (std::vector<std::string>{"a/b/x.txt", "a/b/y.txt", "z.txt"}));
  EXPECT_EQ(r.row("a/b/y.txt")->Icon, "A");

  // The layout switch reads nothing.
  r.p->SetFileView("tree");
  EXPECT_EQ(a->fileReads, 1);
  EXPECT_TRUE(r.work.empty());
  labels = r.labels();
  // One row more than in the list view: the folders a and b, with nothing else in a, share the row
  // "a/b", and its files show bare names.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.begin() + 6),
            (std::vector<std::string>{"a/b", "x.txt", "y.txt", "z.txt"}));

  // No files, and a failure that is read again on the next expand.
  for (const char* name : {"c11", "c10"}) {
    auto row = r.row(name);
    row->Expanded = true;
    r.p->loadCommitFiles(row);
  }
  r.RunAndDeliver();
  EXPECT_TRUE(r.row("No files"));
  EXPECT_TRUE(r.row("Could not read commit"));
  r.p->loadCommitFiles(r.row("c10"));
  EXPECT_EQ(r.work.size(), 1u);
}

TEST(CommitFiles, TheCacheEvictsTheFirstAddedCommit) {
  HistoryRig r;
  // One commit more than the cache holds, so exactly one has to go.
  for (int i = 0; i < 257; ++i) {
    CommitFilesResult res;
    res.Dir = "/w/a";
    res.Ref = "ref" + std::to_string(i);
    EXPECT_TRUE(r.p->recordCommitFiles(res));
    if (i == 1) {
      // Recording ref0 again, after ref1, must not renew its place: eviction goes by first adding,
      // so ref0 is still the one to leave.
      EXPECT_TRUE(r.p->recordCommitFiles(CommitFilesResult{0, "/w/a", "ref0", "", "", {}, {}, false}));
    }
  }
  EXPECT_EQ(r.p->commitFiles.size(), 256u);
  // The key is folder, NUL byte, ref. A path cannot contain NUL, so two different pairs cannot run
  // together into one key. It is added as a char, since a "\0" literal would append nothing.
  EXPECT_FALSE(r.p->commitFiles.count(std::string("/w/a") + '\0' + "ref0"));
  EXPECT_TRUE(r.p->commitFiles.count(std::string("/w/a") + '\0' + "ref1"));
  // A late answer to a request no longer pending is refused.
  EXPECT_FALSE(r.p->recordCommitFiles(CommitFilesResult{7, "/w/a", "ref9", "", "", {}, {}, false}));
}

TEST(CommitFiles, ARememberedFileRowWaitsForItsCommitsFiles) {
  for (bool fileStillThere : {true, false}) {
    HistoryRig r;
    auto a = std::make_shared<HistoryRepo>("/w/a"), b = std::make_shared<HistoryRepo>("/w/b");
    a->files.insert_or_assign("ref12", base::Result<std::vector<scm::Change>>(std::vector<scm::Change>{file("x.txt"), file("y.txt")}));
    r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}, {b, "/w/b", "b", {file("y.txt")}}});
    r.selectRepository("a");
    r.p->refreshCommitLog();
    r.RunAndDeliver();
    auto c12 = r.row("c12");
    c12->Expanded = true;
    r.p->loadCommitFiles(c12);
    r.RunAndDeliver();
    r.p->CommitLog->SetItems(r.p->CommitLog->Config.Items);
    ASSERT_TRUE(r.selectHistory("y.txt"));

    r.selectRepository("b");
    r.p->refreshCommitLog();
    r.RunAndDeliver();
    // Forget the files: coming back must wait for them.
    r.p->commitFiles.clear();
    // Cleared along with the map so that the two keep the same keys.
    r.p->commitFilesOrder.clear();
    // In the second round the commit comes back without y.txt, so the remembered row can no longer
    // be found.
    if (!fileStillThere) a->files.insert_or_assign("ref12", base::Result<std::vector<scm::Change>>(std::vector<scm::Change>{file("x.txt")}));
    r.selectRepository("a");
    r.p->refreshCommitLog();
    // Run and Deliver once only: applying the history starts the read of c12's files, which then
    // stays held, and the state between the two answers can be checked.
    r.Run();
    r.Deliver();  // the history: c12 expanded, its files on their way
    EXPECT_EQ(r.selected(), "c12");
    r.RunAndDeliver();
    if (fileStillThere) {
      EXPECT_EQ(r.selected(), "y.txt");
    } else {
      EXPECT_EQ(r.selected(), "c12");
      // The remembered row becomes the commit as well, so the next visit does not wait for a file
      // that is gone.
      EXPECT_EQ(r.p->logSelected["/w/a"], r.row("c12")->ID);
    }
  }
}

// A read that cannot get a thread is not left pending: the history says it could not
// read, and the next refresh or expand reads.
TEST(CommitHistory, AReadWithoutAThreadToSpareFailsAndIsAskedAgain) {
  HistoryRig r;
  bool refuse = true;
  r.p->goWorker = [&](std::function<void()> fn) {
    // The same exception std::thread throws when the system has no thread to give.
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    r.work.push_back(std::move(fn));
  };
  auto a = std::make_shared<HistoryRepo>("/w/a");
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}});
  r.p->refreshCommitLog();
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Could not read history"});
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("cannot start a thread"), std::string::npos) << r.errors[0];
  refuse = false;
  r.p->refreshCommitLog();
  r.RunAndDeliver();
  EXPECT_EQ(r.labels(), newestTen());

  auto c12 = r.row("c12");
  ASSERT_TRUE(c12);
  c12->Expanded = true;
  refuse = true;
  r.p->loadCommitFiles(c12);
  // Stops the test here if there are no children, as front() on an empty list is undefined.
  ASSERT_FALSE(c12->Children.empty());
  EXPECT_EQ(c12->Children.front()->Label, "Could not read commit");
  refuse = false;
  r.p->loadCommitFiles(c12);
  EXPECT_EQ(r.work.size(), 1u) << "the files were still taken for pending";

  ASSERT_TRUE(r.selectHistory("Load older commits\u2026"));
  refuse = true;
  r.p->loadOlderHistory();
  // A flag left set would make the next call look like a repeat of a running page, and no page
  // would load again.
  EXPECT_FALSE(r.p->logPagePending);
  refuse = false;
  r.p->loadOlderHistory();
  // The accepted page sits in the held queue, so it is still pending.
  EXPECT_TRUE(r.p->logPagePending);
}

TEST(CommitHistoryKeys, OpenKeysOnEveryKindOfRow) {
  HistoryRig r(false);
  auto a = std::make_shared<HistoryRepo>("/w/a");
  a->files.insert_or_assign("ref12", base::Result<std::vector<scm::Change>>(std::vector<scm::Change>{file("x.txt")}));
  r.p->applyWorkingTree({{a, "/w/a", "a", {file("x.txt")}}});
  r.p->refreshCommitLog();
  auto c12 = r.row("c12");
  c12->Expanded = true;
  r.p->loadCommitFiles(c12);
  r.p->CommitLog->SetItems(r.p->CommitLog->Config.Items);
  std::vector<std::string> opened;
  r.p->OnOpenCommit = [&](const std::string& dir, const std::string& ref, const std::string& s) {
    opened.push_back("commit " + dir + " " + ref + " " + s);
  };
  // The last argument tells the two keys apart: e passes true and is logged with "full", o passes
  // false.
  r.p->OnOpenCommitDiff = [&](const std::string&, const std::string& ref, const std::string&, const scm::Change& c,
                              bool ext) { opened.push_back("diff " + ref + " " + c.Path + (ext ? " full" : "")); };
  int refreshes = 0;
  r.p->OnRefresh = [&] { ++refreshes; };
  // Returns whether the panel took the key. An empty label sends a null row, as when nothing is
  // selected.
  auto key = [&](const std::string& k, const std::string& label) {
    tui::KeyEvent ev;
    ev.key = tui::KeyRune;
    ev.text = k;
    return r.p->handleCommitLogKey(ev, label.empty() ? nullptr : r.row(label));
  };
  EXPECT_TRUE(key("e", "c12"));
  EXPECT_TRUE(key("e", "x.txt"));
  EXPECT_TRUE(key("e", "Load older commits\u2026"));
  // e needs a row to act on, while R below is taken without one.
  EXPECT_FALSE(key("e", ""));
  EXPECT_TRUE(key("o", "x.txt"));
  EXPECT_TRUE(key("R", ""));
  // A key with no meaning here is reported as not taken, and nothing is opened.
  EXPECT_FALSE(key("j", "c12"));
  EXPECT_EQ(opened, (std::vector<std::string>{"commit /w/a ref12 s12", "diff ref12 x.txt full", "diff ref12 x.txt"}));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(r.labels().back(), "Load older commits\u2026");  // e started no page
}

}  // namespace
}  // namespace zuv::app
