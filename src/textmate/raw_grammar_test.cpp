/*
 * Tests reading and copying raw TextMate grammars, from small JSON snippets up to the embedded
 * grammar files. The snippets go through MustParse or ParseError, which record a failure if the
 * outcome is not the expected one and return the grammar or the message for closer checks. Much of
 * it concerns the difference between absent, null and empty values, which the decoder keeps apart.
 * The clone test builds its rules by hand, because parsed JSON cannot produce shared or cyclic
 * rules.
 */
#include "textmate/raw_grammar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zuv::textmate {
namespace {

// Gives null when parsing fails. The expectation in here records the failure but does not stop the
// test, so callers assert on the pointer before they use it.
RawGrammarPtr MustParse(std::string_view text) {
  auto r = ParseRawGrammar(text);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : nullptr;
}

// Gives the message of a parse that has to fail. If it succeeds, a failure is recorded and the
// result is an empty string.
std::string ParseError(std::string_view text) {
  auto r = ParseRawGrammar(text);
  EXPECT_FALSE(r.ok());
  return r.ok() ? std::string() : r.error().message();
}

TEST(RawGrammarTest, MinimalGrammarHasNothingButItsScope) {
  auto g = MustParse(R"({"scopeName": "source.x"})");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ScopeName, "source.x");
  // The fields must be absent, not just empty: a grammar without "patterns" differs from one with
  // an empty list.
  EXPECT_FALSE(g->Patterns);
  EXPECT_FALSE(g->Repository);
  EXPECT_FALSE(g->Injections);
  EXPECT_FALSE(g->Loc);
}

TEST(RawGrammarTest, Errors) {
  struct Case {
    const char* text;
    const char* want;  // the whole message, or a prefix when it ends in "*"
  };
  // The exact rows pin messages that this parser words itself. The rows with a star fix just the
  // beginning, up to where the underlying cause follows, and the rule prefixes show how nested
  // rules name their path.
  const Case cases[] = {
      {R"({"name": "x"})", "textmate: parse raw grammar: missing scopeName"},
      {R"({"scopeName": ""})", "textmate: parse raw grammar: missing scopeName"},
      {R"(null)", "textmate: parse raw grammar: missing scopeName"},
      {R"({"scopeName": "s", "repository": []})", "textmate: parse raw grammar: repository must be an object"},
      {R"({"scopeName": "s", "repository": "x"})", "textmate: parse raw grammar: repository must be an object"},
      {R"({"scopeName": "s", "patterns": [{"repository": 3}]})",
       "textmate: parse raw grammar: repository must be an object"},
      {R"({"scopeName": "s", "patterns": [{"captures": "x"}]})",
       "textmate: parse raw grammar: captures must be an object or array"},
      {R"({"scopeName": "s", "patterns": [{"beginCaptures": true}]})",
       "textmate: parse raw grammar: captures must be an object or array"},
      {R"({"scopeName": "s", "repository": {"ent": {"name": 3}}})", "textmate: parse raw grammar: rule \"ent\": *"},
      {R"({"scopeName": "s", "repository": {"a": {"captures": {"1": {"patterns": {}}}}}})",
       "textmate: parse raw grammar: rule \"a\": rule \"1\": *"},
      {R"({"scopeName": "s", "patterns": [{"applyEndPatternLast": "yes"}]})",
       "textmate: parse raw grammar: applyEndPatternLast must be a boolean or number: *"},
      {R"({"scopeName": "s", "patterns": ["x"]})", "textmate: parse raw grammar: *"},
      {R"({"scopeName": "s", "patterns": {}})", "textmate: parse raw grammar: *"},
      {R"({"scopeName": "s", "injections": {"a": "x"}})", "textmate: parse raw grammar: *"},
      {R"({"scopeName": 3})", "textmate: parse raw grammar: *"},
      {R"({"scopeName": "s", "fileTypes": [1]})", "textmate: parse raw grammar: *"},
      {R"({"scopeName": "s", "$vscodeTextmateLocation": {"line": 1.5}})", "textmate: parse raw grammar: *"},
      {R"({"scopeName": "s",)", "textmate: parse raw grammar: *"},
      {R"([1])", "textmate: parse raw grammar: *"},
  };
  for (const auto& c : cases) {
    std::string got = ParseError(c.text);
    std::string want = c.want;
    if (want.back() == '*') {
      // The star is a marker and not part of the text, so it goes before the comparison.
      want.pop_back();
      EXPECT_EQ(got.substr(0, want.size()), want) << c.text << " gave " << got;
      // Something has to follow the prefix, otherwise the message would lack its cause.
      EXPECT_GT(got.size(), want.size()) << c.text;
    } else {
      EXPECT_EQ(got, want) << c.text;
    }
  }
}

