/*
 * Checks the display language loader, the list the language picker shows and the test for plain
 * names. The loader cases share one sandbox and one process-wide catalog and run in table order.
 * Each compares the locale returned, the error text and what i18n::Text then gives for a single
 * key. A failing case that follows a successful one therefore also proves that the earlier catalog
 * is no longer in force.
 */
#include "app/shell/display_languages.h"

#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "config/settings.h"
#include "i18n/i18n.h"
#include "plugin/language_sources.h"

namespace zuv::app {
namespace {

using config::LanguagePackSetting;

// Without a commit, SourceCommit stays empty, and such a pack loads with no complaint about its
// English source.
LanguagePackSetting pack(std::string locale, std::string name, std::string path, std::string commit = "") {
  LanguagePackSetting p;
  p.Locale = std::move(locale);
  p.Name = std::move(name);
  p.Path = std::move(path);
  p.SourceCommit = std::move(commit);
  return p;
}

// The catalog is global, so French text left in force would reach later tests in the same process.
// The destructor also runs when an assertion leaves the test early.
struct CatalogGuard {
  ~CatalogGuard() { i18n::SetCatalog(nullptr); }
};

TEST(DisplayLanguage, LoadsThePackOfTheLocaleOrStaysEnglishWithTheReason) {
  testing::Sandbox sb;
  CatalogGuard guard;
  const std::string cfg = sb.dir.Join("config");
  sb.dir.WriteFile("config/languages/fr.json", R"({"menu.file": "Fichier"})");
  sb.dir.WriteFile("config/languages/fr2.json", R"({"menu.file": "Dossier"})");
  sb.dir.WriteFile("config/languages/bad.json", R"({"menu.file": 3})");
  // One byte over the limit: with kMaxLanguageData at 2097152, as the expected message says, the
  // file holds 2097153 spaces.
  sb.dir.WriteFile("config/languages/big.json", std::string(plugin::kMaxLanguageData + 1, ' '));
  const LanguagePackSetting fr = pack("fr", "Français", "languages/fr.json");
  const LanguagePackSetting fr2 = pack("fr", "Français 2", "languages/fr2.json");
  struct Case {
    const char* what;
    std::string locale;
    std::vector<LanguagePackSetting> packs;
    std::string active;
    std::string error;  // a part of it; empty: none
    std::string menuFile;
  } cases[] = {
      {"built-in English", "EN", {fr}, "en", "", "File"},
      {"en-US needs its own pack",
       "en-US",
       {fr},
       "en",
       "display language \"en-US\" is not installed",
       "File"},
      {"the first of two packs", "fr", {fr, fr2}, "fr", "", "Fichier"},
      {"invalid tag", "!!", {fr}, "en", "invalid locale", "File"},
      {"too large",
       "de",
       {pack("de", "Deutsch", "languages/big.json")},
       "en",
       "exceeds 2097152 bytes",
       "File"},
      {"unreadable", "de", {pack("de", "Deutsch", "languages/none.json")}, "en", "no such file", "File"},
      {"invalid catalog", "de", {pack("de", "Deutsch", "languages/bad.json")}, "en", "", "File"},
      {"bad source commit",
       "de",
       {pack("de", "Deutsch", "languages/fr.json", "XYZ")},
       "en",
       "invalid English source commit \"XYZ\"",
       "File"},
      {"absolute path", "fr", {pack("fr", "Français", cfg + "/languages/fr.json")}, "fr", "", "Fichier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [active, err] = loadDisplayLanguage(c.locale, c.packs);
    EXPECT_EQ(active, c.active);
    // Only the presence of an error counts here; its wording is left open, so the table entry
    // carries no text for it.
    if (std::string(c.what) == "invalid catalog") {
      EXPECT_TRUE(err);
    } else if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
    } else {
      EXPECT_NE(err.message().find(c.error), std::string::npos) << err.message();
    }
    EXPECT_EQ(i18n::Text("menu.file"), c.menuFile);
  }
}

TEST(DisplayLanguage, PickerItemsEnglishFirstThenLabelsInByteOrder) {
  config::LanguageSettings l;
  // Six packs give five items: "en" is already the built-in entry, and the second "zu" loses to
  // the first. In byte order "Z" (0x5A) sorts before "f" (0x66), and Greek letters, whose UTF-8
  // starts at 0xCE, come last.
  l.Packs = {pack("el", "ελληνικά", "a"), pack("zu", "Zulu", "b"),   pack("fr", "français", "c"),
             pack("en", "Anglais", "d"),  pack("zu", "Zulu 2", "e"), pack("de", "Deutsch", "f")};
  std::vector<std::string> labels;
  for (const auto& i : languageItemsFor(l)) labels.push_back(i.Label);
  EXPECT_EQ(labels, (std::vector<std::string>{"English", "Deutsch (de)", "Zulu (zu)", "français (fr)",
                                              "ελληνικά (el)"}));
}

TEST(DisplayLanguage, PlainNames) {
  for (const char* ok : {"fr-pack", "a.b", "x"}) EXPECT_TRUE(isPlainName(ok)) << ok;
  // The backslash counts as a separator on every platform, while a dot inside a name, as in "a.b",
  // is fine.
  for (const char* bad : {"", ".", "..", "/abs", "a/b", "a\\b"}) EXPECT_FALSE(isPlainName(bad)) << bad;
}

}  // namespace
}  // namespace zuv::app
