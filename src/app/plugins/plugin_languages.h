// Display-language packs plugins contribute: checked as a whole, copied into
// languages/plugins/<plugin>/ and recorded in the settings; removed with the plugin.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::plugin {
class Plugin;
struct Language;
}  // namespace zuv::plugin

namespace zuv::app {

class App;

// Installs or refreshes the plugin's packs; a failure is one Output line and changes
// nothing.
void installPluginLanguages(App& a, const plugin::Plugin& p);
// All or nothing: every contribution is checked and read before a file or setting is
// written. A plugin whose files and records are unchanged writes nothing at all.
base::Error copyPluginLanguages(App& a, const plugin::Plugin& p);
void uninstallPluginLanguages(App& a, const std::string& name);
// Falls back to English (and says a restart is due) when the configured locale has lost
// its pack. The caller saves.
void ensureDisplayLanguageInstalled(App& a);

// SHA-256 over the catalog, a zero byte, the English source and the compact JSON of the
// contributed record; 64 lower-case hexadecimal digits.
std::string languageBundleHash(std::string_view catalog, std::string_view source, const plugin::Language& l);

// "languages/plugins/<plugin>/<locale>.json", the path a contributed pack is recorded
// under.
std::string pluginLanguagePath(std::string_view plugin, std::string_view locale);

}  // namespace zuv::app
