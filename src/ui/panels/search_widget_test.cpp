/*
 * Drives the search panel through a harness whose clock is moved by hand: a test sets the query,
 * advances past the typing delay, and the worker posts batches. batches() shows what was posted
 * and applyAll() feeds it to the panel, after which the fields or the drawn screen are compared.
 * Where the outcome of a search matters more than its hits, LookPath points at a small shell
 * script in place of rg, or RunWorker is replaced to run, hold or refuse the job. Batches built by
 * hand must carry the panel's current searchGen, or the panel drops them.
 */
#include "ui/panels/search_widget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "asynctask/manual_clock_testing.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "ui/panels/testing_search_test.h"

namespace zuv::ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A stand-in rg that notes each start in log, then runs body.
std::string standIn(const base::TempDir& dir, const std::string& body) {
  // The script appends its process ID to the log, one line a start, so a test can count starts or
  // find the process.
  std::string log = dir.Join("starts.log");
  std::string prog = dir.WriteFile("bin/rg", "#!/bin/sh\necho $$ >> '" + log + "'\n" + body + "\n");
  // The panel starts this path as a program, so the script needs its execute bit.
  chmod(prog.c_str(), 0755);
  return prog;
}

// Labels come in group order; tests over several files sort them first, so they don't depend on
// the order in which rg reports files.
std::vector<std::string> labels(const std::vector<SearchFileGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.RelPath);
  return out;
}

// The keys fall at 0, 50 and 100 ms and the loop ends at 150 ms. The search starts at 450 ms, 350
// ms after the last key. Had the first key set the time, it would have started at 350 ms, inside
// the 299 ms step.
TEST(SearchWidget, TypingStartsOneSearchAfterThePause) {
  base::TempDir dir;
  SearchPanel p(dir.path());
  // Exit status 1 is how rg says it found nothing, so the search must end in "No results" without
  // an error.
  const std::string rg = standIn(dir, "exit 1");
  p.w->LookPath = [rg](std::string_view) -> base::Result<std::string> { return rg; };
  int started = 0;
  // The job runs inside Advance() on the test's own thread, so it has finished when Advance()
  // returns and the counter needs no lock.
  p.w->RunWorker = [&](std::function<void()> job) {
    ++started;
    job();
  };
  for (const char* c : {"a", "b", "c"}) {
    p.type(c);
    p.clock->Advance(50ms);
  }
  EXPECT_TRUE(p.w->debouncing);
  EXPECT_THAT(p.screen(30, 4), ::testing::Contains(::testing::HasSubstr("Searching...")));
  p.clock->Advance(299ms);  // 349 ms after the last key
  EXPECT_EQ(started, 0);
  p.clock->Advance(1ms);
  EXPECT_EQ(started, 1);
  // The counter above sees jobs; the log sees processes. One line means the one job started rg
  // once for the one folder.
  const std::string starts = zuv::testing::ReadFile(dir.Join("starts.log"));
  EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1);
  p.applyAll();
  EXPECT_FALSE(p.w->debouncing);
  EXPECT_FALSE(p.w->Searching);
  EXPECT_EQ(p.w->Error, "");
  EXPECT_THAT(p.screen(30, 4), ::testing::Contains(::testing::HasSubstr("No results")));
}

