/*
 * Pins down how a pattern's text turns into a start-search decision. Most tests parse and reduce a
 * pattern, run the whole analysis on the tree and compare the chosen mode, the recorded fields or
 * the dump text with expected values. The last two tests bypass that path: one calls the anchor
 * and lookahead walks on parsed trees, the other feeds hand-built sets to the fixed-distance
 * string search. Expectations depend on the order in which the analysis prefers its modes, so a
 * change of preference shows up here first.
 */
#include "matchwork/syntax/find_optimizations.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/startpos_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

using testing::ParseReduced;
using Mode = FindNextStartingPositionMode;

// Hands the same options to the parser and to the analysis, because direction and case rules must
// agree in both. A pattern that does not parse gives null, which the table-driven tests assert on
// before reading the record.
std::unique_ptr<FindOptimizations> Analyse(std::string_view pattern, RegexOptions opts = 0) {
  auto tree = ParseReduced(pattern, opts);
  if (!tree) return nullptr;
  return newFindOptimizations(*tree, opts, false, false);
}

TEST(FindOptimizationsTest, ModeByPattern) {
  struct Case {
    const char* pattern;
    RegexOptions opts;
    Mode mode;
  };
  // Neighbouring rows differ in one property each. "a" is one byte and becomes a char search,
  // while "é" is two bytes in UTF-8 and becomes a string search; "abc\\z" has one possible length
  // and can be searched from the end, while "ab+\\z" cannot.
  const Case cases[] = {
      {"a", 0, Mode::FixedDistanceChar_LeftToRight},
      {"é", 0, Mode::LeadingString_LeftToRight},
      {"\\Aabc", 0, Mode::LeadingAnchor_LeftToRight_Beginning},
      {"\\Gabc", 0, Mode::LeadingAnchor_LeftToRight_Start},
      {"\\Zabc", 0, Mode::LeadingAnchor_LeftToRight_EndZ},
      {"\\zabc", 0, Mode::LeadingAnchor_LeftToRight_End},
      // Right to left, the tree leads with what the pattern ends with.
      {"abc\\A", RightToLeft, Mode::LeadingAnchor_RightToLeft_Beginning},
      {"abc\\z", RightToLeft, Mode::LeadingAnchor_RightToLeft_End},
      {"(?:\\Aa|\\Ab)", 0, Mode::LeadingAnchor_LeftToRight_Beginning},
      {"abc\\z", 0, Mode::TrailingAnchor_FixedLength_LeftToRight_End},
      {"abc\\Z", 0, Mode::TrailingAnchor_FixedLength_LeftToRight_EndZ},
      {"ab+\\z", 0, Mode::LeadingString_LeftToRight},  // not of fixed length
      {"abc", 0, Mode::LeadingString_LeftToRight},
      {"(?m)^abc", 0, Mode::LeadingString_LeftToRight},
      {"abc", RightToLeft, Mode::LeadingString_RightToLeft},
      {"(?i)ab", 0, Mode::LeadingString_OrdinalIgnoreCase_LeftToRight},
      {"ab|cd", 0, Mode::LeadingStrings_LeftToRight},
      {"[ab]c", 0, Mode::LeadingStrings_LeftToRight},
      {"(?=ab)[a-z]+", 0, Mode::LeadingSet_LeftToRight},
      {"[a-z]+ing", 0, Mode::LeadingSet_LeftToRight},
      {"[ab]", RightToLeft, Mode::LeadingSet_RightToLeft},
      {"a", RightToLeft, Mode::LeadingChar_RightToLeft},
      {"\\dab", 0, Mode::FixedDistanceString_LeftToRight},
      {"[a-z]x[0-9]", 0, Mode::FixedDistanceSets_LeftToRight},
      {"\\w+=", 0, Mode::LiteralAfterLoop_LeftToRight},
      {"[a-z]*=\\d{1,3};x", 0, Mode::RequiredLandmarkChain_LeftToRight},
      {".*", 0, Mode::NoSearch},
      {"(?m)^(?=abc).*", 0, Mode::NoSearch},
      {"(?=abc).*", 0, Mode::LeadingString_LeftToRight},  // decided on the lookahead's body
      {"(\\w)\\1", 0, Mode::LeadingSet_LeftToRight},
      {"\\1?(a)", 0, Mode::NoSearch},
  };
  for (const auto& c : cases) {
    auto f = Analyse(c.pattern, c.opts);
    ASSERT_TRUE(f) << c.pattern;
    // Comparing names instead of enum values makes a failure print the two modes readably.
    EXPECT_EQ(String(f->FindMode), String(c.mode)) << c.pattern;
  }
}

