/*
 * Runs language pack installs, reinstalls and removals against a test window with its own settings
 * and plugin folders. Catalog files, the packs in memory and the saved settings are compared after
 * each step. Much of the weight is on what must not happen: a refused contribution writes nothing,
 * an unchanged one does not rewrite the settings, and an installed update is not overwritten by
 * the bundle it grew from.
 */
#include "app/plugins/plugin_languages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/plugins/testing_contributions_test.h"
#include "config/settings.h"
#include "plugin/manifest.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;

const std::string kFr = R"({"menu.file": "Fichier"})";
// Differs from kFr only in its text, so reading the installed file shows which of the two won.
const std::string kFrUpdated = R"({"menu.file": "Fichier mis à jour"})";

struct LanguageWindow : testing::ContribWindow {
  // A plugin whose folder holds files and contributes the languages.
  std::shared_ptr<plugin::Plugin> plugin(const std::string& name, const std::map<std::string, std::string>& files,
                                         std::vector<plugin::Language> languages) {
    auto p = ContribWindow::plugin(name, files);
    // The repository ends up in the pack record and is part of what a reinstall compares, so it is
    // derived from the name and stays the same between installs.
    p->Repo = "https://example.test/" + name + ".git";
    p->Manifest.Languages = std::move(languages);
    return p;
  }
  // Spells the path out instead of calling pluginLanguagePath, so a change in the layout makes the
  // tests fail.
  std::string installed(const std::string& name, const std::string& locale) {
    return cfg.Join("languages/plugins/" + name + "/" + locale + ".json");
  }
  const std::vector<config::LanguagePackSetting>& packs() { return w.app.Settings.Language.Packs; }
};

// A pack added by hand.
config::LanguagePackSetting handPack(const std::string& locale) {
  // Plugin stays empty, which is what keeps the pack out of any named plugin's removal.
  config::LanguagePackSetting p;
  p.Locale = locale;
  p.Name = locale;
  p.Path = "languages/" + locale + ".json";
  return p;
}

plugin::Language lang(const std::string& locale, const std::string& path = "fr.json") {
  // The fourth value, the source commit, is empty, so these installs need no cached English
  // source.
  return {locale, "Français", path, "", "1.4.0"};
}

TEST(PluginLanguages, InstallCopiesRecordsAndRemoves) {
  LanguageWindow t;
  auto p = t.plugin("fr-pack", {{"fr.json", kFr}}, {lang("fr")});
  installPluginLanguages(t.w.app, *p);
  ASSERT_TRUE(t.lines().empty()) << t.lines()[0];

  EXPECT_EQ(ReadFileText(t.installed("fr-pack", "fr")), kFr);
  ASSERT_EQ(t.packs().size(), 1u);
  const auto& pack = t.packs()[0];
  EXPECT_EQ(pack.Path, "languages/plugins/fr-pack/fr.json");
  EXPECT_EQ(pack.Plugin, "fr-pack");
  EXPECT_EQ(pack.Repo, "https://example.test/fr-pack.git");
  EXPECT_EQ(pack.ZUVVersion, "1.4.0");
  // The source is empty here because lang names no commit; the hash must be built from the same
  // three inputs as in the install.
  EXPECT_EQ(pack.BundleHash, languageBundleHash(kFr, "", lang("fr")));
  EXPECT_EQ(pack.BundleHash.size(), 64u);
  // The same catalog under another record is another bundle.
  EXPECT_NE(pack.BundleHash, languageBundleHash(kFr, "", lang("fr", "other.json")));
  EXPECT_EQ(config::ReadSettingsFile(t.cfg.Join("settings.json")).settings.Language.Packs, t.packs());

  uninstallPluginLanguages(t.w.app, "fr-pack");
  EXPECT_TRUE(t.packs().empty());
  // Removal takes the plugin's whole folder, not just the catalog in it.
  EXPECT_FALSE(fs::exists(t.cfg.Join("languages/plugins/fr-pack")));
  EXPECT_TRUE(config::ReadSettingsFile(t.cfg.Join("settings.json")).settings.Language.Packs.empty());
  EXPECT_TRUE(t.lines().empty());
}

