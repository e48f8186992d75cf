#include "core/buffer/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zuv::buffer {
namespace {

TEST(Utf8Test, InvalidBytesAreOneColumnAndRoundTrip) {
  struct Case {
    std::string s;
    std::u32string runes;
  };
  const std::vector<Case> cases = {
      {"", U""},
      {"abc", U"abc"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"é€😀"},
      {"\xe9", U"\xdce9"},
      {"\xe2\x82", U"\xdce2\xdc82"},
      {"\xe2\x82"
       "a",
       U"\xdce2\xdc82"
       "a"},
      {"\xed\xb2\x80", U"\xdced\xdcb2\xdc80"},  // an encoded surrogate stays three bytes
      {"\xc0\x80", U"\xdcc0\xdc80"},
      {"\xf4\x90\x80\x80", U"\xdcf4\xdc90\xdc80\xdc80"},
      {"\xef\xbf\xbd", U"\xfffd"},  // a real U+FFFD is a character like any other
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeRunes(c.s), c.runes) << ::testing::PrintToString(c.s);
    EXPECT_EQ(EncodeRunes(c.runes), c.s) << ::testing::PrintToString(c.s);
    EXPECT_EQ(RuneCount(c.s), static_cast<int64_t>(c.runes.size()));
  }
}

TEST(Utf8Test, OffsetsAndSlices) {
  std::string s = "a\xe9\xc3\xa9z";  // a, raw byte, é, z
  EXPECT_EQ(ByteOffset(s, -1), 0u);
  EXPECT_EQ(ByteOffset(s, 2), 2u);
  EXPECT_EQ(ByteOffset(s, 3), 4u);
  EXPECT_EQ(ByteOffset(s, 9), s.size());
  EXPECT_EQ(RuneSlice(s, 1, 3), "\xe9\xc3\xa9");
  EXPECT_EQ(RuneSlice(s, 3, 2), "");
  EXPECT_EQ(RuneSlice(s, 2, 99), "\xc3\xa9z");
}

// The column walks take plain bytes eight at a time; every kind of break in a plain run,
// at every place in an eight-byte block, must give what a walk rune by rune gives.
TEST(Utf8Test, ColumnWalksAgreeWithARuneByRuneWalk) {
  const std::vector<std::string> breaks = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe9",
                                           "\xe2\x82", "\x7f\x80", "\xc3"};
  for (const auto& br : breaks) {
    for (size_t before = 0; before < 20; ++before) {
      for (size_t after : {size_t{0}, size_t{3}, size_t{8}, size_t{17}}) {
        const std::string s = std::string(before, 'x') + br + std::string(after, 'y') + br;
        std::vector<size_t> starts;  // the byte offset of each column, then the end
        for (size_t i = 0; i < s.size();) {
          starts.push_back(i);
          int len;
          DecodeAt(s, i, &len);
          i += static_cast<size_t>(len);
        }
        const auto runes = static_cast<int64_t>(starts.size());
        starts.push_back(s.size());
        SCOPED_TRACE(::testing::PrintToString(s));
        EXPECT_EQ(RuneCount(s), runes);
        for (int64_t col = -2; col <= runes + 2; ++col) {
          const size_t want = starts[static_cast<size_t>(std::clamp<int64_t>(col, 0, runes))];
          EXPECT_EQ(ByteOffset(s, col), want) << col;
          EXPECT_EQ(ByteOffsetWithin(s, col), col < 0 || col > runes ? std::nullopt : std::optional(want)) << col;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zuv::buffer