TEST(FindOptimizationsTest, SwitchedOffTriesEveryPosition) {
  auto tree = ParseReduced("abc");
  ASSERT_TRUE(tree);
  // The tree is parsed before this object exists, so it is reduced as usual and just the analysis
  // below runs during the object's lifetime.
  NoOptimizations off;
  auto f = newFindOptimizations(*tree, 0, false, false);
  EXPECT_EQ(f->FindMode, Mode::NoSearch);
  EXPECT_EQ(f->LeadingAnchor, -1);
  // The minimum length is still computed for "abc", even though no search mode is picked.
  EXPECT_EQ(f->MinRequiredLength, 3);
}

TEST(FindOptimizationsTest, RecordContents) {
  auto a = Analyse("a");
  EXPECT_EQ(a->FixedDistanceLiteral.C, 'a');
  EXPECT_EQ(a->FixedDistanceLiteral.Distance, 0);

  auto e = Analyse("é");
  EXPECT_EQ(e->LeadingPrefix, "é");

  auto bol = Analyse("(?m)^abc");
  // The line anchor is recorded next to the prefix; it does not become the mode, which for this
  // pattern is the string search.
  EXPECT_EQ(bol->LeadingAnchor, Bol);
  EXPECT_EQ(bol->LeadingPrefix, "abc");
  EXPECT_EQ(Analyse("(?m)^abc", RightToLeft)->LeadingAnchor, -1);

  auto strings = Analyse("ab|cd|ax");
  EXPECT_EQ(strings->LeadingPrefixes, (std::vector<std::string>{"ab", "cd", "ax"}));
  // First runes are listed once each, in order of first appearance: "ab", "cd", "ax" give a, c.
  EXPECT_EQ(strings->LeadingPrefixFirstRunes, (std::vector<int32_t>{'a', 'c'}));
  ASSERT_EQ(strings->LeadingPrefixesRunes.size(), 3u);
  EXPECT_EQ(strings->LeadingPrefixesRunes[1], (std::vector<int32_t>{'c', 'd'}));

  auto fixed = Analyse("\\dab");
  EXPECT_EQ(fixed->FixedDistanceLiteral.S, "ab");
  EXPECT_EQ(fixed->FixedDistanceLiteral.Distance, 1);

  // The trailing-anchor step records the lengths it used.
  auto end = Analyse("ab?\\z");
  EXPECT_EQ(end->TrailingAnchor, End);
  // With an optional b the match has 1 or 2 runes. The bounds differ, so the fixed-length
  // trailing-anchor search does not apply, yet the anchor and both bounds stay in the record.
  EXPECT_EQ(end->MinRequiredLength, 1);
  EXPECT_EQ(end->MaxPossibleLength, 2);

  // The lookahead's decision keeps the larger minimum and the pattern's own maximum.
  auto look = Analyse("(?=abc)x?");
  EXPECT_EQ(look->FindMode, Mode::LeadingString_LeftToRight);
  EXPECT_EQ(look->LeadingPrefix, "abc");
  // "x?" alone may match nothing, but the lookahead needs three runes of text, so the larger value
  // 3 is kept.
  EXPECT_EQ(look->MinRequiredLength, 3);
  EXPECT_EQ(look->MaxPossibleLength, -1);
}

