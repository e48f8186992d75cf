/*
 * Checks the node queries and builders against small tables of expected values. Some tests parse a
 * pattern with tree optimisations switched off, so that they see the parser's own structure, and
 * then query the root or its first branch. Others build single nodes in a local arena and compare
 * their descriptions.
 */
#include "matchwork/syntax/node.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/parser.h"

namespace zuv::matchwork::syntax {
namespace {

// The tree as the parser builds it, before reduction.
std::unique_ptr<RegexTree> ParseOrFail(std::string_view pattern, RegexOptions opts = 0) {
  // Switches reduction off until this function returns, so the tree is built raw while the
  // caller's later code runs with the earlier setting.
  ScopedTreeOptimizations raw(false);
  auto r = Parse(pattern, opts, false, false);
  EXPECT_TRUE(r.ok()) << pattern << ": " << r.error().message();
  return r.ok() ? std::move(r.value()) : nullptr;
}

// The root's branch: Capture 0 → Alternate → Concatenate.
const RegexNode* Branch(const RegexTree& t) { return t.Root->Children[0]->Children[0]; }

// The huge counts show the two limits at work: the minimum saturates at 2147483646 while the
// maximum becomes -1. In (?(?=a)a?<-a>y) the characters after a? are five literals, so the maximum
// is 1 + 5 = 6, and the missing second branch makes the minimum 0.
TEST(Node, Lengths) {
  struct Case {
    const char* pattern;
    int64_t min, max;
  } cases[] = {
      {"abc", 3, 3},
      {"a{2147483646}b{5}", 2147483646, -1},
      {"a{1000000000}b{1000000000}c{1000000000}", 2147483646, -1},
      {"(ab){1000}", 2000, 2000},
      {"(ab){1000,}", 2000, -1},
      {"(?:a{100000}){100000}", 2147483646, -1},
      {"a|b*", 0, -1},
      {"a|bcd", 1, 3},
      {"x{0}", 0, 0},
      {"\\b(?=ab)$", 0, 0},
      {"(a)\\1", 1, -1},
      {"\\X", 1, -1},
      {"(a)(?(1)bc|d)", 2, 3},
      // A missing "no" branch matches the empty text, so it bounds the minimum at 0.
      {"(a)(?(1)bc)", 1, 3},
      {"(?(?=a)a?<-a>y)", 0, 6},
      {"(?(?=x)yz|w)", 1, 2},
      {"[ab]{2,5}", 2, 5},
  };
  for (const auto& c : cases) {
    auto t = ParseOrFail(c.pattern);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Root->ComputeMinLength(), c.min) << c.pattern;
    EXPECT_EQ(t->Root->computeMaxLength(), c.max) << c.pattern;
  }
}

// The counts 3 and 65 lie on either side of the cap of 64 for spelling a repeat out. The Multi
// unit "ab" cannot become a rune loop, so it has to end up as the child of a new loop node.
TEST(Node, Quantifiers) {
  NodeArena arena;
  struct Case {
    NodeType unit;
    bool lazy;
    int64_t min, max;
    std::string description;
  } cases[] = {
      {One, false, 0, 0, "Empty"},
      {One, false, 1, 1, "One(Ch = a)"},
      {One, false, 3, 3, "Multi(String = \"aaa\")"},
      {One, false, 65, 65, "Oneloop(Ch = a)(Min = 65, Max = 65)"},
      {One, true, 0, 1, "Onelazy(Ch = a)(Min = 0, Max = 1)"},
      {Notone, false, 2, kInfinite, "Notoneloop(Ch = a)(Min = 2, Max = inf)"},
      {Notone, true, 2, 3, "Notonelazy(Ch = a)(Min = 2, Max = 3)"},
      {Multi, false, 0, kInfinite, "Loop(Min = 0, Max = inf)"},
      {Multi, true, 1, 2, "Lazyloop(Min = 1, Max = 2)"},
  };
  for (const auto& c : cases) {
    RegexNode* unit = c.unit == Multi ? arena.NewStr(Multi, 0, {'a', 'b'}) : arena.NewCh(c.unit, 0, 'a');
    RegexNode* q = unit->makeQuantifier(c.lazy, c.min, c.max);
    EXPECT_EQ(q->Description(), c.description);
    if (q->T == Loop || q->T == Lazyloop) {
      ASSERT_EQ(q->Children.size(), 1u);
      EXPECT_EQ(q->Children[0], unit);
      EXPECT_EQ(unit->Parent, q);
    }
  }
  RegexNode* set = arena.NewSet(NodeType::Set, 0, DigitClass());
  EXPECT_EQ(set->makeQuantifier(true, 0, kInfinite)->Description(), "Setlazy(Set = [\\p{Nd}])(Min = 0, Max = inf)");
}

// The letter k has a third case form, the Kelvin sign U+212A, which must appear in both the plain
// and the negated set. Multiline has to survive the conversion while IgnoreCase is dropped.
TEST(Node, CaseConversion) {
  NodeArena arena;
  RegexNode* k = nodeWithCaseConversion(arena.NewCh(One, IgnoreCase | Multiline, 'k'));
  EXPECT_EQ(k->Description(), "Set-M(Set = [Kk\u212a])");
  RegexNode* notK = nodeWithCaseConversion(arena.NewCh(Notone, IgnoreCase, 'K'));
  EXPECT_EQ(notK->Description(), "Set(Set = [^Kk\u212a])");
  RegexNode* digit = arena.NewCh(One, IgnoreCase, '1');
  EXPECT_EQ(nodeWithCaseConversion(digit), digit);
  EXPECT_EQ(digit->Description(), "One-I(Ch = 1)");
  RegexNode* plain = arena.NewCh(One, 0, 'k');
  EXPECT_EQ(nodeWithCaseConversion(plain), plain);
  CharSet ac;
  ac.addRange('a', 'c');
  RegexNode* set = nodeWithCaseConversion(arena.NewSet(NodeType::Set, IgnoreCase, ac));
  EXPECT_EQ(set->Description(), "Set(Set = [A-Ca-c])");
}

TEST(Node, OrdinalCaseInsensitiveString) {
  auto t = ParseOrFail("ab1", IgnoreCase);
  const RegexNode* b = Branch(*t);
  ASSERT_EQ(b->Children.size(), 3u);
  auto r = b->TryGetOrdinalCaseInsensitiveString(0, 3, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.consumed, 3);
  EXPECT_EQ(r.text, U"ab1");
  // A bound of 1 leaves just "a", one rune short of the two needed.
  EXPECT_FALSE(b->TryGetOrdinalCaseInsensitiveString(0, 1, false).ok);

  t = ParseOrFail("a\\bb", IgnoreCase);
  b = Branch(*t);
  // Without consumeZeroWidth the walk stops at \b, again with a single rune.
  EXPECT_FALSE(b->TryGetOrdinalCaseInsensitiveString(0, 3, false).ok);
  r = b->TryGetOrdinalCaseInsensitiveString(0, 3, true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.consumed, 3);
  EXPECT_EQ(r.text, U"ab");

  t = ParseOrFail("[Aa]{3}x-", 0);
  b = Branch(*t);
  r = b->TryGetOrdinalCaseInsensitiveString(0, 10, false);
  EXPECT_TRUE(r.ok);
  // The whole repeat is one child. The x after it has case but matches in one form here, so it
  // ends the walk, and the bound of 10 is cut to the number of children.
  EXPECT_EQ(r.consumed, 1);
  EXPECT_EQ(r.text, U"aaa");
}

// Each pattern is judged by its whole first branch. (?=a)\A is zero-width although the lookahead
// reads a rune, and the capture in the last pattern must be found through two nested groups.
TEST(Node, CaptureAndZeroWidthTests) {
  struct Case {
    const char* pattern;
    bool capture, zeroWidth;
  } cases[] = {
      {"^\\b$", false, true},
      {"(?=(a))", true, false},
      {"(?=a)\\A", false, true},
      {"(?:a)", false, false},
      {"x(?:(?:(y)))", true, false},
  };
  for (const auto& c : cases) {
    auto t = ParseOrFail(c.pattern);
    const RegexNode* b = Branch(*t);
    EXPECT_EQ(b->containsCapture(), c.capture) << c.pattern;
    EXPECT_EQ(b->isZeroWidthWithoutCaptures(), c.zeroWidth) << c.pattern;
  }
}

TEST(Node, DumpIndentsByDepth) {
  auto t = ParseOrFail("(?<x>a|b)c");
  EXPECT_EQ(t->Root->dump(),
            "Capture(index = 0, unindex = -1)\n"
            " Alternate\n"
            "  Concatenate\n"
            "   Capture(index = 1, unindex = -1)\n"
            "    Alternate\n"
            "     Concatenate\n"
            "      One(Ch = a)\n"
            "     Concatenate\n"
            "      One(Ch = b)\n"
            "   One(Ch = c)\n");
  // 35 falls in the gap between ExprCond and ECMABoundary, and 47 is the last entry of the name
  // table.
  EXPECT_STREQ(NodeTypeName(35), "Unknown");
  EXPECT_STREQ(NodeTypeName(47), "Grapheme");
}

}  // namespace
}  // namespace zuv::matchwork::syntax
