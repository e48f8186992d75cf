// A grammar file can chain 100,000 repository entries through includes at shallow
// JSON nesting; compiling and collecting must not recurse along it.
#include <gtest/gtest.h>

#include <functional>

#include "textmate/registry.h"
#include "textmate/stack_testutil.h"

namespace zuv::textmate {
namespace {

// With n = 2, a0 includes a1 and then matches m0, while a1 includes a2, which is not defined, and
// then matches m1. The include stands before the match in each entry, which fixes the order the
// first test checks.
std::string ChainGrammar(int n) {
  std::string s = R"({"scopeName": "source.chain", "patterns": [{"include": "#a0"}], "repository": {)";
  for (int i = 0; i < n; i++) {
    if (i) s += ",";
    s += "\"a" + std::to_string(i) + "\": {\"patterns\": [{\"include\": \"#a" + std::to_string(i + 1) +
         "\"}, {\"match\": \"m" + std::to_string(i) + "\"}]}";
  }
  return s + "}}";
}

TEST(IncludeChainTest, LongChainCompilesCollectsAndWalks) {
  RunWithStack(8 << 20, [] {
    const std::string text = ChainGrammar(100000);
    RegistryOptions o;
    o.LoadGrammar = [&](const std::string&) -> base::Result<RawGrammarPtr> { return *ParseRawGrammar(text); };
    auto r = Registry::NewRegistry(o);
    auto g = r->LoadGrammar("source.chain");
    ASSERT_TRUE(g.ok()) << g.error().message();
    std::lock_guard lock((*g)->mu);
    (*g)->ensureRootCompiled();
    rule* root = (*g)->getRule((*g)->rootID());
    ASSERT_TRUE(root);
    // Includes past the depth cap count as missing; everything above them stays.
    EXPECT_LT((*g)->ruleTableSize(), size_t(kMaxIncludeDepth) * 3);
    regexpSourceList list;
    collectPatterns(**g, *root, list);
    EXPECT_GT(list.length(), size_t(kMaxIncludeDepth) - 10);
    // An include is collected before the match beside it, so the deepest entry reached comes
    // first: with L patterns in the list, that is m(L-1).
    EXPECT_EQ(list.at(0).source, "m" + std::to_string(list.length() - 1));
  });
}

// The root includes itself and a, and a includes the root again. Collecting has to end despite
// both cycles and give the pattern "a" exactly once.
TEST(IncludeChainTest, SelfCycleAtTopLevel) {
  auto raw = ParseRawGrammar(R"({"scopeName": "source.s", "patterns": [{"include": "$self"}, {"include": "#a"}],
    "repository": {"a": {"patterns": [{"include": "$self"}, {"match": "a"}]}}})");
  auto g = Grammar::newGrammar("", *raw, {});
  g->ensureRootCompiled();
  auto c = g->getRule(g->rootID())->compileAG(*g, std::nullopt, false, false);
  EXPECT_EQ(c->regexps, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace zuv::textmate