TEST(RawGrammarTest, CaptureMapsAndNulls) {
  // The five patterns cover, in order: captures as a list, captures whose entries are strings, an
  // empty map beside a null one, a null pattern, and a rule with a null name beside an empty
  // contentName.
  auto g = MustParse(R"({
    "scopeName": "s",
    "patterns": [
      {"captures": [{"name": "zero"}, {"name": "one"}]},
      {"captures": {"end": "x", "name": "y"}},
      {"beginCaptures": {}, "endCaptures": null},
      null,
      {"include": "#a", "name": null, "contentName": ""}
    ]
  })");
  ASSERT_TRUE(g);
  const auto& p = *g->Patterns;
  // The null pattern counts as an entry, so the rule after it is still found at index 4.
  ASSERT_EQ(p.size(), 5u);
  ASSERT_TRUE(p[0]->Captures);
  EXPECT_EQ(p[0]->Captures->size(), 2u);
  // List elements are reached through their position written as text.
  EXPECT_EQ(*p[0]->Captures->at("0")->Name, "zero");
  EXPECT_EQ(*p[0]->Captures->at("1")->Name, "one");
  // String entries are skipped: present and empty.
  ASSERT_TRUE(p[1]->Captures);
  EXPECT_TRUE(p[1]->Captures->empty());
  // An empty object leaves a map that is present without entries, while null and a missing key
  // both leave none.
  EXPECT_TRUE(p[2]->BeginCaptures && p[2]->BeginCaptures->empty());
  EXPECT_FALSE(p[2]->EndCaptures);
  EXPECT_FALSE(p[2]->Captures);
  EXPECT_EQ(p[3], nullptr);
  EXPECT_EQ(*p[4]->Include, "#a");
  // A null name is absent, but the empty contentName is kept as a present value.
  EXPECT_FALSE(p[4]->Name);
  ASSERT_TRUE(p[4]->ContentName);
  EXPECT_EQ(*p[4]->ContentName, "");
}

TEST(RawGrammarTest, WhiteSpaceStringCaptureMapIsAnError) {
  // The map rule trims raw text; a JSON string is never blank raw text, so "  " fails.
  EXPECT_NE(ParseError(R"({"scopeName": "s", "patterns": [{"captures": "  "}]})").find("captures must be"),
            std::string::npos);
}

TEST(RawGrammarTest, ApplyEndPatternLast) {
  struct Case {
    const char* value;
    bool want;
  };
  // The value is pasted into the JSON unquoted, so the rows are real numbers, booleans and null.
  // Anything other than zero is true, including negative numbers and fractions.
  const Case cases[] = {{"1", true}, {"true", true}, {"2.5", true}, {"-1", true},
                        {"0", false}, {"false", false}, {"null", false}, {"0.0", false}};
  for (const auto& c : cases) {
    auto g = MustParse(std::string(R"({"scopeName": "s", "patterns": [{"applyEndPatternLast": )") + c.value + "}]}");
    ASSERT_TRUE(g) << c.value;
    EXPECT_EQ((*g->Patterns)[0]->ApplyEndPatternLast, c.want) << c.value;
  }
  // The returned message is not needed, as ParseError itself reports a failure if one of these
  // values is accepted. A quoted "1" stays a string and is not converted.
  for (const char* bad : {R"("1")", R"("word")", "[]", "{}"})
    ParseError(std::string(R"({"scopeName": "s", "patterns": [{"applyEndPatternLast": )") + bad + "}]}");
}

