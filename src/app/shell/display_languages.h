// The display languages the user can choose: English and every installed pack.
#pragma once

#include <vector>

#include "widgets/select.h"

namespace zuv::config {
struct LanguageSettings;
struct Settings;
}  // namespace zuv::config

namespace zuv::app {

// "en" (English) first, then each pack's locale once as "name (locale)", sorted by
// label in byte order.
std::vector<widgets::SelectItem> languageItemsFor(const config::LanguageSettings& language);
std::vector<widgets::SelectItem> languageItems(const config::Settings& s);

}  // namespace zuv::app
