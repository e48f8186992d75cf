#include "matchwork/syntax/fixed_distance.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/startpos_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

using testing::ParseReduced;

// "set@distance" for each entry.
std::string Describe(const std::vector<FixedDistanceSet>& sets) {
  std::string out;
  for (const auto& s : sets) {
    if (!out.empty()) out += " ";
    out += s.Set->String() + "@" + std::to_string(s.Distance);
  }
  return out;
}

TEST(FixedDistanceSetsTest, FromPatterns) {
  struct Case {
    const char* pattern;
    const char* sets;
  };
  const Case cases[] = {
      {"[a-z]x[0-9]", "[a-z]@0 [x]@1 [0-9]@2"},
      {"(ab)+c", "[a]@0 [b]@1"},  // one pass of the loop body, then stop
      {".x", "[x]@1"},            // the dot is a Notone
      {"\\b(?=a)(?!b)", ""},      // anchors only; the first-character walk answers -1
      {"[^a]{3}b", "[^a]@0 [^a]@1 [^a]@2 [b]@3"},
      {"[^a]{1,3}b", "[^a]@0"},  // b is not at a fixed distance
      {"[^a]{0,3}b", ""},        // no first-character class either: a negated set is not merged
      {"(?s).x", "[x]@1"},       // the any-rune set tells nothing and is dropped
      {"a*b", "[ab]@0"},         // from the first-character class
      {"a|b", "[ab]@0"},
      {"(?:a|b)c", "[ab]@0"},
      {"x\\w", "[x]@0 [\\w]@1"},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    EXPECT_EQ(Describe(findFixedDistanceSets(t->Root)), c.sets) << c.pattern;
  }
}

TEST(FixedDistanceSetsTest, LoopsAndLimits) {
  NodeArena arena;
  auto loop = [&](int64_t m, int64_t n) {
    RegexNode* l = arena.NewMN(Oneloop, 0, m, n);
    l->Ch = 'a';
    return l;
  };
  // a{30}b: 20 sets of a, then the walk stops (30 is not 20), so b is not recorded.
  RegexNode* cat = arena.New(Concatenate, 0);
  cat->Children = {loop(30, 30), arena.NewCh(One, 0, 'b')};
  auto sets = findFixedDistanceSets(cat);
  ASSERT_EQ(sets.size(), 20u);
  EXPECT_EQ(sets.back().Distance, 19);

  // a{5}b: every repetition recorded, the walk goes on.
  cat->Children = {loop(5, 5), arena.NewCh(One, 0, 'b')};
  EXPECT_EQ(Describe(findFixedDistanceSets(cat)), "[a]@0 [a]@1 [a]@2 [a]@3 [a]@4 [b]@5");

  // At most 50 sets in all.
  RegexNode* longText = arena.NewStr(Multi, 0, std::vector<int32_t>(70, 'q'));
  EXPECT_EQ(findFixedDistanceSets(longText).size(), 50u);

  // The entry forms: a range of 3 runes or more, listed runes otherwise.
  auto t = ParseReduced("[a-c][ab][^x-z]\\d");
  auto forms = findFixedDistanceSets(t->Root);
  ASSERT_EQ(forms.size(), 4u);
  ASSERT_TRUE(forms[0].Range);
  EXPECT_EQ(forms[0].Range->First, 'a');
  EXPECT_TRUE(forms[0].Chars.empty());
  EXPECT_FALSE(forms[1].Range);
  EXPECT_EQ(forms[1].Chars, (std::vector<int32_t>{'a', 'b'}));
  EXPECT_TRUE(forms[2].Negated);
  EXPECT_TRUE(forms[2].Range);
  EXPECT_TRUE(forms[3].Chars.empty());  // a category cannot be listed
  EXPECT_FALSE(forms[3].Range);
}

