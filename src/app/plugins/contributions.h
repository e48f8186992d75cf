// Files plugins contribute (themes, translations), copied into the configuration
// folder where the theme and translation loaders find them, replaced as a whole
// through a staging folder.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/error.h"

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

// File name to content.
using ContributionFiles = std::map<std::string, std::string>;

// Replaces <config>/<kind>/plugins/<name>/ by exactly files (none: removes it). The old
// files stay in place when the swap fails and can be put back.
base::Error replacePluginContributionFiles(const std::string& kind, const std::string& name,
                                           const ContributionFiles& files);

// Copies the plugin's themes into place and re-applies its active theme; failures are
// Output lines under "themes".
void installPluginThemes(App& a, const plugin::Plugin& p);
void uninstallPluginThemes(App& a, const std::string& name);
// Applies the settings again when the active theme is one of the plugin's; a theme
// that no longer loads falls back to the default and the settings are saved.
void refreshPluginTheme(App& a, const std::string& name);

// Tests: the renames of the swap go through f (renameat's arguments) instead.
void setContributionRenameForTesting(std::function<int(int, const char*, int, const char*)> f);

}  // namespace zuv::app
