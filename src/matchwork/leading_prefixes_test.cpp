/*
 * Checks the prefix search from its packed bit layout up to its results. Fixed cases pin the
 * masks, the refused inputs, the scan positions and the exact density thresholds. A randomised
 * case then compares the byte scan with a direct comparison at each position, which covers
 * overlapping and duplicate prefixes.
 */
#include "matchwork/leading_prefixes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zuv::matchwork {
namespace {

std::unique_ptr<equalASCIIPrefixSearch> Build(std::vector<std::string> p) {
  return compileEqualASCIIPrefixSearch(p);
}

TEST(EqualASCIIPrefixSearchTest, Building) {
  auto ab = Build({"ab", "ac"});
  ASSERT_NE(ab, nullptr);
  EXPECT_TRUE(ab->sharedFirst);
  EXPECT_EQ(ab->minRuneCandidates, 8);
  EXPECT_EQ(ab->width, 2);
  EXPECT_EQ(ab->starts, 0b0101u);
  EXPECT_EQ(ab->ends, 0b1010u);
  EXPECT_EQ(ab->masks['a'], 0b0101u);

  auto three = Build({"ab", "cd", "ef"});
  ASSERT_NE(three, nullptr);
  EXPECT_FALSE(three->sharedFirst);
  EXPECT_EQ(three->minRuneCandidates, 4);

  EXPECT_EQ(Build({"abc", "de"}), nullptr);                            // unequal lengths
  EXPECT_EQ(Build(std::vector<std::string>(9, "abcdefgh")), nullptr);  // 72 bits
  EXPECT_NE(Build(std::vector<std::string>(8, "abcdefgh")), nullptr);  // exactly 64
  EXPECT_EQ(Build({"ab"}), nullptr);
  EXPECT_EQ(Build({"", ""}), nullptr);
  EXPECT_EQ(Build({"a\xc3", "ab"}), nullptr);
}

TEST(EqualASCIIPrefixSearchTest, Scan) {
  auto s = Build({"ab", "ac"});
  EXPECT_EQ(s->indexString("xxabyac", 0), 2);
  EXPECT_EQ(s->indexString("xxabyac", 3), 5);
  // The literal is split because a hex escape takes every hex digit that follows, so the 'b' would
  // otherwise join \xa9. The two bytes sit at 3 and 4, which leaves the "ac" at 7 as the first
  // match.
  EXPECT_EQ(s->indexString("xxa\xc3\xa9"
                           "byac",
                           0),
            7);                            // a non-ASCII unit between a and b
  EXPECT_EQ(s->indexString("ab", 1), -1);  // start beyond len - width
  EXPECT_EQ(s->indexString("xyz", 0), -1);
  std::vector<int32_t> runes = {'x', 'a', 0xE9, 'b', 'a', 'c'};
  EXPECT_EQ(s->indexRunes(runes, 0), 4);
}

TEST(EqualASCIIPrefixSearchTest, Density) {
  auto s = Build({"ab", "ac"});
  std::string dense(70, 'a'), sparse(70, 'x');
  EXPECT_TRUE(s->shouldUseString(dense, 0));
  // Start 6 is the last one accepted for 70 bytes, since 70 - 64 = 6.
  EXPECT_TRUE(s->shouldUseString(dense, 6));
  EXPECT_FALSE(s->shouldUseString(dense, 7));  // fewer than 64 bytes left
  EXPECT_FALSE(s->shouldUseString(sparse, 0));
  EXPECT_FALSE(Build({"ab", "cd"})->shouldUseString(dense, 0));  // no shared first byte

  std::vector<int32_t> runes(64, 'x');
  // Two prefixes need 8 candidates among the 64 runes. The loop places seven, at 0, 9, up to 54,
  // and index 63 below adds the eighth.
  for (int i = 0; i < 7; ++i) runes[i * 9] = 'a';
  EXPECT_FALSE(s->shouldUseRunes(runes, 0));
  runes[63] = 'a';
  EXPECT_TRUE(s->shouldUseRunes(runes, 0));
}

TEST(EqualASCIIPrefixSearchTest, AgreesWithNaiveSearch) {
  // The fixed seed makes a failing iteration repeatable.
  std::mt19937 rng(3);
  for (int iter = 0; iter < 500; ++iter) {
    // At most 5 prefixes of 4 bytes take 20 bits, so compilation must succeed for every draw,
    // repeated prefixes included.
    const int n = 2 + rng() % 4, w = 1 + rng() % 4;
    std::vector<std::string> prefixes(n);
    for (auto& p : prefixes) {
      for (int j = 0; j < w; ++j) p += "abc"[rng() % 3];
    }
    auto s = compileEqualASCIIPrefixSearch(prefixes);
    ASSERT_NE(s, nullptr);
    std::string text;
    // 'x' occurs in no prefix and \xff resets the scan state, while the small alphabet keeps real
    // matches frequent. The text may be empty, and start may equal its length.
    for (int i = 0, len = rng() % 40; i < len; ++i) text += "abcx\xff"[rng() % 5];
    const int start = rng() % (text.size() + 1);
    int want = -1;
    // The outer loop stops at the first matching position, so want is the leftmost match whichever
    // prefix produced it.
    for (std::size_t i = start; i + w <= text.size() && want < 0; ++i) {
      for (const auto& p : prefixes) {
        if (text.compare(i, w, p) == 0) want = static_cast<int>(i);
      }
    }
    ASSERT_EQ(s->indexString(text, start), want) << text;
  }
}

}  // namespace
}  // namespace zuv::matchwork
