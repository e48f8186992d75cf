// What the display-language pack check brings back for one plugin, on its way from
// the check's worker to the UI loop.
#pragma once

#include <vector>

#include "base/error.h"
#include "config/settings.h"
#include "plugin/language_sources.h"

namespace zuv::app {

struct LanguageUpdateResult {
  // The plugin's packs as they were when the check started, in settings order.
  std::vector<config::LanguagePackSetting> source;
  plugin::LanguageUpdate update;
  base::Error err;
};

}  // namespace zuv::app
