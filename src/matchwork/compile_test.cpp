// The compile pipeline and the capture-index search over real patterns.
#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "matchwork/program_testutil.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"

namespace zuv::matchwork {
namespace {

using testutil::R;
using testutil::U;

std::shared_ptr<Regexp> MustCompile(std::string_view pattern) {
  auto re = Compile(pattern);
  EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? std::string() : re.error().message());
  return re.ok() ? *re : nullptr;
}

TEST(CompileTest, Defaults) {
  auto re = MustCompile("[a-c]x");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->MatchTimeout.count(), 9223372036854775807LL);
  EXPECT_EQ(re->optimizations.MaxBacktrackingStackSize, 100000);
  ASSERT_FALSE(re->code->Sets.empty());
  EXPECT_TRUE(re->code->Sets[0]->ascii.has_value());
  EXPECT_EQ(re->String(), "[a-c]x");
}

TEST(CompileTest, OptionsAccumulate) {
  auto re = Compile("a", IgnoreCase, Multiline, OptionMaintainCaptureOrder(), OptionMaxBacktrackingStackSize(2097152));
  ASSERT_TRUE(re.ok());
  EXPECT_EQ((*re)->options, 3);
  EXPECT_EQ((*re)->optimizations.MaxBacktrackingStackSize, 2097152);
}

TEST(CompileTest, ParseErrorsComeBackUnchanged) {
  auto re = Compile("a)");
  ASSERT_FALSE(re.ok());
  EXPECT_EQ(re.error().message(), "error parsing regexp: unexpected ) in `a)`");
}

TEST(CompileTest, CaptureIndexResults) {
  struct Case {
    const char* pattern;
    const char* text;
    int start;
    std::vector<CaptureIndex> want;
  };
  const Case cases[] = {
      {"(a)|(b)", "b", -1, {{0, 0, 1}, {1, -1, 0}, {2, 0, 1}}},
      {"abc", "xxabc", 0, {{0, 2, 3}}},
      {"", "", 0, {{0, 0, 0}}},
      {"(?<5>a)(b)", "ab", 0, {{0, 0, 2}, {1, 1, 1}, {5, 0, 1}}},
      {"(?:(a)|b)+", "aab", 0, {{0, 0, 3}, {1, 1, 1}}},
      {"\\Gb", "ab", 0, {}},
      {"\\Gb", "ab", 1, {{0, 1, 1}}},
      {"(?<a>x)(?<-a>y)", "xy", 0, {{0, 0, 2}, {1, -1, 0}}},
      {"a{2,4}a", "aaaa", 0, {{0, 0, 4}}},
      {"(?>a*)a", "aaaa", 0, {}},
      {"(a?)*", "aa", 0, {{0, 0, 2}, {1, 2, 0}}},
      {"(?i)\u00c9T\u00c9", "l'\u00e9t\u00e9", 0, {{0, 2, 3}}},
      {"^b", "a\nb", 0, {}},
      {"(?m)^b", "a\nb", 0, {{0, 2, 1}}},
      {"\\bfoo\\b", "afoo foo", 0, {{0, 5, 3}}},
      {"(?<=\\d)x", "ax1x", 0, {{0, 3, 1}}},
      {"(x)?(?(1)a|b)", "xa", 0, {{0, 0, 2}, {1, 0, 1}}},
  };
  for (const auto& c : cases) {
    auto re = MustCompile(c.pattern);
    if (!re) continue;
    std::vector<CaptureIndex> out;
    std::string text = c.text;
    std::vector<int32_t> runes;
    for (size_t i = 0; i < text.size();) {
      int len = 1;
      runes.push_back(base::DecodeRune(text, i, &len));
      i += len;
    }
    ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(runes, 0, c.start, -1, nullptr, out)) << c.pattern;
    EXPECT_EQ(out, c.want) << c.pattern << " on " << c.text;
  }
}

// A loop bounded only by the text reuses the run it read from an earlier start of the same
// scan. Every scan must still find what searching each start on its own finds first.
TEST(CompileTest, WholeScansAgreeWithSearchesOfOneStart) {
  const char* patterns[] = {
      "[a-z]\\w*\\s*\\(",                                      // the run re-read from every start
      "(?=(?>(?:[a-z](?>[0-9a-z]*)|::)+)\\s*\\()",               // atomic loops in a look-ahead
      "((?:[a-z]\\w*|(?<=[)]))\\s*)(?:(\\.)|(->))\\s*([a-z]\\w*)",  // captures, alternation
      "(?:ab|a)b*c",                                            // one loop entered at falling positions
      "x{0,2}b[^(]*\\(",                                        // bounded loop, negated one-rune loop
      "(a+|b)+x",                                               // loop inside a loop
      "\\b\\w+\\b(?!\\()",
  };
  const char alphabet[] = "aabbx  (.->)";
  std::mt19937 rng(75);
  for (const char* pattern : patterns) {
    auto re = MustCompile(pattern);
    if (!re) continue;
    for (int round = 0; round < 300; round++) {
      std::vector<int32_t> text(rng() % 24);
      for (auto& r : text) r = alphabet[rng() % (sizeof(alphabet) - 1)];
      std::vector<CaptureIndex> whole, one;
      ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, whole));
      std::vector<CaptureIndex> want;
      for (int s = 0; s <= int(text.size()) && want.empty(); s++) {
        ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, s, s + 1, nullptr, one));
        want = one;
      }
      EXPECT_EQ(whole, want) << pattern << " on " << std::string(text.begin(), text.end());
    }
  }
}

