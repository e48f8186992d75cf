/*
 * Checks how raw grammars become rules, when included grammars are loaded, and what the registry
 * caches. Most tests write small JSON grammars into a Fixture, make a registry from it and inspect
 * the rule table by id, or tokenize short lines and look at the scopes. The fixture's loader
 * counter shows whether a grammar was fetched early, late or twice, so the exact counts are part
 * of what is tested. A few tests make a Grammar directly, to see it work with no repository.
 */
#include "textmate/grammar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "textmate/registry.h"

namespace zuv::textmate {
namespace {

// A registry over grammar texts keyed by scope; counts loader calls.
struct Fixture {
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> inject;
  // Shared with the loader, so the count goes on after Make has returned. The maps below are
  // copied instead, so files added later do not reach a registry already made.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  std::shared_ptr<Registry> Make(bool withInjections = false, bool withHas = false) {
    RegistryOptions o;
    auto files_copy = files;
    auto c = calls;
    // Without this callback the registry has to load a grammar to learn whether it exists, which
    // changes the expected call counts.
    if (withHas) o.HasGrammar = [files_copy](const std::string& scope) { return files_copy.count(scope) > 0; };
    o.LoadGrammar = [files_copy, c](const std::string& scope) -> base::Result<RawGrammarPtr> {
      (*c)++;
      auto it = files_copy.find(scope);
      // An absent scope is a successful result holding null, which is distinct from the parse
      // error returned below. ErrorsAreCached relies on the two giving different messages.
      if (it == files_copy.end()) return RawGrammarPtr();
      auto r = ParseRawGrammar(it->second);
      if (!r.ok()) return r.error();
      return *r;
    };
    if (withInjections) {
      auto inj = inject;
      o.GetInjections = [inj](const std::string& scope) {
        auto it = inj.find(scope);
        return it == inj.end() ? std::vector<std::string>{} : it->second;
      };
    }
    return Registry::NewRegistry(std::move(o));
  }
};

// Compiles the root as well, so that tests can walk the rule table at once. It holds mu meanwhile,
// because rules are made under that lock. A failed load is recorded as a test failure and gives
// null.
std::shared_ptr<Grammar> Load(const std::shared_ptr<Registry>& r, const std::string& scope) {
  auto g = r->LoadGrammar(scope);
  EXPECT_TRUE(g.ok()) << g.error().message();
  if (!g.ok()) return nullptr;
  std::lock_guard lock((*g)->mu);
  (*g)->ensureRootCompiled();
  return *g;
}

// A null rule casts to null, so an unknown id and a rule of another kind both fail the caller's
// ASSERT_TRUE.
template <class T>
T* As(rule* r) {
  return dynamic_cast<T*>(r);
}

TEST(RulesTest, KindsAndFields) {
  Fixture f;
  // Each pattern exercises one choice the rule factory makes, and the checks below address them by
  // position: patterns[0] is "both", patterns[4] the included "ent", patterns[6] the "only" entry.
  f.files["source.k"] = R"({"scopeName": "source.k", "patterns": [
    {"match": "m", "begin": "b", "name": "both"},
    {"match": "", "begin": "b", "end": "e", "name": "be"},
    {"begin": "b", "while": "", "name": "w-empty"},
    {"begin": "b", "while": "w", "captures": {"1": {"name": "c1"}}, "whileCaptures": {}},
    {"include": "#ent"},
    {"begin": "b", "end": "\\1", "applyEndPatternLast": 1, "beginCaptures": {}, "patterns": [{"match": "x"}]},
    {"include": "#only"}
  ], "repository": {"only": {"name": "only-patterns", "include": "#ent", "patterns": []}, "ent": {"match": "ent", "captures": {"1": {"name": "a"}, " 3": {"patterns": [{"match": "p"}]}, "x": {}, "-1": {}, "99999": {}}}}})";
  auto r = f.Make();
  auto g = Load(r, "source.k");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->rootID(), 1);
  auto* root = As<includeOnlyRule>(g->getRule(1));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "source.k");
  ASSERT_EQ(root->patterns.size(), 7u);
  auto* m = As<matchRule>(g->getRule(root->patterns[0]));
  ASSERT_TRUE(m);
  // This pattern has both "match" and "begin"; "match" decides the kind.
  EXPECT_EQ(m->name, "both");
  EXPECT_TRUE(As<beginEndRule>(g->getRule(root->patterns[1])));
  auto* wEmpty = As<beginEndRule>(g->getRule(root->patterns[2]));
  ASSERT_TRUE(wEmpty);
  EXPECT_EQ(wEmpty->end.source, "");
  auto* w = As<beginWhileRule>(g->getRule(root->patterns[3]));
  ASSERT_TRUE(w);
  // The pattern has no "beginCaptures", so "captures" stands in for it. Its only key is 1, which
  // makes two entries, with slot 0 unused.
  ASSERT_EQ(w->beginCaptures.size(), 2u);
  EXPECT_EQ(w->beginCaptures[1]->name, "c1");
  EXPECT_EQ(w->whileCaptures.size(), 1u);  // present and empty: one empty entry
  EXPECT_FALSE(w->whileCaptures[0]);
  auto* ent = As<matchRule>(g->getRule(root->patterns[4]));
  ASSERT_TRUE(ent);
  // The list is as long as the highest accepted key plus one: key " 3", leading space included,
  // gives slots 0 to 3, and slot 2 stays null because nothing names it.
  ASSERT_EQ(ent->captures.size(), 4u);  // "x", "-1" and 99999 (above the cap) are skipped
  EXPECT_EQ(ent->captures[1]->name, "a");
  EXPECT_FALSE(ent->captures[2]);
  ASSERT_TRUE(ent->captures[3]);
  // A capture with patterns of its own gets a separate rule, which is used to tokenize the
  // captured text again.
  EXPECT_TRUE(As<includeOnlyRule>(g->getRule(ent->captures[3]->retokenizeCapturedWithRuleID)));
  auto* be = As<beginEndRule>(g->getRule(root->patterns[5]));
  ASSERT_TRUE(be);
  EXPECT_TRUE(be->applyEndPatternLast);
  EXPECT_TRUE(be->endHasBackReferences);
  // As with "whileCaptures" above, a present but empty map yields one entry.
  EXPECT_EQ(be->beginCaptures.size(), 1u);
  // End last, resolved per state; the stored end text is kept.
  auto c = be->compileAG(*g, std::string("\\)"), false, false);
  // The end text passed in takes the place of the stored "\1", and applyEndPatternLast puts it
  // behind the nested pattern "x".
  EXPECT_EQ(c->regexps, (std::vector<std::string>{"x", "\\)"}));
  EXPECT_EQ(c->rules.back(), endRuleID);
  EXPECT_EQ(be->end.source, "\\1");
  c = be->compileAG(*g, std::nullopt, false, false);
  EXPECT_EQ(c->regexps.back(), "");
  auto* first = As<beginEndRule>(g->getRule(root->patterns[1]));
  // Without applyEndPatternLast the end is tried before the nested patterns.
  EXPECT_EQ(first->compileAG(*g, std::nullopt, false, false)->rules.front(), endRuleID);
  auto* only = As<includeOnlyRule>(g->getRule(root->patterns[6]));
  ASSERT_TRUE(only);
  // The entry has both "include" and an empty "patterns" list. The list wins, so "#ent" is not
  // followed, and nothing counts as missing because nothing was dropped.
  EXPECT_TRUE(only->patterns.empty());
  EXPECT_FALSE(only->hasMissingPatterns);
}

