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
  // "keybindings.json" exists but could not be read or decoded: the defaults are in use.
  base::Error KeybindingsError;
  // The user's key strings that cannot be parsed (UnusableKeys), with the file's path.
  base::Error UnusableKeysError;
  ThemeConfig Theme;  // resolved
  // The theme file could not be read or decoded (an unknown name is no error).
  base::Error ThemeError;
};

// Never fails: problems with the user's files leave the defaults in place and are
// handed back to be reported.
AppConfig Load(const std::string& settings_file);

// User bindings over the built-in ones: a command the user mentions loses all its
// built-in keys; entries with an empty key bind nothing.
std::vector<KeyBinding> MergeKeybindings(const std::vector<KeyBinding>& user);

}  // namespace zuv::config
