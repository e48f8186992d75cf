/*
 * Opens the Plugins panel's two pop-up menus and carries out the chosen line. Each show function
 * builds a menu, sets its handlers and pushes it; a handler first pops the menu and settles the
 * focus, then runs the command. The dropdown gives the focus back to where it was, while the row
 * menu sends it to the installed tree.
 */
#include "app/plugins/menus.h"

#include <memory>

#include "app/plugins/bridge.h"
#include "app/plugins/flows.h"
#include "app/plugins/plugins_panel.h"
#include "app/plugins/surfaces.h"
#include "app/shell/app.h"
#include "app/wiring/menus.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "plugin/manager.h"
#include "ui/workbench/root.h"
#include "widgets/button.h"
#include "widgets/tree.h"

namespace zuv::app {

void ShowPluginDropdownMenu(App& a, const std::vector<widgets::MenuEntry>& entries, int64_t x, int64_t y) {
  if (!a.Root) return;
  auto menu = prepareMenu(a, menuEntryRows(entries), x, y);
  App* ap = &a;
  // The menu owns these handlers, so they refer to it weakly; a shared pointer would keep it alive
  // for good.
  std::weak_ptr<ui::ContextMenuWidget> weak = menu;
  menu->OnExec = [ap, weak](const std::string& command) {
    popMenu(*ap, weak);
    ap->restoreMenuFocus();
    handlePluginDropdownCommand(*ap, command);
  };
  menu->OnDismiss = [ap, weak] {
    popMenu(*ap, weak);
    ap->restoreMenuFocus();
  };
  pushMenu(a, menu);
}

void handlePluginDropdownCommand(App& a, const std::string& command) {
  if (command == "updateAll") {
    // The names are copied first, so an update that changes the registry cannot disturb the loop
    // over its entries.
    std::vector<std::string> names;
    if (a.PluginManager)
      for (const auto& e : a.PluginManager->Registry().Entries) names.push_back(e.Name);
    for (const auto& n : names) PluginUpdateByName(a, n);
  } else if (command == "refresh") {
    PluginRefreshRegistry(a);
  } else if (command == "help") {
    if (a.Reg && a.Reg->Get("plugin.help").second) a.Reg->Execute("plugin.help");
  }
}

void ShowPluginRowMenu(App& a, const std::string& name, bool enabled, int64_t x, int64_t y) {
  if (!a.Root) return;
  std::vector<ui::ContextMenuItem> rows(3);
  rows[0].Label = std::string(i18n::Text(enabled ? "general.disable" : "general.enable"));
  rows[0].Command = "toggle";
  rows[1].Label = std::string(i18n::Text("general.update"));
  rows[1].Command = "update";
  rows[2].Label = std::string(i18n::Text("general.uninstall"));
  rows[2].Command = "uninstall";
  // The row menu gives the focus to the installed tree, never to what a menu remembered.
  auto remembered = a.menuReturnFocus;
  auto menu = prepareMenu(a, rows, x, y);
  a.menuReturnFocus = remembered;
  App* ap = &a;
  std::weak_ptr<ui::ContextMenuWidget> weak = menu;
  auto close = [ap, weak] {
    popMenu(*ap, weak);
    // Looked up when the menu closes, since the panel may have gone after it opened; a null result
    // makes OnExec drop the command.
    auto panel = bridgeState(*ap).pluginsPanel;
    if (panel && ap->Root) ap->Root->SetFocus(panel->InstalledTree);
    return panel;
  };
  // enabled is the state at the time the menu opened, and toggle asks for its opposite. A callback
  // set on the panel takes the place of the flow function.
  menu->OnExec = [ap, close, name, enabled](const std::string& command) {
    auto panel = close();
    if (!panel) return;
    if (command == "toggle") {
      if (panel->OnToggle) {
        panel->OnToggle(name, !enabled);
      } else {
        PluginToggleByName(*ap, name, !enabled);
      }
    } else if (command == "update") {
      if (panel->OnUpdate) {
        panel->OnUpdate(name);
      } else {
        PluginUpdateByName(*ap, name);
      }
    } else if (command == "uninstall") {
      if (panel->OnUninstall) {
        panel->OnUninstall(name);
      } else {
        PluginUninstallByName(*ap, name);
      }
    }
  };
  menu->OnDismiss = [close] { close(); };
  pushMenu(a, menu);
}

}  // namespace zuv::app
