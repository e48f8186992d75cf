/*
 * Checks how a file name, a language name or a "#!" line leads to a grammar, first with the
 * embedded grammars alone and then with user grammar files laid over them. SetExternalGrammars
 * replaces the catalog that currentCatalog() hands out, so the second test installs its list
 * before it takes one. The fixture puts the empty list back after each test, which keeps user
 * grammars from leaking into the next.
 */
#include "highlight/catalog.h"

#include <gtest/gtest.h>

#include "base/tempdir.h"

namespace zuv::highlight {
namespace {

// No match becomes an empty string, so a row that expects "" asserts that the name alone finds no
// grammar.
std::string Scope(std::string_view name) {
  auto r = currentCatalog()->forFilename(name);
  return r ? r->scopeName : "";
}

class CatalogTest : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, so the grammar files still exist while the catalog is being
  // replaced.
  void TearDown() override { SetExternalGrammars({}); }
  base::TempDir dir_{"catalog"};
};

TEST_F(CatalogTest, EmbeddedNamesBackupsAndFirstLines) {
  struct Case {
    const char* name;
    const char* scope;
  };
  // Backup endings come off one after another: main.py.orig.bak loses .bak and .orig before .py is
  // matched. They are case-sensitive, so .BAK stays on and nothing matches.
  const Case cases[] = {
      {"Gemfile", "source.ruby"},      {"Podfile", "source.ruby"},        {"Jenkinsfile", "source.groovy"},
      {"main.py.bak", "source.python"}, {"main.py.orig.bak", "source.python"}, {"main.py.BAK", ""},
      {"notes~", ""},                   {"main.rs", "source.rust"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scope(c.name), c.scope) << c.name;

  struct Line {
    const char* line;
    const char* lang;
  };
  // After env, assignments such as FOO=1 and the -S option are skipped, while -x gives up with an
  // empty result. A version is cut off (python3.12 gives python), and some interpreters map to
  // another language name, as dash does to shellscript.
  const Line lines[] = {
      {"#!/usr/bin/env FOO=1 python3", "python"},
      {"#!/usr/bin/env -S deno run", "deno"},
      {"#!/usr/bin/env -x python", ""},
      {"#! /bin/bash", "bash"},
      {"#!/bin/dash", "shellscript"},
      {"#!/usr/bin/node", "javascript"},
      {"#!/usr/bin/python3.12", "python"},
      {"# no", ""},
      {"#!", ""},
  };
  for (const auto& l : lines) EXPECT_EQ(shebangLanguage(l.line), l.lang) << l.line;

  auto c = currentCatalog();
  EXPECT_EQ(c->forLines("bin/tool", {"#!/usr/bin/env FOO=1 python3"})->scopeName, "source.python");
  // A known interpreter is not enough: "deno" is recognised above, but no grammar answers to it.
  EXPECT_FALSE(c->forLines("bin/tool", {"#!/usr/bin/env -S deno run"}));
  EXPECT_EQ(c->forLines("x/run", {"#! /bin/bash"})->scopeName, "source.shell");
  EXPECT_FALSE(c->forLines("x/run", {}));
  EXPECT_EQ(DetectLanguageID("src/App.tsx", {}), "typescriptreact");
  EXPECT_EQ(DetectLanguageID("main.rs", {}), "rust");
  EXPECT_EQ(DetectLanguageID("x.jsx", {}), "javascriptreact");
  EXPECT_EQ(DetectLanguageID("README", {"plain"}), "");
  EXPECT_EQ(c->forLanguage("source.rust")->languageID, "rust");
  EXPECT_EQ(c->forLanguage(" PY ")->scopeName, "source.python");
}

TEST_F(CatalogTest, UserGrammars) {
  std::string foo = dir_.WriteFile("foo.json", R"({"scopeName": "source.foo", "name": "Foo Lang"})");
  std::string md = dir_.WriteFile("md.json", R"({"scopeName": "source.mymd", "fileTypes": ["md"]})");
  std::string dup = dir_.WriteFile("dup.json", R"({"scopeName": "source.foo", "fileTypes": ["dup"]})");
  std::string bad = dir_.WriteFile("bad.json", "{");
  std::string rs = dir_.WriteFile("rs.json", R"({"scopeName": "source.mine.rs", "fileTypes": ["myrs"]})");
  std::string custom = dir_.WriteFile("custom.json", R"({"scopeName": "source.go.custom"})");
  std::string py = dir_.WriteFile("py.json", R"({"scopeName": "source.python", "name": "My Python"})");
  std::string missing = dir_.Join("missing.json");
  // The order matters below: files that fail or are dropped leave no gap in external, so it holds
  // foo, md, rs, custom, py at indexes 0 to 4.
  auto errs = SetExternalGrammars({{foo, "", {".foo"}},
                                   {missing, "", {}},
                                   {md, "", {}},
                                   {dup, "", {}},
                                   {bad, "", {}},
                                   {rs, "", {}},
                                   {custom, "", {}},
                                   {py, "", {}}});
  // Three files are dropped but only two are reported: losing to an earlier file with the same
  // scope is not an error.
  ASSERT_EQ(errs.size(), 2u);
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(errs[0].message().rfind("grammar " + missing + ": ", 0), 0u);
  EXPECT_EQ(errs[1].message().rfind("grammar " + bad + ": textmate: parse raw grammar: ", 0), 0u);

  for (const char* n : {"x.foo", "X.FOO", "a.b.foo"}) EXPECT_EQ(Scope(n), "source.foo") << n;
  EXPECT_EQ(Scope("README.md"), "source.mymd");
  EXPECT_EQ(Scope("x.dup"), "");  // the second file with a scope is dropped
  auto c = currentCatalog();
  EXPECT_EQ(c->forLanguage("foo lang")->scopeName, "source.foo");
  EXPECT_EQ(c->forLanguage("Foo Lang")->languageID, "foo lang");
  // "rs" names the embedded Rust grammar: borrowed, so neither key is taken.
  const auto& mine = c->external[2];
  EXPECT_EQ(mine.scopeName, "source.mine.rs");
  EXPECT_EQ(mine.language, "rs");
  EXPECT_TRUE(mine.borrowedName);
  EXPECT_EQ(c->forLanguage("rs")->scopeName, "source.rust");
  // With neither a language nor a name given, the last part of the scope serves as the language:
  // source.go.custom gives "custom".
  EXPECT_EQ(c->external[3].language, "custom");
  EXPECT_FALSE(c->external[3].borrowedName);
  EXPECT_EQ(c->forLanguage("custom")->scopeName, "source.go.custom");
  // A user grammar over an embedded scope keeps the row's id when no language is given.
  EXPECT_EQ(c->external[4].languageID, "python");

  auto langs = Languages();
  int python = 0;
  for (const auto& l : langs) python += l.ID == "source.python";
  EXPECT_EQ(python, 1);
  auto it = std::find_if(langs.begin(), langs.end(), [](const Language& l) { return l.ID == "source.python"; });
  EXPECT_EQ(it->Name, "My Python");
  // Five user grammars are kept, but source.python takes over an existing row, so only four rows
  // are added.
  EXPECT_EQ(langs.size(), 124u + 4u);
  for (size_t i = 1; i < langs.size(); i++) {
    std::string a = langs[i - 1].Name, b = langs[i].Name;
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    EXPECT_LE(a, b);
  }
  // The registry of the catalog loads user grammars first, then embedded ones.
  EXPECT_TRUE(c->registry->LoadGrammar("source.foo").ok());
  EXPECT_TRUE(c->registry->LoadGrammar("source.rust").ok());
}

}  // namespace
}  // namespace zuv::highlight
