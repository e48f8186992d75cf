/*
 * Exercises compiled expressions through the public search, mostly with programs assembled by hand
 * so that a test does not depend on the parser. The cases cover option handling, the layout of
 * capture results, start limits, the claims a memo makes, time-outs and sharing between threads.
 * Two tests compile real patterns instead and compare an optimised way of searching with a plainer
 * one. Tests that depend on whether the process-wide clock is running do their work in a child
 * process, as earlier tests may have started it.
 */
#include "matchwork/regexp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/timer.h"
#include "matchwork/deadline.h"
#include "matchwork/differential_testutil.h"
#include "matchwork/program_testutil.h"

namespace zuv::matchwork {
namespace {

using testutil::Asm;
using testutil::R;
using testutil::U;
namespace op = syntax::inst;

// (a)|(b)
syntax::Code AOrB() {
  // The Lazybranch puts the second alternative aside, to be tried when the first fails. After a
  // match the Goto skips it. The three slots are the whole match and the two groups, so one group
  // is always reported as -1.
  Asm a;
  a.Jump(op::Lazybranch, "second").Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
  a.Jump(op::Goto, "end");
  a.Label("second").Emit(op::Setmark).Emit(op::One, {'b'}).Emit(op::Capturemark, {2, -1}).Label("end");
  return a.Finish(3);
}

// (?:a+)+b: exponential on a run of a's without b.
syntax::Code Catastrophic() {
  // The inner a+ is one fixed 'a' followed by an unbounded loop, and Branchmark repeats that body.
  // A run of a's can be divided between the two loops in exponentially many ways, all tried before
  // the missing 'b' fails the match.
  Asm a;
  a.Emit(op::Setmark).Label("body").Emit(op::Onerep, {'a', 1}).Emit(op::Oneloop, {'a', syntax::kInfinite});
  a.Jump(op::Branchmark, "body").Emit(op::One, {'b'});
  return a.Finish();
}

TEST(RegexpTest, CompileDefaults) {
  auto re = testutil::MustCompile(AOrB());
  ASSERT_TRUE(re);
  // This is the largest 64-bit count of nanoseconds, which stands for no time-out.
  EXPECT_EQ(re->MatchTimeout.count(), 9223372036854775807LL);
  EXPECT_EQ(re->optimizations.MaxBacktrackingStackSize, 100000);
  // An alternation of single runes may have no sets at all; if it has, the first must carry its
  // bitmap.
  EXPECT_TRUE(re->code->Sets.empty() || re->code->Sets[0]->ascii.has_value());
  EXPECT_EQ(re->capsize, 3);
}

TEST(RegexpTest, OptionBitsAccumulateAndOptionsApplyInOrder) {
  auto re = testutil::MustCompile(AOrB(), {IgnoreCase, Multiline, OptionMaxBacktrackingStackSize(5),
                                           OptionMaxBacktrackingStackSize(2097152)});
  ASSERT_TRUE(re);
  // IgnoreCase (1) and Multiline (2) combine to 3, while the second stack size replaces the first.
  EXPECT_EQ(re->options, 3);
  EXPECT_EQ(re->optimizations.MaxBacktrackingStackSize, 2097152);
}

TEST(RegexpTest, BitmapsCanBeSwitchedOff) {
  Asm a;
  a.Emit(op::Set, {a.Set({{'a', 'c'}})});
  CompileOption off([](compileConfig& c) { c.optimizations.DisableCharClassASCIIBitmap = true; });
  auto plain = testutil::MustCompile(a.Finish(), {off});
  // Both programs come from one assembler and share the same set object. The first must still lack
  // a bitmap after this second compile, which holds because finish puts bitmaps on copies.
  auto fast = testutil::MustCompile(a.Finish());
  EXPECT_FALSE(plain->code->Sets[0]->ascii.has_value());
  EXPECT_TRUE(fast->code->Sets[0]->ascii.has_value());
  std::vector<CaptureIndex> x, y;
  ASSERT_FALSE(plain->FindRunesCaptureIndicesWithMemo(R(U"xxb"), 0, 0, -1, nullptr, x));
  ASSERT_FALSE(fast->FindRunesCaptureIndicesWithMemo(R(U"xxb"), 0, 0, -1, nullptr, y));
  EXPECT_EQ(x, y);
  // The class covers 'a' to 'c', so in "xxb" the match is the single rune at 2, with or without
  // the bitmap.
  EXPECT_EQ(x, (std::vector<CaptureIndex>{{0, 2, 1}}));
}

TEST(RegexpTest, CaptureIndexResults) {
  auto re = testutil::MustCompile(AOrB());
  std::vector<CaptureIndex> out;
  // A start of -1 means the beginning for a left-to-right expression.
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(R(U"b"), 0, -1, -1, nullptr, out));
  EXPECT_EQ(out, (std::vector<CaptureIndex>{{0, 0, 1}, {1, -1, 0}, {2, 0, 1}}));