TEST(RawGrammarTest, KeysIgnoreCaseLastDuplicateWinsUnknownIgnored) {
  // Upper-case keys such as SCOPENAME and MATCH have to reach their fields, and keys the decoder
  // does not know, such as displayName and comment, must not cause an error. The name occurs
  // twice, and the later one has to win.
  auto g = MustParse(R"({
    "SCOPENAME": "source.a", "displayName": "A", "foldingStartMarker": "x",
    "name": "first", "name": "second",
    "repository": {"Entry": {"MATCH": "m", "comment": "c", "Begin": "b"}},
    "fileTypes": ["a", ".B"],
    "injectionSelector": "L:source.x",
    "firstLineMatch": "^#!",
    "$vscodeTextmateLocation": {"filename": "f.json", "line": 3, "char": 4},
    "injections": {"L:source.b": {"patterns": []}, "R:x": null}
  })");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ScopeName, "source.a");
  EXPECT_EQ(g->Name, "second");
  EXPECT_EQ(g->FileTypes, (std::vector<std::string>{"a", ".B"}));
  EXPECT_EQ(g->InjectionSelector, "L:source.x");
  EXPECT_EQ(g->FirstLineMatch, "^#!");
  ASSERT_TRUE(g->Loc);
  EXPECT_EQ(g->Loc->Filename, "f.json");
  EXPECT_EQ(g->Loc->Line, 3);
  EXPECT_EQ(g->Loc->Char, 4);
  ASSERT_TRUE(g->Repository);
  // Repository names compare exactly; rule keys do not.
  EXPECT_EQ(g->Repository->count("entry"), 0u);
  const auto& e = g->Repository->at("Entry");
  EXPECT_EQ(*e->Match, "m");
  EXPECT_EQ(*e->Begin, "b");
  ASSERT_TRUE(g->Injections);
  EXPECT_EQ(g->Injections->size(), 2u);
  // A null injection is kept under its selector with a null pointer, so the map has two entries;
  // in a repository a null entry would be dropped.
  EXPECT_EQ(g->Injections->at("R:x"), nullptr);
  EXPECT_TRUE(g->Injections->at("L:source.b")->Patterns->empty());
}

TEST(RawGrammarTest, CloneKeepsShapeAndSharingButSharesNothing) {
  // The rule called shared is reachable by four routes: from the grammar's patterns and
  // repository, and from the patterns and captures of outer. All of them must lead to one single
  // copy.
  auto src = std::make_shared<RawGrammar>();
  src->ScopeName = "source.x";
  src->FileTypes = {"x"};
  src->Loc = Location{"f", 1, 2};
  auto shared = std::make_shared<RawRule>();
  shared->Match = "a";
  // Set to an empty string on purpose, so that the copy can be checked for keeping it present.
  shared->Name = "";
  auto outer = std::make_shared<RawRule>();
  outer->Begin = "b";
  outer->Patterns = std::vector<RawRulePtr>{shared, nullptr};
  outer->Captures = RawCaptures{{"1", shared}};
  outer->Repository = RawRepository{{"self", outer}};  // a cycle through the memo
  src->Patterns = std::vector<RawRulePtr>{outer, shared};
  src->Repository = RawRepository{{"s", shared}, {"o", outer}};

  auto c = cloneRawGrammar(*src);
  EXPECT_EQ(c->ScopeName, "source.x");
  EXPECT_EQ(c->FileTypes, src->FileTypes);
  EXPECT_EQ(c->Loc->Char, 2);
  EXPECT_FALSE(c->Injections);
  const auto& co = (*c->Patterns)[0];
  const auto& cs = (*c->Patterns)[1];
  // These compare pointers, not contents: the copy must consist of new rule objects.
  EXPECT_NE(co, outer);
  EXPECT_NE(cs, shared);
  EXPECT_EQ(*cs->Match, "a");
  ASSERT_TRUE(cs->Name);  // present-empty stays present-empty
  EXPECT_FALSE(cs->Begin);
  // The copies reached through different routes have to be the same object, or a rule shared in
  // the source would have been duplicated.
  EXPECT_EQ((*co->Patterns)[0], cs);
  EXPECT_EQ((*co->Patterns)[1], nullptr);
  EXPECT_EQ(co->Captures->at("1"), cs);
  // The cycle must close on the copy itself; a pointer back to outer would tie the copy to the
  // source.
  EXPECT_EQ(co->Repository->at("self"), co);
  EXPECT_EQ(c->Repository->at("s"), cs);
  EXPECT_EQ(c->Repository->at("o"), co);
  // Changing the copy leaves the source alone.
  c->Repository->emplace("$self", co);
  EXPECT_EQ(src->Repository->size(), 2u);
  outer->Repository->clear();  // break the test's cycle
  // The copy reproduces the cycle, so it also holds a reference to itself that would keep it from
  // being freed.
  co->Repository->clear();
}