TEST(FixedDistanceSetsTest, QualityOrder) {
  auto chars = [](std::vector<int32_t> c, int d = 0, bool negated = false) {
    FixedDistanceSet s;
    s.Chars = std::move(c);
    s.Distance = d;
    s.Negated = negated;
    return s;
  };
  auto range = [](int32_t a, int32_t b, bool negated = false) {
    FixedDistanceSet s;
    s.Range = SingleRange{a, b};
    s.Negated = negated;
    return s;
  };
  FixedDistanceSet none;
  struct Case {
    FixedDistanceSet a, b;
    int want;
  };
  std::vector<Case> cases = {
      {chars({'a'}), chars({'e'}), -1},                   // 4.596 against 6.903
      {chars({0xE9}), chars({0xFC}), 0},                  // outside the table, equal lengths
      {chars({0xE9, 0xEA}), chars({0xFC}), 1},            // the shorter list first
      {chars({'a'}, 2), chars({'a'}, 1), 1},              // equal sums: the nearer first
      {chars({'z'}, 0, true), range('a', 'z'), 1},        // negated always after
      {range('a', 'c', true), range('a', 'z', true), 1},  // negated ranges: more runes excluded first
      {range('a', 'c', true), chars({'a'}, 0, true), -1},
      {chars({'a', 'b'}), range('0', '9'), -1},       // 2 runes against 10
      {chars({'a', 'b', 'c'}), range('x', 'z'), -1},  // equal counts: the listed runes first
      {chars({'a'}), none, -1},
      {range('0', '9'), range('a', 'z'), -1},
      {range('0', '9'), none, -1},
      {none, none, 0},
  };
  for (std::size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(compareFixedDistanceSetsByQuality(cases[i].a, cases[i].b), cases[i].want) << i;
    EXPECT_EQ(compareFixedDistanceSetsByQuality(cases[i].b, cases[i].a), -cases[i].want) << i;
  }
}

TEST(LiteralAfterLoopTest, FromPatterns) {
  struct Case {
    const char* pattern;
    bool found;
    std::string string;
    bool ignoreCase;
    int32_t ch;
    std::vector<int32_t> chars;
  };
  const std::vector<Case> cases = {
      {"\\w+=", true, "", false, '=', {}},
      {"[a-z]+ing", false, "", false, 0, {}},  // the loop's set holds i
      {"[a-z]+\\.com", true, ".com", false, 0, {}},
      {"\\d*(?:[Hh][Ee]){2}", true, "he", true, 0, {}},
      {"\\d*[Hh][Ee]", true, "", false, 0, {'H', 'h'}},
      {"[a-z]*[Hh][Ee]", false, "", false, 0, {}},  // the loop's set holds h
      {"\\d+[;,]", true, "", false, 0, {',', ';'}},
      {"\\d+[a-z]", false, "", false, 0, {}},     // more than 5 runes
      {"\\d+(?:=|:)x", false, "", false, 0, {}},  // the follower's start is no literal after reduction here
      {"\\d+é", true, "é", false, 0, {}},
      {"\\d{2,5}=", false, "", false, 0, {}},  // bounded loop
      {"a+=", false, "", false, 0, {}},        // not a set loop
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    auto a = findLiteralFollowingLeadingLoop(t->Root);
    ASSERT_EQ(bool(a), c.found) << c.pattern;
    if (!a) continue;
    EXPECT_EQ(a->String, c.string) << c.pattern;
    EXPECT_EQ(a->StringIgnoreCase, c.ignoreCase) << c.pattern;
    EXPECT_EQ(a->Char, c.ch) << c.pattern;
    EXPECT_EQ(a->Chars, c.chars) << c.pattern;
    ASSERT_TRUE(a->LoopNode && a->LoopSet) << c.pattern;
    EXPECT_TRUE(a->LoopSet->equals(a->LoopNode->Set.get(), false)) << c.pattern;
  }
  EXPECT_FALSE(findLiteralFollowingLeadingLoop(ParseReduced("\\w+=", RightToLeft)->Root));
}

TEST(LiteralAfterLoopTest, FollowerBehindBumpalong) {
  // The final optimisation puts an UpdateBumpalong after a leading atomic loop.
  NodeArena arena;
  RegexNode* cat = arena.New(Concatenate, 0);
  RegexNode* loop = arena.NewSet(SetloopAtomic, 0, WordClass());
  loop->M = 1;
  loop->N = kInfinite;
  cat->Children = {loop, arena.New(UpdateBumpalong, 0), arena.NewCh(One, 0, '=')};
  auto a = findLiteralFollowingLeadingLoop(cat);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Char, '=');
  EXPECT_EQ(a->LoopNode, loop);
  cat->Children.pop_back();
  EXPECT_FALSE(findLiteralFollowingLeadingLoop(cat));
}

}  // namespace
}  // namespace zuv::matchwork::syntax
