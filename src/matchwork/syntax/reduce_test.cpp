#include <gtest/gtest.h>

#include <thread>

#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/tree_shape_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

struct ShapeCase {
  const char* pattern;
  const char* shape;
  RegexOptions opts = 0;
};

void ExpectShapes(std::initializer_list<ShapeCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(ReducedShape(c.pattern, c.opts), c.shape) << c.pattern;
}

// Shapes after reduction and the final optimisation; a trailing x keeps the end-of-pattern
// rules away from the construct under test where they would hide it.
TEST(Reduce, Concatenations) {
  ExpectShapes({
      {"ab", "\"ab\""},
      {"ab", "\"ab\"", RightToLeft},  // stored reversed, prepended back
      {"a*a[ab]", "Cat('a'{1,inf} Bump [ab])"},
      {"a{1,3}aab", "Cat('a'{3,5}+ 'b')"},
      {"a*?ax", "Cat('a'{1,inf}+ Bump 'x')"},  // lazy, then greedy: x cannot be an a
      {"[a]a+x", "Cat('a'{2,inf}+ Bump 'x')"},
      {"a{2}a+x", "Cat(\"aa\" 'a'{1,inf}+ 'x')"},  // a literal before a loop stays
      {"[ab][ab]", "[ab]{2,2}+"},
      {"[^a][^a]x", "Cat([^a]{2,2} 'x')"},
      {"[ab]+[ab]x", "Cat([ab]{2,inf}+ Bump 'x')"},
      {"(?>a*)(?>a+)x", "Cat('a'{0,inf}+ Bump 'a'{1,inf}+ 'x')"},
      {"(?>a*)(?>a*)x", "Cat('a'{0,inf}+ Bump 'x')"},
      {"a{2147483646}a{5}x", "Cat('a'{2147483646,2147483646} \"aaaaax\")"},  // counts would overflow
      {"a(?!)b", "Nothing"},
      {"(?:)(?:)", "Empty"},
      {"a(?:bc)d", "\"abcd\""},
  });
}

TEST(Reduce, LoopsSetsGroupsLookarounds) {
  ExpectShapes({
      {"(?:a+){2,}", "'a'{2,inf}+"},
      {"(?:a{2,})?b", "Cat(Loop{0,1}('a'{2,inf}) 'b')"},        // too lumpy
      {"(?:[ab]{2}){3}x", "Cat(Loop{3,3}([ab]{2,2}) 'x')"},     // gaps between counts
      {"(?:[ab]+?){2,}?x", "Cat([ab]{2,inf}+ Bump 'x')"},
      {"(?:[ab]+?){2,}?[ab]", "[ab]{3,3}+"},  // merged, then a lazy end takes its minimum
      {"(?:a){3}x", "Cat('a'{3,3}+ 'x')"},
      {"(?>a+){2}x", "Cat(Loop{2,2}('a'{1,inf}+) 'x')"},  // atomic passes never fold
      {"(?:)*x", "'x'"},
      {"[a]x", "\"ax\""},
      {"[^a]x", "Cat([^a] 'x')"},
      {"[a]+?b", "Cat('a'{1,inf}+ Bump 'b')"},
      {"(?:(?:(?:a)))b", "\"ab\""},
      {"(?=)a", "'a'"},
      {"(?!)a", "Nothing"},
      {"(?=a*)b", "Cat(PosLook('a'{0,inf}+) 'b')"},
      // Adjacent lookarounds without captures: positive ones first, each kind in order.
      {"(?!ab)(?=\\w+\\()x", "Cat(PosLook(Cat([\\w]{1,inf}+ '(')) NegLook(\"ab\") 'x')"},
      {"(?!a)(?=b)(?!c)(?=d)x", "Cat(PosLook('b') PosLook('d') NegLook('a') NegLook('c') 'x')"},
      {"(?!a)(?=(b))x", "Cat(NegLook('a') PosLook(Cap1('b')) 'x')"},  // a capture keeps the order
      {"(?!a)y(?=b)x", "Cat(NegLook('a') 'y' PosLook('b') 'x')"},
      {"(?(?=a)ab)x", "Cat(ExprCond('a' \"ab\" Empty) 'x')"},
      {"(a)(?(1)b)x", "Cat(Cap1('a') BackRefCond('b' Empty) 'x')"},
  });
}