TEST(RulesTest, IncludesSelfCyclesAndMissing) {
  Fixture f;
  f.files["source.i"] = R"({"scopeName": "source.i", "patterns": [
    {"include": "#missing"}, {"include": "#block"}, {"include": "$self"}, {"include": "#loop"}],
    "repository": {
      "block": {"begin": "\\{", "end": "\\}", "patterns": [{"include": "$self"}]},
      "loop": {"patterns": [{"include": "#loop2"}, {"match": "l"}]},
      "loop2": {"patterns": [{"include": "#loop"}]},
      "gone": {"patterns": [{"include": "#missing"}]},
      "own": {"repository": {"x": {"match": "inner"}}, "patterns": [{"include": "#x"}]},
      "hidden": {"begin": "a", "end": "b", "repository": {"x": {"match": "y"}}, "patterns": [{"include": "#x"}]}
    }})";
  auto g = Load(f.Make(), "source.i");
  ASSERT_TRUE(g);
  auto* root = As<includeOnlyRule>(g->getRule(g->rootID()));
  // "#missing" resolves to nothing, so it is dropped and only the flag remembers it; the other
  // three of the four includes stay.
  EXPECT_TRUE(root->hasMissingPatterns);
  ASSERT_EQ(root->patterns.size(), 3u);
  auto* block = As<beginEndRule>(g->getRule(root->patterns[0]));
  ASSERT_TRUE(block);
  // The root's id is handed out before its patterns are compiled, so a nested "$self" can refer to
  // it instead of compiling the root again.
  EXPECT_EQ(block->patterns, std::vector<ruleID>{g->rootID()});
  EXPECT_EQ(root->patterns[1], g->rootID());
  // Collecting the root's list ends although the root includes itself and loop/loop2
  // include each other.
  auto c = root->compileAG(*g, std::nullopt, false, false);
  // "{" comes from the block's begin and "l" from the loop. The root's include of itself and the
  // way back from loop2 to loop add nothing, as both were already visited.
  EXPECT_EQ(c->regexps, (std::vector<std::string>{"\\{", "l"}));
  // One slot per id plus the empty slot 0, so the last id is the table size minus one.
  EXPECT_EQ(g->ruleTableSize(), size_t(g->getRule(g->ruleTableSize() - 1)->id) + 1);
}

