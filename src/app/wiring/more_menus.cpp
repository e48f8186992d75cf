// The menus behind the "more" buttons of the sidebar's tab strip and of the editor tab
// strip.
#include "app/shell/app.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"
#include "app/wiring/widget_callbacks.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"
#include "widgets/button.h"

namespace zuv::app {
namespace {

std::vector<ui::ContextMenuItem> panelRows(const App& app, const std::string& id) {
  if (id == "apps") return menuRows({{"apps.add", "apps.add"}});
  if (id == "search") {
    const bool replacing = app.viewHooks.searchReplaceMode && app.viewHooks.searchReplaceMode();
    return menuRows({{replacing ? "general.search" : "general.replace", "sidebar.searchReplace"},
                     kMenuSep,
                     {"general.expandAll", "search.expandAll"},
                     {"general.collapseAll", "search.collapseAll"},
                     kMenuSep,
                     {"menu.clearResults", "search.clear"},
                     kMenuSep,
                     {"general.help", "search.help"}});
  }
  if (id == "changes") {
    if (!app.viewHooks.BuildChangesPanelMenu) return {};
    return app.viewHooks.BuildChangesPanelMenu();
  }
  if (id == "outline") return menuRows({{"general.refresh", "sidebar.outline"}});
  if (id == "plugins")
    return menuRows({{"menu.installFromURL", "plugin.install"},
                     {"general.refresh", "plugin.refresh"},
                     kMenuSep,
                     {"general.help", "plugin.help"}});
  if (id == "explorer")
    return menuRows({{"explorer.searchInFolders", "explorer.find"},
                     kMenuSep,
                     {"general.newFile", "file.new"},
                     {"general.addFolder", "workspace.addFolder"},
                     {"general.refresh", "explorer.refresh"},
                     kMenuSep,
                     {"general.expandAll", "explorer.expandAll"},
                     {"general.collapseAll", "explorer.collapseAll"},
                     kMenuSep,
                     {"general.help", "explorer.help"}});
  // A plugin's side panel: the entries its plugin declared.
  std::vector<ui::ContextMenuItem> out;
  if (!app.viewHooks.pluginSidebarMenuEntries) return out;
  for (const auto& e : app.viewHooks.pluginSidebarMenuEntries(id)) {
    ui::ContextMenuItem r;
    r.Label = e.Label;
    r.Command = e.Command;
    r.IsSep = e.Separator;
    if (!e.Separator && e.Checked) r.Checked = *e.Checked ? 2 : 1;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<ui::ContextMenuItem> sidebarMoreMenuRows(const App& app) {
  if (!app.Sidebar) return {};
  auto rows = panelRows(app, app.Sidebar->ActivePanel);
  auto moves = app.sidebarMoveMenuItems();
  if (!moves.empty()) {
    if (!rows.empty() && !rows.back().IsSep) rows.push_back(menuSeparator());
    for (auto& m : moves) {
      ui::ContextMenuItem r;
      r.Label = std::move(m.Label);
      r.Command = std::move(m.Command);
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

void App::ShowSidebarMoreMenu(int64_t x, int64_t y) {
  auto rows = sidebarMoreMenuRows(*this);
  if (!rows.empty()) openContextMenu(*this, rows, x, y);
}

std::vector<ui::ContextMenuItem> App::tabMoreMenu() {
  auto reopen = menuRow("menu.reopenClosedTab", "tab.reopenClosed", KeyFor("tab.reopenClosed"));
  reopen.Disabled = !EditorGroup || !EditorGroup->HasClosedTabs();
  return {reopen, menuSeparator(), menuRow("menu.closeAll", "tab.closeAll"),
          menuRow("menu.closeAllSaved", "tab.closeAllSaved")};
}

}  // namespace zuv::app
