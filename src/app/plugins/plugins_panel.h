// The Plugins panel of the sidebar: a search over the community catalogue, the featured
// entries and the installed plugins with their state. It does no plugin work itself: its
// callbacks reach the plugin flows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/catalogue.h"

namespace zuv::plugin {
class Manager;
}
namespace zuv::widgets {
class DropdownWidget;
class InputWidget;
class TreeWidget;
class VStackWidget;
struct MenuEntry;
struct TreeNode;
}  // namespace zuv::widgets
namespace zuv::ui {
class WidgetAdapter;
}

namespace zuv::app {

// The search rule: every white-space separated term of the lower-cased query occurs in
// the name, description, author or a tag (lower-cased); the display name is not searched.
bool termMatches(std::string_view term, const plugin::RemoteRegistryEntry& e);
bool matchesSearch(const plugin::RemoteRegistryEntry& e, std::string_view query);

class PluginsPanel : public std::enable_shared_from_this<PluginsPanel> {
 public:
  std::shared_ptr<widgets::InputWidget> SearchInput;
  std::shared_ptr<widgets::TreeWidget> SearchTree, FeaturedTree, InstalledTree;
  std::shared_ptr<widgets::DropdownWidget> Dropdown;
  std::shared_ptr<widgets::VStackWidget> Stack;
  std::shared_ptr<ui::WidgetAdapter> Adapter;

  std::function<void(const std::string& repo, const std::string& path, const std::string& name)> OnInstall;
  std::function<void(const std::string& name)> OnUninstall;
  std::function<void(const std::string& name, bool enable)> OnToggle;
  std::function<void(const std::string& name)> OnUpdate;
  std::function<void(const plugin::RemoteRegistryEntry&)> OnOpenDetail;
  std::function<void(const std::string& name, bool enabled, int64_t x, int64_t y)> OnRowMenu;
  std::function<void(const std::vector<widgets::MenuEntry>&, int64_t x, int64_t y)> OnDropdownMenu;

  // Rebuilds the installed, search and featured lists.
  void Refresh();
  // Takes a downloaded catalogue.
  void SetAvailable(std::vector<plugin::RemoteRegistryEntry> entries);
  const std::vector<plugin::RemoteRegistryEntry>& Available() const { return available; }
  // While a download runs or after it failed: the search tree empty with this text.
  void ShowSearchNotice(const std::string& text);
  // A download failed: the search tree says so, and no list keeps saying it is loading.
  void CatalogueFailed();

  void refreshAvailable();
  void refreshFeatured();
  void openInstalledDetail(const std::string& name);

 private:
  friend std::shared_ptr<PluginsPanel> NewPluginsPanel(std::shared_ptr<plugin::Manager> m, bool nerdIcons);
  std::shared_ptr<widgets::TreeNode> catalogueRow(const plugin::RemoteRegistryEntry& e) const;
  void activateCatalogueRow(const std::string& id);

  std::shared_ptr<plugin::Manager> manager;
  std::vector<plugin::RemoteRegistryEntry> available;
  // The searched fields of each catalogue entry, lower-cased once: the search tree is
  // rebuilt on every keystroke.
  std::vector<std::vector<std::string>> lowered;
  std::string searchQuery;
};

std::shared_ptr<PluginsPanel> NewPluginsPanel(std::shared_ptr<plugin::Manager> m, bool nerdIcons);

}  // namespace zuv::app
