#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zuv::i18n {
namespace {

// Builds a one-entry translation for key and reports whether it is kept.
bool Kept(std::string_view key, std::string_view text, std::string_view source = "") {
  std::string tr = "{\"" + std::string(key) + "\": \"" + std::string(text) + "\"}";
  auto r = ParseCatalog(tr, source);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() && (*r)->messages.count(std::string(key)) == 1;
}

// English texts relied on: "status.error" = "Error: {error}",
// "status.lnCol" = "Ln {line}, Col {column}", "general.cancel" = "Cancel".
TEST(ParseCatalog, AcceptanceRules) {
  struct Case {
    const char* key;
    const char* text;
    bool kept;
  } cases[] = {
      {"general.cancel", "Abbrechen", true},
      {"status.error", "Fehler: {error}", true},
      {"status.lnCol", "Spalte {column}, Zeile {line}", true},  // reordered
      {"status.lnCol", "Zeile {line}, Spalte {col}", false},    // renamed
      {"status.error", "{error} {error}", false},               // doubled
      {"status.error", "Fehler", false},                        // missing
      {"status.error", "Fehler {Error}", false},                // names are case-sensitive
      {"status.error", "Fehler: {error} }", false},             // lone brace
      {"status.error", "Fehler: { {error}", false},
      {"status.error", "Fehler {1x}: {error}", false},
      {"status.error", "Fehler {a b}: {error}", false},
      {"status.error", "Fehler {{error}}", false},
      {"general.cancel", "", false},
      {"general.cancel", "  \\t\\n ", false},
      {"general.cancel", "\u3000", false},                       // ideographic space only
      {"general.cancel", "\u00a0 \u2003", false},
      {"general.cancel", "\u3000Abbrechen\u00a0", true},
      {"nosuch.key", "Etwas", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Kept(c.key, c.text), c.kept) << c.key << " = " << c.text;
}

TEST(ParseCatalog, StaleAgainstSource) {
  // The source matches English for general.cancel only.
  std::string src = R"({"general.cancel": "Cancel", "general.yes": "Yes please"})";
  EXPECT_TRUE(Kept("general.cancel", "Abbrechen", src));
  EXPECT_FALSE(Kept("general.yes", "Ja", src));   // made from another wording
  EXPECT_FALSE(Kept("general.no", "Nein", src));  // missing from the source
  EXPECT_TRUE(Kept("general.no", "Nein"));        // no source given
}

TEST(ParseCatalog, Errors) {
  auto bad = ParseCatalog("[]", "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "catalog must be a JSON object");
  auto badsrc = ParseCatalog(R"({"general.no": "Nein"})", R"({"a": 1})");
  ASSERT_FALSE(badsrc.ok());
  EXPECT_EQ(badsrc.error().message(), R"(English source: message "a" must be a string)");
  auto none = ParseCatalog(R"({"x.y": "z"})", "");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE((*none)->messages.empty());
}

}  // namespace
}  // namespace zuv::i18n