// Programs that test one rune are searched by a plain scan; they must find what the
// matcher finds for every start and limit, and leave the memo's bound where the scan
// stopped. Near misses (a group, two runes, a loop, a look-ahead) keep the matcher.
TEST(CompileTest, OneRunePatternsScanAsTheMatcherDoes) {
  struct Case {
    const char* pattern;
    bool scanned;
  };
  const Case cases[] = {
      {"\"", true}, {"[^}\\s]", true}, {"[^a]", true}, {"\\.", true}, {"\u00e9", true},
      {"[\u00e0-\u00ff]", true}, {"(?i)a", true}, {"a|b", true},
      {"(a)", false}, {"ab", false}, {"a+", false}, {"a(?=b)", false},
  };
  const int32_t alphabet[] = {'a', 'A', 'b', '"', '}', ' ', '.', 0xe9, 0xc9};
  std::mt19937 rng(76);
  for (const auto& c : cases) {
    auto fast = MustCompile(c.pattern);
    std::shared_ptr<Regexp> slow;
    {
      syntax::NoOptimizations off;
      slow = MustCompile(c.pattern);
    }
    if (!fast || !slow) continue;
    EXPECT_EQ(fast->singleRuneOp >= 0, c.scanned) << c.pattern;
    auto memo = fast->NewSearchMemo();
    for (int round = 0; round < 200; round++) {
      // Some texts long enough for the vector loops of the one-rune scan.
      std::vector<int32_t> text(rng() % (round % 10 == 0 ? 40 : 12));
      for (auto& r : text) r = alphabet[rng() % std::size(alphabet)];
      const int n = int(text.size());
      for (int start = 0; start <= n + 1; start++) {
        for (int limit = -1; limit <= n + 1; limit++) {
          std::vector<CaptureIndex> got, want;
          ASSERT_FALSE(fast->FindRunesCaptureIndicesWithMemo(text, uint64_t(round), start, limit, memo.get(), got));
          ASSERT_FALSE(slow->FindRunesCaptureIndicesWithMemo(text, uint64_t(round), start, limit, nullptr, want));
          EXPECT_EQ(got, want) << c.pattern << " start " << start << " limit " << limit;
          if (!memo) continue;
          // Nothing starts in [start, bound): a search from there finds no earlier match.
          const int bound = memo->NoMatchBefore();
          if (!got.empty()) {
            EXPECT_EQ(bound, got[0].RuneIndex) << c.pattern;
          }
          for (int s = start; s < std::min(bound, n + 1); s++) {
            std::vector<CaptureIndex> one;
            ASSERT_FALSE(slow->FindRunesCaptureIndicesWithMemo(text, 0, s, s + 1, nullptr, one));
            EXPECT_TRUE(one.empty()) << c.pattern << " matches at " << s << " below the memo's bound " << bound;
          }
        }
      }
    }
  }
}

TEST(CompileTest, RightToLeftRefusesStartBounds) {
  auto re = Compile("a", RightToLeft);
  ASSERT_TRUE(re.ok());
  std::vector<CaptureIndex> out;
  auto err = (*re)->FindRunesCaptureIndicesWithMemo(U("aaa"), 0, -1, 1, nullptr, out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "matchwork: match-start bounds are not supported for right-to-left regexps");
  ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(U("aba"), 0, -1, -1, nullptr, out));
  EXPECT_EQ(out, (std::vector<CaptureIndex>{{0, 2, 1}}));
}

TEST(CompileTest, StackBoundError) {
  // (An alternation of single runes would become a set loop that needs no stack.)
  auto re = Compile("(?:a|bc)*c", OptionMaxBacktrackingStackSize(64));
  ASSERT_TRUE(re.ok());
  std::vector<CaptureIndex> out;
  // The c is required: without it the search ends before any attempt.
  std::vector<int32_t> text(5000, 'a');
  text.push_back('c');
  auto err = (*re)->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "matchwork: maximum backtracking stack size exceeded");
}

TEST(CompileTest, CatastrophicPatternTimesOut) {
  auto re = MustCompile("(a+)+b");
  re->MatchTimeout = std::chrono::milliseconds(20);
  std::vector<CaptureIndex> out;
  const auto begin = std::chrono::steady_clock::now();
  // The b is required: without one the search ends before any attempt.
  std::vector<int32_t> text(40, 'a');
  text.push_back('c');
  text.push_back('b');
  auto err = re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "match timeout after 20ms on input `" + std::string(40, 'a') + "cb`");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST(CompileTest, UnmarshalTextReplacesOnlyOnSuccess) {
  auto re = MustCompile("a");
  EXPECT_TRUE(re->UnmarshalText("("));
  EXPECT_EQ(re->String(), "a");
  EXPECT_FALSE(re->UnmarshalText("(b)c"));
  EXPECT_EQ(re->MarshalText(), "(b)c");
  std::vector<CaptureIndex> out;
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(U("xbc"), 0, 0, -1, nullptr, out));
  EXPECT_EQ(out, (std::vector<CaptureIndex>{{0, 1, 2}, {1, 1, 1}}));
}

TEST(CompileTest, SwitchTurnsOptimisationsOff) {
  syntax::NoOptimizations off;
  auto re = MustCompile("[a-c]x");
  EXPECT_TRUE(re->noOptimizations);
  EXPECT_FALSE(re->code->Sets[0]->ascii.has_value());
}

}  // namespace
}  // namespace zuv::matchwork