// The 124 embedded grammars all parse.
TEST(RawGrammarTest, EmbeddedGrammarsParse) {
  const char* ids[] = {
      "actionscript-3", "ahk", "angular-html", "asm", "awk", "ballerina", "bat", "bibtex", "bicep", "c", "c3",
      "chapel", "clojure", "cmake", "cobol", "coffee", "common-lisp", "coq", "cpp", "crystal", "csharp", "css", "csv",
      "d", "dart", "desktop", "diff", "docker", "dotenv", "elixir", "elm", "erlang", "fennel", "fish", "fsharp",
      "gdscript", "gherkin", "gleam", "go", "graphql", "groovy", "handlebars", "haskell", "haxe", "hcl", "hlsl",
      "html", "html-derivative", "http", "hy", "ini", "java", "javascript", "jinja", "json", "jsonc", "jsonnet", "jsx",
      "julia", "kdl", "kotlin", "lean", "less", "lua", "make", "markdown", "mojo", "moonbit", "nix", "nushell",
      "objective-c", "objective-cpp", "ocaml", "odin", "openscad", "pascal", "perl", "php", "plsql", "powerquery",
      "powershell", "proto", "puppet", "python", "qml", "r", "reg", "rst", "ruby", "rust", "sas", "sass", "scala",
      "scheme", "scss", "shellscript", "shellsession", "smalltalk", "solidity", "sql", "stylus", "svelte", "swift",
      "system-verilog", "systemd", "terraform", "tex", "toml", "tsx", "twig", "typescript", "typst", "v", "vala", "vb",
      "verilog", "vhdl", "viml", "vue", "wasm", "wgsl", "xml", "yaml", "zig"};
  // Ties the list to the count, so a name lost or added by accident in an edit is noticed.
  ASSERT_EQ(std::size(ids), 124u);
  for (const char* id : ids) {
    // The directory comes from a macro that has to be defined for this build. Binary mode passes
    // the bytes of the file on unchanged.
    std::ifstream in(std::string(ZUV_NODE_MODULES) + "/tm-grammars/grammars/" + id + ".json", std::ios::binary);
    // Stops at a missing file and names it, which would otherwise show up as a confusing parse
    // error on empty text.
    ASSERT_TRUE(in) << id;
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = ParseRawGrammar(ss.str());
    ASSERT_TRUE(r.ok()) << id << ": " << r.error().message();
    EXPECT_FALSE((*r)->ScopeName.empty()) << id;
    // Real grammars also go through the copying code, which has to finish on each and keep the
    // scope name.
    auto copy = cloneRawGrammar(**r);
    EXPECT_EQ(copy->ScopeName, (*r)->ScopeName);
  }
}

}  // namespace
}  // namespace zuv::textmate
