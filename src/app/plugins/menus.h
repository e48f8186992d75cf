// The Plugins panel's two pop-up menus: the actions of its dropdown and the menu of an
// installed plugin's row. Both hand the chosen line to the plugin flows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::widgets {
struct MenuEntry;
}

namespace zuv::app {

class App;

void ShowPluginDropdownMenu(App& a, const std::vector<widgets::MenuEntry>& entries, int64_t x, int64_t y);
void handlePluginDropdownCommand(App& a, const std::string& command);
void ShowPluginRowMenu(App& a, const std::string& name, bool enabled, int64_t x, int64_t y);

}  // namespace zuv::app