  // Limits: a match must start before the limit.
  struct Case {
    const char* text;
    int start, limit;
    std::vector<CaptureIndex> want;
  };
  // The only 'a' in "xxa" is at 2, so limit 2 excludes it and limit 3 admits it. Starts 3 and 9
  // are the end and past the end; both are plain misses, not errors. In "ab" from 1 the second
  // group matches.
  const Case cases[] = {
      {"xxa", 0, -1, {{0, 2, 1}, {1, 2, 1}, {2, -1, 0}}},
      {"xxa", 0, 2, {}},
      {"xxa", 0, 3, {{0, 2, 1}, {1, 2, 1}, {2, -1, 0}}},
      {"xxa", 0, 0, {}},
      {"xxa", 3, -1, {}},
      {"xxa", 9, -1, {}},
      {"ab", 1, -1, {{0, 1, 1}, {1, -1, 0}, {2, 1, 1}}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(U(c.text), 0, c.start, c.limit, nullptr, out));
    EXPECT_EQ(out, c.want) << c.text << " " << c.start << " " << c.limit;
  }
}

TEST(RegexpTest, SparseGroupNumbersAreReported) {
  // Groups 0 and 5 in slots 0 and 1.
  Asm a;
  a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
  syntax::Code code = a.Finish(2);
  // The map is set after Finish because the assembler numbers slots densely. Slot 1 is then
  // reported as group 5.
  code.Caps = {{0, 0}, {5, 1}};
  auto re = testutil::MustCompile(code);
  std::vector<CaptureIndex> out;
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(R(U"a"), 0, 0, -1, nullptr, out));
  EXPECT_EQ(out, (std::vector<CaptureIndex>{{0, 0, 1}, {5, 0, 1}}));
}

TEST(RegexpTest, ResultBufferIsReused) {
  auto re = testutil::MustCompile(AOrB());
  std::vector<CaptureIndex> out;
  // Room for eight entries exceeds the three needed, so the search can fill the vector without
  // moving it. A caller that searches often relies on that to avoid allocations.
  out.reserve(8);
  const CaptureIndex* storage = out.data();
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(R(U"a"), 0, 0, -1, nullptr, out));
  EXPECT_EQ(out.data(), storage);
  EXPECT_EQ(out.size(), 3u);
}

TEST(RegexpTest, RightToLeftRefusesStartBounds) {
  Asm a;
  a.Emit(op::One | op::Rtl, {'a'});
  syntax::Code code = a.Finish();
  code.RightToLeft = true;
  auto re = testutil::MustCompile(code, {RightToLeft});
  // The stale entry shows that the result is cleared even when the search is refused.
  std::vector<CaptureIndex> out{{1, 2, 3}};
  auto err = re->FindRunesCaptureIndicesWithMemo(R(U"aaa"), 0, -1, 2, nullptr, out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "matchwork: match-start bounds are not supported for right-to-left regexps");
  EXPECT_TRUE(out.empty());
  // No bound is worked out for this direction, so the answer is the text's length, whatever runes
  // it holds.
  EXPECT_EQ(re->LastPossibleStart(R(U"xyz")), 3);
  EXPECT_EQ(re->NewSearchMemo(), nullptr);
}

