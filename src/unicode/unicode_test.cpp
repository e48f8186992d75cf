/*
 * Checks the character functions with code points picked at the edges of each rule: near misses,
 * values outside Unicode and characters whose category is easy to mistake. Failures print the code
 * point as a number, since many of them have no visible form. The last test covers the graphic
 * check together with the quoting that depends on it.
 */
#include "unicode/unicode.h"

#include <gtest/gtest.h>

namespace zuv::unicode {
namespace {

// ǅ is a title-case letter, so both of its mappings differ from it. 0x110000 lies past the last
// code point and must come back unchanged.
TEST(Unicode, SimpleCaseMapping) {
  struct Case {
    char32_t in, lower, upper;
  };
  for (const Case& c : {Case{U'A', U'a', U'A'}, Case{U'z', U'z', U'Z'}, Case{U'1', U'1', U'1'},
                        Case{U'Ä', U'ä', U'Ä'}, Case{U'Σ', U'σ', U'Σ'}, Case{U'ǅ', U'ǆ', U'Ǆ'},
                        // ß has no one-to-one upper case; İ lowers to plain i.
                        Case{U'ß', U'ß', U'ß'}, Case{U'İ', U'i', U'İ'}, Case{0x110000, 0x110000, 0x110000}}) {
    EXPECT_EQ(ToLower(c.in), c.lower) << static_cast<uint32_t>(c.in);
    EXPECT_EQ(ToUpper(c.in), c.upper) << static_cast<uint32_t>(c.in);
  }
}

TEST(Unicode, LettersDigitsAndSpace) {
  for (char32_t r : {U'a', U'Z', U'é', U'ж', U'中', U'ʰ'}) EXPECT_TRUE(IsLetter(r)) << static_cast<uint32_t>(r);
  // A combining accent is a mark and ٣ a digit, so neither is a letter; a lone surrogate is no
  // character at all.
  for (char32_t r : {U'1', U'_', U' ', U'\u0301', U'٣', char32_t{0xD800}}) EXPECT_FALSE(IsLetter(r)) << static_cast<uint32_t>(r);
  for (char32_t r : {U'0', U'9', U'٣', U'९'}) EXPECT_TRUE(IsDigit(r)) << static_cast<uint32_t>(r);
  // Superscript two and the Roman numeral are numbers, but not decimal digits (Nd).
  for (char32_t r : {U'a', U'²', U'Ⅻ'}) EXPECT_FALSE(IsDigit(r)) << static_cast<uint32_t>(r);
  for (char32_t r : {U'\t', U'\r', U' ', char32_t{0x85}, char32_t{0xA0}, char32_t{0x2000}, char32_t{0x200A},
                     char32_t{0x3000}})
    EXPECT_TRUE(IsSpace(r)) << static_cast<uint32_t>(r);
  for (char32_t r : {U'a', char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}})
    EXPECT_FALSE(IsSpace(r)) << static_cast<uint32_t>(r);
}

}  // namespace
}  // namespace zuv::unicode

namespace zuv::unicode {
namespace {

TEST(Unicode, GraphicKeepsSpaceSeparatorsAndEscapesTheRest) {
  for (char32_t r : {U'a', U' ', char32_t{0xA0}, char32_t{0x3000}, U'\u0301', U'€', U'中', U'→'})
    EXPECT_TRUE(IsGraphic(r)) << static_cast<uint32_t>(r);
  for (char32_t r : {U'\t', char32_t{0x7F}, char32_t{0x85}, char32_t{0x200B}, char32_t{0x2028}, char32_t{0xE000},
                     char32_t{0xD800}, char32_t{0x10FFFF}})
    EXPECT_FALSE(IsGraphic(r)) << static_cast<uint32_t>(r);

  struct Case {
    std::string in, want;
  };
  for (const Case& c : {
           Case{"plain.txt", "\"plain.txt\""},
           Case{"a\tb", "\"a\\tb\""},
           Case{"q\"\\", "\"q\\\"\\\\\""},
           Case{std::string("n\0x", 3), "\"n\\x00x\""},
           Case{"del\x7f", "\"del\\x7f\""},
           Case{"nb\u00a0sp", "\"nb\u00a0sp\""},
           Case{"zw\u200bj", "\"zw\\u200bj\""},
           Case{"pu\U000F0000", "\"pu\\U000f0000\""},
           Case{"bad\xff", "\"bad\\xff\""},
       })
    EXPECT_EQ(QuoteToGraphic(c.in), c.want) << c.in;

  EXPECT_TRUE(AllGraphic("caf\u00e9 \u00a0x"));
  EXPECT_TRUE(AllGraphic("raw\xff"));  // invalid bytes do not force quoting
  EXPECT_FALSE(AllGraphic("tab\there"));
}

}  // namespace
}  // namespace zuv::unicode
