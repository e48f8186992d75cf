/*
 * Installs, refreshes and removes the display-language packs that plugins contribute. An install
 * first builds the plugin's full set of catalogs and records in memory, then replaces its folder,
 * then swaps the pack list in the settings and saves. A hash over each contribution ties an
 * installed pack to the bundle it came from, which lets a later update survive a reinstall of that
 * same bundle. Whenever the pack list changes, the active locale is checked against it before the
 * save.
 */
#include "app/plugins/plugin_languages.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugins/contributions.h"
#include "app/shell/app.h"
#include "app/shell/display_languages.h"
#include "base/sha256.h"
#include "base/text.h"
#include "config/json_bind.h"
#include "config/paths.h"
#include "config/settings.h"
#include "i18n/i18n.h"
#include "plugin/language_sources.h"
#include "plugin/manifest.h"
#include "plugin/plugin.h"
#include "view/status.h"

namespace zuv::app {

namespace {

void languagesLine(App& a, const std::string& text) { a.LogOutput("error", "languages", text); }

std::vector<config::LanguagePackSetting> withoutPlugin(const std::vector<config::LanguagePackSetting>& packs,
                                                       const std::string& name) {
  std::vector<config::LanguagePackSetting> out;
  for (const auto& pack : packs)
    if (pack.Plugin != name) out.push_back(pack);
  return out;
}

// The installed catalog of an earlier install of the same bundle, when it still reads
// and parses: an update the check installed since then is kept.
std::optional<std::string> reusableCatalog(const config::LanguagePackSetting& old) {
  // Both reading and parsing must succeed; otherwise the caller falls back to the catalog in the
  // plugin's folder.
  auto files = readLanguageFiles(old);
  if (!files.ok() || !i18n::ParseCatalog(files->Catalog, files->Source).ok()) return std::nullopt;
  return std::move(files->Catalog);
}

}  // namespace

std::string languageBundleHash(std::string_view catalog, std::string_view source, const plugin::Language& l) {
  config::json::Value record = config::json::Value::object();
  record["locale"] = l.Locale;
  record["name"] = l.Name;
  record["path"] = l.Path;
  // Optional members are left out when empty, not written as empty strings; changing that would
  // change the hash of existing bundles.
  if (!l.SourceCommit.empty()) record["sourceCommit"] = l.SourceCommit;
  if (!l.ZUVVersion.empty()) record["zuvVersion"] = l.ZUVVersion;
  base::SHA256 h;
  h.Write(catalog);
  // The separator keeps "ab" + "c" apart from "a" + "bc". The length is given because a string
  // view made from "\0" alone would be empty.
  h.Write(std::string_view("\0", 1));
  h.Write(source);
  h.Write(config::json::Dump(record, -1));
  return base::HexDigest(h.Sum());
}

std::string pluginLanguagePath(std::string_view plugin, std::string_view locale) {
  return "languages/plugins/" + std::string(plugin) + "/" + std::string(locale) + ".json";
}

void installPluginLanguages(App& a, const plugin::Plugin& p) {
  const auto& packs = a.Settings.Language.Packs;
  // A plugin that stopped contributing languages still goes on while packs carry its name, so that
  // they are removed.
  if (p.Manifest.Languages.empty() &&
      std::none_of(packs.begin(), packs.end(), [&](const auto& pack) { return pack.Plugin == p.Name; }))
    return;
  if (auto err = copyPluginLanguages(a, p)) languagesLine(a, "install languages from " + p.Name + ": " + err.message());
}

base::Error copyPluginLanguages(App& a, const plugin::Plugin& p) {
  if (!isPlainName(p.Name)) return base::Error::New("plugin name is not a valid folder name");
  const std::vector<config::LanguagePackSetting> old = a.Settings.Language.Packs;
  // The plugin's own earlier packs are left out, so a reinstall does not clash with itself.
  std::vector<config::LanguagePackSetting> next = withoutPlugin(old, p.Name);
  ContributionFiles files;
  std::vector<config::LanguagePackSetting> added;
  std::set<std::string> seen;
  bool changed = false;
  for (const auto& l : p.Manifest.Languages) {
    auto tag = i18n::NormalizeLocale(l.Locale);
    // The locale must already be in normalized form, so "fr_FR" is refused rather than corrected.
    // A failed insert into seen means the manifest names the locale twice.
    if (!tag.ok() || *tag != l.Locale || l.Locale == "en" || l.Name.empty() || !seen.insert(l.Locale).second)
      return base::Errorf("invalid language contribution {}", base::Quote(l.Locale));
    // next holds only packs from elsewhere, because this plugin's new records gather in added
    // until the loop ends.
    auto clash = std::find_if(next.begin(), next.end(), [&](const auto& pack) { return pack.Locale == l.Locale; });
    if (clash != next.end()) return base::Errorf("locale {} is already provided by {}", l.Locale, clash->Plugin);

    auto path = plugin::contributionFile(p.Dir, l.Path);
    if (!path.ok()) return path.error();
    auto catalog = plugin::ReadLanguageData(*path);
    if (!catalog.ok()) return catalog.error();
    std::string source;
    if (!l.SourceCommit.empty()) {
      auto src = plugin::ReadLanguageSource(config::UserConfigDir(), l.SourceCommit);
      if (!src.ok()) return src.error();
      source = std::move(*src);
    }
    // Parsed only as a check; the bytes that get installed are the ones read.
    if (auto parsed = i18n::ParseCatalog(*catalog, source); !parsed.ok()) return parsed.error();

    config::LanguagePackSetting record;
    record.Locale = l.Locale;
    record.Name = l.Name;
    record.Path = pluginLanguagePath(p.Name, l.Locale);
    record.SourceCommit = l.SourceCommit;
    record.ZUVVersion = l.ZUVVersion;
    record.Plugin = p.Name;
    record.Repo = p.Repo;
    record.RepoPath = p.RepoPath;
    // Must come before the catalog is moved into bytes below.
    record.BundleHash = languageBundleHash(*catalog, source, l);

    std::string bytes = std::move(*catalog);
    // The repository and its path must match as well, so an equal bundle from another origin does
    // not count as the same pack.
    auto prior = std::find_if(old.begin(), old.end(), [&](const auto& pack) {
      return pack.Plugin == p.Name && pack.Locale == record.Locale && pack.BundleHash == record.BundleHash &&
             pack.Repo == record.Repo && pack.RepoPath == record.RepoPath;
    });
    std::optional<std::string> installed;
    if (prior != old.end()) installed = reusableCatalog(*prior);
    if (installed) {
      // The whole old record is kept with its catalog: if an update raised ZUVVersion from 1.4.0
      // to 1.5.0, it stays 1.5.0. BundleHash still names the plugin's bundle, so the next
      // reinstall matches again.
      record = *prior;
      bytes = std::move(*installed);
    } else {
      changed = true;
    }
    // This file name must agree with the one pluginLanguagePath puts in the record.
    files[l.Locale + ".json"] = std::move(bytes);
    added.push_back(std::move(record));
  }
  next.insert(next.end(), added.begin(), added.end());
  // changed alone misses a dropped locale: if old has fr and de and the manifest now lists only
  // fr, nothing is new but next is shorter.
  if (!changed && next == old) return {};

  // Files go first, so if replacing them fails the records in the settings stay as they were.
  if (auto err = replacePluginContributionFiles("languages", p.Name, files)) return err;
  a.Settings.Language.Packs = std::move(next);
  ensureDisplayLanguageInstalled(a);
  return a.saveSettings(a.Settings);
}

void uninstallPluginLanguages(App& a, const std::string& name) {
  if (!isPlainName(name)) return;
  // An empty file set clears the plugin's folder; on failure the records stay.
  if (auto err = replacePluginContributionFiles("languages", name, {})) return languagesLine(a, err.message());
  a.Settings.Language.Packs = withoutPlugin(a.Settings.Language.Packs, name);
  ensureDisplayLanguageInstalled(a);
  if (auto err = a.saveSettings(a.Settings)) languagesLine(a, err.message());
}

void ensureDisplayLanguageInstalled(App& a) {
  auto& lang = a.Settings.Language;
  // English is the fallback and needs no pack.
  if (lang.Locale.empty() || lang.Locale == "en") return;
  if (std::any_of(lang.Packs.begin(), lang.Packs.end(), [&](const auto& p) { return p.Locale == lang.Locale; }))
    return;
  lang.Locale = "en";
  a.statusMessage(std::string(i18n::Text("status.languageRestartRequired")), view::NotifyInfo);
}

}  // namespace zuv::app