TEST(RegexpTest, MemoRecordsWhereNoMatchStarts) {
  auto re = testutil::MustCompile(AOrB());
  auto memo = re->NewSearchMemo();
  ASSERT_TRUE(memo);
  std::vector<int32_t> text = R(U"xxbx");
  std::vector<CaptureIndex> out;
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, memo.get(), out));
  // The 'b' at 2 is the first match, so the claim goes exactly up to it.
  EXPECT_EQ(memo->NoMatchBefore(), 2);
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, 3, -1, memo.get(), out));
  EXPECT_TRUE(out.empty());
  // The text has four runes, and 5 also rules out an empty match at its end.
  EXPECT_EQ(memo->NoMatchBefore(), 5);
  // A limit at the start ends the scan before any attempt.
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, 3, 3, memo.get(), out));
  // With limit and start equal no position was tried, so the claim falls back to the start instead
  // of keeping the 5 from the previous search.
  EXPECT_EQ(memo->NoMatchBefore(), 3);

  // Another expression's memo is ignored and left alone.
  auto other = testutil::MustCompile(AOrB());
  auto foreign = other->NewSearchMemo();
  // A value no search on this text would write, so that any change to the foreign memo shows.
  foreign->noMatchBefore = 42;
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, foreign.get(), out));
  EXPECT_EQ(out[0], (CaptureIndex{0, 2, 1}));
  EXPECT_EQ(foreign->NoMatchBefore(), 42);
}

// Trying every start under a near limit, without the start-position aids, finds what
// the search with them finds, for patterns that each take another aid (a literal, a
// set of literals, a first-rune class, a fixed distance, anchors, a look-behind), and
// the memo's bound stays true: no match starts before it.
TEST(RegexpTest, TryingEveryStartFindsWhatTheAidsFind) {
  const char* patterns[] = {"int\\b",         "(?:struct|union)\\s", "[(,]\\s*x",         "a.{3}b",
                            "\\Ax+",          "x$",                  "(?<!\\w)\\d+",      "[A-Z_a-z]\\w*\\s*\\(",
                            "(?=\\w+\\s*=)x", "\\bq",                "(?m:^)\\s*#"};
  // The first text opens with forty x's, so for many starts the nearest candidate lies beyond the
  // limit. The others add line breaks, an empty text and a match that ends with the text.
  const std::vector<std::string> texts{std::string(40, 'x') + " int (a, x) union struct 12 f(",
                                       "xx = a1234b q\n  # y", "", "12 int"};
  for (const char* pattern : patterns) {
    auto re = Compile(pattern, Multiline);
    ASSERT_TRUE(re.ok()) << pattern;
    auto memo = (*re)->NewSearchMemo();
    for (const std::string& t : texts) {
      const std::vector<int32_t> text = U(t);
      const int n = int(text.size());
      for (int start = 0; start <= n; start++) {
        std::vector<CaptureIndex> whole;
        // The unlimited search is done once for each start, without a memo, as the reference for
        // the memo's claim.
        ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 1, start, -1, nullptr, whole));
        // Limits begin at the start itself, which leaves nothing to try, and go up to n + 1, which
        // also lets a match start at the end of the text.
        for (int limit = start; limit <= std::min(n + 1, start + 17); limit++) {
          std::vector<CaptureIndex> aided, tried;
          ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 1, start, limit, nullptr, aided));
          // Only the search under test gets the memo, which is kept across starts and limits, so
          // anything wrongly carried over would show as a difference.
          ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 1, start, limit, memo.get(), tried, nullptr, true));
          ASSERT_EQ(tried, aided) << pattern << " in " << t << " from " << start << " before " << limit;
          if (tried.empty() && !whole.empty()) {
            // A miss under the limit may still have a match further on. That match must not lie
            // before the point the memo claims to have excluded.
            ASSERT_GE(whole[0].RuneIndex, memo->NoMatchBefore()) << pattern << " in " << t << " from " << start;
          }
        }
      }
    }
  }
}

