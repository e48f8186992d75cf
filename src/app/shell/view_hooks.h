// What the view, focus and help commands and the welcome page need of panels that join
// the window later (search, applications, key-binding list, updates, plugins,
// workspace). An unset hook does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuv::widgets {
class Widget;
struct MenuEntry;
}
namespace zuv::ui {
struct ContextMenuItem;
}

namespace zuv::app {

struct ViewHooks {
  // The Plugins panel's installed-plugins tree: focus there counts as the sidebar.
  std::function<std::shared_ptr<widgets::Widget>()> pluginsInstalledTree;
  // The search panel: its query from the editor's selection, and its replace mode.
  std::function<void()> prefillSearchInput;
  std::function<bool()> searchReplaceMode;
  std::function<void(bool on)> SetReplaceMode;
  // Applications.
  std::function<void()> ShowApps;
  std::function<void(bool openWith)> showAddApp;
  std::function<void()> OpenCurrentFileWith;
  std::function<void()> CheckForUpdates;
  // The key-binding list, filtered to one command ("" for all).
  std::function<void(const std::string& commandID)> showKeybindings;
  // Opens a folder as a workspace folder; copies a path to the clipboard.
  std::function<void(const std::string& path)> openFolderPath;
  // Asks for a repository to clone; unset until pull requests join the window.
  std::function<void()> CloneRepository;
  std::function<void(const std::string& path)> copyAbsolutePath;
  // The sidebar's more menu: the Changes panel's rows, and the entries a plugin
  // declared for its side panel (by panel identifier; none when no plugin did).
  std::function<std::vector<ui::ContextMenuItem>()> BuildChangesPanelMenu;
  std::function<std::vector<widgets::MenuEntry>(const std::string& panelID)> pluginSidebarMenuEntries;
};

}  // namespace zuv::app