TEST(Reduce, AtomicGroups) {
  ExpectShapes({
      {"(?>(?>a*))", "'a'{0,inf}+"},
      {"(?>a*?)x", "'x'"},
      {"(?>a{2,5}?)", "\"aa\""},
      {"(?>a{80,90}?)", "'a'{80,80}+"},
      {"(?>[ab]{3,5}?)", "[ab]{3,3}+"},
      {"(?>|a)", "Empty"},
      {"(?>a||b)x", "Cat(Atomic(Alt('a' Empty)) 'x')"},
      // ac and ad move next to ab; then x|y merge, a is factored out and the
      // disjoint, atomic branches need no Atomic any more.
      {"(?>ab|x|ac|y|ad)", "Alt(Cat('a' Atomic([b-d])) [xy])"},
      {"(?>a|bc)x", "Cat(Alt('a' \"bc\") 'x')"},
      {"(?>a+|b)x", "Cat(Alt('a'{1,inf}+ 'b') 'x')"},  // the loop ends the group: atomic
      {"(?>a+b|ab)x", "Cat(Atomic(Alt(Cat('a'{1,inf}+ 'b') \"ab\")) 'x')"},
  });
}

TEST(Reduce, Alternations) {
  ExpectShapes({
      {"a|b|c", "[a-c]"},
      {"a|[bc]|x", "[a-cx]"},
      {"(?:[^ab]|c)x", "Cat(Alt([^ab] 'c') 'x')"},
      {"(?:a|(?!)|b)x", "Cat([ab] 'x')"},
      {"(?:a|(?:b|c))x", "Cat([a-c] 'x')"},
      {"abc|abd", "Cat(\"ab\" [cd])"},
      {"ab|cd|ae", "Alt(Cat('a' [be]) \"cd\")"},
      {"(?:ab|ca)x", "Cat(Alt(\"ab\" \"ca\") 'x')"},
      {"(?:ab|a)x", "Cat('a' Alt('b' Empty) 'x')"},
      {"(?:\\d+x|\\d+y)x", "Cat(Alt(Cat([\\p{Nd}]{1,inf}+ 'x') Cat([\\p{Nd}]{1,inf}+ 'y')) 'x')"},
      {"\\dx|\\dy", "Cat([\\p{Nd}] [xy])"},
      {"(?:a||b)x", "Cat(Alt('a' Empty 'b') 'x')"},
      {"(?:|a|)x", "Cat(Alt(Empty 'a') 'x')"},
      {"(?:\\b|^)x", "Cat(Atomic(Alt(Boundary Beginning)) 'x')"},
      {"(?:a|\\b|$|b)x", "Cat(Alt('a' Atomic(Alt(Boundary EndZ)) 'b') 'x')"},
      {"(?:ab|(a)|ac)x", "Cat(Alt(\"ab\" Cap1('a') \"ac\") 'x')"},  // a capture is no literal lead
      {"(?:ab|ac)", "Alt(\"ab\" \"ac\")", RightToLeft},
      {"a|b", "[ab]", RightToLeft},
  });
}