TEST(SearchMemoTest, RebindsOnlyForAnotherText) {
  syntax::Code code;
  // One memo slot is all that markFailed and failed need here; no instructions are run.
  code.BranchmarkMemoCount = 1;
  SearchMemo memo(&code);
  std::vector<int32_t> a = U("abcdef"), b = U("abcdef");
  memo.bind(a, 0);
  memo.markFailed(0, 3);
  EXPECT_TRUE(memo.failed(0, 3));
  // Binding the same storage, length and generation again has to keep the recorded failure.
  memo.bind(a, 0);
  EXPECT_TRUE(memo.failed(0, 3));
  memo.bind(b, 0);  // same runes, other storage
  EXPECT_FALSE(memo.failed(0, 3));
  // An empty span has a null data pointer, and binding it must leave the memo with no text.
  memo.bind(std::span<const int32_t>{}, 0);
  EXPECT_EQ(memo.text, nullptr);
  EXPECT_EQ(memo.n, 0);
}

TEST(RegexpTest, LastPossibleStartWithoutRequiredRunesIsTheLength) {
  auto re = testutil::MustCompile(AOrB());
  // Five is one past the last rune, still a possible start as far as the bound can tell.
  EXPECT_EQ(re->LastPossibleStart(R(U"hello")), 5);
}

TEST(DeadlineTest, CatastrophicSearchTimesOut) {
  // The backtracking stack is unbounded here, so that the time-out and not the stack limit ends
  // the search.
  auto re = testutil::MustCompile(Catastrophic(), {OptionMaxBacktrackingStackSize(-1)});
  re->MatchTimeout = std::chrono::milliseconds(20);
  std::vector<int32_t> text(40, 'a');
  std::vector<CaptureIndex> out;
  const auto begin = std::chrono::steady_clock::now();
  auto err = re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, out);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "match timeout after 20ms on input `" + std::string(40, 'a') + "`");
  EXPECT_TRUE(out.empty());
  // The ceiling is far above the 20 ms asked for, to tolerate a slow machine while still catching
  // a search that runs on.
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_TRUE(clockRunning());
  // The matcher is usable again after the time-out.
  re->MatchTimeout = std::chrono::seconds(5);
  // The same expression is searched again to show that its runner was handed back in working
  // order. The loops take both a's and then the 'b', three runes in all.
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(R(U"aab"), 0, 0, -1, nullptr, out));
  EXPECT_EQ(out, (std::vector<CaptureIndex>{{0, 0, 3}}));
}

