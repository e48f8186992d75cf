#include "ui/pane/wrap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/buffer/utf8.h"

namespace zuv::ui {
namespace {

using Starts = std::vector<int64_t>;

TEST(Wrap, Segments) {
  struct Case {
    std::string text;
    int64_t width;
    bool words;
    Starts want;
  } cases[] = {
      {"hello world", 8, true, {0, 6}},
      {"hello world", 8, false, {0, 8}},
      {"hello world", 5, true, {0, 6}},  // the space hangs one cell past the edge
      {"abcd(efgh", 6, true, {0, 4}},    // may break before an opening bracket
      {"a cd),e", 5, true, {0, 2}},      // ")," stays together
      {"f((x", 3, true, {0, 1}},         // before the first opener, not between the two
      {"abcdefg", 3, true, {0, 3, 6}},   // an overlong word is cut at the width
      {"abcdefg", 3, false, {0, 3, 6}},
      {"", 3, true, {0}},
      {"abc", 3, true, {0}},
      {"ab\xE9" "cd", 3, false, {0, 3}},  // a stray byte is one cell
      {"ab\xE9" "cd", 3, true, {0, 3}},
      {"ab\tcd", 5, false, {0, 4}},       // the tab reaches column 4
      {"abcde\tx", 5, false, {0, 5}},     // a tab starting a row takes the full width
      {"ab\u4e2d", 3, false, {0, 2}},     // a wide character that does not fit moves on
      {"\u4e2d\u6587\u5b57", 4, true, {0, 2}},  // wide characters may be split
      {"\u4e2d", 1, false, {0}},          // wider than the row: alone on it
      {"x\u4e2dy", 1, false, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapLineSegments(c.text, c.width, 4, c.words), c.want) << c.text << " @" << c.width << " words=" << c.words;
    EXPECT_EQ(wrapLineVisualRows(c.text, c.width, 4, c.words), static_cast<int64_t>(c.want.size())) << c.text;
  }
}

TEST(Wrap, BreakOpportunities) {
  EXPECT_TRUE(wordBreakBetween(U' ', U'a'));
  EXPECT_FALSE(wordBreakBetween(U' ', U' '));
  EXPECT_FALSE(wordBreakBetween(U')', U','));
  EXPECT_FALSE(wordBreakBetween(U'?', U'.'));
  EXPECT_TRUE(wordBreakBetween(U'a', U'('));
  EXPECT_FALSE(wordBreakBetween(U'(', U'('));
  EXPECT_TRUE(wordBreakBetween(U'\u4e2d', U'\u6587'));
  EXPECT_FALSE(wordBreakBetween(U'\u4e2d', U','));
  EXPECT_TRUE(wordBreakBetween(U'a', U'\u4e2d'));
  EXPECT_FALSE(wordBreakBetween(U'(', U'\u4e2d'));
  EXPECT_FALSE(wordBreakBetween(U'\u00e9', U'a'));  // narrow non-ASCII: no opportunity
}

// Rows never exceed the width, except a character alone on its row or one hanging
// space in word mode; starts ascend; the row count agrees with the segments.
TEST(Wrap, RandomLinesKeepTheRowInvariants) {
  const uint32_t seed = 20261214;
  std::mt19937 rng(seed);
  const char32_t alphabet[] = {U'a', U'b', U' ', U'\t', U'(', U')', U',', U'.', U'\u4e2d', U'\u00e9', 0xDCE9};
  for (int iter = 0; iter < 2000; ++iter) {
    std::string text;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) buffer::AppendRune(text, alphabet[rng() % std::size(alphabet)]);
    const int64_t width = 1 + static_cast<int64_t>(rng() % 12);
    const bool words = rng() % 2 == 0;
    const Starts starts = wrapLineSegments(text, width, 4, words);
    ASSERT_EQ(wrapLineVisualRows(text, width, 4, words), static_cast<int64_t>(starts.size()))
        << "seed " << seed << " iter " << iter;
    const std::u32string chars = buffer::DecodeRunes(text);
    if (chars.empty()) {
      EXPECT_EQ(starts, Starts{0});
      continue;
    }
    for (size_t r = 0; r < starts.size(); ++r) {
      const int64_t from = starts[r];
      const int64_t to = r + 1 < starts.size() ? starts[r + 1] : static_cast<int64_t>(chars.size());
      ASSERT_LT(from, to) << "seed " << seed << " iter " << iter;
      int64_t x = 0;
      for (int64_t k = from; k < to; ++k) x += wrapAdvance(chars[k], x, 4);
      const bool single = to - from == 1;
      const bool hang = words && chars[to - 1] == U' ' && x == width + 1;
      EXPECT_TRUE(x <= width || single || hang)
          << "seed " << seed << " iter " << iter << " row " << r << " width " << width << " cells " << x;
    }
  }
}

}  // namespace
}  // namespace zuv::ui
