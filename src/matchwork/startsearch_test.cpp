/*
 * Runs the start searches on short texts with known answers, then the whole default routine over
 * small records that carry the field names the templates read. T keeps the texts alive, At builds
 * a cursor over one, and Search runs a search on a copy of that cursor and turns the outcome into
 * an optional position. Default does the same for the whole routine: it derives the search data
 * from the record, if there is one, and calls findFirstCharDefault. Two tests use random texts
 * from fixed seeds and compare the answer with one found in another way.
 */
#include "matchwork/startsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "matchwork/startsearch_default.h"

namespace zuv::matchwork {
namespace {

// Texts of the tests as rune lists that live to the end of the run.
helpers::Runes T(std::u32string_view s) {
  // Growing a deque at its back leaves the earlier elements in place, so views handed out before
  // stay valid.
  static std::deque<RuneString> texts;
  return texts.emplace_back(s.begin(), s.end());
}

// minLength sets the latest start: 5 runes with minLength 5 leave only position 0, while 0 allows
// starts up to the end.
StartCursor At(std::u32string_view s, int pos, int64_t minLength = 0) {
  const auto text = T(s);
  const int end = static_cast<int>(text.size());
  return StartCursor{text, pos, end, latestStart(end, minLength)};
}

// The candidate, or nullopt with the position checked to be at the end.
template <class Fn>
std::optional<int> Search(StartCursor c, Fn&& search) {
  // The cursor is taken by value, so the caller's own does not move. A search that answers false
  // without moving to the end fails the check below and has to be called directly.
  if (search(c)) return c.pos;
  EXPECT_EQ(c.pos, c.end);
  return std::nullopt;
}

// From 1 the line feed at 2 leads to 3; positions 3 and 0 already are line starts and stay.
TEST(StartSearchTest, LineStart) {
  struct Case {
    std::u32string text;
    int pos;
    std::optional<int> want;
  };
  const Case cases[] = {{U"ab\ncd", 1, 3}, {U"ab\ncd", 3, 3}, {U"ab\ncd", 0, 0}, {U"abc", 1, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(Search(At(c.text, c.pos), [](StartCursor& s) { return skipToLineStart(s); }), c.want) << c.pos;
  }
}

// The match length fixes the start at end - length, so there is one place to try, or two when a
// final line feed may follow.
TEST(StartSearchTest, TrailingFixedLength) {
  auto always = [](int) { return true; };
  // abc\z on xabc: from 0 the candidate is 1; from 2 there is none.
  EXPECT_EQ(
      Search(At(U"xabc", 0), [&](StartCursor& c) { return findTrailingFixedLengthEnd(c, 3, false, always); }),
      1);
  EXPECT_EQ(
      Search(At(U"xabc", 2), [&](StartCursor& c) { return findTrailingFixedLengthEnd(c, 3, false, always); }),
      std::nullopt);
  // abc\Z on "abc\n": one before end - 3 is tried first.
  EXPECT_EQ(
      Search(At(U"abc\n", 0), [&](StartCursor& c) { return findTrailingFixedLengthEnd(c, 3, true, always); }),
      0);
  // Two runes cannot hold a match of 3: the start would be -1.
  EXPECT_EQ(
      Search(At(U"ab", 0), [&](StartCursor& c) { return findTrailingFixedLengthEnd(c, 3, false, always); }),
      std::nullopt);
  // Plays a literal prefix that does not match: the start 1 is in range but still refused.
  auto never = [](int) { return false; };
  EXPECT_EQ(
      Search(At(U"xabc", 0), [&](StartCursor& c) { return findTrailingFixedLengthEnd(c, 3, false, never); }),
      std::nullopt);
}

TEST(StartSearchTest, LeadingStrings) {
  struct Case {
    std::u32string text;
    std::u32string lit;
    bool ci;
    int pos;
    int64_t minLength;
    std::optional<int> want;
  };
  // ABC is compared by the ASCII search, while the ß sends straße to the general one. In the abcde
  // case latest is 5 - 5 = 0, so de at 3 is refused. An empty literal accepts the position as it
  // is.
  const Case cases[] = {
      {U"xxabcab", U"abc", false, 0, 0, 2},
      {U"xxabcab", U"abc", false, 3, 0, std::nullopt},
      {U"xxABC", U"abc", true, 0, 0, 2},
      {U"xSTRAßE", U"straße", true, 0, 0, 1},
      {U"abcde", U"de", false, 0, 5, std::nullopt},  // a start after the latest is never reported
      {U"abc", U"", false, 1, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Search(At(c.text, c.pos, c.minLength),
                     [&](StartCursor& s) { return findLeadingStringLeftToRight(s, T(c.lit), c.ci); }),
              c.want)
        << std::string(c.text.begin(), c.text.end());
  }

  // abd and abc share their first rune, so a failed abd must not end the check at that position.
  std::vector<RuneString> lits = {{'a', 'b', 'd'}, {'x', 'y'}, {'a', 'b', 'c'}};
  // Ignoring case passes no first runes, which selects the loop over single positions; otherwise a
  // and x drive the scan.
  auto several = [&](std::u32string_view text, int pos, bool ci) {
    return Search(At(text, pos), [&](StartCursor& s) {
      return findLeadingStringsLeftToRight(s, lits, T(ci ? U"" : U"ax"), ci);
    });
  };
  EXPECT_EQ(several(U"--ab-abc", 0, false), 5);
  // The x at 5 is followed by a dash, so the scan goes on to xy at 7.
  EXPECT_EQ(several(U"--ab-x-xy", 0, false), 7);
  // The a at 2 is found, but only two runes are left and abd and abc need three.
  EXPECT_EQ(several(U"--ab", 0, false), std::nullopt);
  EXPECT_EQ(several(U"--ABC", 0, true), 2);
  EXPECT_EQ(several(U"ab", 0, true), std::nullopt);
}

// The bit-parallel route must find what the literal route finds, on dense and sparse text.
TEST(StartSearchTest, EqualASCIIPrefixRouteAgrees) {
  std::vector<std::string> prefixes = {"ab", "ac", "ba"};
  auto search = compileEqualASCIIPrefixSearch(prefixes);
  ASSERT_TRUE(search);
  std::vector<RuneString> lits = {{'a', 'b'}, {'a', 'c'}, {'b', 'a'}};
  // The fixed seed repeats the same texts on every run.
  std::mt19937 rng(5);
  int usedBitScan = 0;
  for (int iter = 0; iter < 300; ++iter) {
    std::u32string text;
    const char32_t alphabet[] = {U'a', U'b', U'c', U'x', U'é'};
    // Dense texts draw evenly from the five runes, é being outside ASCII; sparse ones are x with
    // an a in about one of nine places.
    const int dense = rng() % 2;
    for (int i = 0, n = 60 + rng() % 80; i < n; ++i)
      text += dense ? alphabet[rng() % 5] : (rng() % 9 ? U'x' : U'a');
    const int pos = rng() % 20;
    // Both cursors start out equal, and the minimum length 2 is the length of the prefixes, so
    // latest leaves room for one.
    StartCursor a = At(text, pos, 2), b = At(text, pos, 2);
    bool handled = false;
    const bool fa = findLeadingStringsEqualASCII(a, *search, handled);
    // The bit scan declined this text and gave no answer to compare.
    if (!handled) continue;
    ++usedBitScan;
    const bool fb = findLeadingStringsLeftToRight(b, lits, T(U"ab"), false);
    ASSERT_EQ(fa, fb);
    ASSERT_EQ(a.pos, b.pos);
  }
  // Without this the test would pass even if the bit scan declined all the texts.
  EXPECT_GT(usedBitScan, 0);
}

// The scan starts at position + distance, so in "a=bc=" with distance 2 it begins at index 2 and
// the = at 4 gives start 2. In "a=" index 2 is already past the last rune.
TEST(StartSearchTest, FixedDistance) {
  // The rune at distance 2 found at position 1 gives the start -1, which is skipped.
  EXPECT_EQ(
      Search(At(U"a=bc=", 0), [](StartCursor& c) { return findFixedDistanceCharLeftToRight(c, '=', 2); }), 2);
  EXPECT_EQ(Search(At(U"a=", 0), [](StartCursor& c) { return findFixedDistanceCharLeftToRight(c, '=', 2); }),
            std::nullopt);
  EXPECT_EQ(
      Search(At(U"=xxxx", 0, 5), [](StartCursor& c) { return findFixedDistanceCharLeftToRight(c, 'x', 0); }),
      std::nullopt);  // matches are 5 long: no start after 0
  // The string is looked for from index 1 and found at 3, which gives 3 - 1 = 2.
  EXPECT_EQ(Search(At(U"xy.xy", 0),
                   [](StartCursor& c) { return findFixedDistanceStringLeftToRight(c, T(U"xy"), 1); }),
            2);
  // From index 1 only one rune is left, too few for xy.
  EXPECT_EQ(
      Search(At(U"xy", 0), [](StartCursor& c) { return findFixedDistanceStringLeftToRight(c, T(U"xy"), 1); }),
      std::nullopt);
}

// Stands in for an analysis record: the templates find these members by name, so the names must
// stay as they are. Set is not owned and must outlive the record.
struct TestSet {
  const syntax::CharSet* Set = nullptr;
  // Tested before Range and Set, unless there are more than five runes and a Set is present.
  std::vector<int32_t> Chars;
  bool Negated = false;
  // Null means no range; the unique_ptr also makes the record movable but not copyable.
  std::unique_ptr<syntax::SingleRange> Range;
  int Distance = 0;
};

// The set at index 0 drives the scan, and the sets are then checked together at each start it
// yields.
TEST(StartSearchTest, FixedDistanceSets) {
  syntax::CharSet digits;
  digits.addRange('0', '9');
  syntax::CharSet x;
  x.addChar('x');
  std::vector<TestSet> sets(2);
  sets[0].Set = &x;  // x at 1: the best set drives the scan
  sets[0].Chars = {'x'};
  sets[0].Distance = 1;
  sets[1].Set = &digits;  // a digit at 2
  sets[1].Range = std::make_unique<syntax::SingleRange>(syntax::SingleRange{'0', '9'});
  sets[1].Distance = 2;
  auto run = [&](std::u32string_view text, int pos) {
    return Search(At(text, pos), [&](StartCursor& c) {
      return findFixedDistanceSetsLeftToRight(c, std::span<const TestSet>(sets));
    });
  };
  // The x at 2 gives start 1, but index 3 holds b and no digit. The x at 5 gives start 4 with the
  // 7 at 6.
  EXPECT_EQ(run(U"xaxbax7", 0), 4);
  // The x gives start 0, but the digit would have to stand at 2, past the end.
  EXPECT_EQ(run(U"ax", 0), std::nullopt);
  EXPECT_EQ(run(U"x7ax7", 0), 2);  // the x at 0 would start at -1

  // With a single rune in Chars, Negated applies to Chars and Set is not asked, although Set holds
  // x. So the first rune other than x is found, the a at 2.
  TestSet negated;
  negated.Set = &x;
  negated.Chars = {'x'};
  negated.Negated = true;
  EXPECT_EQ(indexOfSet(T(U"xxay"), negated), 2);
  EXPECT_FALSE(charInFixedDistanceSet(negated, 'x'));
}

// The loop set is borrowed from word, which has to live as long as the records that point to it.
TEST(StartSearchTest, LiteralAfterLoop) {
  syntax::CharSet word = syntax::WordClass();
  LiteralAfterLoopRunes eq;
  eq.Char = '=';
  eq.loopSet = &word;
  // \w+= on "foo bar=x": the literal at 7, walked back over word runes to 4.
  EXPECT_EQ(
      Search(At(U"foo bar=x", 0), [&](StartCursor& c) { return findLiteralAfterLoopLeftToRight(c, &eq); }),
      4);
  // The walk back from the = at 7 stops at the start position 5, although the word begins at 4.
  EXPECT_EQ(
      Search(At(U"foo bar=x", 5), [&](StartCursor& c) { return findLiteralAfterLoopLeftToRight(c, &eq); }),
      5);
  EXPECT_EQ(
      Search(At(U"foo bar", 0), [&](StartCursor& c) { return findLiteralAfterLoopLeftToRight(c, &eq); }),
      std::nullopt);
  LiteralAfterLoopRunes ing;
  ing.String = {'i', 'n', 'g'};
  ing.StringIgnoreCase = true;
  ing.loopSet = &word;
  EXPECT_EQ(indexOfLiteralAfterLoop(At(U"a RUNNING", 0), ing, 0), 6);
  // Called directly because Search expects a failed search to stand at the end.
  StartCursor none = At(U"x", 0);
  EXPECT_FALSE(findLiteralAfterLoopLeftToRight(none, nullptr));
  EXPECT_EQ(none.pos, 0);  // no record: the position stays
}

// Matches Literal if it is not empty, else a run of MinRepeat to MaxRepeat runes of Set. A null
// white space set accepts nothing, so the landmark then starts at its own first rune.
struct TestAlternative {
  std::vector<int32_t> Literal;
  const syntax::CharSet* Set = nullptr;
  const syntax::CharSet* LeadingWhitespaceSet = nullptr;
  const syntax::CharSet* TrailingWhitespaceSet = nullptr;
  int MinRepeat = 1, MaxRepeat = 1;
  bool RequireWhitespaceBefore = false, RequireWhitespaceAfter = false;
};
// Alternatives are tried in order at one position before the next position is looked at.
struct TestLandmark {
  std::vector<TestAlternative> Alternatives;
};
struct TestChain {
  const syntax::CharSet* LeadingLoopSet = nullptr;
  std::vector<TestLandmark> Landmarks;
};

// The chain search finds the landmarks in order, each from the end of the one before, then walks
// back from the first over the loop set.
TEST(StartSearchTest, LandmarkChain) {
  // [a-z]*=\d{1,3};x : landmarks "=" and ";x".
  syntax::CharSet lower;
  lower.addRange('a', 'z');
  TestChain chain;
  chain.LeadingLoopSet = &lower;
  chain.Landmarks.resize(2);
  chain.Landmarks[0].Alternatives.push_back({{'='}});
  chain.Landmarks[1].Alternatives.push_back({{';', 'x'}});
  auto run = [&](std::u32string_view text, int pos) {
    return Search(At(text, pos),
                  [&](StartCursor& c) { return findRequiredLandmarkChainLeftToRight(c, &chain); });
  };
  // The = is at 6 and ;x at 9; the walk back over abc ends at 3. The digits between the landmarks
  // are not checked.
  EXPECT_EQ(run(U"12 abc=42;x", 0), 3);
  EXPECT_EQ(run(U"abc=42;", 0), std::nullopt);  // the second landmark never occurs
  // The loop may be empty, so the start is the landmark itself.
  EXPECT_EQ(run(U"=;x", 0), 0);

  // (\s*=)(\s*[0-7]{2}) with optional white space before each landmark.
  syntax::CharSet space = syntax::SpaceClass();
  syntax::CharSet octal;
  octal.addRange('0', '7');
  TestChain ws;
  ws.LeadingLoopSet = &lower;
  ws.Landmarks.resize(2);
  ws.Landmarks[0].Alternatives.push_back({{'='}, nullptr, &space});
  TestAlternative digits;
  digits.Set = &octal;
  digits.LeadingWhitespaceSet = &space;
  // Equal bounds ask for exactly two digits.
  digits.MinRepeat = digits.MaxRepeat = 2;
  ws.Landmarks[1].Alternatives.push_back(digits);
  // From the = at 6 the white space reaches back to 4 and the letters to 2. The second landmark is
  // 17 at 8.
  EXPECT_EQ(Search(At(U"9 ab  = 17", 0),
                   [&](StartCursor& c) { return findRequiredLandmarkChainLeftToRight(c, &ws); }),
            2);
  // 9 is no octal digit, so the second landmark is not found and the search fails.
  EXPECT_EQ(
      Search(At(U"ab = 9", 0), [&](StartCursor& c) { return findRequiredLandmarkChainLeftToRight(c, &ws); }),
      std::nullopt);
}

// The whole routine over fake program records.
struct FakeFixedLiteral {
  // S is decoded to runes for mode 20, C serves mode 19, and Distance serves both.
  std::string S;
  int32_t C = 0;
  int Distance = 0;
};
struct FakeLoopNode {
  std::unique_ptr<syntax::CharSet> Set;
};
// There is no LoopSet member, so newStartSearchData takes the set through LoopNode and keeps a
// plain pointer. The node must therefore outlive the search data.
struct FakeAfterLoop {
  std::string String;
  bool StringIgnoreCase = false;
  int32_t Char = 0;
  std::vector<int32_t> Chars;
  FakeLoopNode* LoopNode = nullptr;
};
// The defaults switch the aids off: mode 0 has no search of its own, and -1 differs from
// kLeadingAnchorBol.
struct FakeFind {
  int FindMode = 0;
  int LeadingAnchor = -1;
  int64_t MinRequiredLength = 0;
  std::string LeadingPrefix;
  std::vector<std::string> LeadingPrefixes;
  FakeFixedLiteral FixedDistanceLiteral;
  std::vector<TestSet> FixedDistanceSets;
  std::unique_ptr<FakeAfterLoop> LiteralAfterLoop;
  std::unique_ptr<TestChain> LandmarkChain;
};
struct FakeBm {
  RuneString lit;
  // Returns a position counted from the start of the text, or -1. The bounds are ignored, which
  // works here because the texts end where the search does.
  int Scan(helpers::Runes t, int i, int, int) const {
    const auto p = std::search(t.begin() + i, t.end(), lit.begin(), lit.end());
    return p == t.end() ? -1 : static_cast<int>(p - t.begin());
  }
  // The length is checked first so that the comparison does not read past hi.
  bool IsMatch(helpers::Runes t, int i, int, int hi) const {
    return i + static_cast<int>(lit.size()) <= hi && std::equal(lit.begin(), lit.end(), t.begin() + i);
  }
};
// Holds the set by pointer, which takes the template overload of deref; ValuePrefix takes the
// other one.
struct FakePrefix {
  std::unique_ptr<syntax::CharSet> PrefixSet;
  bool CaseInsensitive = false;
};
// The program record's form: the set held by value.
struct ValuePrefix {
  syntax::CharSet PrefixSet;
  bool CaseInsensitive = false;
};
struct ValuePrefixCode {
  std::unique_ptr<FakeFind> FindOptimizations;
  std::unique_ptr<FakeBm> BmPrefix;
  std::unique_ptr<ValuePrefix> FcPrefix;
  int Anchors = 0;
  bool RightToLeft = false;
};
// A null pointer or a zero leaves out the matching step of the routine, so a test fills in just
// the aid it is about.
struct FakeCode {
  std::unique_ptr<FakeFind> FindOptimizations;
  std::unique_ptr<FakeBm> BmPrefix;
  std::unique_ptr<FakePrefix> FcPrefix;
  int Anchors = 0;
  bool RightToLeft = false;
};
// Runtextpos is both input and result. The two flags are written by the routine when it gets to
// the first-character class.
struct FakeRunner {
  const FakeCode* code;
  helpers::Runes Runtext;
  int Runtextpos = 0, Runtextend = 0, Runtextstart = 0;
  bool rightToLeft = false, caseInsensitive = false;
};

// textstart matters only to kAnchorStart. The search data is built only when there is an analysis
// record, and null is passed otherwise.
std::optional<int> Default(const FakeCode& code, std::u32string_view s, int pos, int textstart = 0) {
  const auto text = T(s);
  FakeRunner r{&code, text, pos, static_cast<int>(text.size()), textstart};
  std::optional<StartSearchData> d;
  if (code.FindOptimizations) d = newStartSearchData(*code.FindOptimizations);
  if (findFirstCharDefault(r, d ? &*d : nullptr)) return r.Runtextpos;
  return std::nullopt;
}

// The first-character walk tests ASCII runes against a bitmap: it must stop where the
// set (or its single rune) accepts, a value that is no code point included.
TEST(StartSearchTest, FirstCharacterWalkAgreesWithTheSet) {
  auto set = [](std::initializer_list<std::pair<int32_t, int32_t>> ranges, bool bitmap) {
    FakeCode code;
    code.FcPrefix = std::make_unique<FakePrefix>();
    code.FcPrefix->PrefixSet = std::make_unique<syntax::CharSet>();
    for (auto [first, last] : ranges) code.FcPrefix->PrefixSet->addRange(first, last);
    if (bitmap) code.FcPrefix->PrefixSet->prepareASCIIBitmap();
    return code;
  };
  // Covers a range with and without a prepared bitmap, a single ASCII rune, a single rune above
  // ASCII, and a set with ranges on both sides.
  FakeCode codes[] = {set({{'0', '9'}}, true), set({{'0', '9'}}, false), set({{'c', 'c'}}, false),
                      set({{0x3b2, 0x3b2}}, false), set({{'a', 'b'}, {0x3b1, 0x3b3}}, true)};
  // -1 and 0x110000 are no code points, so the walk must stop at them whatever the set holds.
  const int32_t alphabet[] = {'x', 'c', '7', 'a', 0x3b2, 0xe9, -1, 0x110000};
  std::mt19937 rng(75);
  for (const FakeCode& code : codes) {
    const syntax::CharSet& s = *code.FcPrefix->PrefixSet;
    for (int round = 0; round < 200; ++round) {
      std::u32string text(rng() % 30, U'x');
      for (auto& ch : text)
        if (rng() % 4 == 0) ch = static_cast<char32_t>(alphabet[rng() % std::size(alphabet)]);
      const int n = static_cast<int>(text.size());
      // Includes pos == n, where nothing is left and no candidate may be reported.
      for (int pos = 0; pos <= n; ++pos) {
        // The expected answer comes from asking the set rune by rune, without a bitmap.
        std::optional<int> want;
        for (int i = pos; i < n && !want; ++i) {
          const auto ch = static_cast<int32_t>(text[static_cast<size_t>(i)]);
          if (ch < 0 || ch > syntax::kMaxRune || s.Contains(ch)) want = i;
        }
        EXPECT_EQ(Default(code, text, pos), want) << "round " << round << " pos " << pos;
      }
    }
  }
}

// Takes the steps of the routine one at a time, with a record that has only that aid.
TEST(StartSearchTest, DefaultRoutine) {
  FakeCode none;
  EXPECT_EQ(Default(none, U"abc", 1), 1);  // no aid: every position is a candidate

  FakeCode bol;
  bol.FindOptimizations = std::make_unique<FakeFind>();
  bol.FindOptimizations->LeadingAnchor = kLeadingAnchorBol;
  EXPECT_EQ(Default(bol, U"ab\ncd", 1), 3);
  EXPECT_EQ(Default(bol, U"abcd", 1), std::nullopt);

  FakeCode begin;
  begin.Anchors = kAnchorBeginning;
  EXPECT_EQ(Default(begin, U"abc", 0), 0);
  EXPECT_EQ(Default(begin, U"abc", 1), std::nullopt);
  // The search began at 2, so 2 is a candidate and 3 is already too late.
  FakeCode start;
  start.Anchors = kAnchorStart;
  EXPECT_EQ(Default(start, U"abc", 2, 2), 2);
  EXPECT_EQ(Default(start, U"abc", 3, 2), std::nullopt);
  FakeCode endZ;
  endZ.Anchors = kAnchorEndZ;
  // The position jumps to end - 1 = 3, just before the final line feed.
  EXPECT_EQ(Default(endZ, U"abc\n", 0), 3);

  FakeCode bm;
  bm.BmPrefix = std::make_unique<FakeBm>(FakeBm{{'c', 'd'}});
  EXPECT_EQ(Default(bm, U"abcd", 0), 2);
  EXPECT_EQ(Default(bm, U"abce", 0), std::nullopt);

  FakeCode trailing;
  trailing.FindOptimizations = std::make_unique<FakeFind>();
  trailing.FindOptimizations->FindMode = 9;
  trailing.FindOptimizations->MinRequiredLength = 3;
  // The start is 4 - 3 = 1, with no literal prefix to check.
  EXPECT_EQ(Default(trailing, U"xabc", 0), 1);

  FakeCode afterLoop;
  // Declared in the test so that it outlives the calls that read its set.
  FakeLoopNode word{std::make_unique<syntax::CharSet>(syntax::WordClass())};
  afterLoop.FindOptimizations = std::make_unique<FakeFind>();
  afterLoop.FindOptimizations->FindMode = 22;
  afterLoop.FindOptimizations->MinRequiredLength = 2;
  afterLoop.FindOptimizations->LiteralAfterLoop = std::make_unique<FakeAfterLoop>();
  afterLoop.FindOptimizations->LiteralAfterLoop->Char = '=';
  afterLoop.FindOptimizations->LiteralAfterLoop->LoopNode = &word;
  // latest is 9 - 2 = 7, so the start 4 found by walking back from the = is allowed.
  EXPECT_EQ(Default(afterLoop, U"foo bar=x", 0), 4);

  FakeCode prefixes;
  prefixes.FindOptimizations = std::make_unique<FakeFind>();
  prefixes.FindOptimizations->FindMode = 14;
  prefixes.FindOptimizations->LeadingPrefixes = {"ab", "ac"};
  // 70 first runes in a row make the text dense; none of them starts ab or ac until the a at 70.
  std::u32string dense(70, U'a');
  dense += U"ac";
  EXPECT_EQ(Default(prefixes, dense, 0), 70);
  EXPECT_EQ(Default(prefixes, U"xxacx", 0), 2);

  FakeCode fc;
  fc.FcPrefix = std::make_unique<FakePrefix>();
  fc.FcPrefix->PrefixSet = std::make_unique<syntax::CharSet>();
  fc.FcPrefix->PrefixSet->addRange('0', '9');
  EXPECT_EQ(Default(fc, U"ab7", 0), 2);
  EXPECT_EQ(Default(fc, U"abc", 0), std::nullopt);
  fc.RightToLeft = true;
  // Right to left, the position lies after the rune about to be read: the 7 at index 0 gives 1.
  EXPECT_EQ(Default(fc, U"7bc", 3), 1);

  ValuePrefixCode byValue;
  byValue.FcPrefix = std::make_unique<ValuePrefix>();
  byValue.FcPrefix->PrefixSet.addRange('0', '9');
  // FakeRunner points to a FakeCode, so this record needs a runner of its own with the same member
  // names.
  struct {
    const ValuePrefixCode* code;
    helpers::Runes Runtext;
    int Runtextpos = 0, Runtextend = 0, Runtextstart = 0;
    bool rightToLeft = false, caseInsensitive = false;
  } r{&byValue, T(U"ab7"), 0, 3, 0};
  ASSERT_TRUE(findFirstCharDefault(r, nullptr));
  EXPECT_EQ(r.Runtextpos, 2);
}

}  // namespace
}  // namespace zuv::matchwork