// With no thread to spare for the clock, a search still ends at its time-out: the tick
// comes from the system clock then.
TEST(DeadlineTest, WithoutAClockWorkerACatastrophicSearchStillTimesOut) {
  // In this style the child runs the test binary afresh instead of continuing a fork of a process
  // that may already have threads, so it starts without a clock worker.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failing thread starts affects the whole process, so it is confined to the child. The exit code
  // is 0 only if the search timed out with no worker running, and a later search then succeeded
  // with one.
  EXPECT_EXIT(
      {
        base::FailThreadStartsForTesting([] { return true; });
        auto re = testutil::MustCompile(Catastrophic(), {OptionMaxBacktrackingStackSize(-1)});
        re->MatchTimeout = std::chrono::milliseconds(20);
        std::vector<int32_t> text(40, 'a');
        std::vector<CaptureIndex> out;
        auto err = re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, out);
        const bool timedOut = err && err.message().rfind("match timeout after 20ms", 0) == 0;
        const bool alone = !clockRunning();
        base::FailThreadStartsForTesting(nullptr);
        // The next deadline starts the worker after all.
        re->MatchTimeout = std::chrono::seconds(5);
        const bool again = !re->FindRunesCaptureIndicesWithMemo(R(U"aab"), 0, 0, -1, nullptr, out);
        std::exit(timedOut && alone && again && clockRunning() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DeadlineTest, MaximumTimeoutNeverStartsTheClock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only a fresh process can show that the clock never started. The check for three captures makes
  // sure the searches really ran and matched.
  EXPECT_EXIT(
      {
        auto re = testutil::MustCompile(AOrB());
        std::vector<CaptureIndex> out;
        for (int i = 0; i < 100; ++i) (void)re->FindRunesCaptureIndicesWithMemo(R(U"xxxxb"), 0, 0, -1, nullptr, out);
        std::exit(clockRunning() || out.size() != 3 ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DeadlineTest, DeadlinesAreComputedFromARefreshedTick) {
  // The deadline is taken first, so time passing before the comparisons can only shrink the
  // difference, and the upper limit still holds on a slow machine.
  const fasttime d1 = makeDeadline(std::chrono::milliseconds(20));
  EXPECT_GE(d1, currentTick());
  // Twenty milliseconds plus the 100 ms margin is about 114 ticks.
  EXPECT_LE(d1 - currentTick(), 116);
  EXPECT_TRUE(clockRunning());
  // Two hundred years is about 6.3e18 nanoseconds, which still fits in 64 bits (about 9.2e18). The
  // deadline must come out later than the short one, not wrap round.
  const fasttime far = makeDeadline(std::chrono::hours(24 * 365 * 200));
  EXPECT_GT(far, d1);
}

// Many threads searching one expression agree with one thread.
TEST(ConcurrencyTest, ThreadsSharingAnExpressionAgree) {
  auto re = testutil::MustCompile(AOrB());
  // A time-out that never fires still makes every search read the shared clock.
  re->MatchTimeout = std::chrono::seconds(30);
  std::vector<std::vector<int32_t>> texts = {U("b"), U("xxa"), U("zzzz"), U("ab"), U(""), U("qqqqqqqqqqqqb")};
  std::vector<std::vector<CaptureIndex>> want(texts.size());
  // The expected results are found before any thread starts, so they come from uncontended
  // searches.
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(texts[i], 0, 0, -1, nullptr, want[i]));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<CaptureIndex> out;
      // Each thread has its own memo, since a search writes to it; only the expression is shared.
      auto memo = re->NewSearchMemo();
      for (int k = 0; k < 2000; ++k) {
        // Adding the thread's number makes the threads work on different texts at the same moment,
        // so a runner shared by mistake would mix up results.
        size_t i = (k + t) % texts.size();
        // Odd rounds use the memo and even ones do not. Each use of the memo meets a different
        // text than the one before and has to bind again. Failures are counted atomically and
        // asserted once the threads have joined.
        if (re->FindRunesCaptureIndicesWithMemo(texts[i], 0, 0, -1, (k & 1) ? memo.get() : nullptr, out) ||
            out != want[i])
          ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// An alternation whose branches begin with disjoint runes dispatches on that rune even
// when a branch backtracks after it, into its own loops or out to what follows the
// alternation: each search finds what the branch chain finds.
TEST(RegexpTest, DispatchIntoBacktrackingBranches) {
  const char* patterns[] = {
      "(?:ab*bc|xy?y)",        "(?:a(b|bc)c|x)d",       "(?:a\\w*c|b\\w*?d)\\w",
      "(?:i(nt|n)|u(?:n|ns)+)t", "(?:a(?:b|bb)*|c)b$",   "(?:ab*|c)(?:b|x)",
      "\\b(?:in\\w*t|u\\w+d)\\b",
  };
  const std::u32string texts[] = {U"abbbc xyy abc", U"abcd abccd xd", U"a_b_cc bxdd bd", U"intt innt unsnt unt",
                                  U"abbbb cb ab", U"abbxy cxy ax", U"int in_t inbt ud usd", U""};
  std::vector<std::vector<int32_t>> runes;
  for (const auto& t : texts) runes.push_back(R(t));
  for (const char* p : patterns) {
    auto re = testutil::CompileOnAndOff(p);
    ASSERT_TRUE(re.on) << p;
    // Without a dispatch table the comparison would pass without testing anything, so each pattern
    // has to prove that it got one.
    EXPECT_FALSE(re.on->code->Dispatches.empty()) << p;
    testutil::ExpectSameSearches(re, runes);
    // A fatal failure inside the helper returns only from the helper, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zuv::matchwork