// Both entries carry a nested repository that redefines "x". It takes effect for the rule that
// only has patterns, which finds "inner", but not for the begin/end rule, which still finds
// "outer".
TEST(RulesTest, RepositoryScoping) {
  Fixture f;
  f.files["source.r"] = R"({"scopeName": "source.r", "patterns": [{"include": "#own"}, {"include": "#hidden"}],
    "repository": {
      "x": {"match": "outer"},
      "own": {"repository": {"x": {"match": "inner"}}, "patterns": [{"include": "#x"}]},
      "hidden": {"begin": "a", "end": "b", "repository": {"x": {"match": "y"}}, "patterns": [{"include": "#x"}]}
    }})";
  auto g = Load(f.Make(), "source.r");
  auto* root = As<includeOnlyRule>(g->getRule(g->rootID()));
  ASSERT_EQ(root->patterns.size(), 2u);
  auto* own = As<includeOnlyRule>(g->getRule(root->patterns[0]));
  EXPECT_EQ(As<matchRule>(g->getRule(own->patterns[0]))->match.source, "inner");
  auto* hidden = As<beginEndRule>(g->getRule(root->patterns[1]));
  EXPECT_EQ(As<matchRule>(g->getRule(hidden->patterns[0]))->match.source, "outer");
}

TEST(GrammarTest, ExternalGrammarsAndInjectionOrder) {
  Fixture f;
  // The repository's own "$self" entry must not survive: the root below has the three top-level
  // patterns, not the "never" match.
  f.files["source.a"] = R"({"scopeName": "source.a", "patterns": [
      {"include": "source.b"}, {"include": "source.b#ent"}, {"begin": "x", "end": "y", "patterns": [{"include": "source.b"}]}],
    "repository": {"$self": {"match": "never"}},
    "injections": {"R:source.a": {"match": "r"}, "source.a": {"match": "n"}, "L:source.a, L:meta.x": {"match": "l"}}})";
  f.files["source.b"] = R"({"scopeName": "source.b", "patterns": [{"include": "#ent"}, {"include": "$base"}],
    "repository": {"ent": {"match": "bee"}}})";
  f.files["source.inj"] = R"({"scopeName": "source.inj", "injectionSelector": "R:source.a", "patterns": [{"match": "i"}]})";
  f.inject["source.a"] = {"source.inj"};
  auto r = f.Make(true, true);
  auto g = Load(r, "source.a");
  ASSERT_TRUE(g);
  // The two calls are for source.a itself and for source.inj, whose selector is needed to list the
  // injections. HasGrammar answers for source.b without a load.
  EXPECT_EQ(f.calls->load(), 2);  // source.b waits until a scanner reaches it
  auto* root = As<includeOnlyRule>(g->getRule(g->rootID()));
  ASSERT_EQ(root->patterns.size(), 3u);
  auto* standSelf = As<includeOnlyRule>(g->getRule(root->patterns[0]));
  auto* standEnt = As<includeOnlyRule>(g->getRule(root->patterns[1]));
  ASSERT_TRUE(standSelf && standSelf->external && standEnt && standEnt->external);
  auto* nested = As<beginEndRule>(g->getRule(root->patterns[2]));
  EXPECT_EQ(nested->patterns[0], root->patterns[0]);

  auto c = root->compileAG(*g, std::nullopt, false, false);
  EXPECT_EQ(c->regexps, (std::vector<std::string>{"bee", "bee", "x"}));
  EXPECT_EQ(f.calls->load(), 3);
  ASSERT_FALSE(standSelf->external);
  ASSERT_EQ(standSelf->patterns.size(), 1u);
  auto* bSelf = As<includeOnlyRule>(g->getRule(standSelf->patterns[0]));
  ASSERT_TRUE(bSelf);
  EXPECT_EQ(bSelf->name, "source.b");
  // One copy of source.b: both includes resolve to the same rule ids; its $base is ours.
  EXPECT_EQ(standEnt->patterns, std::vector<ruleID>{bSelf->patterns[0]});
  EXPECT_EQ(bSelf->patterns[1], g->rootID());

  const auto& inj = g->getInjections();
  // Three selectors of the grammar's own and one injected grammar make five entries, because
  // "L:source.a, L:meta.x" splits into two matchers that share a rule. Lower priorities come
  // first: L, then the plain selector, then R.
  ASSERT_EQ(inj.size(), 5u);
  EXPECT_EQ(inj[0].priority, -1);
  EXPECT_EQ(inj[1].priority, -1);
  EXPECT_EQ(inj[0].ruleId, inj[1].ruleId);
  EXPECT_EQ(inj[0].debugSelector, "L:source.a, L:meta.x");
  EXPECT_EQ(inj[2].debugSelector, "source.a");
  EXPECT_EQ(inj[3].debugSelector, "R:source.a");
  EXPECT_EQ(inj[4].debugSelector, "R:source.a");  // the injected grammar, after the own ones
  EXPECT_NE(inj[3].ruleId, inj[4].ruleId);
  EXPECT_TRUE(inj[2].matcher(std::vector<std::string>{"source.a"}));
}

