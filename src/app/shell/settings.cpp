// Saving the live settings and applying them to the running window. Applying covers
// what the window has so far; the rest of the interface joins as it is built.
#include <string>

#include "app/shell/app.h"
#include "config/paths.h"
#include "i18n/i18n.h"

namespace zuv::app {

base::Error App::saveSettings(const config::Settings& s) {
  std::string path = settingsFile;
  if (path.empty()) {
    auto p = config::ConfigFilePath("settings.json");
    if (!p) return p.error();
    path = *p;
  }
  return config::SaveSettingsFile(path, s);
}

bool App::persistSettings() {
  if (auto err = saveSettings(Settings)) {
    statusMessage(i18n::Format("settings.saveFailed", {{"error", err.message()}}), view::NotifyWarning);
    return false;
  }
  return true;
}

void App::ApplySettings(config::Settings s) {
  appliedSettings = s;
  Settings = std::move(s);
  applyMenuBarVisibility(Settings.Editor.MenuBar.value_or(true));
  // The welcome page follows the favourites and the recent-folders switch.
  if (!Settings.Welcome.IsRecentFoldersEnabled()) clearRecentFolders();
  refreshWelcome();
}

bool App::SaveAndApplySettings() {
  // Applied first: the window shows the new settings even when the file cannot be written.
  ApplySettings(Settings);
  return persistSettings();
}

void App::ToggleMenuBar() {
  bool shown = Settings.Editor.MenuBar.value_or(true);
  Settings.Editor.MenuBar = !shown;
  if (shown) statusMessage(menuBarRestoreHint(), view::NotifyInfo);
  SaveAndApplySettings();
}

}  // namespace zuv::app