TEST(SearchWidget, StreamsTheFirstHitAtOnceAndEverythingAtTheEnd) {
  base::TempDir dir;
  dir.WriteFile("five.txt", "x1\nx2\nx3\nx4\nx5\n");
  dir.WriteFile("none.txt", "nothing\n");
  SearchPanel p(dir.path());
  p.w->Input->SetText("x");
  p.clock->Advance(1s);
  auto batches = p.batches();
  // Just the first and the last batch are pinned down. How many come between them is left open, as
  // it depends on timing.
  ASSERT_GE(batches.size(), 2u);
  EXPECT_FALSE(batches.front().Done);
  ASSERT_EQ(batches.front().Groups.size(), 1u);
  EXPECT_EQ(batches.front().Groups[0].Matches.size(), 1u);
  EXPECT_TRUE(batches.back().Done);
  ASSERT_EQ(batches.back().Groups.size(), 1u);
  EXPECT_EQ(batches.back().Groups[0].RelPath, "five.txt");
  // A match holds the path, the line counted from 1, the start and end offsets with the end
  // excluded, and the text without its newline.
  EXPECT_THAT(batches.back().Groups[0].Matches,
              ElementsAre(search::Match{dir.Join("five.txt"), 1, 0, 1, "x1"},
                          search::Match{dir.Join("five.txt"), 2, 0, 1, "x2"},
                          search::Match{dir.Join("five.txt"), 3, 0, 1, "x3"},
                          search::Match{dir.Join("five.txt"), 4, 0, 1, "x4"},
                          search::Match{dir.Join("five.txt"), 5, 0, 1, "x5"}));
  p.applyAll();
  // Five matches make six rows: the heading comes first, with its Match left at 0, then one row
  // for each match.
  EXPECT_THAT(p.w->FlatList,
              ElementsAre(searchItem{true, 0, 0}, searchItem{false, 0, 0}, searchItem{false, 0, 1},
                          searchItem{false, 0, 2}, searchItem{false, 0, 3}, searchItem{false, 0, 4}));
}

TEST(SearchWidget, OlderBatchesChangeNothing) {
  SearchPanel p("");
  p.w->Input->SetText("q");
  p.clock->Advance(1s);
  const uint64_t gen = p.w->searchGen;
  p.w->ApplyBatch({gen, {{"/a", "/a", "a", {{"/a", 1, 0, 1, "q"}}}}, true, "", {}});
  ASSERT_EQ(p.w->Groups.size(), 1u);
  // Applied by mistake, this batch would both empty the groups and set the error, so the two
  // checks below cover each effect.
  p.w->ApplyBatch({gen - 1, {}, true, "search failed: old", {}});
  EXPECT_EQ(p.w->Groups.size(), 1u);
  EXPECT_EQ(p.w->Error, "");
}

TEST(SearchWidget, ClearingTheQueryEmptiesTheResultsAtOnce) {
  SearchPanel p("");
  int cleared = 0;
  p.w->OnClear = [&] { ++cleared; };
  p.w->Input->SetText("q");
  // The clock hasn't moved, so no worker has run. The waiting search already has its generation,
  // and a batch stamped with it is accepted.
  p.w->ApplyBatch({p.w->searchGen, {{"/a", "/a", "a", {{"/a", 1, 0, 1, "q"}}}}, false, "", {}});
  ASSERT_FALSE(p.w->FlatList.empty());
  p.w->Input->SetText("");
  EXPECT_TRUE(p.w->Groups.empty());
  EXPECT_TRUE(p.w->FlatList.empty());
  EXPECT_FALSE(p.w->Searching);
  EXPECT_FALSE(p.w->debouncing);
  EXPECT_EQ(cleared, 1);
  // This goes well past the typing delay, so a search still waiting would have run and posted by
  // now.
  p.clock->Advance(1s);
  EXPECT_TRUE(p.batches().empty()) << "the waiting search was dropped";
}

// The in-memory text does contain the query, yet the missing program decides the outcome: the
// panel ends with the error and no groups.
TEST(SearchWidget, MissingRgHidesEvenTheInMemoryHits) {
  base::TempDir dir;
  SearchPanel p(dir.path());
  p.w->LookPath = [](std::string_view) -> base::Result<std::string> { return base::Error::New("not found"); };
  p.w->DiffSources = [] { return std::vector<DiffSearchSource>{{"a.txt (diff)", "a.txt", {"needle"}}}; };
  p.w->Input->SetText("needle");
  p.clock->Advance(1s);
  p.applyAll();
  EXPECT_TRUE(p.w->Groups.empty());
  EXPECT_EQ(p.w->Error, "ripgrep (rg) not found");
  EXPECT_THAT(p.screen(30, 4), ::testing::Contains(::testing::HasSubstr("ripgrep (rg) not found")));
}

