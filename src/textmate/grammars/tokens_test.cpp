// Tokens of short real-code lines that once came out wrong, each checked against what
// the grammars' own reference tokenizer gives: a token with exactly these bounds (code
// points) on that line, carrying that scope.
#include <gtest/gtest.h>

#include "textmate/grammars/grammars.h"
#include "textmate/grammars/tokens_testutil.h"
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
    // An option group in the middle of a branch holds for the later branches too.
    {"bat", {"for x in l", " do y"}, 1, 1, 3, "keyword.control.repeat.do.batchfile"},
    // The absence operator.
    {"csharp", {"/**", " * <summary>Hi</summary>", " */"}, 1, 0, 1, "punctuation.whitespace.comment.leading.cs"},
    {"csharp", {"/**", " * <summary>Hi</summary>", " */"}, 1, 1, 2, "punctuation.definition.comment.cs"},
    // Recursive and numbered subroutine calls: nested type arguments, brackets, names.
    {"kotlin", {"val b: List<List<Int>> = x"}, 0, 12, 16, "entity.name.type.kotlin"},
    {"kotlin", {"val b: List<List<Int>> = x"}, 0, 17, 20, "entity.name.type.kotlin"},
    {"cpp", {"std::map<int, std::vector<int>> f(int a);"}, 0, 32, 33, "entity.name.function.definition.cpp"},
    {"cpp", {"std::map<int, std::vector<int>> f(int a);"}, 0, 0, 3, "meta.function.definition.cpp"},
    {"csharp", {"Dictionary<string, List<int>> d = null;"}, 0, 0, 10, "entity.name.type.cs"},
    {"csharp", {"Dictionary<string, List<int>> d = null;"}, 0, 19, 23, "entity.name.type.cs"},
    {"go", {"package main", "var x = Foo[Bar[int]]{}"}, 1, 12, 15, "entity.name.type.go"},
    {"haskell", {"import Data.Map.Strict (Map)"}, 0, 7, 22, "entity.name.namespace.haskell"},
    {"markdown", {"See [Foo](https://en.wikipedia.org/wiki/Foo_(bar)) here."}, 0, 10, 49, "markup.underline.link.markdown"},
    {"markdown", {"See [a [b]](u)"}, 0, 5, 10, "string.other.link.title.markdown"},
    {"powershell", {"\"`u{1F600}\""}, 0, 1, 10, "constant.character.escape.powershell"},
};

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
                       << testing::TokensText(r);
  }
}

}  // namespace
}  // namespace zuv::textmate::grammars
