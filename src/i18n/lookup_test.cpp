/*
 * Checks message lookup and template filling together, since Format is a lookup followed by a
 * fill. The lookup tests switch the process-wide catalog and follow its effect on Text, Format and
 * CachedText, including views taken before a switch. The FormatTemplate tests pass templates
 * directly and so do not depend on the catalog in force. Their second table holds the map and pair
 * overloads to the same results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "i18n/cached.h"
#include "i18n/i18n.h"
#include "i18n/template.h"

namespace zuv::i18n {
namespace {

// Restores English-only after each test.
class LookupTest : public ::testing::Test {
 protected:
  // The catalog in force is global to the process, so one left set would change the texts seen by
  // later tests.
  void TearDown() override { SetCatalog(nullptr); }
};

// Builds a catalog directly, without ParseCatalog, so entries that its rules would drop, such as
// the unknown key "other", can be used here.
std::shared_ptr<const Catalog> Make(Messages m) {
  auto c = std::make_shared<Catalog>();
  c->messages = std::move(m);
  return c;
}

TEST_F(LookupTest, FallsBackFromTranslationToEnglishToKey) {
  EXPECT_EQ(Text("general.cancel"), "Cancel");
  EXPECT_EQ(Text("nosuch.key"), "nosuch.key");
  SetCatalog(Make({{"general.cancel", "Abbrechen"}}));
  EXPECT_EQ(Text("general.cancel"), "Abbrechen");
  EXPECT_EQ(Text("general.yes"), "Yes");  // only in English
  EXPECT_EQ(Text("nosuch.key"), "nosuch.key");
  SetCatalog(nullptr);
  EXPECT_EQ(Text("general.cancel"), "Cancel");
}

TEST_F(LookupTest, ViewOutlivesReplacedCatalog) {
  SetCatalog(Make({{"general.yes", "Ja"}}));
  std::string_view v = Text("general.yes");
  SetCatalog(Make({{"general.yes", "Oui"}}));
  // The test keeps no pointer to the first catalog, so this view stays readable only because
  // SetCatalog retains each one it is given.
  EXPECT_EQ(v, "Ja");
  EXPECT_EQ(Text("general.yes"), "Oui");
}

TEST_F(LookupTest, FormatUsesTheLookedUpTemplate) {
  EXPECT_EQ(Format("status.error", {{"error", "disk full"}}), "Error: disk full");
  EXPECT_EQ(Format("status.lnCol", {{"line", 3}, {"column", 14}}), "Ln 3, Col 14");
  SetCatalog(Make({{"status.error", "Fehler: {error}"}}));
  EXPECT_EQ(Format("status.error", {{"error", base::Error::New("boom")}}), "Fehler: boom");
  // An unknown key comes back from Text as itself and then serves as the template, so its
  // placeholders are filled too.
  EXPECT_EQ(Format("no.such {x}", {{"x", 1}}), "no.such 1");
}

// A cached text is the lookup's answer under every catalog, and looks up again only
// after a catalog was set.
TEST_F(LookupTest, CachedTextFollowsTheCatalog) {
  CachedText c("status.lnCol"), unknown("no.such.key");
  EXPECT_EQ(c.Get(), Text("status.lnCol"));
  EXPECT_EQ(c.Get(), "Ln {line}, Col {column}");
  EXPECT_EQ(unknown.Get(), "no.such.key");
  // Two Get calls made one lookup; the direct Text call does not go through the cache and is not
  // counted.
  EXPECT_EQ(c.Lookups(), 1u);
  const uint64_t g = CatalogGeneration();
  SetCatalog(Make({{"status.lnCol", "Z {line}:{column}"}}));
  EXPECT_NE(CatalogGeneration(), g);
  EXPECT_EQ(c.Get(), "Z {line}:{column}");
  EXPECT_EQ(c.Get(), Text("status.lnCol"));
  EXPECT_EQ(c.Lookups(), 2u);
  // Setting any catalog moves the generation, even one without this key, so the cached text must
  // be looked up again.
  SetCatalog(Make({{"other", "x"}}));
  EXPECT_EQ(c.Get(), "Ln {line}, Col {column}") << "a catalog without the key falls back to English";
  SetCatalog(nullptr);
  EXPECT_EQ(c.Get(), "Ln {line}, Col {column}");
  // One lookup for the first Get and one after each of the three SetCatalog calls. The last counts
  // although the text stayed the same, because the generation is compared and not the text.
  EXPECT_EQ(c.Lookups(), 4u);
}

// Unmatched spans and stray braces must come out verbatim. For "{{a}}" the span runs from the
// first "{" to the first "}", giving the name "{a"; no argument has it, so "{{a}" is copied and
// the last "}" follows as plain text.
TEST(FormatTemplate, Placeholders) {
  struct Case {
    const char* tmpl;
    Args args;
    const char* want;
  } cases[] = {
      {"plain", {}, "plain"},
      {"{a} and {b}", {{"a", "x"}}, "x and {b}"},
      {"{a}{a}", {{"a", "x"}}, "xx"},
      {"no args {a}", {}, "no args {a}"},
      {"open {a", {{"a", "x"}}, "open {a"},
      {"tail } {a}", {{"a", "x"}}, "tail } x"},
      {"{{a}}", {{"a", "x"}}, "{{a}}"},  // the name read is "{a"
      {"{}", {{"", "empty"}}, "empty"},
      {"{a b}", {{"a b", "sp"}}, "sp"},
      {"{n} {u} {neg} {f}",
       {{"n", 42}, {"u", uint64_t{18446744073709551615u}}, {"neg", -7}, {"f", 1.5}},
       "42 18446744073709551615 -7 1.5"},
      {"{t}/{f}", {{"t", true}, {"f", false}}, "true/false"},
      {"{e}", {{"e", base::Error::Wrap("read x", base::Error::New("gone"))}}, "read x: gone"},
      {"ünï {a}–", {{"a", "ç"}}, "ünï ç–"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTemplate(c.tmpl, c.args), c.want) << c.tmpl;
}

// Text values given as pairs fill a template exactly as the same values in a map.
TEST(FormatTemplate, TextPairsFillAsTheMap) {
  // Some rows aim at differences a linear scan could bring: a repeated name must take its first
  // value, and "lin" or "linex" must not match "line". In "{{a}}" the argument named "{a" does
  // match, which gives "y}".
  struct Case {
    const char* tmpl;
    std::vector<TextArg> args;
  } cases[] = {
      {"plain", {}},
      {"Ln {line}, Col {column}", {{"line", "3"}, {"column", "14"}}},
      {"{column}:{line} {line}", {{"line", "1"}, {"column", ""}}},
      {"{a} and {b}", {{"a", "x"}}},
      {"open {a", {{"a", "x"}}},
      {"tail } {a}", {{"a", "x"}}},
      {"{{a}}", {{"a", "x"}, {"{a", "y"}}},
      {"{}", {{"", "empty"}}},
      {"{a b}", {{"a b", "sp"}}},
      {"{a}", {{"a", "first"}, {"a", "second"}}},
      {"ünï {a}–{", {{"a", "ç"}}},
      {"{line}", {{"lin", "no"}, {"linex", "no"}}},
  };
  for (const auto& c : cases) {
    Args m;
    // emplace leaves an existing entry alone, so the first of two equal names wins, just as the
    // scan over pairs stops at its first match.
    for (const auto& [n, v] : c.args) m.emplace(std::string(n), v);
    EXPECT_EQ(FormatTemplate(c.tmpl, c.args), FormatTemplate(c.tmpl, m)) << c.tmpl;
  }
  // A plain array converts to the span parameter as the vectors above do, so a caller can fill a
  // template without building a map.
  const TextArg pos[] = {{"line", "50000"}, {"column", "2001"}};
  EXPECT_EQ(FormatTemplate("Ln {line}, Col {column}", pos), "Ln 50000, Col 2001");
}

}  // namespace
}  // namespace zuv::i18n
