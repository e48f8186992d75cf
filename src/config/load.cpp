#include "config/load.h"

#include <set>

#include "config/paths.h"

namespace zuv::config {

std::vector<KeyBinding> MergeKeybindings(const std::vector<KeyBinding>& user) {
  std::set<std::string> overridden;
  std::vector<KeyBinding> out;
  for (const auto& b : user) {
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
  if (auto data = ReadFirst(paths, "keybindings.json"); data.ok())
    if (auto user = LoadKeybindings(*data); user.ok()) c.Keybindings = MergeKeybindings(*user);

  SettingsRead s = settings_file.empty() ? ReadSettings() : ReadSettingsFile(settings_file);
  c.Settings = std::move(s.settings);
  c.SettingsError = std::move(s.error);

  if (!c.Settings.Theme.empty())
    if (auto data = ReadThemeFile(c.Settings.Theme); data.ok()) (void)DecodeTheme(*data, c.Theme);
  c.Theme.ResolveColors();
  return c;
}

}  // namespace zuv::config
