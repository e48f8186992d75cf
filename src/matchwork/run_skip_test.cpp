// The scan's skip over a run of runes after a failed leading lookahead: which patterns
// get it, and that every search agrees with the search with all optimisations off.
#include "matchwork/syntax/run_skip.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "matchwork/differential_testutil.h"
#include "matchwork/program_testutil.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"

namespace zuv::matchwork {
namespace {

using testutil::R;

struct SkipCase {
  const char* pattern;
  const char* run;  // the skipped class as the set prints it; empty: no skip
};

// The C grammar's call pattern as the translation writes it, and others like it.
const SkipCase kSkipCases[] = {
    {"(?!(?:while|for|if)\\s*\\()(?=(?>(?:[A-Z_a-z](?>[0-9A-Z_a-z]*)|::)+)\\s*\\(|(?<=operator)(?:[-!&*+<=>]+|"
     "\\(\\)|\\[])\\s*\\()",
     "[0-9A-Z_a-z]"},
    {"(?<!\\w)(?!\\s*(?:int|if)\\s*\\()(?=[A-Z_a-z]\\w*\\s*\\()", "[\\w]"},
    {"(?=\\w+\\()", "[\\w]"},
    {"(?=[a-z]\\w*\\()(?!ab)", "[\\w]"},  // the lookahead holds where the rest fails
    {"(?=x*+y)x", "[x]"},
    {"(?=(?:[a-z][a-z0-9]*+|::){2,}\\()", "[0-9a-z]"},
    {"(?=(?:::|[a-z]\\w*+)+;)", "[\\w]"},  // a branch before the leader that cannot start in the run
    {"(?i)(?=[a-z]\\w*\\()", "[\\w]"},       // case folded into the sets
    // No skip:
    {"(?=[a-z]\\w*[a-z0-9]\\()", ""},            // the loop gives runes back
    {"(?=([a-z]\\w*)\\()", ""},                 // a capture in the leading element
    {"x(?=\\w+\\()", ""},                       // the lookahead is not first
    {"\\b(?=\\w+\\()", ""},                     // nor here
    {"(?=(?:[a-z]\\w*+|::)*\\s*\\()", ""},      // the loop may run zero times
    {"(?=[a-z]\\w*+\\(|\\d+x)", ""},            // another branch starts on a run rune
    {"(?=(?:[a-z]\\w*+|\\s*)+\\()", ""},        // another branch may consume nothing
    {"(?=[a-z:][a-z]*+\\()", ""},               // the first rune is not a run rune
    {"(?=[a-z]\\w{0,5}\\()", ""},               // a bounded loop stops inside the run
    {"(?=(\\w)\\w*+\\1)", ""},                  // a back-reference
    {"(?<=\\w+)x", ""},                         // a look-behind
    {"(?!\\w+\\()", ""},                        // a negative lookahead
};

TEST(RunSkipTest, OnlyLookaheadsThatReadARunFirstGetTheSkip) {
  for (const auto& c : kSkipCases) {
    auto re = Compile(c.pattern, Multiline, OptionMaintainCaptureOrder());
    ASSERT_TRUE(re.ok()) << c.pattern;
    const auto& skip = (*re)->code->RunSkip;
    EXPECT_EQ(skip ? skip->Run.String() : "", std::string(c.run)) << c.pattern;
    {
      syntax::NoOptimizations off;
      auto plain = Compile(c.pattern, Multiline, OptionMaintainCaptureOrder());
      ASSERT_TRUE(plain.ok()) << c.pattern;
      EXPECT_EQ((*plain)->code->RunSkip, nullptr) << c.pattern;
    }
  }
}

// Words the lookahead accepts and rejects at some of their runes: a digit before a name,
// ":::" that starts a "::" one rune late, a word that is a call only from its middle on.
TEST(RunSkipTest, SearchesAgreeWithTheUnoptimisedSearch) {
  std::vector<std::u32string> texts = {
      U"9abc(",        U"a:::b(",       U"ab::cd(",      U"abc (",         U"while(x)",
      U"xxxxxx  int v_1 = a * 1 + strlen(\"s1\"); // note\n",        U"abc(",
      U"ab ab( abc(",  U"a1b2c3 ;",     U"x\n yy(",       U"caf\u00e9(",    U"xxxxy",
      U"xy xxy y",     U"ab;abc;",      U"ab::cd::ef;",   U"operator+(",    U"",
  };
  std::mt19937 rng(75);
  const std::u32string alphabet = U"abx9_:(; \n\u00e9";
  for (int i = 0; i < 60; ++i) {
    std::u32string t(rng() % 14, U' ');
    for (auto& r : t) r = alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  std::vector<std::vector<int32_t>> runes;
  for (const auto& t : texts) runes.push_back(R(t));
  for (const auto& c : kSkipCases) {
    testutil::ExpectSameSearches(testutil::CompileOnAndOff(c.pattern), runes);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zuv::matchwork

namespace zuv::matchwork {
namespace {

// A search under a near limit that tries every start (as the scanner tries the few
// starts before a change in a typed line) reads a long run only up to the limit: beyond
// it nothing is tried, and the memo learns the limit either way.
TEST(RunSkipTest, ARunIsReadOnlyUpToTheLimit) {
  const std::vector<int32_t> text = testutil::R(std::u32string(300, U'x') + U"  int v = f(1);");
  const testutil::OnAndOff re = testutil::CompileOnAndOff(kSkipCases[1].pattern);
  ASSERT_TRUE(re.on && re.off && re.on->code->RunSkip);
  // Runes read to step over runs: the x's after the first, then "nt" of "int".
  struct Case {
    int limit;
    uint64_t read;
  };
  const Case cases[] = {{1, 0}, {2, 1}, {17, 16}, {299, 298}, {300, 299}, {310, 301}, {-1, 301}};
  std::vector<CaptureIndex> want, got;
  for (const bool every : {false, true})
    for (const Case& c : cases) {
      auto memo = re.on->NewSearchMemo();
      const uint64_t before = re.on->RunSkipReadsForTesting();
      ASSERT_FALSE(re.off->FindRunesCaptureIndicesWithMemo(text, 0, 0, c.limit, nullptr, want));
      ASSERT_FALSE(re.on->FindRunesCaptureIndicesWithMemo(text, 1, 0, c.limit, memo.get(), got, nullptr, every));
      EXPECT_EQ(got, want) << c.limit << " every " << every;
      if (c.limit < 0 || c.limit > 310) continue;
      EXPECT_GE(memo->NoMatchBefore(), c.limit) << c.limit << " every " << every;
      if (!every) continue;
      EXPECT_EQ(re.on->RunSkipReadsForTesting() - before, c.read) << c.limit;
      EXPECT_EQ(memo->NoMatchBefore(), c.limit) << c.limit;
    }
}

}  // namespace
}  // namespace zuv::matchwork