TEST(FindOptimizationsTest, KeepsTheBestThreeSets) {
  // x and y are rare single runes; of the ranges [p-t] is the smallest.
  auto f = Analyse("[a-q]x[0-5]y[p-t]");
  // Five positions compete. The single runes x (frequency 0.992) and y (1.067) come first in that
  // order, then the ranges by size: [p-t] has 5 runes, [0-5] has 6 and [a-q] has 17. The kept
  // distances are therefore 1, 3 and 4.
  ASSERT_EQ(f->FindMode, Mode::FixedDistanceSets_LeftToRight);
  ASSERT_EQ(f->FixedDistanceSets.size(), 3u);
  EXPECT_EQ(f->asciiLookups.size(), 3u);
  EXPECT_EQ(f->FixedDistanceSets[0].Distance, 1);
  EXPECT_EQ(f->FixedDistanceSets[1].Distance, 3);
  EXPECT_EQ(f->FixedDistanceSets[2].Distance, 4);
}

TEST(FindOptimizationsTest, RightToLeftNeverGetsLeftToRightSearches) {
  const char* patterns[] = {"a",           "é",      "(?i)ab",
                            "ab|cd",       "[ab]c",  "(?=ab)[a-z]+",
                            "[a-z]x[0-9]", "\\w+=",  "[a-z]*=\\d{1,3};x",
                            "\\dab",       "x[a-q]", "[^a]b",
                            "abc\\z",      ".*",     "(?=abc).*",
                            "[a-z]+ing",   "a{30}b"};
  for (const char* p : patterns) {
    auto f = Analyse(p, RightToLeft);
    ASSERT_TRUE(f) << p;
    int m = int(f->FindMode);
    // The bounds are raw enum values: 13 to 16 and 19 to 23 are left-to-right modes, while 17 and
    // 18 between them are right-to-left ones. Renumbering the enum means changing this test as
    // well.
    EXPECT_FALSE((m >= 13 && m <= 16) || (m >= 19 && m <= 23)) << p << ": " << String(f->FindMode);
    EXPECT_TRUE(f->rightToLeft);
  }
}

TEST(FindOptimizationsTest, DumpTexts) {
  struct Case {
    const char* pattern;
    const char* dump;
  };
  // The texts are compared byte for byte, padding included. Anchors print as node kind numbers, so
  // 18 and 21 change if those kinds are renumbered. In the last row the minimum is 4: nothing for
  // the loop, then one each for "=", a digit, ";" and "x".
  const Case cases[] = {
      {"a",
       "Find mode:  FixedDistanceChar_LeftToRight\nMin length: 1\n"
       "Literal:    'a' at distance 0\n"},
      {"\\Aabc", "Find mode:  LeadingAnchor_LeftToRight_Beginning\nMin length: 3\nAnchor:     18\n"},
      {"abc\\z",
       "Find mode:  TrailingAnchor_FixedLength_LeftToRight_End\nMin length: 3\nMax length: 3\n"
       "Anchor:     21\n"},
      {"abc", "Find mode:  LeadingString_LeftToRight\nMin length: 3\nPrefix:     \"abc\"\n"},
      {"ab|cd", "Find mode:  LeadingStrings_LeftToRight\nMin length: 2\nPrefixes:   [\"ab\" \"cd\"]\n"},
      {"\\dab",
       "Find mode:  FixedDistanceString_LeftToRight\nMin length: 3\nLiteral:    \"ab\" at distance 1\n"},
      {"[a-z]x[0-9]",
       "Find mode:  FixedDistanceSets_LeftToRight\nMin length: 3\n"
       "Set[0]:     distance=1 chars=['x'] negated=false\n"
       "Set[1]:     distance=2 range='0'-'9' negated=false\n"
       "Set[2]:     distance=0 range='a'-'z' negated=false\n"},
      {"\\w+=",
       "Find mode:  LiteralAfterLoop_LeftToRight\nMin length: 2\n"
       "Literal:    char='=' after loop set [\\w]\n"},
      {"[a-z]*=\\d{1,3};x",
       "Find mode:  RequiredLandmarkChain_LeftToRight\nMin length: 4\n"
       "Landmarks:  leadingLoop=[a-z] landmark[0]=literal=\"=\" landmark[1]=literal=\";x\"\n"},
  };
  for (const auto& c : cases) {
    auto f = Analyse(c.pattern);
    ASSERT_TRUE(f) << c.pattern;
    EXPECT_EQ(f->Dump(), c.dump) << c.pattern;
  }
  // A value outside the enum falls back to the numeric form.
  EXPECT_EQ(String(Mode(99)), "FindNextStartingPositionMode(99)");
  EXPECT_EQ(String(Mode::RequiredLandmarkChain_LeftToRight), "RequiredLandmarkChain_LeftToRight");
}

