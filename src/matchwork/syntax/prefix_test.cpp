/*
 * Checks what can be read off the start of a parsed pattern: literal prefixes, with or without
 * regard to case, lists of possible prefixes, and leading anchors. Rows of a table go through
 * ParseReduced, the root of the resulting tree goes to the function under test, and the answer is
 * compared with the row, printing the pattern on a mismatch. No text is searched, so the tests pin
 * the analysis alone. A few checks skip the parser and call helpers directly or build loop nodes
 * by hand.
 */
#include "matchwork/syntax/prefix.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/startpos_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

using testing::ParseReduced;

TEST(LeadingLiteralTest, ExactPrefix) {
  struct Case {
    const char* pattern;
    // A std::string and not a C string, since the first row builds its 32 copies at run time.
    std::string prefix;
  };
  const Case cases[] = {
      {"a{70}[ab]", std::string(32, 'a')},  // runs of one rune count at most 32
      {"a{3}[ab]", "aaa"},
      {"abc|(a)|abd", "a"},  // the start all branches share
      {"xé|xè", "x"},        // never part of a character
      {"(ab){2}c", "ababc"},
      {"(a[bc]){2}d", "a"},
      {"ab|cd", ""},
      {"\\b(?=x)abc", "abc"},
      {"a+b", "a"},
      {"[ab]c", ""},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    // The next line dereferences t, so a failed parse has to stop here; it ends the whole test and
    // later rows do not run.
    ASSERT_TRUE(t) << c.pattern;
    EXPECT_EQ(findPrefix(t->Root), c.prefix) << c.pattern;
  }
  // Counting stops at the first difference: nine bytes agree, 'j' meets 'X', and the equal 'k'
  // after them adds nothing.
  EXPECT_EQ(commonPrefixLen("abcdefghijk", "abcdefghiXk"), 9u);
  EXPECT_EQ(commonPrefixLen("", "a"), 0u);
}

// Expected letters are in lower case and an empty string means no prefix. Two letters under (?i)
// give "ab" but one alone gives nothing, and (?:ab)* gives nothing because it can match without a
// letter.
TEST(LeadingLiteralTest, IgnoringAsciiCase) {
  struct Case {
    const char* pattern;
    const char* prefix;
  };
  const Case cases[] = {
      {"[Hh][Ee][Ll][Ll][Oo]", "hello"},
      {"(?i)ab", "ab"},
      {"(?i)a", ""},
      {"(?i)(?:ab)+", "ab"},
      {"(?i)(?:ab)*", ""},
      {"abc", ""},  // a Multi alone is no concatenation
      {"(?i)\\bxy1", "xy1"},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    EXPECT_EQ(findPrefixOrdinalCaseInsensitive(t->Root), c.prefix) << c.pattern;
  }
}

TEST(LeadingLiteralTest, LiteralList) {
  using List = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::optional<List> list;
  };
  const Case cases[] = {
      {"[ab]c", List{"ac", "bc"}},
      {"[ab]{2}", List{"aa", "ba", "ab", "bb"}},
      {"x[a-q]", std::nullopt},  // 17 runes in the set
      {"ab|cd", List{"ab", "cd"}},
      {"a|bc", std::nullopt},  // an entry of 1 byte
      {"a+b", std::nullopt},
      {"abc", List{"abc"}},
      {"x(?:ab|cd)y", List{"xab", "xcd"}},
      {"(?:ab|cd)(?:e|f)", List{"ab", "cd"}},  // an alternation ends the walk
      {"[a-d][a-d][a-d]", List{"aa", "ba", "ca", "da", "ab", "bb", "cb", "db", "ac", "bc", "cc", "dc", "ad",
                               "bd", "cd", "dd"}},  // the third set would make 64
      {"[a-e][a-e]", std::nullopt},                 // 25 combinations: stops at 1 byte
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    auto got = findPrefixes(t->Root);
    // The lists are compared in order, with the first set varying fastest: [ab]{2} must give aa,
    // ba, ab, bb.
    EXPECT_EQ(got, c.list) << c.pattern;
  }
}

