// Plugin panels in the window: sidebar and bottom tabs, editor tabs, the drawer, the
// dialog and context menus, and their removal when a plugin goes away.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "widgets/widget.h"

namespace zuv::plugin {
class Plugin;
class PluginPanelWidget;
struct PanelHost;
}  // namespace zuv::plugin

namespace zuv::ui {
class TabbedPanel;
struct ContextMenuItem;
}  // namespace zuv::ui
namespace zuv::widgets {
struct MenuEntry;
}

namespace zuv::app {

class App;

// The one plugin dialog that may be open.
struct PluginDialogState {
  std::string owner;
  widgets::WidgetPtr widget;  // its adapter on the overlay stack
  std::shared_ptr<plugin::PluginPanelWidget> panel;
  std::weak_ptr<widgets::Widget> previous;  // focused before it opened
  std::function<void()> onClose;
};

// "plugin." and the plugin's name: the id of its sidebar and bottom panels.
std::string pluginPanelID(const std::string& name);

// Sets the shell's hooks for plugin panels: icons after a settings change, the
// sidebar menu of a plugin panel.
void installSurfaceHooks(App& a);
// Registers the plugin's sidebar menu actions as commands (never over a built-in one).
void registerSidebarMenuCommands(App& a, const std::shared_ptr<plugin::Plugin>& p);
// Sets the dialog and context-menu callbacks of the panel host all plugins share.
void wirePanelHost(App& a, plugin::PanelHost& host);
// Steps of wiring: the plugin's panels in the sidebar and bottom tab strips, then its
// ShowPanel, OpenDrawer, CloseDrawer, OpenTab, FocusTab and CloseTab.
void syncPluginPanels(App& a, const plugin::Plugin& p);
void wirePluginSurfaces(App& a, const std::shared_ptr<plugin::Plugin>& p);

base::Result<bool> ShowPluginPanel(App& a, const std::string& name, const std::string& area, bool focus);
void syncPluginPanel(App& a, ui::TabbedPanel& tp, const std::string& id, const std::string& title,
                     const std::shared_ptr<plugin::PluginPanelWidget>& w);
// Closes the plugin panel inside a panel adapter; other widgets are left alone.
void closePluginPanel(const widgets::WidgetPtr& w);
void ApplyPluginPanelIcons(App& a);
// Removes the plugin's sidebar and bottom tabs, dialog, drawer and editor tabs (its
// file-handler tabs stay).
void RemovePluginPanels(App& a, const std::string& name);
void closePluginDrawerAndTabs(App& a, const std::string& name);
bool switchToPluginTab(App& a, const std::string& name, const std::string& key, bool focus);
bool closePluginTab(App& a, const std::string& name, const std::string& key);
void closePluginDialog(App& a, const std::string& owner, bool restore);
// Menu rows of a widget's menu entries: no shortcuts; a check column only for entries
// with a check state.
std::vector<ui::ContextMenuItem> menuEntryRows(const std::vector<widgets::MenuEntry>& entries);

}  // namespace zuv::app