TEST(FindOptimizationsTest, AnchorAndLookaheadWalks) {
  struct Case {
    const char* pattern;
    int32_t leading, trailing;
  };
  // An alternation has an anchor just when its branches agree: "^a|^b" gives Bol, "^a|\\Ab" gives
  // none. Lookarounds are stepped over on the way to a leading anchor, and "\\B" is not reported.
  const Case cases[] = {
      {"\\Aab\\z", Beginning, End},
      {"(?=x)\\Gab(?!y)", Start, -1},
      {"(?m)(?:^a|^b)", Bol, -1},
      {"(?m)(?:^a|\\Ab)", -1, -1},
      {"(?m)a$", -1, Eol},
      {"\\bx\\b", Boundary, Boundary},
      {"\\Bx", -1, -1},
      {"(?=x)", -1, -1},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    EXPECT_EQ(findLeadingOrTrailingAnchor(t->Root, true), c.leading) << c.pattern;
    EXPECT_EQ(findLeadingOrTrailingAnchor(t->Root, false), c.trailing) << c.pattern;
  }
  // The walk has to pass a boundary and a negative lookahead before it reaches the positive one.
  auto t = ParseReduced("\\b(?!q)(?=ab)c");
  auto [look, skippable] = findLeadingPositiveLookahead(t->Root);
  ASSERT_TRUE(look);
  EXPECT_EQ(look->T, PosLook);
  EXPECT_FALSE(skippable);
  auto none = findLeadingPositiveLookahead(ParseReduced("a(?=b)")->Root);
  EXPECT_FALSE(none.first);
  // The loop may run zero times, so a match can begin without its lookahead ever holding.
  EXPECT_FALSE(findLeadingPositiveLookahead(ParseReduced("(?:(?=b))*c")->Root).first);
}

TEST(FindOptimizationsTest, FixedDistanceString) {
  // Fills in the runes, distance and negation and leaves the other members at their defaults, so
  // the search under test has to work from these three.
  auto set = [](std::vector<int32_t> chars, int distance, bool negated = false) {
    FixedDistanceSet s;
    s.Chars = std::move(chars);
    s.Distance = distance;
    s.Negated = negated;
    return s;
  };
  struct Case {
    std::vector<FixedDistanceSet> sets;
    std::optional<std::string> text;
    int distance;
  };
  // A gap, a set of several runes or a negated set ends a run. With "ab" at 0 and "cd" at 3 the
  // lengths tie and the later run is expected; with "abc" at 0 and "de" at 4 the longer one wins.
  std::vector<Case> cases = {
      {{set({'a'}, 0)}, std::nullopt, 0},
      {{set({'b'}, 1), set({'a'}, 0)}, "ab", 0},  // sorted by distance first
      {{set({'a'}, 0), set({'b'}, 2)}, std::nullopt, 0},
      {{set({'a'}, 0), set({'b'}, 1), set({'x', 'y'}, 2), set({'c'}, 3), set({'d'}, 4)}, "cd", 3},
      {{set({'a'}, 0), set({'b'}, 1), set({'c'}, 2), set({'d'}, 4), set({'e'}, 5)}, "abc", 0},
      {{set({'a'}, 0), set({'b'}, 1, true)}, std::nullopt, 0},
      {{set({'a'}, 0), set({0xE9}, 1)}, "aé", 0},
  };
  for (std::size_t i = 0; i < cases.size(); i++) {
    // The call sorts the case's own vector in place, which is why the table is not const.
    auto got = findFixedDistanceString(cases[i].sets);
    ASSERT_EQ(got.has_value(), cases[i].text.has_value()) << i;
    if (!got) continue;
    EXPECT_EQ(got->S, *cases[i].text) << i;
    EXPECT_EQ(got->Distance, cases[i].distance) << i;
  }
}

}  // namespace
}  // namespace zuv::matchwork::syntax
