// Tokens of short real-code lines that once came out wrong, each checked against what
// the grammars' own reference tokenizer gives: a token with exactly these bounds (code
// points) on that line, carrying that scope.
#include <gtest/gtest.h>

#include "textmate/grammars/grammars.h"
#include "textmate/registry.h"

namespace zuv::textmate::grammars {
namespace {

struct Case {
  const char* id;
  std::vector<std::string> lines;
  int line, start, end;
  const char* scope;
};

const Case kCases[] = {
    // Look-behinds holding a group before more text.
    {"svelte", {R"(<input bind:files id="x" />)"}, 0, 12, 17, "variable.parameter.svelte"},
    {"svelte", {R"(<div class:active={a} on:click={f} let:item>)"}, 0, 11, 17, "entity.other.attribute-name.class.svelte"},
    {"svelte", {R"(<div class:active={a} on:click={f} let:item>)"}, 0, 25, 30, "entity.name.type.svelte"},
    {"svelte", {R"(<div class:active={a} on:click={f} let:item>)"}, 0, 39, 43, "variable.parameter.svelte"},
    {"svelte", {"{#snippet row<T>(item: T)}"}, 0, 17, 21, "entity.name.label.ts"},
};

std::string Describe(const LineResult& r) {
  std::string s;
  for (const auto& t : r.Tokens) {
    s += std::to_string(t.Start) + "-" + std::to_string(t.End) + ":";
    for (const auto& sc : *t.Scopes) s += " " + sc;
    s += "\n";
  }
  return s;
}

TEST(GrammarTokensTest, LinesTokenizeAsTheReferenceDoes) {
  RegistryOptions o;
  o.LoadGrammar = [](const std::string& scope) { return Load(scope); };
  auto registry = Registry::NewRegistry(std::move(o));
  for (const auto& c : kCases) {
    auto g = registry->LoadGrammar(InfoForID(c.id)->ScopeName);
    ASSERT_TRUE(g.ok()) << g.error().message();
    StatePtr state;
    LineResult r;
    for (int i = 0; i <= c.line; ++i) {
      r = (*g)->TokenizeLineWithOptions(c.lines[i], state, {});
      state = r.RuleStack;
    }
    bool found = false;
    for (const auto& t : r.Tokens) {
      if (t.Start != c.start || t.End != c.end) continue;
      for (const auto& sc : *t.Scopes) found = found || sc == c.scope;
    }
    EXPECT_TRUE(found) << c.id << " line " << c.line << " " << c.start << "-" << c.end << " " << c.scope << "\n"
                       << Describe(r);
  }
}

}  // namespace
}  // namespace zuv::textmate::grammars