TEST(SearchWidget, WithoutFoldersOnlyTheInMemorySourcesAreSearched) {
  SearchPanel p("");
  p.w->SetWorkDirs({});
  // This lookup fails whenever it is asked, so the empty Error below shows that a search without
  // folders doesn't depend on rg.
  p.w->LookPath = [](std::string_view) -> base::Result<std::string> {
    return base::Error::New("never asked");
  };
  p.w->DiffSources = [] {
    return std::vector<DiffSearchSource>{{"d (diff)", "d.txt", {"x", "äb äb"}}, {"e", "", {"none"}}};
  };
  p.w->Input->SetText("b");
  p.clock->Advance(1s);
  auto batches = p.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].Done);
  EXPECT_EQ(batches[0].Error, "");
  // The source "e" holds just "none", which has no "b", and a source without a hit gets no group.
  ASSERT_EQ(batches[0].Groups.size(), 1u);
  const auto& g = batches[0].Groups[0];
  EXPECT_TRUE(g.InMemory);
  // The source's name serves as the label, while its second field goes to IconPath.
  EXPECT_EQ(g.RelPath, "d (diff)");
  EXPECT_EQ(g.IconPath, "d.txt");
  // Character columns become byte offsets: "ä" takes two bytes.
  EXPECT_THAT(g.Matches, ElementsAre(search::Match{"d (diff)", 2, 2, 3, "äb äb"},
                                     search::Match{"d (diff)", 2, 6, 7, "äb äb"}));
}

TEST(SearchWidget, AFolderInsideAnotherIsLabelledByTheFirstAndCountedOnce) {
  base::TempDir dir;
  dir.WriteFile("inner/deep.txt", "find me\n");
  dir.WriteFile("top.txt", "find me too\n");
  SearchPanel p(dir.path());
  // deep.txt is reachable through both folders. The first folder gives it the label
  // "inner/deep.txt" rather than "deep.txt", and its single hit must not be doubled by the second.
  p.w->SetWorkDirs({dir.path(), dir.Join("inner")});
  p.w->Input->SetText("find");
  p.clock->Advance(1s);
  p.applyAll();
  auto got = labels(p.w->Groups);
  std::sort(got.begin(), got.end());
  EXPECT_THAT(got, ElementsAre("inner/deep.txt", "top.txt"));
  for (const auto& g : p.w->Groups) EXPECT_EQ(g.Matches.size(), 1u) << g.RelPath;
}

TEST(SearchWidget, ARgFailureKeepsTheResultsFoundSoFar) {
  base::TempDir dir;
  SearchPanel p(dir.path());
  // The script prints one match record in rg's JSON form and then exits with 2, rg's status for an
  // error. A hit thus arrives before the failure does.
  const std::string rg = standIn(
      dir,
      R"(printf '%s\n' '{"type":"match","data":{"path":{"text":"/w/a.txt"},"lines":{"text":"q\n"},"line_number":1,"submatches":[{"start":0,"end":1}]}}')"
      "\nexit 2");
  p.w->LookPath = [rg](std::string_view) -> base::Result<std::string> { return rg; };
  p.w->Input->SetText("q");
  p.clock->Advance(1s);
  p.applyAll();
  EXPECT_EQ(p.w->Error, "search failed: exit status 2");
  ASSERT_EQ(p.w->Groups.size(), 1u);
  EXPECT_EQ(p.w->Groups[0].RelPath, "/w/a.txt") << "outside every folder: as printed";
}

TEST(SearchWidget, AMinifiedFileIsCountedAndEveryOtherHitShown) {
  base::TempDir dir;
  // The line is a little over 6 MiB and contains the query near its end, so it is a real hit that
  // is too long to read as a record.
  const std::string line = "var a=1;" + std::string(6 << 20, ';') + "needle;\n";
  dir.WriteFile("min.js", line);
  // Two long lines surround a short hit. The file must therefore appear among the results and also
  // be counted with 2 skipped lines, whereas min.js is counted alone.
  dir.WriteFile("sub/two.min.js", line + "needle\n" + line);
  dir.WriteFile("good.txt", "a needle here\n");
  SearchPanel p(dir.path());
  p.w->Input->SetText("needle");
  p.clock->Advance(1s);
  p.applyAll();
  EXPECT_EQ(p.w->Error, "");
  auto got = labels(p.w->Groups);
  std::sort(got.begin(), got.end());
  EXPECT_THAT(got, ElementsAre("good.txt", "sub/two.min.js"));
  auto skipped = p.w->Skipped;
  std::sort(skipped.begin(), skipped.end(), [](const auto& a, const auto& b) { return a.RelPath < b.RelPath; });
  EXPECT_THAT(skipped, ElementsAre(SearchSkippedLines{"min.js", 1}, SearchSkippedLines{"sub/two.min.js", 2}));
  // The note adds up the lines, 1 and 2, and names no file once there is more than one.
  EXPECT_THAT(p.screen(60, 6), ::testing::Contains(::testing::HasSubstr("3 lines too long to show in 2 files")));
}

