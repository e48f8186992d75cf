// Once per run, newer translations for the packs plugins contributed for an older
// program version: fetched in the background, written and recorded on the UI loop.
#pragma once

#include <vector>

#include "base/error.h"

namespace zuv::config {
struct LanguagePackSetting;
}  // namespace zuv::config
namespace zuv::plugin {
struct LanguageUpdate;
}  // namespace zuv::plugin

namespace zuv::app {

class App;
struct LanguageUpdateResult;

// Asks the repository of every plugin with an out-of-date pack, unless
// language.autoUpdate is off. Results are applied on the UI loop unless the check was
// stopped or updates were switched off meanwhile.
void CheckLanguagePackUpdates(App& a);
// Writes one plugin's update and records it, unless the plugin's packs changed since
// the check started; says so when the active display language was among them.
void applyLanguageUpdate(App& a, const LanguageUpdateResult& r);
// The update's files are exactly "<locale>.json" of each of the plugin's current packs,
// within the catalog size limit, and parse against their record's English source.
base::Error checkLanguageUpdateFiles(const std::vector<config::LanguagePackSetting>& packs,
                                     const plugin::LanguageUpdate& u);

}  // namespace zuv::app
