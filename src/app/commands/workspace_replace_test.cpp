/*
 * Runs the replace commands on real files in a temporary directory and checks the bytes on disk,
 * the status text, the dialogs and how many searches follow. The fixture makes the background part
 * go step by step: jobs run at once when scheduled, but their results wait in a queue until
 * deliver(). Tests of a whole run set a query, list files with show(), request a replacement,
 * perhaps change something, and then deliver. The others call the preview, the single-file replace
 * or the confirmation directly with matches made by hit().
 */
#include "app/commands/workspace_replace.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "core/buffer/buffer.h"
#include "ui/diffview/diff_editor.h"
#include "ui/panels/search_widget.h"

namespace zuv::app {
namespace {

using ::testing::ElementsAre;
using testing::EditorWindow;

// Lines count from 1 and columns from 0 with the end excluded, so 0 to 5 covers "hello". The text
// is the whole line without its line end, as the staleness check compares it.
search::Match hit(const std::string& path, int64_t line, int64_t start, int64_t end, const std::string& text) {
  return {path, line, start, end, text};
}

// A window with a Search panel whose searches are only counted, and an application
// whose background deliveries wait until deliver().
struct Replace {
  EditorWindow w;
  base::TempDir dir;
  std::deque<std::function<void()>> posted;
  int searches = 0;
  std::vector<std::string> invalidated;

  Replace() {
    App& a = w.app;
    // The scan has already finished when a request returns; only its result is held back, which
    // gives a test room to act between the two.
    a.tasks.run = [](std::function<void()> job) { job(); };
    a.tasks.post = [this](std::function<void()> fn) {
      posted.push_back(std::move(fn));
      return base::Error{};
    };
    a.Search = ui::NewSearchWidget();
    // The worker is dropped without being run, so a search changes nothing in the panel but the
    // count.
    a.Search->RunWorker = [this](std::function<void()>) { ++searches; };
    a.Search->OnReplaceRequest = [&a](const ui::SearchReplaceRequest& r) { startSearchReplace(a, r); };
    a.Search->OnCancelReplace = [&a] { cancelSearchReplace(a); };
    a.saveHooks.InvalidateRepositoryPath = [this](const std::string& p) { invalidated.push_back(p); };
    query("hello", "bye");  // an empty query searches nothing again
    // Set back after the query above, so each test counts from its own first action.
    searches = 0;
  }
  // Closes the tasks while the other members still exist: w is declared first and so destroyed
  // last, yet hooks in its app write to posted, searches and invalidated.
  ~Replace() { w.app.CloseTasks(); }

