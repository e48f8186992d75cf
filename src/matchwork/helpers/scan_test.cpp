/*
 * Checks the scan functions in two ways. Tables of small cases pin down edge results such as empty
 * needles, needles longer than the text, and runes beyond ASCII. The last two tests generate
 * texts: one places a single hit at each position across the block sizes, the other compares
 * results with plain loops on random input. Both rune types are covered, since they are separate
 * overloads.
 */
#include "matchwork/helpers/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zuv::matchwork::helpers {
namespace {

// Gives one int32_t per code point, so the expected indexes count characters even for runes above
// U+FFFF.
std::vector<int32_t> R(std::u32string_view s) { return {s.begin(), s.end()}; }

TEST(ScanTest, IndexOfAny1) {
  struct Case {
    std::vector<int32_t> text;
    int32_t r;
    int want;
  };
  std::vector<int32_t> longAstral(40, 'x');
  longAstral[10] = 0x10000;  // bytes 00 00 01 00, then U+0000 bytes 00 00 00 00
  longAstral[11] = 0;
  std::vector<int32_t> longHit(100, 'x');
  // Index 77 lies in the fifth block of sixteen (64 to 79). With SSE2 that block is then searched
  // in fours, and the hit is in lane 1 of the group starting at 76.
  longHit[77] = 0x1F600;
  std::vector<int32_t> shortHit = R(U"abcé");
  const Case cases[] = {
      {{}, 'a', -1},          {shortHit, U'é', 3},
      {shortHit, 'z', -1},    {longAstral, 0x100, -1},  // the byte pattern across two runes is not a rune
      {longAstral, 0, 11},    {longAstral, 0x10000, 10},
      {longHit, 0x1F600, 77}, {longHit, 'x', 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexOfAny1(c.text, c.r), c.want) << c.r;
}

TEST(ScanTest, IndexOfAny) {
  struct Case {
    std::u32string text;
    std::u32string any;
    int want;
  };
  // The length and content of the list pick the path: "zy" is compared directly, "abcd" uses the
  // ASCII bitmap, and "abcé" needs the nested loop because of one rune above 127. "ÿþa" puts runes
  // above 127 in the text against the bitmap, which must pass over them.
  const Case cases[] = {
      {U"abc", U"", -1},     {U"xyzd", U"abcd", 3}, {U"xyzé", U"abcé", 3},
      {U"xxéa", U"abcé", 2}, {U"xyz", U"zy", 1},    {U"xyz", U"q", -1},
      {U"𝔘x𝔘", U"𝔘xyzw", 0}, {U"ÿþa", U"abcd", 2},  {U"qqq", U"abcd", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndexOfAny(R(c.text), R(c.any)), c.want);
  }
}

TEST(ScanTest, IndexOf) {
  struct Case {
    std::u32string text;
    std::u32string needle;
    int want;
  };
  // "aababab" holds a false start at 0 that overlaps the match at 1, so a search that skipped too
  // far after a failure would miss it.
  const Case cases[] = {
      {U"", U"", 0},         {U"abc", U"", 0},         {U"aababab", U"abab", 1}, {U"ab", U"abc", -1},
      {U"xxabx", U"abx", 2}, {U"abababa", U"abb", -1}, {U"𝔘𝔙𝔘𝔙𝔚", U"𝔙𝔚", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexOf(R(c.text), R(c.needle)), c.want);
}

TEST(ScanTest, IgnoreCase) {
  // The mapping goes from one rune to one rune, so ß matches itself but never "SS".
  const auto straße = R(U"straße");
  EXPECT_EQ(IndexOfIgnoreCase(R(U"xStraße"), straße), 1);
  EXPECT_EQ(IndexOfIgnoreCase(R(U"STRAßE"), straße), 0);
  EXPECT_EQ(IndexOfIgnoreCase(R(U"STRASSE"), straße), -1);
  EXPECT_EQ(IndexOfIgnoreCase(R(U"st"), straße), -1);
  EXPECT_EQ(IndexOfIgnoreCase(R(U"ΑΒΓ"), R(U"βγ")), 1);
  EXPECT_EQ(IndexOfIgnoreCase(Runes32(U"xSTRAßE"), Runes32(U"straße")), 1);
  EXPECT_EQ(IndexOfIgnoreCaseAscii(Runes32(U"xAB"), Runes32(U"ab")), 1);

  EXPECT_EQ(IndexOfIgnoreCaseAscii(R(U"xAB"), R(U"ab")), 1);
  EXPECT_EQ(IndexOfIgnoreCaseAscii(R(U"xab"), R(U"AB")), 1);
  // Only A-Z fold here, so the accented pair stays distinct, while the Greek pair above matches
  // through the simple mapping.
  EXPECT_EQ(IndexOfIgnoreCaseAscii(R(U"É"), R(U"é")), -1);
  EXPECT_EQ(IndexOfIgnoreCaseAscii(R(U"abc"), R(U"")), 0);
  EXPECT_EQ(IndexOfIgnoreCaseAscii(R(U"a"), R(U"ab")), -1);

  EXPECT_TRUE(StartsWithIgnoreCase(R(U""), R(U"")));
  EXPECT_TRUE(StartsWithIgnoreCase(R(U"ABc"), R(U"ab")));
  EXPECT_FALSE(StartsWithIgnoreCase(R(U"A"), R(U"ab")));
  EXPECT_FALSE(StartsWithIgnoreCase(R(U"ba"), R(U"ab")));
}

TEST(ScanTest, IndexStringIgnoreCaseASCII) {
  struct Case {
    std::string s, needle;
    int want;
  };
  // In "aXaXaXaxy" the candidates at 0, 2 and 4 fail before the match at 6, which is also the last
  // possible start. The runs of z force a jump by memchr to an upper case first byte when the
  // needle is in lower case, and the reverse.
  const Case cases[] = {
      {"xxaBC", "Abc", 2},  {"ab", "abc", -1},       {"anything", "", 0},   {"", "", 0},
      {"aaab", "AAB", 1},   {"1x2x3", "3", 4},       {"zzzzzzzzA", "a", 8}, {"zzzzzzzzQb", "qB", 8},
      {"é", "\xc3\xa9", 0}, {"aXaXaXaxy", "axy", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexStringIgnoreCaseASCII(c.s, c.needle), c.want) << c.s;
}

// One hit at every position of texts of every length up to 70 (the searches compare runes
// in blocks), among runes whose bytes hold the wanted rune's bytes at other offsets.
TEST(ScanTest, OneHitAtEveryPosition) {
  // At 70 runes the SSE2 path runs four blocks of sixteen, one of four and a tail of two; shorter
  // lengths cover the other splits. With at = -1 no hit is placed, and -1 is also the expected
  // result.
  for (int n = 0; n <= 70; ++n) {
    for (int at = -1; at < n; ++at) {
      std::vector<int32_t> text(static_cast<size_t>(n), 0x2F00);
      for (int i = 0; i < n; i += 3) text[static_cast<size_t>(i)] = 0x2F2F2F;
      // Written after the filler, so it replaces whatever stood at that position.
      if (at >= 0) text[static_cast<size_t>(at)] = '/';
      EXPECT_EQ(IndexOfAny1(text, '/'), at) << n;
      EXPECT_EQ(IndexOfAny(text, R(U"/q")), at) << n;
      EXPECT_EQ(IndexOfAny(text, R(U"q/r")), at) << n;
      EXPECT_EQ(IndexOf(text, R(U"/")), at) << n;
    }
  }
}

// The fast paths must agree with the obvious loops on texts that exercise them.
TEST(ScanTest, AgreesWithNaiveSearch) {
  // The fixed seed makes every run draw the same cases, so a failure can be repeated.
  std::mt19937 rng(7);
  // A small alphabet makes hits and near hits frequent. The masked entry comes to 1, which
  // together with 0, 0x100 and 0x10000 gives runes whose bytes look alike when shifted.
  const int32_t alphabet[] = {'a', 'b', 'A', 'B', 0, 0x100, 0x10000, 0x1000001 & 0x10FFFF, 0xFF};
  for (int iter = 0; iter < 2000; ++iter) {
    std::vector<int32_t> text(rng() % 100);
    for (auto& r : text) r = alphabet[rng() % std::size(alphabet)];
    // Needles have one to three runes and may repeat a rune. As lists for IndexOfAny they
    // therefore stay on the direct comparison path, not the bitmap.
    std::vector<int32_t> needle(1 + rng() % 3);
    for (auto& r : needle) r = alphabet[rng() % std::size(alphabet)];
    int naive = -1;
    for (std::size_t i = 0; i + needle.size() <= text.size() && naive < 0; ++i) {
      if (std::equal(needle.begin(), needle.end(), text.begin() + i)) naive = static_cast<int>(i);
    }
    ASSERT_EQ(IndexOf(text, needle), naive);
    int naive1 = -1;
    for (std::size_t i = 0; i < text.size() && naive1 < 0; ++i) {
      if (text[i] == needle[0]) naive1 = static_cast<int>(i);
    }
    ASSERT_EQ(IndexOfAny1(text, needle[0]), naive1);
    int naiveAny = -1;
    for (std::size_t i = 0; i < text.size() && naiveAny < 0; ++i) {
      if (std::find(needle.begin(), needle.end(), text[i]) != needle.end()) naiveAny = static_cast<int>(i);
    }
    ASSERT_EQ(IndexOfAny(text, needle), naiveAny);
    // The searched text arrives as char32_t: both forms must agree.
    const std::u32string text32(text.begin(), text.end()), needle32(needle.begin(), needle.end());
    ASSERT_EQ(IndexOf(Runes32(text32), Runes32(needle32)), naive);
    ASSERT_EQ(IndexOfAny1(Runes32(text32), needle32[0]), naive1);
    // The int32_t result was checked against the plain loop just above, so agreeing with it is
    // enough.
    ASSERT_EQ(IndexOfAny(Runes32(text32), Runes32(needle32)), IndexOfAny(text, needle));

    // The byte strings reuse the lengths of the rune lists, so s may be empty while nb never is.
    // The '-' gives needles whose first byte has no second case form.
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) s += "aAbB-"[rng() % 5];
    std::string nb;
    for (std::size_t i = 0; i < needle.size(); ++i) nb += "aAbB-"[rng() % 5];
    // A fold written separately from the one in the searched code, so a mistake there is not
    // repeated here.
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    int naiveB = -1;
    for (std::size_t i = 0; i + nb.size() <= s.size() && naiveB < 0; ++i) {
      bool eq = true;
      for (std::size_t k = 0; k < nb.size(); ++k) eq = eq && low(s[i + k]) == low(nb[k]);
      if (eq) naiveB = static_cast<int>(i);
    }
    ASSERT_EQ(IndexStringIgnoreCaseASCII(s, nb), naiveB) << s << " / " << nb;
  }
}

}  // namespace
}  // namespace zuv::matchwork::helpers
