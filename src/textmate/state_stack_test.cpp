/*
 * Tests the state chain and its interner, then the scope lists, their cache and the scope stacks
 * that states refer to. List and Bottom build small fresh inputs. Comparing two pointers with
 * EXPECT_EQ or EXPECT_NE checks that they are the same node, while Equal and
 * attributedScopeStackEqual check the value; many tests depend on that difference.
 */
#include "textmate/state_stack.h"

#include <gtest/gtest.h>

namespace zuv::textmate {
namespace {

// Each call makes new nodes, so two calls with the same names give equal but distinct lists. The
// first name makes the root; no names give null.
AttrScopesPtr List(std::initializer_list<const char*> names) {
  AttrScopesPtr l;
  for (const char* n : names) l = l ? pushAttributed(l, n, 0) : newAttributedScopeRoot(n);
  return l;
}

// The positions are 0, not -1, so a chain on this bottom still has something to reset.
StatePtr Bottom(int64_t rule = 1, AttrScopesPtr content = List({"source.x"})) {
  return newStateStack(nullptr, rule, 0, 0, false, std::nullopt, List({"source.x"}), std::move(content));
}

TEST(HashTest, FnvSteps) {
  // FNV-1a of the empty input is the start value; of "a" it is the published vector.
  EXPECT_EQ(hashString(kHashStart, ""), hashUint64(kHashStart, 0));
  // One step done by hand: xor the byte in, then multiply by the prime.
  uint64_t h = kHashStart;
  h = (h ^ 'a') * kHashPrime;
  EXPECT_EQ(h, 0xaf63dc4c8601ec8cull);
  // hashString is expected to mix in the length after the bytes: 1 here, 0 for the empty string
  // above.
  EXPECT_EQ(hashString(kHashStart, "a"), hashUint64(h, 1));
}

TEST(StateStackTest, PositionsAndFlagDoNotCountForEqualityOrInterning) {
  // a and b differ in both positions, the end-of-line flag and the name scopes, but agree in rule,
  // end rule, content scopes and parent value.
  auto a = Bottom()->push(2, 5, 3, true, std::string("x"), List({"source.x", "n"}), List({"source.x", "c"}));
  auto b = Bottom()->push(2, 9, 7, false, std::string("x"), List({"source.x", "other"}), List({"source.x", "c"}));
  EXPECT_TRUE(a->Equal(b));
  EXPECT_EQ(a->equalityHash, b->equalityHash);
  stateStackInterner in;
  EXPECT_EQ(in.intern(a), a);
  // b is equal to the recorded a, so the interner hands back a itself.
  EXPECT_EQ(in.intern(b), a);

  struct Case {
    const char* what;
    StatePtr other;
  };
  // Each row changes one thing that equality looks at. The null name scopes also differ from those
  // of a, but they are not compared.
  const Case differ[] = {
      {"rule", Bottom()->push(3, 5, 3, true, std::string("x"), nullptr, List({"source.x", "c"}))},
      {"end rule", Bottom()->push(2, 5, 3, true, std::string("y"), nullptr, List({"source.x", "c"}))},
      {"no end rule", Bottom()->push(2, 5, 3, true, std::nullopt, nullptr, List({"source.x", "c"}))},
      {"content", Bottom()->push(2, 5, 3, true, std::string("x"), nullptr, List({"source.x", "d"}))},
      {"parent", Bottom(4)->push(2, 5, 3, true, std::string("x"), nullptr, List({"source.x", "c"}))},
      {"depth", newStateStack(nullptr, 2, 0, 0, false, std::string("x"), nullptr, List({"source.x", "c"}))},
  };
  for (const auto& c : differ) {
    EXPECT_FALSE(a->Equal(c.other)) << c.what;
    // Checked both ways round, since equality has to be symmetric.
    EXPECT_FALSE(c.other->Equal(a)) << c.what;
    EXPECT_NE(in.intern(c.other), a) << c.what;
  }
  EXPECT_FALSE(a->Equal(nullptr));
  EXPECT_TRUE(Equal(nullptr, nullptr));
  EXPECT_EQ(in.intern(nullptr), nullptr);
  EXPECT_EQ(in.intern(initialState()), initialState());
}

TEST(StateStackTest, InitialState) {
  const auto& s = initialState();
  EXPECT_EQ(s->ruleID, 0);
  EXPECT_EQ(s->depth, 1);
  EXPECT_FALSE(s->parent);
  // Null scope lists print as nothing, which leaves the bare separators.
  EXPECT_EQ(s->String(), "[(0, , )]");
}

TEST(StateStackTest, Reset) {
  // The bottom has positions 0 and the top 4, so both nodes must be rebuilt.
  auto s = Bottom()->push(2, 4, 4, false, std::nullopt, List({"source.x"}), List({"source.x"}));
  auto r = s->reset();
  EXPECT_NE(r, s);
  for (const StateStack* n = r.get(); n; n = n->parent.get()) {
    EXPECT_EQ(n->enterPos, -1);
    EXPECT_EQ(n->anchorPos, -1);
  }
  EXPECT_TRUE(r->Equal(s));
  // A chain that is already reset comes back as the same node, without an allocation.
  EXPECT_EQ(r->reset(), r);
  EXPECT_EQ(reset(nullptr), nullptr);
  // A reset bottom is shared by a second top pushed onto it.
  auto top = r->push(5, 1, 1, false, std::nullopt, nullptr, nullptr);
  // The walk stops at r, which is all reset, and links the rebuilt top straight to it.
  EXPECT_EQ(top->reset()->parent, r);
}

TEST(StateStackTest, WithContentAndEndRule) {
  auto content = List({"source.x", "c"});
  auto s = Bottom(1, content);
  // The very same list pointer returns the state unchanged.
  EXPECT_EQ(s->withContentNameScopesList(content), s);
  auto equal_copy = List({"source.x", "c"});
  // Equal names in another node are not recognised as the same list, so a new state is built.
  auto t = s->withContentNameScopesList(equal_copy);
  EXPECT_NE(t, s);
  EXPECT_EQ(t->contentNameScopesList, equal_copy);

  auto e = s->withEndRule("");  // no end rule yet: always a new state
  EXPECT_NE(e, s);
  ASSERT_TRUE(e->endRule);
  EXPECT_EQ(e->withEndRule(""), e);
  auto f = e->withEndRule("\\)");
  EXPECT_NE(f, e);
  EXPECT_EQ(*f->endRule, "\\)");
  EXPECT_FALSE(f->Equal(e));
}

TEST(StateStackTest, PopAndSameRule) {
  auto b = Bottom(1);
  auto t = b->push(2, 3, 3, false, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(t->pop(), b);
  // The bottom has no parent and returns itself.
  EXPECT_EQ(b->safePop(), b);
  EXPECT_EQ(t->safePop(), b);
  auto other = newStateStack(nullptr, 1, 3, 0, false, std::nullopt, nullptr, nullptr);
  // Walks while enterPos matches the other's (3): only t itself, rule 2.
  EXPECT_FALSE(t->hasSameRuleAs(*other));
  auto other2 = newStateStack(nullptr, 2, 3, 0, false, std::nullopt, nullptr, nullptr);
  EXPECT_TRUE(t->hasSameRuleAs(*other2));
  // Here t2 and b both have enterPos 0, so the walk goes past t2 and finds rule 1 in b.
  auto t2 = newStateStack(b, 2, 0, 0, false, std::nullopt, nullptr, nullptr);
  auto other1 = newStateStack(nullptr, 1, 0, 0, false, std::nullopt, nullptr, nullptr);
  EXPECT_TRUE(t2->hasSameRuleAs(*other1));
}

TEST(StateStackTest, StringForms) {
  EXPECT_EQ(String(nullptr), "[]");
  auto s = newStateStack(nullptr, 1, 0, 0, false, std::nullopt, List({"source.c"}), List({"source.c"}))
               ->push(7, 0, 0, false, std::nullopt, List({"source.c", "string.quoted"}),
                      List({"source.c", "string.quoted", "meta.inner"}));
  // The bottom state is printed first, and each entry holds the rule, the name scopes and the
  // content scopes.
  EXPECT_EQ(String(s), "[(1, source.c, source.c),(7, source.c string.quoted, source.c string.quoted meta.inner)]");
}

TEST(StateStackTest, DeadReferencesAreSwept) {
  stateStackInterner in;
  // Lookup 1; the count matters, because the sweep further down is expected at exactly lookup 256.
  auto keep = in.intern(Bottom(1));
  {
    auto gone = in.intern(Bottom(2));
    EXPECT_EQ(in.referencesForTesting(), 2u);
  }
  EXPECT_EQ(in.referencesForTesting(), 2u);  // dead, not yet swept
  // An equal state after the first was freed is recorded anew; its bucket is compacted.
  auto again = Bottom(2);
  // Lookup 3. The new state hashes like the freed one and lands in its bucket, where the dead
  // reference goes as the new one arrives, so the total stays at 2.
  EXPECT_EQ(in.intern(again), again);
  EXPECT_EQ(in.referencesForTesting(), 2u);
  // This is the shared_ptr's own reset, which frees the state, not StateStack::reset.
  again.reset();
  // The 256-lookup sweep drops dead references of buckets no lookup visits.
  for (int i = 0; i < 252; i++) EXPECT_EQ(in.intern(keep), keep);
  // Lookups 4 to 255 visited only the bucket of keep, so the dead reference in the other one is
  // still counted.
  EXPECT_EQ(in.referencesForTesting(), 2u);
  EXPECT_EQ(in.intern(keep), keep);  // lookup 256
  EXPECT_EQ(in.referencesForTesting(), 1u);
}

TEST(ScopeListTest, PushSplitsOnWhiteSpaceRuns) {
  auto root = newAttributedScopeRoot("source.x");
  auto two = pushAttributedScope(root, "a  b");
  EXPECT_EQ(scopeNames(two), (std::vector<std::string>{"source.x", "a", "b"}));
  // Each name gets its own node, so two names put the root two parents up.
  EXPECT_EQ(two->parent->parent, root);
  EXPECT_EQ(pushAttributedScope(root, ""), root);
  // U+3000, the ideographic space, counts as white space, so this text holds no names at all.
  EXPECT_EQ(pushAttributedScope(root, " \t\u3000 "), root);
  // The no-break space U+00A0 and the em space U+2003 separate names just as ASCII blanks do.
  EXPECT_EQ(scopeNames(pushAttributedScope(root, "\u00a0c\u2003d\n")),
            (std::vector<std::string>{"source.x", "c", "d"}));
  // The optional callback supplies the attributes for each pushed name; here "k" gets 7.
  auto attrs = pushAttributedScope(root, "k", [](std::string_view n) { return n == "k" ? 7u : 0u; });
  EXPECT_EQ(attrs->tokenAttributes, 7u);
  // Pushing onto a null list gives null; it does not start a new root.
  EXPECT_EQ(pushAttributed(nullptr, "a", 0), nullptr);
  EXPECT_EQ(pushAttributed(root, "", 0), root);
  EXPECT_TRUE(scopeNames(nullptr).empty());
}

TEST(ScopeListTest, CacheGivesTheSameListForTheSameNameAndList) {
  scopeListCache cache;
  auto root = newAttributedScopeRoot("source.x");
  // Equal in content to root but a separate node, to show that the cache tells lists apart by
  // node.
  auto other = newAttributedScopeRoot("source.x");
  auto a = cache.push(root, "string.quoted x");
  EXPECT_EQ(scopeNames(a), (std::vector<std::string>{"source.x", "string.quoted", "x"}));
  EXPECT_EQ(cache.push(root, "string.quoted x"), a);
  EXPECT_NE(cache.push(root, "string.quoted"), a);
  auto b = cache.push(other, "string.quoted x");  // an equal list, another node
  EXPECT_NE(b, a);
  EXPECT_TRUE(attributedScopeStackEqual(a, b));
  EXPECT_EQ(cache.push(root, ""), root);
  EXPECT_EQ(cache.push(nullptr, "x"), nullptr);
  // The interner knows the cached nodes: the same stack however it is reached.
  scopeStackInterner in;
  // Scope stacks are interned by their names, so the two distinct lists lead to one stack.
  EXPECT_EQ(in.intern(a), in.intern(b));
  EXPECT_EQ(in.intern(cache.push(a, "y")), in.intern(pushAttributed(b, "y", 0)));
  // A fixed name found by its key gives the nodes its text gives, per list.
  EXPECT_EQ(cache.pushFixed(root, 7, "string.quoted x"), a);
  EXPECT_EQ(cache.pushFixed(root, 7, "string.quoted x"), a);
  // The same key on another list gives that list's nodes, so the key alone does not select the
  // result.
  EXPECT_EQ(cache.pushFixed(other, 7, "string.quoted x"), b);
  EXPECT_EQ(cache.pushFixed(root, 8, ""), root);
}

TEST(ScopeListTest, Equality) {
  auto a = List({"s", "a", "b"});
  EXPECT_TRUE(attributedScopeStackEqual(a, List({"s", "a", "b"})));
  EXPECT_FALSE(attributedScopeStackEqual(a, List({"s", "a"})));
  EXPECT_FALSE(attributedScopeStackEqual(a, List({"s", "x", "b"})));
  // The names agree, but the last node has attributes 1 instead of 0, and that counts.
  EXPECT_FALSE(attributedScopeStackEqual(a, pushAttributed(List({"s", "a"}), "b", 1)));
  EXPECT_FALSE(attributedScopeStackEqual(a, nullptr));
  EXPECT_TRUE(attributedScopeStackEqual(nullptr, nullptr));
}

TEST(ScopeStackTest, Interning) {
  scopeStackInterner in1, in2;
  auto l = List({"source.x", "string"});
  auto s1 = in1.intern(l);
  // Indexes start at 1, and a stack that was handed out never has the zero id.
  EXPECT_EQ(s1->id.index, 1u);
  EXPECT_FALSE(s1->id.IsZero());
  EXPECT_EQ(s1->names, (std::vector<std::string>{"source.x", "string"}));
  EXPECT_EQ(*s1->compatibilityNames, s1->names);
  EXPECT_EQ(in1.intern(l), s1);
  EXPECT_EQ(in1.intern(List({"source.x", "string"})), s1);  // another node, same names
  auto s2 = in1.intern(List({"source.x", "comment"}));
  EXPECT_EQ(s2->id.index, 2u);
  auto t = in2.intern(l);
  // Both interners give index 1 to their first stack, so only the owner tells the two ids apart.
  EXPECT_NE(t->id.owner, s1->id.owner);
  EXPECT_EQ(t->id.index, 1u);
  // Many paths later the same path still gives the same stack.
  for (int i = 0; i < 10; i++) in1.intern(pushAttributed(List({"x"}), std::to_string(i), 0));
  EXPECT_EQ(in1.intern(l), s1);
  // "string" is the innermost scope and has a category of its own, so it decides.
  EXPECT_EQ(s1->Category(), CategoryString);
  EXPECT_EQ(Category(nullptr), CategoryNone);
}

}  // namespace
}  // namespace zuv::textmate
