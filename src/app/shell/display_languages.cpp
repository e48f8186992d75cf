#include "app/shell/display_languages.h"

#include <algorithm>
#include <set>
#include <string>

#include "config/settings.h"

namespace zuv::app {

std::vector<widgets::SelectItem> languageItemsFor(const config::LanguageSettings& language) {
  std::vector<widgets::SelectItem> items{{"en", "English"}};
  std::set<std::string> seen{"en"};
  for (const auto& pack : language.Packs) {
    if (!seen.insert(pack.Locale).second) continue;
    items.push_back({pack.Locale, pack.Name + " (" + pack.Locale + ")"});
  }
  std::sort(items.begin() + 1, items.end(),
            [](const widgets::SelectItem& a, const widgets::SelectItem& b) { return a.Label < b.Label; });
  return items;
}

std::vector<widgets::SelectItem> languageItems(const config::Settings& s) {
  return languageItemsFor(s.Language);
}

}  // namespace zuv::app
