// Connects the callback fields of the window's widgets to the application's actions.
// Runs once per application, inside the command registration sequence, before the
// first event; nothing is unwired afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::ui {
struct ContextMenuItem;
}

namespace zuv::app {

class App;

// Wires the menu bar, the splits, the sidebar, the bottom panel, the editor group and
// the explorer and the search panel, and registers the six menu-bar commands.
void registerWidgetCallbacks(App& app);

// The editor tab menu of the tab at index, as it reads for the group's current tabs
// (nothing is switched).
std::vector<ui::ContextMenuItem> editorTabMenuRows(const App& app, int index);
// The explorer's row menu (file or folder) and its workspace-folder menu; the "Open
// with" row only when the applications provide one.
std::vector<ui::ContextMenuItem> explorerNodeMenuRows(const App& app);
std::vector<ui::ContextMenuItem> explorerRootMenuRows(const App& app, const std::string& folder);
// Switches to the tab at index and opens its menu at screen cell (x, y). The tab
// strip's right-click runs it.
void showEditorTabMenu(App& app, int index, int64_t x, int64_t y);

// The sidebar's more-menu rows for its active panel, the panel-move rows last; empty
// when there is nothing to offer.
std::vector<ui::ContextMenuItem> sidebarMoreMenuRows(const App& app);

// The rows of the bottom panel's more menu (terminals, docking, closing).
std::vector<ui::ContextMenuItem> bottomPanelMenuRows(const App& app);

// Registers one command per panel of the sidebar (bottom false) or the bottom panel
// whose tab did not fit, "sidebar.overflow.<id>" or "bottom.overflow.<id>", replacing
// earlier ones, and returns the rows that run them.
std::vector<ui::ContextMenuItem> registerOverflowRows(App& app, bool bottom);

// An outline row reached (0-based line and column): the active editor moves there; a
// jump also focuses the editor group.
void revealOutlineSymbol(App& app, int64_t line, int64_t col, bool jump);

}  // namespace zuv::app