// A literal branch moves up to the last one with its first rune only past branches that
// cannot start with that rune; anything else between them keeps the order.
TEST(Reduce, LiteralBranchesRegroupPastBranchesThatCannotStartAlike) {
  ExpectShapes({
      {"(?:ab|[cd]x|ae)y", "Cat(Alt(Cat('a' [be]) Cat([cd] 'x')) 'y')"},
      {"(?:ab|c?x|ae)y", "Cat(Alt(Cat('a' [be]) Cat('c'{0,1}+ 'x')) 'y')"},
      {"(?:ab|(?=z)\\w+|ae)y", "Cat(Alt(Cat('a' [be]) Cat(PosLook('z') [\\w]{1,inf})) 'y')"},
      {"(?:ab|(?!z)x|ae)y", "Cat(Alt(Cat('a' [be]) Cat(NegLook('z') 'x')) 'y')"},
      {"(?:ab|[ac]x|ae)y", "Cat(Alt(\"ab\" Cat([ac] 'x') \"ae\") 'y')"},
      {"(?:ab|\\w*x|ae)y", "Cat(Alt(\"ab\" Cat([\\w]{0,inf} 'x') \"ae\") 'y')"},
      {"(?:ab|.x|ae)y", "Cat(Alt(\"ab\" Cat([^\n] 'x') \"ae\") 'y')"},
  });
}

TEST(Reduce, Atomicity) {
  ExpectShapes({
      {"a*b", "Cat('a'{0,inf}+ Bump 'b')"},
      {"a*[ab]c", "Cat('a'{0,inf} Bump [ab] 'c')"},
      {"a*a", "'a'{1,inf}+"},
      {"\\d+x?y", "Cat([\\p{Nd}]{1,inf}+ Bump 'x'{0,1}+ 'y')"},
      {"(?:\\d+x?)+y", "Cat(Loop{1,inf}(Cat([\\p{Nd}]{1,inf} 'x'{0,1}+)) 'y')"},  // no looking past in a body
      {"\\w+\\b", "Cat([\\w]{1,inf}+ Bump Boundary)"},
      {"[a-z]+\\b", "Cat([a-z]{1,inf} Bump Boundary)"},
      {"!+\\B", "Cat('!'{1,inf} Bump Nonboundary)"},  // "!!a": the loop must give back
      {"\\w+x", "Cat([\\w]{1,inf} Bump 'x')"},
      {"x*?y", "Cat('x'{0,inf}+ Bump 'y')"},
      {"a*?b", "Cat('a'{0,inf}+ Bump 'b')"},
      {"a*?(?:bc|de)", "Cat('a'{0,inf}? Bump Alt(\"bc\" \"de\"))"},
      {"(?:ab)*", "Atomic(Loop{0,inf}(\"ab\"))"},
      {"(?:ab)?", "Atomic(Loop{0,1}(\"ab\"))"},
      {"(?:ab|cd)x(?:a+|b)", "Cat(Alt(\"ab\" \"cd\") 'x' Alt('a'{1,inf}+ 'b'))"},
      {"x(?:ab|a)", "Cat(\"xa\" Atomic(Alt('b' Empty)))"},
      {"[^\"]*\"", "Cat([^\"]{0,inf}+ Bump '\"')"},
      {"a+$", "Cat('a'{1,inf}+ Bump EndZ)"},
      {"\\n+$", "Cat('\n'{1,inf} Bump EndZ)"},
      {"a+(?=b)", "Cat('a'{1,inf}+ Bump PosLook('b'))"},
      {"a+b", "Cat('b' 'a'{1,inf})", RightToLeft},  // right to left: untouched
  });
}

