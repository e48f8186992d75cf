// The display languages the user can choose: English and every installed pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "widgets/select.h"

namespace zuv::config {
struct LanguagePackSetting;
struct LanguageSettings;
struct Settings;
}  // namespace zuv::config

namespace zuv::app {

// "en" (English) first, then each pack's locale once as "name (locale)", sorted by
// label in byte order.
std::vector<widgets::SelectItem> languageItemsFor(const config::LanguageSettings& language);
std::vector<widgets::SelectItem> languageItems(const config::Settings& s);

// A pack path as is when absolute, else below the user configuration folder.
std::string languageFilePath(std::string_view path);

struct LanguageFiles {
  std::string Catalog;
  std::string Source;  // the English source; empty when the pack names none
};
// The pack's catalog and the English source it was made from (by commit from the
// cache, else the source file).
base::Result<LanguageFiles> readLanguageFiles(const config::LanguagePackSetting& pack);

// Makes the pack of the configured locale the catalog in force; the locale now active
// ("en" whenever something failed) and why it failed.
std::pair<std::string, base::Error> loadDisplayLanguage(
    const std::string& locale, const std::vector<config::LanguagePackSetting>& packs);

// One plain path element: not empty, ".", "..", absolute, nor holding a separator.
bool isPlainName(std::string_view name);

}  // namespace zuv::app
