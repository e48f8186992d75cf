// The user's external applications: validation, their commands and the Apps page kept
// in step with the settings, and launching one in an integrated terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/terminals.h"
#include "config/settings.h"

namespace zuv::ui {
struct ContextMenuItem;
}

namespace zuv::app {

class App;

// Opens context-menu rows at a screen cell; the wiring layer supplies it.
using AppsMenuOpener = std::function<void(App&, const std::vector<ui::ContextMenuItem>&, int64_t, int64_t)>;

// Fills the settings, view and menu hooks, synchronises once and wires the page's row
// menu to openMenu.
void installApps(App& app, AppsMenuOpener openMenu);

// The program, its arguments and its folder with {file}, {dir} and {workspace} filled
// in one pass; no shell ever sees them. Arguments needing a file are dropped without
// one.
TerminalSpec appTerminalSpec(const config::Application& a, const std::string& file, const std::string& dir,
                             const std::string& workspace);
bool appUsesFile(const config::Application& a);
// Absent: 1; negative: 0.
int64_t appPadding(const config::Application& a);

std::vector<config::Application> validApps(App& app);
void syncApps(App& app);
void scheduleAppsSearch(App& app, const std::string& query);
void ShowApps(App& app);
void LaunchApp(App& app, const std::string& name);
void ExplorerOpenWith(App& app, const std::string& name);
void OpenCurrentFileWith(App& app);
void launchApp(App& app, const std::string& name, std::string path, bool withFile);
ui::ContextMenuItem appsOpenWithMenu(App& app);
std::vector<ui::ContextMenuItem> appMenuRows(const std::string& name);
void RemoveApp(App& app, const std::string& name);
void AddApp(App& app);
void AddOpenWithApp(App& app);

// The add-application dialog (add_app_dialog.cpp); nothing while an overlay is open.
void showAddApp(App& app, bool openWith);

}  // namespace zuv::app