TEST(PluginLanguages, RefusedContributionsWriteNothing) {
  struct Case {
    const char* name;
    std::string plugin;
    std::vector<plugin::Language> languages;
    std::string error;  // after "install languages from <plugin>: "; "…" ends a prefix
  };
  // Where two languages are listed, the first is acceptable on its own, so writing packs one by
  // one would leave traces. The hand-added message ends after "by " because that pack has no
  // plugin name to show.
  const std::vector<Case> cases = {
      {"not canonical", "p", {lang("fr_FR")}, R"(invalid language contribution "fr_FR")"},
      {"english", "p", {lang("en")}, R"(invalid language contribution "en")"},
      {"no name", "p", {{"fr", "", "fr.json", "", ""}}, R"(invalid language contribution "fr")"},
      {"twice", "p", {lang("fr"), lang("fr")}, R"(invalid language contribution "fr")"},
      {"hand-added pack", "p", {lang("de"), lang("it")}, "locale it is already provided by "},
      {"plugin name", "../x", {lang("fr")}, "plugin name is not a valid folder name"},
      {"missing catalog", "p", {lang("fr"), lang("de", "de.json")}, "…"},
      {"invalid catalog", "p", {lang("fr"), lang("de", "bad.json")}, "…"},
      {"source not cached", "p", {{"fr", "Français", "fr.json", std::string(40, 'a'), ""}}, "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageWindow t;
    const config::LanguagePackSetting hand = handPack("it");
    t.w.app.Settings.Language.Packs = {hand};
    // The save returns an error value, so false means success. It puts a real settings file in
    // place to compare with afterwards.
    ASSERT_FALSE(t.w.app.saveSettings(t.w.app.Settings));
    const std::string before = t.settingsText();
    // "[1]" is valid JSON but an array, so it reads as a file and is refused only when parsed as a
    // catalog.
    auto p = t.plugin(c.plugin, {{"fr.json", kFr}, {"bad.json", "[1]"}}, c.languages);
    installPluginLanguages(t.w.app, *p);

    auto got = t.lines();
    ASSERT_EQ(got.size(), 1u);
    const std::string prefix = "languages error install languages from " + c.plugin + ": ";
    // These messages come from the file readers and the parser, so only the part written by the
    // installer is compared.
    if (c.error == "…") {
      EXPECT_EQ(got[0].rfind(prefix, 0), 0u) << got[0];
    } else {
      EXPECT_EQ(got[0], prefix + c.error);
    }
    EXPECT_EQ(t.settingsText(), before);
    EXPECT_EQ(t.packs(), std::vector<config::LanguagePackSetting>{hand});
    // Not even an empty folder may appear, since checking ends before the first write.
    EXPECT_FALSE(fs::exists(t.cfg.Join("languages")));
  }
}

TEST(PluginLanguages, ReinstallKeepsWhatDidNotChange) {
  LanguageWindow t;
  auto p = t.plugin("fr-pack", {{"fr.json", kFr}}, {lang("fr")});
  installPluginLanguages(t.w.app, *p);
  const std::string path = t.cfg.Join("settings.json");

  // Unchanged: the file is not written again (its marker stays).
  const std::string marked = t.settingsText() + "\n\n";
  // Trailing blank lines do not change the JSON, but a save would write the file without them.
  t.cfg.WriteFile("settings.json", marked);
  installPluginLanguages(t.w.app, *p);
  EXPECT_EQ(t.settingsText(), marked);

  // The check updated the pack: reinstalling the same bundle keeps the update.
  t.cfg.WriteFile("languages/plugins/fr-pack/fr.json", kFrUpdated);
  // Changes the file and the record together, as an update would, and leaves BundleHash alone so
  // the bundle still matches.
  t.w.app.Settings.Language.Packs[0].ZUVVersion = "1.5.0";
  // auto makes a copy here; a reference would compare the list with itself after the install.
  auto updated = t.packs();
  installPluginLanguages(t.w.app, *p);
  EXPECT_EQ(ReadFileText(t.installed("fr-pack", "fr")), kFrUpdated);
  EXPECT_EQ(t.packs(), updated);

  // An update that no longer reads falls back to the plugin's own catalog.
  t.cfg.WriteFile("languages/plugins/fr-pack/fr.json", "[1]");
  installPluginLanguages(t.w.app, *p);
  EXPECT_EQ(ReadFileText(t.installed("fr-pack", "fr")), kFr);
  // The record falls back together with the catalog, so the version is the plugin's 1.4.0 again
  // and not the 1.5.0 of the lost update.
  EXPECT_EQ(t.packs()[0].ZUVVersion, "1.4.0");

  // A new bundle from the plugin replaces an update.
  t.cfg.WriteFile("languages/plugins/fr-pack/fr.json", kFrUpdated);
  t.w.app.Settings.Language.Packs[0].ZUVVersion = "1.5.0";
  // New catalog bytes give a new bundle hash, so no earlier record matches and the update is not
  // looked at.
  t.plugins.WriteFile("fr-pack/fr.json", R"({"menu.file": "Fichier 2"})");
  installPluginLanguages(t.w.app, *p);
  EXPECT_EQ(ReadFileText(t.installed("fr-pack", "fr")), R"({"menu.file": "Fichier 2"})");
  EXPECT_EQ(t.packs()[0].ZUVVersion, "1.4.0");
  EXPECT_EQ(config::ReadSettingsFile(path).settings.Language.Packs, t.packs());
  EXPECT_TRUE(t.lines().empty()) << t.lines()[0];
}

TEST(PluginLanguages, LosingTheActiveLanguageFallsBackToEnglish) {
  LanguageWindow t;
  auto p = t.plugin("fr-pack", {{"fr.json", kFr}}, {lang("fr")});
  installPluginLanguages(t.w.app, *p);
  // Set only after the install, so the fallback seen below can come only from the removal.
  t.w.app.Settings.Language.Locale = "fr";
  ASSERT_FALSE(t.w.app.saveSettings(t.w.app.Settings));

  uninstallPluginLanguages(t.w.app, "fr-pack");
  EXPECT_EQ(t.w.app.Settings.Language.Locale, "en");
  EXPECT_EQ(config::ReadSettingsFile(t.cfg.Join("settings.json")).settings.Language.Locale, "en");
  // The comparison is with the whole list, so it also shows that neither the install nor the
  // removal reported an error.
  EXPECT_EQ(t.lines(),
            std::vector<std::string>{"notice info Display language changes take effect after restarting zuv"});

  // A locale another pack still provides stays.
  t.w.app.Settings.Language.Locale = "de";
  // The pack is added by hand and has no file, which is enough: the check looks only at the
  // locales in the list.
  t.w.app.Settings.Language.Packs = {handPack("de")};
  ensureDisplayLanguageInstalled(t.w.app);
  EXPECT_EQ(t.w.app.Settings.Language.Locale, "de");
}

}  // namespace
}  // namespace zuv::app