TEST(SearchWidget, TheSkippedLinesNote) {
  struct Case {
    std::vector<SearchSkippedLines> skipped;
    std::string note;
  } cases[] = {
      {{}, ""},
      {{{"min.js", 1}}, "1 line too long to show in min.js"},
      {{{"a/b.js", 4}}, "4 lines too long to show in a/b.js"},
      {{{"a.js", 1}, {"b.js", 2}}, "3 lines too long to show in 2 files"},
  };
  for (const auto& c : cases) EXPECT_EQ(skippedLinesNote(c.skipped), c.note);

  // With nothing else found, the note stands under "No results".
  SearchPanel p("");
  p.w->Input->SetText("q");
  // The batch is final and has no groups, just one skipped line, so the note is all there is to
  // explain the empty list.
  p.w->ApplyBatch({p.w->searchGen, {}, true, "", {{"min.js", 1}}});
  const auto rows = p.screen(50, 5);
  const auto none = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.find("No results") != r.npos; });
  ASSERT_NE(none, rows.end());
  // The row after "No results" must exist before it is read.
  ASSERT_NE(none + 1, rows.end());
  EXPECT_THAT(*(none + 1), ::testing::HasSubstr("1 line too long to show in min.js"));
}

TEST(SearchWidget, CancellingKillsTheRunningRgAndPostsNothing) {
  base::TempDir dir;
  SearchPanel p(dir.path());
  // exec replaces the shell with sleep under the same process ID, so the ID in the log is that of
  // the process to be killed.
  const std::string rg = standIn(dir, "exec sleep 30");
  p.w->LookPath = [rg](std::string_view) -> base::Result<std::string> { return rg; };
  std::thread worker;
  // A real thread is needed here: the job blocks for as long as the process lives, and the test
  // has to cancel it meanwhile.
  p.w->RunWorker = [&](std::function<void()> job) { worker = std::thread(std::move(job)); };
  p.w->Input->SetText("q");
  p.w->runSearchSync();
  std::string pid;
  // Waits at most 500 times 10 ms, about 5 seconds, for the process to log its ID.
  for (int i = 0; i < 500 && pid.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    pid = zuv::testing::ReadFile(dir.Join("starts.log"));
  }
  ASSERT_FALSE(pid.empty()) << "the stand-in never started";
  p.w->cancelSearch();
  worker.join();  // returns only once rg is gone
  // Signal 0 delivers nothing and just asks whether the process exists. An ended process that
  // nobody has waited for would still count, so this also shows that the worker reaped it.
  EXPECT_NE(kill(std::stoi(pid), 0), 0);
  EXPECT_TRUE(p.batches().empty());
}

TEST(SearchWidget, ToggleSearchesAtOnceAndKeepsTheOldResultsMeanwhile) {
  SearchPanel p("");
  std::vector<std::function<void()>> jobs;
  // Jobs are kept and not run, so the panel stays in the state between starting a search and its
  // first batch.
  p.w->RunWorker = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
  p.w->Input->SetText("q");
  p.clock->Advance(1s);
  ASSERT_EQ(jobs.size(), 1u);
  p.w->ApplyBatch({p.w->searchGen, {{"/a", "/a", "a", {{"/a", 1, 0, 1, "q"}}}}, true, "", {}});
  p.w->Input->Actions[0].OnClick();  // "Aa"
  EXPECT_TRUE(p.w->Options.CaseSensitive);
  EXPECT_TRUE(p.w->Input->Actions[0].Active);
  // The clock hasn't moved since the click, so the second job didn't go through the typing delay.
  ASSERT_EQ(jobs.size(), 2u) << "no delay for an option";
  EXPECT_EQ(p.w->Groups.size(), 1u);
  EXPECT_TRUE(p.w->Searching);
}