TEST(GrammarTest, NoRepositoryDropsExternalIncludes) {
  auto raw = ParseRawGrammar(R"({"scopeName": "source.z", "patterns": [{"include": "source.y"}, {"match": "z"}]})");
  ASSERT_TRUE(raw.ok());
  EXPECT_FALSE(Grammar::newGrammar("", nullptr, {}));
  auto g = Grammar::newGrammar("", *raw, {});
  EXPECT_EQ(g->rootScopeName(), "source.z");
  g->ensureRootCompiled();
  auto* root = As<includeOnlyRule>(g->getRule(1));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->patterns.size(), 1u);
  EXPECT_TRUE(root->hasMissingPatterns);
  // The empty slot 0, the root as 1 and the "z" match as 2. The dropped include takes no id, so 3
  // is already out of range.
  EXPECT_EQ(g->ruleTableSize(), 3u);
  EXPECT_FALSE(g->getRule(0));
  EXPECT_FALSE(g->getRule(3));
}

TEST(GrammarTest, DiagnosticsRecordedOnce) {
  // Both rules hold the same pattern text, which defines the group n twice, so the scanner's
  // complaint about it is expected only once.
  auto raw = ParseRawGrammar(R"j({"scopeName": "source.d", "patterns": [{"match": "(?<n>a)(?<n>b)"}, {"begin": "(?<n>a)(?<n>b)", "end": "e"}]})j");
  auto g = Grammar::newGrammar("", *raw, {});
  g->ensureRootCompiled();
  g->getRule(1)->compileAG(*g, std::nullopt, false, false);
  g->addRegexDiagnostic({oniguruma::DiagnosticKind::CompileError, 0, "p", "t", "m"});
  // Differs from the one before only in its second field, which is not part of the key, so it is
  // dropped. That leaves two diagnostics in all.
  g->addRegexDiagnostic({oniguruma::DiagnosticKind::CompileError, 7, "p", "t", "m"});
  auto d = g->Diagnostics();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].Kind, oniguruma::DiagnosticKind::UnsupportedSyntax);
}

