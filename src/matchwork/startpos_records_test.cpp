// The start-position searches read the analysis records by their field names; this
// checks that the records the analysis builds drive them to the expected candidates.
#include <gtest/gtest.h>

#include "matchwork/prefilter_choice.h"
#include "matchwork/startsearch_default.h"
#include "matchwork/syntax/find_optimizations.h"
#include "matchwork/syntax/startpos_testutil.h"

namespace zuv::matchwork {
namespace {

TEST(StartPositionRecordsTest, SearchesFindTheFirstCandidate) {
  struct Case {
    const char* pattern;
    int mode;
    std::u32string text;
    int want;  // the first candidate from 0, or -1
  };
  const Case cases[] = {
      {"abc", 11, U"xxabxabc", 5},
      {"(?i)ab", 13, U"xxaXAb", 4},
      {"ab|cd", 14, U"xxcxcd", 4},
      {"(?=ab)[a-z]+", 16, U"12 3x", 4},
      {"a", 19, U"xxxa", 3},
      {"\\dab", 20, U"ab1ab", 2},  // the rune before ab is not checked here
      {"[a-z]x[0-9]", 21, U"axbax1", 3},
      {"\\w+=", 22, U"  ab cd= x", 5},
      {"[a-z]*=\\d{1,3};x", 23, U"?? ab=12;x", 3},
      {"[a-z]*=\\d{1,3};x", 23, U"?? ab=12;y", -1},
  };
  for (const auto& c : cases) {
    auto tree = syntax::testing::ParseReduced(c.pattern);
    ASSERT_TRUE(tree) << c.pattern;
    auto fo = syntax::newFindOptimizations(*tree, 0, false, false);
    ASSERT_EQ(int(fo->FindMode), c.mode) << c.pattern;
    StartSearchData d = newStartSearchData(*fo);
    const std::vector<int32_t> runes(c.text.begin(), c.text.end());
    StartCursor cur{runes, 0, int(c.text.size()), latestStart(int(c.text.size()), fo->MinRequiredLength)};
    bool handled = false;
    bool found = findFirstCharOptimized(cur, *fo, d, handled);
    EXPECT_TRUE(handled) << c.pattern;
    EXPECT_EQ(found ? cur.pos : -1, c.want) << c.pattern;
  }
}

TEST(StartPositionRecordsTest, StringPrefiltersReadTheRecords) {
  struct Program {
    bool RightToLeft = false;
    std::unique_ptr<syntax::FindOptimizations> FindOptimizations;
  };
  struct Case {
    const char* pattern;
    int mode;
    std::string text;
    std::optional<int> want;  // what the prefilter answers from 0
  };
  const Case cases[] = {
      {"abc", 11, "xxabxabc", 5},
      {"a", 19, "xxxa", 3},
      {"\\dab", 20, "ab1ab", 2},
      {"\\w+=", 22, "  ab cd= x", 5},
      {"\\w+=", 22, "ab cd x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto tree = syntax::testing::ParseReduced(c.pattern);
    ASSERT_TRUE(tree) << c.pattern;
    Program prog;
    prog.FindOptimizations = syntax::newFindOptimizations(*tree, 0, false, false);
    ASSERT_EQ(int(prog.FindOptimizations->FindMode), c.mode) << c.pattern;
    StringPrefixFilter f = newStringPrefixFilter(&prog);
    ASSERT_TRUE(f) << c.pattern;
    auto got = f(c.text, 0);
    // A prefilter may answer an earlier position than the search, never a later one.
    if (!c.want) {
      EXPECT_FALSE(got) << c.pattern;
    } else {
      ASSERT_TRUE(got) << c.pattern;
      EXPECT_LE(*got, *c.want) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork
