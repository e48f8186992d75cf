/*
 * Checks the string prefilters in three ways: hand-worked texts for each constructor, fake
 * analysis records for the choice by find mode, and random texts compared with a naive search.
 * Most tests build a filter, call it with a text and a start byte, and compare the optional index
 * it returns. Refused arguments are checked by testing that the returned function is empty. The
 * fake records work because newStringPrefixFilter is a template that reads fields by name. The
 * random test finds the expected start by trying the rune boundaries in order.
 */
#include "matchwork/prefilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "matchwork/prefilter_choice.h"

namespace zuv::matchwork {
namespace {

// The empty answer as a typed optional, so it can stand in the case tables and be compared like an
// index.
constexpr std::optional<int> kNone = std::nullopt;

TEST(PrefilterTest, LeadingString) {
  struct Case {
    std::string prefix;
    bool ignoreCase;
    int min;
    std::string text;
    int start;
    std::optional<int> want;
  };
  // "xxabcabc" holds the prefix at 2 and 5: start 3 skips the first, and start 6 leaves "bc", too
  // short for either. In the minimum-length case the prefix does occur at 2, but only 4 of the 5
  // required bytes remain from start 1.
  const Case cases[] = {
      {"abc", false, 0, "xxabcabc", 0, 2},
      {"abc", false, 0, "xxabcabc", 3, 5},
      {"abc", false, 0, "xxabcabc", 6, kNone},
      {"abc", true, 0, "xxABcabc", 0, 2},
      {"abc", false, 0, "xxABcabc", 0, 5},
      {"abc", false, 5, "xxabc", 1, kNone},  // fewer than min bytes from start
      {"abc", false, 0, "abc", 3, kNone},    // empty remainder
      {"abc", false, 0, "abc", 4, kNone},    // start past the end
      {"abc", false, 0, "abc", -1, kNone},
      {"\xef\xbf\xbdx", false, 0, "ab\xffx", 1, 1},  // U+FFFD literal: invalid text is not skipped
      {"\xef\xbf\xbdx", false, 0, "ab\xef\xbf\xbdx", 0, 2},
  };
  for (const auto& c : cases) {
    auto f = stringIndexPrefixFilter(c.prefix, c.ignoreCase, c.min);
    // Stops the test before the call, since calling an empty std::function throws.
    ASSERT_TRUE(f);
    EXPECT_EQ(f(c.text, c.start), c.want) << c.prefix << " in " << c.text << " from " << c.start;
  }
  EXPECT_FALSE(stringIndexPrefixFilter("", false, 0));
  EXPECT_FALSE(stringIndexPrefixFilter("caf\xc3\xa9", true, 0));  // ignore case needs ASCII
}

TEST(PrefilterTest, LeadingStrings) {
  // Shared first byte: the string-set filter.
  auto shared = stringIndexPrefixesFilter({"abd", "abc"}, false, 0);
  ASSERT_TRUE(shared);
  // The "ab" at 2 is followed by 'x' and fits neither prefix, so the scan must go on to 5.
  EXPECT_EQ(shared("xxabxabcabd", 0), 5);
  EXPECT_EQ(shared("ab", 0), kNone);
  // No shared first byte: per-prefix search, the earlier occurrence wins.
  auto apart = stringIndexPrefixesFilter({"abc", "xyz"}, false, 0);
  EXPECT_EQ(apart("--xyz--abc", 0), 2);
  EXPECT_EQ(apart("--abc--xyz", 0), 2);
  // Start 3 is past the "abc" at 2, which leaves the "xyz" at 7.
  EXPECT_EQ(apart("--abc--xyz", 3), 7);
  auto ci = stringIndexPrefixesFilter({"abc", "xyz"}, true, 0);
  EXPECT_EQ(ci("--XyZ", 0), 2);
  EXPECT_FALSE(stringIndexPrefixesFilter({"\xc3\xa9t\xc3\xa9", "abc"}, true, 0));  // é under ignore case
  EXPECT_FALSE(stringIndexPrefixesFilter({}, false, 0));
  // 'a' and 'x' begin one prefix each, so no first byte is shared and the set filter is refused.
  EXPECT_FALSE(compileASCIIStringSetPrefixFilter(std::vector<std::string>{"abc", "xyz"}, 0));
  // "abc" and "ab" do share a first byte; the empty prefix alone causes the refusal.
  EXPECT_FALSE(compileASCIIStringSetPrefixFilter(std::vector<std::string>{"abc", "ab", ""}, 0));
}

TEST(PrefilterTest, LeadingSet) {
  // Passed by pointer but needed only during the call, because the scanner copies both ends.
  syntax::SingleRange digits{'0', '9'};
  auto range = newASCIISetStringScanner(false, 0, &digits, {});
  ASSERT_TRUE(range);
  EXPECT_EQ(stringFixedDistanceSetFilter(*range, 0)("ab7c", 0), 2);
  std::vector<int32_t> xy = {'x', 'y'};
  auto chars = newASCIISetStringScanner(false, 1, nullptr, xy);
  ASSERT_TRUE(chars);
  auto f = stringFixedDistanceSetFilter(*chars, 0);
  EXPECT_EQ(f("y..\xc3\xa9x", 0), 3);  // the hit at 0 walks back past the start; é is two bytes
  // The sole hit is at the start, with no rune before it to serve as the candidate.
  EXPECT_EQ(f("y", 0), kNone);

  // Begins in ASCII but ends at 0x100, so it tests the check on the upper end.
  syntax::SingleRange wide{'a', 0x100};
  std::vector<int32_t> nonAscii = {'a', 0xE9};
  EXPECT_FALSE(newASCIISetStringScanner(true, 0, &digits, {}));
  EXPECT_FALSE(newASCIISetStringScanner(false, -1, &digits, {}));
  EXPECT_FALSE(newASCIISetStringScanner(false, 0, &wide, {}));
  EXPECT_FALSE(newASCIISetStringScanner(false, 0, nullptr, {}));
  EXPECT_FALSE(newASCIISetStringScanner(false, 0, nullptr, nonAscii));
}

TEST(PrefilterTest, FixedDistance) {
  auto ch = stringFixedDistanceCharFilter('=', 2, 0);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch("a=bc=", 0), 2);  // the hit at 1 walks back past the start, the next is used
  EXPECT_EQ(ch("a=", 0), kNone);
  // The '=' is at byte 4, and two runes back is byte 0. Counting bytes instead of runes would give
  // 2, in the middle of the text.
  EXPECT_EQ(ch("\xc3\xa9\xc3\xa9=", 0), 0);
  EXPECT_EQ(ch("ab=cd", 0), 0);
  // From start 1 there is one rune before the '=' at 2, and the distance asks for two.
  EXPECT_EQ(ch("ab=cd", 0 + 1), kNone);
  EXPECT_FALSE(stringFixedDistanceCharFilter('=', -1, 0));

  auto str = stringFixedDistanceStringFilter("xy", 1, 0);
  ASSERT_TRUE(str);
  // The hit at 0 has nothing before it; the one at 3 steps back over '.' to 2.
  EXPECT_EQ(str("xy.xy", 0), 2);
  EXPECT_EQ(str("xy", 0), kNone);
  EXPECT_EQ(stringFixedDistanceStringFilter("xy", 1, 4)("..xy", 1), kNone);  // 3 bytes left, 4 needed
  // Nine bytes, one more than the filter accepts.
  EXPECT_FALSE(stringFixedDistanceStringFilter("123456789", 0, 0));
  EXPECT_FALSE(stringFixedDistanceStringFilter("", 0, 0));

  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // escape before it. From the 'b' at 3, two single-byte steps lead to 1.
  EXPECT_EQ(stringFixedDistanceCandidateStart("a\xff\xff"
                                              "b",
                                              0, 3, 2),
            1);  // invalid bytes: one each
  // The hit is at start itself, so even one step back would pass it.
  EXPECT_EQ(stringFixedDistanceCandidateStart("ab", 1, 1, 1), -1);
}

TEST(PrefilterTest, LiteralAfterLoop) {
  LiteralAfterLoopParts eq;
  eq.Char = '=';
  auto f = stringLiteralAfterLoopFilter(eq, true, 0);
  ASSERT_TRUE(f);
  // The '=' is at 7, yet the answer is 0: the filter reports that a match may begin at start, not
  // where the literal lies.
  EXPECT_EQ(f("foo bar=x", 0), 0);
  // Just "x" remains, so the literal is gone and no start is left.
  EXPECT_EQ(f("foo bar=x", 8), kNone);
  EXPECT_FALSE(stringLiteralAfterLoopFilter(eq, false, 0));

  LiteralAfterLoopParts word;
  word.String = "ing";
  word.StringIgnoreCase = true;
  // "ING" lies at 4 and is found with case folded; the result is again the start, 2.
  EXPECT_EQ(stringLiteralAfterLoopFilter(word, true, 0)("RUNNING", 2), 2);
  LiteralAfterLoopParts any;
  any.Chars = {';', ','};
  // One listed rune is enough: ',' occurs although ';' does not.
  EXPECT_EQ(stringLiteralAfterLoopFilter(any, true, 0)("a,b", 0), 0);
  EXPECT_EQ(stringLiteralAfterLoopFilter(any, true, 0)("ab", 0), kNone);
}

TEST(PrefilterTest, EqualASCIIPrefixWrapper) {
  std::vector<std::string> prefixes = {"ab", "ac"};
  std::shared_ptr<const equalASCIIPrefixSearch> search = compileEqualASCIIPrefixSearch(prefixes);
  auto inner = stringIndexPrefixesFilter(prefixes, false, 0);
  auto f = withEqualASCIIPrefixSearch(search, inner, 0);
  // Eighty bytes that all look like the start of a prefix, followed by a real one. The first 'a'
  // with a 'c' after it is at 80, whichever search answers.
  std::string dense(80, 'a');
  dense += "ac";
  EXPECT_EQ(f(dense, 0), 80);
  EXPECT_EQ(f("xxac", 0), 2);  // sparse: the wrapped filter answers
  // Each byte matches the shared first byte, but no 'b' or 'c' follows, so there must be no
  // candidate.
  std::string none(80, 'a');
  EXPECT_EQ(f(none, 0), kNone);
}

// Fake records with the analysis' field names, as the program writer fills them.
struct FakeSet {
  // A null Range means the set is given by Chars. As a smart pointer it takes the branch of
  // rangePtr that dereferences, not the one for raw pointers.
  std::unique_ptr<syntax::SingleRange> Range;
  std::vector<int32_t> Chars;
  bool Negated = false;
  int Distance = 0;
};
struct FakeLoopNode {
  // The choice code tests this for null and does not read the value.
  std::unique_ptr<int> Set;
};
// Has LoopNode but no LoopSet, so the template compiles its branch that looks for the set through
// the node.
struct FakeLiteralAfterLoop {
  std::string String;
  bool StringIgnoreCase = false;
  int32_t Char = 0;
  std::vector<int32_t> Chars;
  // Not owned; it points at a node that the test keeps alive.
  FakeLoopNode* LoopNode = nullptr;
};
// Find mode 19 reads C and mode 20 reads S; both use Distance.
struct FakeFixedLiteral {
  std::string S;
  int32_t C = 0;
  int Distance = 0;
};
struct FakeFind {
  int FindMode = 0;
  int MinRequiredLength = 0;
  std::string LeadingPrefix;
  std::vector<std::string> LeadingPrefixes;
  std::vector<FakeSet> FixedDistanceSets;
  FakeFixedLiteral FixedDistanceLiteral;
  std::unique_ptr<FakeLiteralAfterLoop> LiteralAfterLoop;
};
struct FakeCode {
  bool RightToLeft = false;
  std::unique_ptr<FakeFind> FindOptimizations;
};

TEST(PrefilterTest, ChoiceByFindMode) {
  FakeLoopNode loop{std::make_unique<int>(0)};
  auto code = [](int mode) {
    FakeCode c;
    c.FindOptimizations = std::make_unique<FakeFind>();
    c.FindOptimizations->FindMode = mode;
    return c;
  };
  struct Case {
    int mode;
    std::string text;
    std::optional<int> want;  // nullopt with built=false: no filter
    bool built;
  };
  const Case cases[] = {
      {11, "--abc", 2, true}, {13, "--ABC", 2, true}, {14, "--xyz", 2, true}, {15, "--XYZ", 2, true},
      {16, "--7", 2, true},   {19, "--=", 2, true},   {20, "-.ab", 1, true},  {22, "a=", 0, true},
      {0, "", kNone, false},  {9, "", kNone, false},  {12, "", kNone, false}, {21, "", kNone, false},
      {23, "", kNone, false},
  };
  // Fills the fields of all modes in every record, so the find mode alone decides which filter is
  // built.
  for (const auto& c : cases) {
    FakeCode fc = code(c.mode);
    auto& fo = *fc.FindOptimizations;
    fo.LeadingPrefix = "abc";
    fo.LeadingPrefixes = {"abc", "xyz"};
    fo.FixedDistanceSets.emplace_back();
    fo.FixedDistanceSets[0].Range = std::make_unique<syntax::SingleRange>(syntax::SingleRange{'0', '9'});
    // Mode 20 gets distance 1, so "ab" at 2 in "-.ab" gives 1. Mode 19 gets distance 0, so the '='
    // in "--=" is itself the candidate, 2.
    fo.FixedDistanceLiteral = {"ab", '=', c.mode == 20 ? 1 : 0};
    fo.LiteralAfterLoop = std::make_unique<FakeLiteralAfterLoop>();
    fo.LiteralAfterLoop->Char = '=';
    fo.LiteralAfterLoop->LoopNode = &loop;
    auto f = newStringPrefixFilter(&fc);
    ASSERT_EQ(static_cast<bool>(f), c.built) << c.mode;
    // Modes without a filter yield an empty function, which must not be called.
    if (f) {
      EXPECT_EQ(f(c.text, 0), c.want) << c.mode;
    }
  }
  FakeCode rtl = code(11);
  rtl.RightToLeft = true;
  rtl.FindOptimizations->LeadingPrefix = "abc";
  EXPECT_FALSE(newStringPrefixFilter(&rtl));
  // The type is spelled out because it cannot be deduced from nullptr.
  EXPECT_FALSE(newStringPrefixFilter<FakeCode>(nullptr));

  // A leading set of six listed runes is too many for the byte scanner.
  FakeCode many = code(16);
  // Range stays null here, so the limit of five listed runes applies.
  many.FindOptimizations->FixedDistanceSets.emplace_back();
  many.FindOptimizations->FixedDistanceSets[0].Chars = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_FALSE(newStringPrefixFilter(&many));

  // Mode 14 with a shared first byte gets the equal-ASCII-prefix search in front.
  FakeCode m14 = code(14);
  m14.FindOptimizations->LeadingPrefixes = {"ab", "ac"};
  auto both = newStringPrefilters(&m14);
  ASSERT_TRUE(both.prefixSearch);
  ASSERT_TRUE(both.filter);
  std::string dense(70, 'a');
  dense += "ab";
  EXPECT_EQ(both.filter(dense, 0), 70);
  FakeCode apart = code(14);
  apart.FindOptimizations->LeadingPrefixes = {"ab", "cd"};
  auto noShare = newStringPrefilters(&apart);
  // The search exists even though 'a' and 'c' differ, and the filter still has to find "cd" at 2.
  EXPECT_TRUE(noShare.prefixSearch);
  EXPECT_EQ(noShare.filter("xxcd", 0), 2);
}

// Rune boundaries of a byte text, an invalid byte counting as one rune.
std::vector<int> Boundaries(const std::string& s) {
  std::vector<int> b;
  for (std::size_t i = 0; i < s.size();) {
    b.push_back(static_cast<int>(i));
    int len = 1;
    base::DecodeRune(s, i, &len);
    i += len;
  }
  b.push_back(static_cast<int>(s.size()));
  return b;
}

// The fixed-distance filters must name exactly the first start whose literal lies the
// given number of runes ahead, on valid UTF-8.
TEST(PrefilterTest, FixedDistanceAgreesWithNaiveSearch) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937 rng(11);
  // Pieces of one to four bytes, so that a walk counting bytes instead of runes would give wrong
  // starts.
  const char* pieces[] = {"a", "b", "=", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  for (int iter = 0; iter < 1000; ++iter) {
    std::string text;
    // Between 0 and 19 pieces, which includes the empty text.
    for (int i = 0, n = rng() % 20; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    const int d = rng() % 3;
    const std::string lit = rng() % 2 ? "=" : "a=";
    auto f = lit.size() == 1 ? stringFixedDistanceCharFilter('=', d, 0)
                             : stringFixedDistanceStringFilter(lit, d, 0);
    const auto b = Boundaries(text);
    const int si = rng() % b.size();
    std::optional<int> want;
    // Tries starts in order and looks d runes ahead. For "é=" with d = 1 the boundaries are 0, 2
    // and 3; from 0 the look-ahead lands on byte 2, the '=', so 0 is expected. At the end of the
    // text compare sees an empty piece, which differs from the literal.
    for (std::size_t k = si; k + d < b.size() && !want; ++k) {
      if (text.compare(b[k + d], lit.size(), lit) == 0) want = b[k];
    }
    ASSERT_EQ(f(text, b[si]), want) << text << " d=" << d << " lit=" << lit;
  }
}

}  // namespace
}  // namespace zuv::matchwork
