// How far before a search's start a pattern may read: the bound a tokenizer relies on
// when it takes a search's result from an earlier version of the line.
#include "matchwork/syntax/look_back.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "matchwork/regexp.h"

namespace zuv::matchwork {
namespace {

struct ReachCase {
  const char* pattern;
  int64_t reach;  // -1: no bound
};

const ReachCase kReachCases[] = {
    {"abc", 0},
    {"\\Ga", 0},
    {"a$", 0},
    {"\\bab", 1},
    {"^a", 1},
    {"\\Aa", 1},
    {"(?<=ab)c", 3},
    {"(?<!a)b", 2},
    {"(?<=\\ba)b", 2},
    {"(?<![\\\\~])~", 2},
    {"(?<=a{2,3})b", 4},
    {"(?<=a(?<=bc))d", 4},    // nested look-behinds add up
    {"(?<=(?<=(?<=c)b)a)d", 4},
    {"x(?=.*(?<=yz))", 3},    // a look-behind inside a lookahead
    {"(?<=a|bcd)e|(?<!f)g", 5},
    {"(?<=a+)b", -1},
    {"(?<=(a)\\1)b", -1},
    {"\\X", -1},
};

TEST(LookBackTest, ReachOfPatterns) {
  for (const auto& c : kReachCases) {
    auto re = Compile(c.pattern, Multiline, OptionMaintainCaptureOrder());
    ASSERT_TRUE(re.ok()) << c.pattern;
    EXPECT_EQ((*re)->lookBack, c.reach) << c.pattern;
  }
}

// Whatever stands more than the reach before a search's start, or whether anything
// does, the search finds the same match.
TEST(LookBackTest, TextBeforeTheReachDoesNotChangeASearch) {
  const std::u32string alphabet = U"abcdefgxyz ~\\\n";
  std::mt19937 rnd(7);
  auto random = [&](size_t most) {
    std::vector<int32_t> t(rnd() % (most + 1));
    for (auto& r : t) r = int32_t(alphabet[rnd() % alphabet.size()]);
    return t;
  };
  std::vector<CaptureIndex> want, got;
  for (const auto& c : kReachCases) {
    auto re = Compile(c.pattern, Multiline, OptionMaintainCaptureOrder());
    ASSERT_TRUE(re.ok()) << c.pattern;
    const int reach = int((*re)->lookBack);
    if (reach < 0) continue;
    for (int round = 0; round < 1000; round++) {
      const std::vector<int32_t> text = random(14);
      const int n = int(text.size());
      for (int start = reach; start <= n; start++) {
        // The runes from start - reach on, after other runes or none.
        std::vector<int32_t> other = random(3);
        const int moved = int(other.size()) - (start - reach);
        other.insert(other.end(), text.begin() + (start - reach), text.end());
        ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 0, start, -1, nullptr, want));
        ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(other, 0, start + moved, -1, nullptr, got));
        for (auto& g : got)
          if (g.RuneIndex >= 0) g.RuneIndex -= moved;
        ASSERT_EQ(got, want) << c.pattern << " start " << start << " in a text of " << n;
      }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork
