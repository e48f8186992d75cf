/*
 * Checks the Boyer-Moore search against a plain position-by-position search on random input, then
 * pins down construction, range limits and the dump format with fixed cases. The random test
 * collects all hits by calling Scan repeatedly and expects the same positions in the same order as
 * the plain search, for both directions and both case modes.
 */
#include "matchwork/syntax/prefix_bm.h"

#include <gtest/gtest.h>

#include <random>

#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::syntax {
namespace {

std::vector<int32_t> Runes(std::u32string_view s) { return std::vector<int32_t>(s.begin(), s.end()); }

// Every start (left to right) or end (right to left) of the literal in text[lo, hi), in
// the order the search meets them.
std::vector<int> Naive(const std::u32string& text, const std::vector<int32_t>& pat, bool ci, bool rtl, int lo,
                       int hi) {
  // Both sides are folded here because the literal arrives as generated, not lower-cased as in
  // BmPrefix.
  auto fold = [&](int32_t r) { return ci ? SimpleLower(r) : r; };
  std::vector<int> out;
  int n = int(pat.size());
  for (int s = lo; s + n <= hi; s++) {
    bool ok = true;
    for (int i = 0; i < n && ok; i++)
      ok = fold(int32_t(text[std::size_t(s + i)])) == fold(pat[std::size_t(i)]);
    if (ok) out.push_back(rtl ? s + n : s);
  }
  // The loop finds ends in rising order, while a right-to-left search meets the last one first: aa
  // in aaaa gives 4, 3, 2.
  if (rtl) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<int> AllByScan(const BmPrefix& bm, const std::u32string& text32, int lo, int hi) {
  const std::vector<int32_t> text = Runes(text32);
  std::vector<int> out;
  if (!bm.rightToLeft()) {
    for (int at = lo;;) {
      int p = bm.Scan(text, at, lo, hi);
      if (p < 0) break;
      out.push_back(p);
      // Moves on by one rune, not by the literal's length, so that overlapping occurrences are
      // found too.
      at = p + 1;
    }
  } else {
    for (int at = hi;;) {
      int p = bm.Scan(text, at, lo, hi);
      if (p < 0) break;
      out.push_back(p);
      at = p - 1;
    }
  }
  return out;
}

TEST(BmPrefixTest, FindsEveryOccurrenceLikeANaiveSearch) {
  // Small alphabets make many partial matches; U+FFFF, a rune of page 0 above ASCII and
  // runes of other pages exercise every shift table.
  const int32_t alphabet[] = {'a', 'b', 'A', 'B', 0xFFFF, 0xE9, 0xC9, 0x3A9, 0x3C9, 0x1F600};
  // The fixed seed lets a failing round be repeated with the same library.
  std::mt19937 rng(12345);
  auto pick = [&](int k) { return alphabet[std::uniform_int_distribution<int>(0, k - 1)(rng)]; };
  for (int round = 0; round < 3000; round++) {
    bool ci = round % 3 == 0;
    bool rtl = round % 2 == 1;
    int k = 2 + round % 8;  // alphabet size; no astral rune in the literal
    std::vector<int32_t> pat(std::size_t(1 + rng() % 6));
    for (auto& r : pat) r = pick(std::min(k, 9));
    std::u32string text(std::size_t(rng() % 40), U'a');
    // Every fifth round the text may use one more rune than the literal. In round 15, k is 9, so
    // U+1F600 can appear in the text and test a rune beyond the tables.
    for (auto& r : text) r = char32_t(pick(k + (round % 5 == 0 ? 1 : 0)));
    // Sometimes plant the literal.
    if (!text.empty() && text.size() >= pat.size() && rng() % 2) {
      std::size_t at = rng() % (text.size() - pat.size() + 1);
      for (std::size_t i = 0; i < pat.size(); i++) text[at + i] = char32_t(pat[i]);
    }
    // Up to a third is cut from each end, so some occurrences lie outside the range or across its
    // edge and must not be reported.
    int lo = text.empty() ? 0 : int(rng() % (text.size() / 3 + 1));
    int hi = int(text.size()) - (text.empty() ? 0 : int(rng() % (text.size() / 3 + 1)));
    if (hi < lo) hi = lo;
    auto bm = BmPrefix::New(pat, ci, rtl);
    ASSERT_TRUE(bm);
    auto want = Naive(text, pat, ci, rtl, lo, hi);
    EXPECT_EQ(AllByScan(*bm, text, lo, hi), want) << "round " << round;
    // IsMatch must accept the positions Scan reports: starts left to right, ends right to left.
    for (int p : want) EXPECT_TRUE(bm->IsMatch(Runes(text), p, lo, hi)) << "round " << round;
  }
}

TEST(BmPrefixTest, Construction) {
  EXPECT_FALSE(BmPrefix::New(Runes(U"a\U0001F600"), false, false));  // astral rune: no tables
  EXPECT_FALSE(BmPrefix::New({}, false, false));
  // U+FFFF is the highest rune the tables hold, the last entry of the last page.
  auto ffff = BmPrefix::New(Runes(U"x\uFFFFy"), false, false);
  ASSERT_TRUE(ffff);
  std::u32string text = U"\uFFFFx\uFFFFyx\uFFFFy";
  EXPECT_EQ(ffff->Scan(Runes(text), 0, 0, int(text.size())), 1);
  EXPECT_EQ(ffff->Scan(Runes(text), 2, 0, int(text.size())), 4);

  // É lies in page 0 above ASCII, so this literal also covers the switch from the ASCII table to
  // that page.
  auto ci = BmPrefix::New(Runes(U"AbÉ"), true, false);
  ASSERT_TRUE(ci);
  EXPECT_EQ(ci->String(), "abé");
  std::u32string mixed = U"xxABé";
  EXPECT_EQ(ci->Scan(Runes(mixed), 0, 0, int(mixed.size())), 2);
  EXPECT_TRUE(ci->matchPattern(Runes(mixed), 2));
  EXPECT_FALSE(ci->matchPattern(Runes(mixed), 3));  // runs off the end

  // A text shorter than the literal.
  auto abc = BmPrefix::New(Runes(U"abc"), false, false);
  EXPECT_EQ(abc->Scan(Runes(U"ab"), 0, 0, 2), -1);
  // The text holds the whole literal, but hi is 2, so the range must rule it out.
  EXPECT_FALSE(abc->IsMatch(Runes(U"abc"), 0, 0, 2));
  auto rtl = BmPrefix::New(Runes(U"abc"), false, true);
  EXPECT_EQ(rtl->Scan(Runes(U"ab"), 2, 0, 2), -1);
  EXPECT_TRUE(rtl->IsMatch(Runes(U"xabc"), 4, 0, 4));
  // The literal ends at 4 and starts at 1, before lo.
  EXPECT_FALSE(rtl->IsMatch(Runes(U"xabc"), 4, 2, 4));
}

TEST(BmPrefixTest, Dump) {
  // The middle shift is 2 because the first a lines up with the matched last a. The a entry stays
  // 0, set by the last rune.
  auto bm = BmPrefix::New(Runes(U"aba"), false, false);
  EXPECT_EQ(bm->Dump("  "), "  BM Pattern: aba\n  Positive: 1 2 1 \n  Negative table\n    a 0\n    b 1\n");
}

}  // namespace
}  // namespace zuv::matchwork::syntax