  ui::SearchWidget& panel() { return *w.app.Search; }
  void query(const std::string& q, const std::string& replacement) {
    panel().Input->SetText(q);
    panel().ReplaceInput->SetText(replacement);
    panel().cancelSearch();  // no timer left behind
  }
  // The panel lists these files with the hits of "hello" in their current content.
  void show(const std::vector<std::string>& paths) {
    panel().Groups.clear();
    for (const auto& p : paths) {
      ui::SearchFileGroup g{p, p, p, {}, true, false};
      auto found = search::FindAllMatches(base::Context::Background(), panel().CurrentOptions(), {p});
      // A failed scan or a file without hits leaves the group listed with no matches.
      if (found && found->contains(p)) g.Matches = found->at(p);
      panel().Groups.push_back(std::move(g));
    }
  }
  void deliver() {
    while (!posted.empty()) {
      // Taken off the queue before it runs, because the callback may post more; the loop then
      // delivers that too.
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  std::string status() const { return w.app.Status.Notification; }
  std::string read(const std::string& path) const { return zuv::testing::ReadFile(path); }
};

TEST(WorkspaceReplace, StalenessAndJoining) {
  const std::vector<std::string_view> lines{"alpha\r", "beta", ""};
  struct Case {
    search::Match m;
    bool stale;
  } cases[] = {
      {hit("f", 1, 0, 1, "alpha"), false},  // carriage returns are not compared
      {hit("f", 2, 0, 1, "beta"), false},
      {hit("f", 2, 0, 1, "betA"), true},
      {hit("f", 4, 0, 1, "x"), true},  // past the end
      {hit("f", 0, 0, 1, "x"), true},
      {hit("f", 9, 0, 1, ""), true},   // an empty text still needs its line
      {hit("f", 3, 0, 0, ""), false},  // an empty text is not compared
  };
  for (const auto& c : cases)
    EXPECT_EQ(staleSearchMatches(lines, std::span(&c.m, 1)), c.stale) << c.m.LineNum << " " << c.m.LineText;

  // The final newline depends on the former content alone; nothing else of the second argument
  // gets into the result.
  EXPECT_EQ(joinReplacedLines({"a", "b"}, "x\ny\n"), "a\nb\n");
  EXPECT_EQ(joinReplacedLines({"a", "b"}, "x\ny"), "a\nb");
  EXPECT_EQ(joinReplacedLines({"a\r", "b\r"}, "x\r\ny\r\n"), "a\r\nb\r\n");
}

TEST(ApplySearchReplace, RefusesUnsavedAndChangedFiles) {
  Replace r;
  const std::string a = r.dir.WriteFile("a.txt", "hello world\n");
  const std::vector<search::Match> hits{hit(a, 1, 0, 5, "hello world")};

  // The tab holds the same text as the disk, so the Dirty flag alone causes the refusal.
  r.w.tab(a, "hello world\n").Buf->Dirty = true;
  ApplySearchReplace(r.w.app, a, hits, "bye", {});
  EXPECT_EQ(r.status(), "a.txt has unsaved changes; save it before replacing");
  EXPECT_EQ(r.read(a), "hello world\n");
  EXPECT_EQ(r.searches, 0);

  const std::string b = r.dir.WriteFile("b.txt", "hello there\n");
  ApplySearchReplace(r.w.app, b, {hit(b, 1, 0, 5, "hello world")}, "bye", {});
  EXPECT_EQ(r.status(), "b.txt changed since the search; nothing replaced");
  EXPECT_EQ(r.read(b), "hello there\n");
  EXPECT_EQ(r.searches, 1) << "searched again";

  ApplySearchReplace(r.w.app, r.dir.Join("gone.txt"), hits, "bye", {});
  EXPECT_THAT(r.status(), ::testing::StartsWith("Cannot read file: "));
  // None of the three refusals wrote anything, so the repository hook was not called.
  EXPECT_TRUE(r.invalidated.empty());
}

TEST(ApplySearchReplace, KeepsLineEndsModeAndLinks) {
  Replace r;
  const std::string real = r.dir.WriteFile("real/a.txt", "hello, hello\r\nkeep\r\nhello");
  // An atomic write commonly puts a new file in place of the old one, which could lose an unusual
  // mode or replace the link; the checks below cover both.
  chmod(real.c_str(), 0600);
  const std::string link = r.dir.Join("a.txt");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // Opened clean with text that differs from the disk, so finding the new line in it later proves
  // the reload.
  auto& tab = r.w.tab(link, "old");
  ApplySearchReplace(r.w.app, link,
                     {hit(link, 1, 0, 5, "hello, hello"), hit(link, 1, 7, 12, "hello, hello"), hit(link, 3, 0, 5, "hello")},
                     "bye", {});
  EXPECT_EQ(r.status(), "Replaced 3 matches in a.txt");
  EXPECT_EQ(r.read(real), "bye, bye\r\nkeep\r\nbye") << "carriage returns kept, still no final newline";
  struct stat st {};
  // lstat looks at the link itself, while stat below follows it to the real file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tab.Buf->Lines()[0].view(), "bye, bye") << "the clean tab was reloaded";
  EXPECT_THAT(r.invalidated, ElementsAre(link));
  EXPECT_EQ(r.searches, 1);

  // A file with a final newline keeps exactly one.
  const std::string b = r.dir.WriteFile("b.txt", "hello\n");
  // The only line becomes empty. Joining it gives an empty string, and the former final newline is
  // added back, so the line stays as a blank one.
  ApplySearchReplace(r.w.app, b, {hit(b, 1, 0, 5, "hello")}, "", {});
  EXPECT_EQ(r.read(b), "\n");
}

TEST(PreviewSearchReplace, OpensTheReplacementAsADiff) {
  Replace r;
  const std::string a = r.dir.WriteFile("a.txt", "one\nhello world\ntwo\n");
  // Focus is taken away first, so the later IsFocused check shows that the preview moved it.
  r.w.app.Root->SetFocus(nullptr);
  PreviewSearchReplace(r.w.app, a, {hit(a, 2, 0, 5, "hello world")}, "bye", {});
  auto dv = r.w.group().ActiveDiffWidget();
  ASSERT_TRUE(dv);
  EXPECT_EQ(r.w.group().ActiveFilePath(), a + " (diff)");
  EXPECT_THAT(dv->LeftLines(), ::testing::Contains("hello world"));
  EXPECT_THAT(dv->RightLines(), ::testing::Contains("bye world"));
  EXPECT_TRUE(r.w.group().IsFocused());
  // The preview leaves the file on disk as it was.
  EXPECT_EQ(r.read(a), "one\nhello world\ntwo\n");

  PreviewSearchReplace(r.w.app, r.dir.Join("gone.txt"), {}, "bye", {});
  EXPECT_THAT(r.status(), ::testing::StartsWith("Cannot read file: "));
}

TEST(confirmSearchReplaceAll, SkipsUnsavedChangedAndUnreadableFilesAndNamesThem) {
  Replace r;
  const std::string dirty = r.dir.WriteFile("d/unsaved.txt", "hello\n");
  const std::string changed = r.dir.WriteFile("changed.txt", "hello\n");
  const std::string one = r.dir.WriteFile("one.txt", "hello hello\n");
  const std::string two = r.dir.WriteFile("two.txt", "x\nhello\n");
  // These are 1 + 1 + 2 + 1 + 1 = 6 matches in five files, and the locked file adds a seventh.
  // Only one.txt with 2 and two.txt with 1 can be written, hence 3 matches across 2 files in the
  // final status.
  search::MatchesByPath set{
      {dirty, {hit(dirty, 1, 0, 5, "hello")}},
      {changed, {hit(changed, 1, 0, 5, "hello")}},
      {one, {hit(one, 1, 0, 5, "hello hello"), hit(one, 1, 6, 11, "hello hello")}},
      {two, {hit(two, 2, 0, 5, "hello")}},
      {r.dir.Join("gone.txt"), {hit(r.dir.Join("gone.txt"), 1, 0, 5, "hello")}},
  };
  r.w.tab(dirty, "edited").Buf->Dirty = true;
  r.dir.WriteFile("changed.txt", "other\n");
  // Root may write anywhere; elsewhere a read-only folder stops the write.
  std::string readOnly;
  if (geteuid() != 0) {
    readOnly = r.dir.WriteFile("ro/locked.txt", "hello\n");
    // Without write permission on the folder no new file can be created in it, although locked.txt
    // can still be read.
    chmod(r.dir.Join("ro").c_str(), 0555);
    set[readOnly] = {hit(readOnly, 1, 0, 5, "hello")};
  }

  // A null stillCurrent means that no panel run stands behind the question, so Replace All goes
  // ahead without asking whether it is current.
  confirmSearchReplaceAll(r.w.app, set, "bye", {}, nullptr);
  EXPECT_EQ(r.w.message(), "Replace " + std::to_string(readOnly.empty() ? 6 : 7) + " matches across " +
                               std::to_string(set.size()) + " files? This cannot be undone.");
  EXPECT_THAT(r.w.buttons(), ElementsAre("&Cancel", "&Replace All"));
  r.w.press("Replace All");
  EXPECT_EQ(r.w.dialogs(), 0u);
  EXPECT_EQ(r.read(one), "bye bye\n");
  EXPECT_EQ(r.read(two), "x\nbye\n");
  EXPECT_EQ(r.read(dirty), "hello\n");
  EXPECT_EQ(r.read(changed), "other\n");
  EXPECT_EQ(r.status(), "Replaced 3 matches across 2 files; skipped changed.txt, unsaved.txt (unsaved or changed "
                        "since the search); could not read or write gone.txt" +
                            std::string(readOnly.empty() ? "" : ", locked.txt"));
  EXPECT_EQ(r.w.app.Status.NotifyLevel, view::NotifyWarning);
  EXPECT_THAT(r.invalidated, ElementsAre(one, two)) << "every replaced file is reported";
  EXPECT_EQ(r.searches, 1);
  // Write permission has to come back, or the file inside the folder could not be deleted.
  if (!readOnly.empty()) chmod(r.dir.Join("ro").c_str(), 0755);
}

// The runs the panel starts: a fresh scan, then one file at once or a confirmation.
TEST(startSearchReplace, OneFileAtOnceAllFilesAfterOneQuestion) {
  Replace r;
  const std::string a = r.dir.WriteFile("a.txt", "hello world\n");
  const std::string b = r.dir.WriteFile("b.txt", "say hello\n");
  r.query("hello", "bye");
  r.show({a, b});

  // With false the request is for one file, here b, the second group.
  r.panel().requestReplacement({r.panel().Groups[1]}, false);
  EXPECT_TRUE(r.panel().replacing) << "pending until the scan is back";
  r.deliver();
  EXPECT_EQ(r.w.dialogs(), 0u) << "one file never asks";
  EXPECT_EQ(r.read(b), "say bye\n");
  EXPECT_EQ(r.status(), "Replaced 1 matches in b.txt");
  EXPECT_FALSE(r.panel().replacing);

  // The first half replaced this hit, so it is written back for the rescan to find again.
  r.dir.WriteFile("b.txt", "say hello\n");
  r.panel().requestReplacement(r.panel().Groups, true);
  // Starting again cancels the run before it, so only one question may open once the results are
  // delivered.
  r.panel().requestReplacement(r.panel().Groups, true);  // clicked twice
  r.deliver();
  EXPECT_EQ(r.w.dialogs(), 1u);
  EXPECT_EQ(r.w.message(), "Replace 2 matches across 2 files? This cannot be undone.");
  // The mark stands for the scan, not the question: deliver clears it before the dialog opens.
  EXPECT_FALSE(r.panel().replacing);
  r.w.press("Replace All");
  EXPECT_EQ(r.read(a), "bye world\n");
  EXPECT_EQ(r.read(b), "say bye\n");
  EXPECT_EQ(r.status(), "Replaced 2 matches across 2 files");
}

// A replace set off while a plugin acts writes only where that plugin may, also once the
// rescan is back and the act that asked is over; the user's own press writes.
TEST(startSearchReplace, APluginsReplaceWritesOnlyWhereItMay) {
  Replace r;
  const std::string a = r.dir.WriteFile("a.txt", "hello world\n");
  const std::string b = r.dir.WriteFile("b.txt", "say hello\n");
  bool acting = false;
  auto& hooks = r.w.app.pluginHooks;
  // Stands in for the plugin's limits: while acting is set every path is refused, otherwise none
  // is.
  hooks.writeRefusal = [&acting](const std::string& path) {
    return acting ? base::Errorf("access denied: path {}", path) : base::Error{};
  };
  // Returns a wrapper that sets acting again around whatever it is given, or nothing when no
  // plugin acts. startSearchReplace takes it at request time and uses it around the delivery.
  hooks.carryAct = [&acting]() -> std::function<void(const std::function<void()>&)> {
    if (!acting) return nullptr;
    return [&acting](const std::function<void()>& f) {
      acting = true;
      f();
      acting = false;
    };
  };
  r.query("hello", "bye");
  r.show({a, b});

  acting = true;
  r.panel().requestReplacement({r.panel().Groups[0]}, false);
  // Cleared before the delivery, so the refusal below can only come from the act carried along
  // with the request.
  acting = false;
  r.deliver();
  EXPECT_EQ(r.read(a), "hello world\n");
  EXPECT_NE(r.status().find("access denied: path " + a), std::string::npos) << r.status();

  acting = true;
  r.panel().requestReplacement(r.panel().Groups, true);
  acting = false;
  r.deliver();
  ASSERT_EQ(r.w.dialogs(), 1u);
  // The question was opened inside the plugin's act, but the press comes after it with acting off,
  // so both files are written.
  r.w.press("Replace All");
  EXPECT_EQ(r.read(a), "bye world\n");
  EXPECT_EQ(r.read(b), "say bye\n");
}

TEST(startSearchReplace, ChangesInThePanelAbandonTheRun) {
  Replace r;
  const std::string a = r.dir.WriteFile("a.txt", "hello world\n");
  r.query("hello", "bye");
  r.show({a});

  // Edited while checking: nothing opens, the mark goes.
  r.panel().requestReplacement(r.panel().Groups, true);
  // The request was made with "bye", so the panel no longer counts it as current and deliver
  // cancels the run instead of asking.
  r.panel().ReplaceInput->SetText("ciao");
  r.deliver();
  EXPECT_EQ(r.w.dialogs(), 0u);
  EXPECT_FALSE(r.panel().replacing);

  // Cancelled in the panel with the dialog open: the dialog goes, the editor has the focus.
  r.panel().requestReplacement(r.panel().Groups, true);
  r.deliver();
  ASSERT_EQ(r.w.dialogs(), 1u);
  // The handler of Replace All is copied now, because the dialog is gone by the time it is called.
  auto replaceAll = r.w.dialog()->Buttons[1].Handler;
  r.panel().CancelReplacement();
  EXPECT_EQ(r.w.dialogs(), 0u);
  EXPECT_TRUE(r.w.group().IsFocused());
  replaceAll();  // pressed late: the request is no longer current
  EXPECT_EQ(r.read(a), "hello world\n");

  // Cancel closes the dialog and clears the mark.
  r.panel().requestReplacement(r.panel().Groups, true);
  r.deliver();
  r.w.press("Cancel");
  EXPECT_EQ(r.w.dialogs(), 0u);
  EXPECT_FALSE(r.panel().replacing);
  EXPECT_FALSE(r.w.app.searchReplace.request);

  // A delivery after the task owner closed applies nothing.
  r.panel().requestReplacement(r.panel().Groups, true);
  // Closed after the request but before the delivery, so that a result still in the queue meets a
  // closed owner.
  r.w.app.CloseTasks();
  r.deliver();
  EXPECT_EQ(r.w.dialogs(), 0u);
  EXPECT_EQ(r.read(a), "hello world\n");
}

TEST(startSearchReplace, FreshHitsOrThePanelsOwn) {
  Replace r;
  const std::string a = r.dir.WriteFile("a.txt", "hello world\n");
  const std::string b = r.dir.WriteFile("b.txt", "say hello\n");
  r.query("hello", "bye");
  r.show({a, b});

  // b lost its hit on disk: only a is offered.
  r.dir.WriteFile("b.txt", "say nothing\n");
  r.panel().requestReplacement(r.panel().Groups, true);
  r.deliver();
  EXPECT_EQ(r.w.message(), "Replace 1 matches across 1 files? This cannot be undone.");
  r.w.press("Cancel");

  // Now neither file has a hit, the set comes out empty, and the user gets a message instead of a
  // question.
  r.dir.WriteFile("a.txt", "nothing\n");
  r.panel().requestReplacement(r.panel().Groups, true);
  r.deliver();
  EXPECT_EQ(r.w.dialogs(), 0u);
  EXPECT_EQ(r.status(), "No matches to replace");

  // Without rg the panel's hits are offered; the staleness check still guards the files.
  r.w.app.searchReplace.scan = [](const base::Context&, const search::Options&, const std::vector<std::string>&)
      -> base::Result<search::MatchesByPath> { return base::Error::New("exec: \"rg\": executable file not found"); };
  r.panel().requestReplacement(r.panel().Groups, true);
  r.deliver();
  EXPECT_EQ(r.w.message(), "Replace 2 matches across 2 files? This cannot be undone.");
}

}  // namespace
}  // namespace zuv::app
