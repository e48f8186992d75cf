// What applying the settings reaches in subsystems above the shell (plugins,
// applications, source control, the outline, language services). Each field is filled
// by its subsystem when it joins the window; an unset field means that part is absent
// and applying skips it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zuv::config {
struct Settings;
}

namespace zuv::app {

struct SettingsHooks {
  // Relabels the commands of the plugins' key bindings under the control mask.
  std::function<void(uint16_t mask)> refreshPluginShortcutLabels;
  // The applications list changed: registers their commands again.
  std::function<void()> syncApps;
  // The Applications panel takes the icon mode and redraws its rows.
  std::function<void(const std::string& iconMode)> applyAppsPanelIcons;
  // The Changes panel takes its file view ("list" or "tree") and the icon mode.
  std::function<void(const std::string& fileView, const std::string& iconMode)> applyChangesPanel;
  std::function<void(const std::string& iconMode)> applyOutlinePanel;
  // The trees of panels above the shell that draw folder chevrons; each entry takes the
  // collapsed and the expanded glyph.
  std::vector<std::function<void(char32_t collapsed, char32_t expanded)>> panelChevrons;
  // The sidebar tab icons of plugin panels.
  std::function<void()> ApplyPluginPanelIcons;
  // Runs last: the language services take the applied record.
  std::function<void(const config::Settings&)> applyLanguageSettings;
};

}  // namespace zuv::app
