/*
 * Lists the display languages a user can choose and installs the catalog of the chosen one. The
 * language pack settings feed both: locales and names become select items, while the paths lead to
 * the catalog and source data that loadDisplayLanguage parses. A failure there yields "en" with
 * the error and leaves no catalog set.
 */
#include "app/shell/display_languages.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/filepath.h"
#include "base/text.h"
#include "config/paths.h"
#include "config/settings.h"
#include "i18n/i18n.h"
#include "plugin/language_sources.h"

namespace zuv::app {

std::vector<widgets::SelectItem> languageItemsFor(const config::LanguageSettings& language) {
  std::vector<widgets::SelectItem> items{{"en", "English"}};
  std::set<std::string> seen{"en"};
  for (const auto& pack : language.Packs) {
    // The set starts with "en", so a pack for it is skipped; of two packs with one locale, the
    // first wins.
    if (!seen.insert(pack.Locale).second) continue;
    items.push_back({pack.Locale, pack.Name + " (" + pack.Locale + ")"});
  }
  // Sorting starts at the second item, which keeps English on top.
  std::sort(items.begin() + 1, items.end(),
            [](const widgets::SelectItem& a, const widgets::SelectItem& b) { return a.Label < b.Label; });
  return items;
}

std::vector<widgets::SelectItem> languageItems(const config::Settings& s) {
  return languageItemsFor(s.Language);
}

std::string languageFilePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return base::Join(config::UserConfigDir(), path);
}

base::Result<LanguageFiles> readLanguageFiles(const config::LanguagePackSetting& pack) {
  LanguageFiles out;
  auto catalog = plugin::ReadLanguageData(languageFilePath(pack.Path));
  if (!catalog.ok()) return catalog.error();
  out.Catalog = std::move(*catalog);
  // A recorded commit takes precedence over a source path; with neither, Source stays empty and
  // that is no error.
  if (!pack.SourceCommit.empty()) {
    auto src = plugin::ReadLanguageSource(config::UserConfigDir(), pack.SourceCommit);
    if (!src.ok()) return src.error();
    out.Source = std::move(*src);
  } else if (!pack.Source.empty()) {
    auto src = plugin::ReadLanguageData(languageFilePath(pack.Source));
    if (!src.ok()) return src.error();
    out.Source = std::move(*src);
  }
  return out;
}

std::pair<std::string, base::Error> loadDisplayLanguage(
    const std::string& locale, const std::vector<config::LanguagePackSetting>& packs) {
  // Cleared first, so that no early return below leaves the previous language active.
  i18n::SetCatalog(nullptr);
  auto tag = i18n::NormalizeLocale(locale);
  if (!tag.ok()) return {"en", tag.error()};
  if (*tag == "en") return {"en", {}};
  auto pack = std::find_if(packs.begin(), packs.end(), [&](const auto& p) { return p.Locale == *tag; });
  if (pack == packs.end())
    return {"en", base::Errorf("display language {} is not installed", base::Quote(*tag))};
  auto files = readLanguageFiles(*pack);
  if (!files.ok()) return {"en", files.error()};
  auto catalog = i18n::ParseCatalog(files->Catalog, files->Source);
  if (!catalog.ok()) return {"en", catalog.error()};
  i18n::SetCatalog(*catalog);
  return {*tag, {}};
}

// An accepted name is a single path component: not empty, not a dot entry, without separators or a
// NUL.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace zuv::app