// Typed or toggled, a search that cannot get a thread ends as a failed one: the panel
// says why instead of "Searching..." for good.
TEST(SearchWidget, ASearchWithoutAThreadToSpareEndsSayingWhy) {
  SearchPanel p("");
  // Throws what std::thread throws when the system has no thread to give.
  p.w->RunWorker = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // Typing reaches RunWorker through the delay, a toggle reaches it directly, and both paths must
  // catch the exception. The second round reuses the query set by the first.
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "toggled");
    if (typed) {
      p.w->Input->SetText("q");
      p.clock->Advance(1s);
    } else {
      p.w->Input->Actions[1].OnClick();  // ".*"
    }
    p.applyAll();
    EXPECT_FALSE(p.w->Searching);
    EXPECT_NE(p.w->Error.find("cannot start a thread"), std::string::npos) << p.w->Error;
    EXPECT_THAT(p.screen(40, 4), ::testing::Not(::testing::Contains(::testing::HasSubstr("Searching..."))));
  }
}

TEST(SearchWidget, ReplaceRequestsAndWhetherTheyAreStillCurrent) {
  SearchPanel p("/w");
  std::vector<SearchReplaceRequest> asked;
  int cancels = 0;
  p.w->OnReplaceRequest = [&](const SearchReplaceRequest& r) { asked.push_back(r); };
  p.w->OnCancelReplace = [&] { ++cancels; };
  p.w->Input->SetText("q");
  p.w->ReplaceInput->SetText("r");
  // The second group sets Expanded and then InMemory, which makes it the one that must be left out
  // of the request.
  const std::vector<SearchFileGroup> groups{
      {"/w/a", "/w/a", "a", {{"/w/a", 1, 0, 1, "q"}}},
      {"t (diff)", "t", "t (diff)", {{"t (diff)", 1, 0, 1, "q"}}, true, true},
      {"/w/b", "/w/b", "b", {{"/w/b", 2, 3, 4, "abcq"}}}};
  p.w->requestReplacement(groups, true);
  ASSERT_EQ(asked.size(), 1u);
  // A copy, because later requests append to the vector and may move its elements.
  const SearchReplaceRequest r = asked[0];
  EXPECT_THAT(r.Paths, ElementsAre("/w/a", "/w/b")) << "an in-memory source is never a file to rewrite";
  EXPECT_EQ(r.Fallback.size(), 2u);
  EXPECT_EQ(r.Options, (search::Options{false, false, "", "", "q"}));
  EXPECT_TRUE(r.AllFiles);
  EXPECT_TRUE(p.w->ReplacementCurrent(r));

  // With the in-memory group alone no path is left, so the callback isn't called and the count
  // stays at 1.
  p.w->requestReplacement({groups[1]}, false);
  EXPECT_EQ(asked.size(), 1u) << "nothing to replace in";

  p.w->SetReplacementPending(true);
  // The list is equal to the one already set, so the pending replace stays and the request is
  // still current.
  p.w->SetWorkDirs({"/w"});
  EXPECT_TRUE(p.w->replacing);
  EXPECT_TRUE(p.w->ReplacementCurrent(r));
  // Editing the replacement makes the earlier request outdated and also ends the pending state.
  p.w->ReplaceInput->SetText("r2");
  EXPECT_FALSE(p.w->ReplacementCurrent(r));
  EXPECT_FALSE(p.w->replacing);

  p.w->SetWorkDirs({"/w", "/v"});
  p.w->requestReplacement(groups, true);
  const SearchReplaceRequest r2 = asked.back();
  p.w->SetReplacementPending(true);
  // The steps above may have cancelled too, so the count is compared with its value here.
  const int before = cancels;
  // The same folders in another order count as a change: the first folder holding a file gives it
  // its label.
  p.w->SetWorkDirs({"/v", "/w"});
  EXPECT_FALSE(p.w->replacing);
  EXPECT_EQ(cancels, before + 1);
  EXPECT_FALSE(p.w->ReplacementCurrent(r2));
}

}  // namespace
}  // namespace zuv::ui
