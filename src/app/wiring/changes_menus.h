// The Changes panel's menus: its actions menu behind the sidebar's more button, the
// context menu of its other rows, the file and folder menus, and the menus of a
// repository group and of a pull-request group (which register their own commands).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/workbench/contextmenu_widget.h"

namespace zuv::scm {
struct Change;
}
namespace zuv::ui {
struct ChangesGroup;
}

namespace zuv::app {

class App;

std::vector<ui::ContextMenuItem> BuildChangesPanelMenu(App& app);
std::vector<ui::ContextMenuItem> BuildChangesContextMenu(App& app);
void ShowChangesContextMenu(App& app, int64_t x, int64_t y);
void ShowChangesFileContextMenu(App& app, const std::string& dir, const scm::Change& change, int64_t x, int64_t y);
void ShowChangesFolderContextMenu(App& app, const std::string& dir, bool staged, int64_t x, int64_t y);
void ShowGroupMenu(App& app, const std::string& dir, int64_t x, int64_t y);
void ShowPRGroupMenu(App& app, const ui::ChangesGroup& group, int64_t x, int64_t y);
// The panel's menu and refresh callbacks and the shell's two menu hooks.
void wireChangesMenus(App& app);

}  // namespace zuv::app
