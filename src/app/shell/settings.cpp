// The settings file: reading, saving, opening it in the editor and reloading it.
#include <string>

#include "app/shell/app.h"
#include "config/paths.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

base::Result<std::string> App::settingsFilePath() const {
  if (!settingsFile.empty()) return settingsFile;
  return config::ConfigFilePath("settings.json");
}

config::SettingsRead App::readSettings() const {
  if (!settingsFile.empty()) return config::ReadSettingsFile(settingsFile);
  return config::ReadSettings();
}

base::Error App::settingsRefusal(const config::Settings& s) const {
  if (!pluginHooks.settingsRefusal) return {};
  return pluginHooks.settingsRefusal(s, [this] { return readSettings().settings; });
}

base::Error App::saveSettings(const config::Settings& s) {
  auto path = settingsFilePath();
  if (!path) return path.error();
  if (auto err = settingsRefusal(s)) return err;
  return config::SaveSettingsFile(*path, s);
}

bool App::persistSettings() {
  if (auto err = settingsRefusal(Settings)) {
    // A change a plugin's act may not make does not stay applied either.
    auto read = readSettings();
    if (!read.error) ApplySettings(std::move(read.settings));
    // The file is sound: the refusal's own text, without the advice to fix it.
    statusMessage(err.message(), view::NotifyWarning);
    return false;
  }
  if (auto err = saveSettings(Settings)) {
    statusMessage(i18n::Format("settings.saveFailed", {{"error", err.message()}}), view::NotifyWarning);
    return false;
  }
  return true;
}

bool App::SaveAndApplySettings() {
  // Applied first: the window shows the new settings even when the file cannot be written.
  ApplySettings(Settings);
  return persistSettings();
}

void App::OpenSettingsFile() {
  auto path = settingsFilePath();
  if (!path || !EditorGroup) return;
  // A file that cannot be created is left to the open, which reports its own failure.
  (void)config::EnsureConfigFile(*path, "{}\n");
  (void)EditorGroup->OpenFile(*path);
}

void App::ReloadSettings() {
  auto read = readSettings();
  if (read.error) {
    statusMessage(i18n::Format("settings.loadFailed", {{"error", read.error.message()}}), view::NotifyWarning);
    return;
  }
  ApplySettings(std::move(read.settings));
  statusMessage(std::string(i18n::Text("status.settingsReloaded")), view::NotifyInfo);
}

void App::ToggleMenuBar() {
  bool shown = Settings.Editor.MenuBar.value_or(true);
  Settings.Editor.MenuBar = !shown;
  if (shown) statusMessage(menuBarRestoreHint(), view::NotifyInfo);
  SaveAndApplySettings();
}

}  // namespace zuv::app