TEST(ProgramPrefixTest, LiteralPrefix) {
  struct Case {
    const char* pattern;
    RegexOptions opts;
    std::optional<std::u32string> prefix;
    // False in all rows of this table; the loops further down cover true.
    bool caseInsensitive;
  };
  const Case cases[] = {
      {"abc", 0, U"abc", false},         {"(?m)^\\bab+", 0, U"a", false},   {"(x)y", 0, U"x", false},
      {"\\Bab", 0, std::nullopt, false}, {"(?:ab)", 0, U"ab", false},       {"[ab]c", 0, std::nullopt, false},
      {"a*b", 0, std::nullopt, false},   {"(?=x)", 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern, c.opts);
    ASSERT_TRUE(t) << c.pattern;
    auto p = getPrefix(t->Root);
    ASSERT_EQ(bool(p), c.prefix.has_value()) << c.pattern;
    // The assertion above made both sides agree, so past this point p and c.prefix both hold a
    // value.
    if (!p) continue;
    EXPECT_EQ(std::u32string(p->PrefixStr.begin(), p->PrefixStr.end()), *c.prefix) << c.pattern;
    EXPECT_EQ(p->CaseInsensitive, c.caseInsensitive) << c.pattern;
  }

  // Leading single-rune loops: the minimum count of copies, at most 50.
  NodeArena arena;
  struct Loop {
    NodeType t;
    int64_t m;
    std::size_t want;  // 0: no prefix
  };
  const Loop loops[] = {
      {Oneloop, 3, 3}, {Oneloop, 100, 50}, {Onelazy, 2, 2}, {Oneloop, 0, 0}, {OneloopAtomic, 3, 0}};
  for (const auto& l : loops) {
    // With no upper limit, only l.m bounds the prefix: 100 gives 50 copies, 3 gives 3. The node
    // does not go through reduce(), which would clear IgnoreCase and with it the flag checked
    // below.
    RegexNode* n = arena.NewMN(l.t, IgnoreCase, l.m, kInfinite);
    n->Ch = 'a';
    auto p = getPrefix(n);
    ASSERT_EQ(bool(p), l.want > 0) << NodeTypeName(l.t) << " " << l.m;
    if (!p) continue;
    EXPECT_EQ(p->PrefixStr, std::vector<int32_t>(l.want, 'a'));
    EXPECT_TRUE(p->CaseInsensitive);
  }
}

// An anchor counts only ahead of the first rune taken: (\Ax) reports Beginning from inside its
// group, while x\A reports nothing.
TEST(ProgramPrefixTest, AnchorFlags) {
  struct Case {
    const char* pattern;
    AnchorLoc flags;
    const char* text;
  };
  const Case cases[] = {
      {"\\Aab", anchor::Beginning, "Beginning"},
      {"(?m)(?=x)^", anchor::Bol, "Bol"},  // the lookahead is passed over
      {"\\B", 0, "None"},
      {"\\Gx", anchor::Start, "Start"},
      {"(?m)$", anchor::Eol, "Eol"},
      {"\\Z", anchor::EndZ, "EndZ"},
      {"\\z", anchor::End, "End"},
      {"\\bx", anchor::Boundary, "Boundary"},
      {"(\\Ax)", anchor::Beginning, "Beginning"},
      {"x\\A", 0, "None"},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    AnchorLoc a = getAnchors(t->Root);
    EXPECT_EQ(a, c.flags) << c.pattern;
    EXPECT_EQ(AnchorLocString(a), c.text) << c.pattern;
  }
  auto ecma = ParseReduced("\\bx", ECMAScript);
  ASSERT_TRUE(ecma);
  EXPECT_EQ(getAnchors(ecma->Root), anchor::ECMABoundary);
  // The names come out in a fixed order, not the order of the operands: Bol is written first here
  // but printed second.
  EXPECT_EQ(AnchorLocString(anchor::Bol | anchor::Beginning | anchor::EndZ), "Beginning, Bol, EndZ");
}

}  // namespace
}  // namespace zuv::matchwork::syntax
