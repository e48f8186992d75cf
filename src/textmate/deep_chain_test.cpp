// Chains as long as a file's nesting (100,000 open brackets) on a thread with the
// usual 8 MiB stack: nothing may walk or free them recursively.
#include <gtest/gtest.h>

#include <functional>

#include "textmate/selectors.h"
#include "textmate/state_stack.h"
#include "textmate/stack_testutil.h"

namespace zuv::textmate {
namespace {

constexpr int kDepth = 100000;

TEST(DeepChainTest, BuildCompareResetPrintFree) {
  RunWithStack(8 << 20, [] {
    // The state chain keeps one short scope list so its printed form stays linear.
    AttrScopesPtr root = newAttributedScopeRoot("source.json");
    auto build = [&](int enter) {
      StatePtr s = newStateStack(nullptr, 1, 0, 0, false, std::nullopt, root, root);
      for (int i = 0; i < kDepth; i++) s = s->push(2, enter, enter, false, std::string("\\]"), root, root);
      return s;
    };
    StatePtr a = build(0);
    StatePtr b = build(1);
    EXPECT_EQ(a->depth, kDepth + 1);
    EXPECT_TRUE(a->Equal(b));
    stateStackInterner in;
    EXPECT_EQ(in.intern(a), a);
    EXPECT_EQ(in.intern(b), a);
    StatePtr r = a->reset();
    EXPECT_TRUE(r->Equal(a));
    EXPECT_EQ(r->reset(), r);
    std::string text = r->String();
    EXPECT_EQ(text.substr(0, 26), "[(1, source.json, source.j");
    EXPECT_EQ(text.size(), 29 * size_t(kDepth + 1) + kDepth + 2);

    auto deepList = [&] {
      AttrScopesPtr l = root;
      for (int i = 0; i < kDepth; i++) l = pushAttributed(l, "meta.structure.array.json", 0);
      return l;
    };
    AttrScopesPtr l1 = deepList(), l2 = deepList();
    EXPECT_TRUE(attributedScopeStackEqual(l1, l2));
    scopeStackInterner scopes;
    auto stack = scopes.intern(l1);
    EXPECT_EQ(stack->Len(), size_t(kDepth + 1));
    EXPECT_EQ(scopes.intern(l2), stack);
    EXPECT_EQ(stack->Category(), CategoryNone);
    auto deepState = newStateStack(nullptr, 1, 0, 0, false, std::nullopt, l1, l2);
    l1.reset();
    l2.reset();
    a.reset();
    b.reset();
    r.reset();
  });
}

TEST(DeepChainTest, DeepSelector) {
  RunWithStack(8 << 20, [] {
    auto m = createScopeMatchers(std::string(kDepth, '(') + "a" + std::string(kDepth, ')'));
    ASSERT_EQ(m.size(), 1u);
    m[0].matcher(std::vector<std::string>{"a"});
  });
}

}  // namespace
}  // namespace zuv::textmate
