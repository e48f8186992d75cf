// Assembling the whole configuration at start-up.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/keys.h"
#include "config/settings.h"
#include "config/theme.h"

namespace zuv::config {

struct AppConfig {
  // User entries with a key first (in file order), then the defaults whose command
  // the user did not mention; steps not parsed yet.
  std::vector<KeyBinding> Keybindings;
  config::Settings Settings;
  std::string SettingsFile;  // the --config file, empty when none
  base::Error SettingsError;
  ThemeConfig Theme;  // resolved
};

// Never fails: problems with the user's files leave the defaults in place; only the
// settings problem is handed back.
AppConfig Load(const std::string& settings_file);

// User bindings over the built-in ones: a command the user mentions loses all its
// built-in keys; entries with an empty key bind nothing.
std::vector<KeyBinding> MergeKeybindings(const std::vector<KeyBinding>& user);

}  // namespace zuv::config
