#include "core/buffer/utf8.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zuv::buffer