TEST(RegistryTest, ErrorsAreCached) {
  Fixture f;
  f.files["source.bad"] = "{";
  f.files["source.dep"] = R"({"scopeName": "source.dep", "patterns": [{"include": "source.bad"}]})";
  f.files["source.other"] = R"({"scopeName": "source.wrong"})";
  auto r = f.Make();
  auto e = r->LoadGrammar("source.none");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "textmate: no grammar provided for <source.none>");
  EXPECT_EQ(r->LoadGrammar("source.none").error().message(), e.error().message());
  // The second request is answered with the stored error, without another call to the loader.
  EXPECT_EQ(f.calls->load(), 1);
  auto w = r->LoadGrammar("source.other");
  EXPECT_EQ(w.error().message(), "textmate: grammar loader for <source.other> returned grammar for <source.wrong>");
  EXPECT_EQ(r->LoadGrammar("source.other").error().message(), w.error().message());
  EXPECT_EQ(f.calls->load(), 2);
  // A dependency that fails to load counts as missing; its own load keeps failing.
  auto d = r->LoadGrammar("source.dep");
  // Without HasGrammar, the include of source.bad can only be checked by loading it. The parse
  // failure there does not spread: source.dep loads with the include missing.
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ((*d)->TokenizeLineWithOptions("x", nullptr, {}).Tokens.size(), 1u);
  auto bad = r->LoadGrammar("source.bad");
  ASSERT_FALSE(bad.ok());
  // A prefix check, as the rest of the message comes from the parser.
  EXPECT_EQ(bad.error().message().rfind("textmate: parse raw grammar: ", 0), 0u);
  // One call each for source.none, source.other, source.dep and source.bad. The direct request for
  // source.bad repeats the failure met while source.dep was loading.
  EXPECT_EQ(f.calls->load(), 4);
}

// Token ranges are half open, so a position on a boundary belongs to the token that starts there.
// A position no token covers gives an empty list.
std::vector<std::string> ScopesAt(const LineResult& r, int64_t pos) {
  for (const auto& t : r.Tokens)
    if (t.Start <= pos && pos < t.End) return *t.Scopes;
  return {};
}

