// Pop-up menus: the one way a menu opens at a screen position, the shortcut labels of
// its rows, the right-click routing by screen region, the editor's context menu and
// the menu-bar drop-downs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/workbench/contextmenu_widget.h"

namespace zuv::command {
class Registry;
}

namespace zuv::app {

class App;

// The fixed menu tables, translated once when the application is built.
struct MenuTables {
  std::vector<std::vector<ui::ContextMenuItem>> menuBarMenus;  // File, Edit, Selection, View, Options, Help
  std::vector<ui::ContextMenuItem> editorContextMenu;
  std::vector<ui::ContextMenuItem> diffContextMenu;
  std::vector<ui::ContextMenuItem> commitDetailContextMenu;
  std::vector<ui::ContextMenuItem> textContentContextMenu;
  std::vector<ui::ContextMenuItem> terminalContextMenu;
  std::vector<ui::ContextMenuItem> changesStagedFileMenu;
  std::vector<ui::ContextMenuItem> changesUnstagedFileMenu;
  std::vector<ui::ContextMenuItem> changesStagedFolderMenu;
  std::vector<ui::ContextMenuItem> changesUnstagedFolderMenu;
};

// The number of menus on the menu bar.
inline constexpr int kMenuBarMenus = 6;

// A copy of rows (submenus too) where every row whose registered command has a
// shortcut text shows that text; other rows keep theirs.
std::vector<ui::ContextMenuItem> resolveShortcuts(const command::Registry& reg,
                                                  const std::vector<ui::ContextMenuItem>& rows);

// The first row that is neither a separator nor disabled; 0 when there is none.
int64_t firstUsableRow(const std::vector<ui::ContextMenuItem>& rows);

// The menu widget every menu opens with: the focus remembered (unless a menu has it),
// rows with shortcut texts, the first usable row selected, the window's frame and
// icons, and the opening click's release swallowed. No callbacks yet.
std::shared_ptr<ui::ContextMenuWidget> prepareMenu(App& app, const std::vector<ui::ContextMenuItem>& rows,
                                                   int64_t x, int64_t y);
// Pushes it as the modal overlay on top and gives it the focus.
void pushMenu(App& app, const std::shared_ptr<ui::ContextMenuWidget>& menu);
// Takes the menu off the overlay stack when it is still there.
void popMenu(App& app, const std::weak_ptr<ui::ContextMenuWidget>& menu);

// Opens rows as a modal menu anchored at column x, row y, with the focus in it. A
// chosen row closes the menu, gives the focus back and runs its command when that is
// registered.
void openContextMenu(App& app, const std::vector<ui::ContextMenuItem>& rows, int64_t x, int64_t y);

// Builds the tables of app.menuTables from the current message catalog.
void initMenuText(App& app);
// The tables, built on first use when initMenuText has not run.
const MenuTables& menuTables(App& app);

// The root's right-click hook: opens the menu of the region under column x, row y.
void handleRightClick(App& app, int64_t x, int64_t y);
// The editor's context menu (built-in rows, then the plugins' entries) at column x, row y.
void openEditorContextMenu(App& app, int64_t x, int64_t y);

// The Options drop-down's eight rows with their submenus, check marks from the live
// settings (an absent optional flag reads as on); no shortcut texts yet.
std::vector<ui::ContextMenuItem> BuildOptionsMenu(const App& app);
// The default diff layout, context and look (14 rows).
std::vector<ui::ContextMenuItem> BuildDiffViewOptions(const App& app);
// Tree or list, file icons, then Expand All and Collapse All running the given commands.
std::vector<ui::ContextMenuItem> buildGitFileOptions(const App& app, const std::string& expandCommand,
                                                     const std::string& collapseCommand);

// Opens the drop-down of menu-bar menu i (0 File … 5 Help); out of range opens nothing.
void openMenuBarDropdown(App& app, int64_t i);

}  // namespace zuv::app
