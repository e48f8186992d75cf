/*
 * Lays the user's key bindings, settings and theme over the built-in values. Each stage stores its
 * own error in the result and lets the next one run. Settings are read before the theme because
 * they name it, and colors are resolved last, once the theme file has been applied.
 */
#include "config/load.h"

#include <set>

#include "config/fileio.h"
#include "config/paths.h"

namespace zuv::config {

std::vector<KeyBinding> MergeKeybindings(const std::vector<KeyBinding>& user) {
  std::set<std::string> overridden;
  std::vector<KeyBinding> out;
  for (const auto& b : user) {
    // Recorded even when the key is empty, so {"file.save": ""} removes the built-in keys and adds
    // nothing.
    overridden.insert(b.Command);
    if (!b.Key.empty()) out.push_back(b);
  }
  for (auto& d : DefaultKeybindings())
    if (!overridden.count(d.Command)) out.push_back(std::move(d));
  return out;
}

AppConfig Load(const std::string& settings_file) {
  AppConfig c;
  c.Keybindings = DefaultKeybindings();
  c.SettingsFile = settings_file;
  c.Theme = DefaultTheme();

  auto paths = ConfigPaths();
  if (auto found = FindFirst(paths, "keybindings.json"); found.ok()) {
    if (auto user = LoadKeybindings(found->data); user.ok()) {
      c.Keybindings = MergeKeybindings(*user);
      // The merged list stays in use: one bad key string does not discard the user's other
      // bindings.
      if (auto err = UnusableKeys(*user)) c.UnusableKeysError = base::Wrapf(err, "{}", found->path);
    } else {
      c.KeybindingsError = base::Wrapf(user.error(), "{}", found->path);
    }
  } else if (!IsNotExist(found.error())) {
    c.KeybindingsError = found.error();
  }

  SettingsRead s = settings_file.empty() ? ReadSettings() : ReadSettingsFile(settings_file);
  c.Settings = std::move(s.settings);
  c.SettingsError = std::move(s.error);

  // A theme that fails part-way keeps what it set before the failure.
  if (!c.Settings.Theme.empty()) {
    if (auto found = FindThemeFile(c.Settings.Theme); found.ok()) {
      if (auto err = DecodeTheme(found->data, c.Theme)) c.ThemeError = base::Wrapf(err, "{}", found->path);
    } else if (!IsNotExist(found.error())) {
      c.ThemeError = found.error();
    }
  }
  c.Theme.ResolveColors();
  return c;
}

}  // namespace zuv::config
