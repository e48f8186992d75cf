// The keyboard-help lists of the side panels and the commands that show them.
#pragma once

#include <vector>

#include "widgets/keyvalue.h"

namespace zuv::app {

class App;

struct HelpTexts {
  std::vector<widgets::KeyValueEntry> explorer, search, changes, plugins;
};

// The four lists in the current language.
HelpTexts initHelpText();

// "plugin.help", "explorer.help", "search.help", "changes.help", with the lists as
// translated now.
void registerHelpCommands(App& app);

}  // namespace zuv::app