TEST(RegistryTest, IncludedGrammarsLoadWhenFirstReached) {
  Fixture f;
  f.files["source.m"] = R"j({"scopeName": "source.m", "patterns": [
      {"include": "source.part#e"},
      {"match": "x(y)", "captures": {"1": {"patterns": [{"include": "source.cap"}]}}},
      {"begin": "<", "end": ">", "patterns": [{"include": "source.none"}]}]})j";
  f.files["source.part"] = R"({"scopeName": "source.part", "repository": {"e": {"match": "e", "name": "part.e"}, "f": {"include": "source.far"}}})";
  f.files["source.far"] = R"({"scopeName": "source.far"})";
  f.files["source.cap"] = R"({"scopeName": "source.cap", "patterns": [{"match": "y", "name": "cap.y"}]})";
  auto r = f.Make(false, true);
  auto g = r->LoadGrammar("source.m");
  ASSERT_TRUE(g.ok());
  // Loading source.m alone fetches none of the grammars it includes, since HasGrammar tells which
  // of them exist.
  EXPECT_EQ(f.calls->load(), 1);
  auto l1 = (*g)->TokenizeLineWithOptions("e <", nullptr, {});
  EXPECT_EQ(f.calls->load(), 2);  // source.part only: source.far is not reached
  EXPECT_EQ(ScopesAt(l1, 0), (std::vector<std::string>{"source.m", "part.e"}));
  // The block whose only include is an unknown grammar is dropped.
  EXPECT_EQ(ScopesAt(l1, 2), std::vector<std::string>{"source.m"});
  auto l2 = (*g)->TokenizeLineWithOptions("xy", l1.RuleStack, {});
  // Matching "xy" tokenizes the captured "y" again with the capture's patterns, and only then is
  // source.cap needed.
  EXPECT_EQ(f.calls->load(), 3);
  EXPECT_EQ(ScopesAt(l2, 1), (std::vector<std::string>{"source.m", "cap.y"}));
  EXPECT_EQ(r->LoadGrammar("source.m").value(), *g);

  // Without HasGrammar, knowing whether a grammar exists means loading it.
  Fixture eager;
  eager.files = f.files;
  auto r2 = eager.Make();
  auto g2 = r2->LoadGrammar("source.m");
  ASSERT_TRUE(g2.ok());
  (*g2)->TokenizeLineWithOptions("e <", nullptr, {});
  EXPECT_EQ(eager.calls->load(), 4);  // m, part, cap and the unknown none
}

TEST(RegistryTest, ConcurrentLoadsCallTheLoaderOncePerScope) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  RegistryOptions o;
  o.LoadGrammar = [calls](const std::string& scope) -> base::Result<RawGrammarPtr> {
    (*calls)++;
    // Keeps each load open long enough for other threads to ask for the same scope while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return *ParseRawGrammar(R"({"scopeName": ")" + scope + R"("})");
  };
  auto r = Registry::NewRegistry(o);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes only its own element and the vector never
  // reallocates under them.
  std::vector<std::shared_ptr<Grammar>> got(6);
  for (size_t i = 0; i < got.size(); i++)
    threads.emplace_back([&, i] { got[i] = r->LoadGrammar(i % 2 ? "source.one" : "source.two").value(); });
  for (auto& t : threads) t.join();
  // Six threads ask for two scopes, three each: even indexes for source.two, odd ones for
  // source.one. Each group must share one load and one grammar instance.
  EXPECT_EQ(calls->load(), 2);
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[1], got[3]);
  EXPECT_NE(got[0], got[1]);
}

TEST(RegistryTest, Disposed) {
  Fixture f;
  f.files["source.x"] = R"({"scopeName": "source.x"})";
  auto r = f.Make();
  auto g = r->LoadGrammar("source.x");
  ASSERT_TRUE(g.ok());
  r->Dispose();
  // A second Dispose must do no harm.
  r->Dispose();
  // Even a scope loaded before is refused now, and lookup gives null rather than an error.
  EXPECT_EQ(r->LoadGrammar("source.x").error().message(), "textmate: registry disposed");
  EXPECT_FALSE(r->lookup("source.x"));
  std::lock_guard lock((*g)->mu);
  (*g)->ensureRootCompiled();  // instances handed out keep working
  EXPECT_EQ((*g)->rootID(), 1);
}

}  // namespace
}  // namespace zuv::textmate