TEST(Reduce, CountCombination) {
  struct Case {
    int64_t a, b, c, d;
    bool ok;
  } cases[] = {
      {0, kInfinite, 1, 1, true},          {kInfinite, kInfinite, 1, 1, false}, {-1, 2, 1, 1, false},
      {kMaxLength, kInfinite, 1, 1, false}, {1, 3, 2, kInfinite, true},         {1, kMaxLength, 1, 1, false},
      {1, 3, 2, 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(canCombineCounts(c.a, c.b, c.c, c.d), c.ok) << c.a << " " << c.b;
}

// Node-level cases the parser never builds in this order.
TEST(Reduce, RightToLeftStringsAndNoBranches) {
  NodeArena arena;
  RegexNode* cat = arena.New(Concatenate, RightToLeft);
  cat->addChild(arena.NewCh(One, RightToLeft, 'a'));
  cat->addChild(arena.NewCh(One, RightToLeft, 'b'));
  EXPECT_EQ(Shape(cat->reduce()), "\"ba\"");

  RegexNode* alt = arena.New(Alternate, 0);
  EXPECT_EQ(Shape(alt->reduce()), "Nothing");
  RegexNode* set = arena.New(NodeType::Set, 0);
  EXPECT_EQ(Shape(set->reduce()), "Nothing");
}

TEST(Reduce, DispatchCandidates) {
  struct Case {
    const char* pattern;
    bool ok;
    std::vector<bool> complete;
  } cases[] = {
      {"(?:abc|xyz)q", true, {false, false}},
      {"(?:a|bc)q", true, {true, false}},
      {"(?:[0-9]x|[a-f]|gh)q", true, {false, true, false}},
      {"(?:a+b|c)q", false, {}},      // a loop leads
      {"(?:ab|ac|x)q", true, {false, true}},  // a[bc] leads with One a
      {"(?:[a-c]x|[b-d]y)q", false, {}},  // overlapping first runes
  };
  for (const auto& c : cases) {
    auto t = Parse(c.pattern, 0, false, false);
    ASSERT_TRUE(t.ok()) << c.pattern;
    const RegexNode* alt = (*t)->Root->Children[0]->Children[0];
    ASSERT_EQ(alt->T, Alternate) << c.pattern << " " << Shape((*t)->Root);
    auto d = alt->dispatchCandidates();
    EXPECT_EQ(d.ok, c.ok) << c.pattern;
    if (d.ok) {
      EXPECT_EQ(d.complete, c.complete) << c.pattern;
      EXPECT_EQ(d.sets.size(), alt->Children.size());
    }
  }
  // Off with the tree optimisations.
  auto t = Parse("(?:abc|xyz)q", 0, false, false);
  ASSERT_TRUE(t.ok());
  ScopedTreeOptimizations off(false);
  EXPECT_FALSE((*t)->Root->Children[0]->Children[0]->dispatchCandidates().ok);
}

TEST(Reduce, AlternationWithTooManyBranchesIsNoDispatchCandidate) {
  std::string p = "(?:";
  for (int i = 0; i < 65536; i++) {
    if (i) p += '|';
    p += "\\x{" + fmt::format("{:x}", 0x100 + 2 * i) + "}y";
  }
  p += ")q";
  auto t = Parse(p, 0, false, false);
  ASSERT_TRUE(t.ok());
  const RegexNode* alt = (*t)->Root->Children[0]->Children[0];
  ASSERT_EQ(alt->T, Alternate);
  ASSERT_EQ(alt->Children.size(), 65536u);
  EXPECT_FALSE(alt->dispatchCandidates().ok);
}

}  // namespace
}  // namespace zuv::matchwork::syntax

namespace zuv::matchwork::syntax {
namespace {

// Each branch shares all but its last rune with the next, so every factored prefix
// leaves an alternation that is factored again, and the end-of-pattern rule walks every
// level. Reduction stops nesting at a fixed depth and walks each level once: the parse
// stays quick and the tree shallow enough for every recursive walk.
TEST(Reduce, NestedPrefixFactoringStaysShallow) {
  std::string p;
  const int n = 1000;
  for (int k = n; k >= 1; k--) {
    if (k != n) p += '|';
    p += std::string(std::size_t(k), 'x') + "y";
  }
  std::thread([&p] {
    auto t = Parse(p, 0, false, false);
    ASSERT_TRUE(t.ok());
    int depth = 0;
    std::vector<std::pair<const RegexNode*, int>> stack = {{(*t)->Root, 0}};
    while (!stack.empty()) {
      auto [node, d] = stack.back();
      stack.pop_back();
      depth = std::max(depth, d);
      for (const RegexNode* c : node->Children) stack.push_back({c, d + 1});
    }
    EXPECT_LT(depth, 400);
    EXPECT_EQ((*t)->Root->ComputeMinLength(), 2);
    std::optional<CharSet> cls;
    EXPECT_EQ(tryFindFirstCharClass((*t)->Root, cls), 1);
  }).join();
}

}  // namespace
}  // namespace zuv::matchwork::syntax
