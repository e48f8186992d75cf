/*
 * Builds the plugins panel and keeps its three lists current: search results, featured plugins and
 * installed plugins. The catalogue arrives through SetAvailable, which stores it and has Refresh
 * fill every list; typing in the search box refills only the search results. Both catalogue lists
 * hide what the manager's registry already holds. Clicking a row passes its node ID back, which is
 * turned into a registry entry for OnOpenDetail; catalogue IDs carry an "available." prefix, while
 * installed rows use the bare name.
 */
#include "app/plugins/plugins_panel.h"

#include <unordered_set>

#include "config/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

constexpr term::Style kStyleBold = 75;

// Name, description, author, then the tags, lower-cased.
std::vector<std::string> searchedFields(const plugin::RemoteRegistryEntry& e) {
  // Fields stay separate strings so that a term cannot match across the end of one and the start
  // of the next.
  std::vector<std::string> out{config::ToLower(e.Name), config::ToLower(e.Description), config::ToLower(e.Author)};
  for (const auto& t : e.Tags) out.push_back(config::ToLower(t));
  return out;
}

// Each term must occur in some field, but not all in the same one: "git bob" finds an entry named
// git-tools by Bob. Terms must already be lower-cased, and an empty list matches everything.
bool fieldsMatch(const std::vector<std::string>& fields, const std::vector<std::string_view>& terms) {
  for (auto term : terms) {
    bool hit = false;
    for (const auto& f : fields)
      if (f.find(term) != std::string::npos) {
        hit = true;
        break;
      }
    if (!hit) return false;
  }
  return true;
}

std::shared_ptr<widgets::DividerWidget> divider() { return std::make_shared<widgets::DividerWidget>(); }

std::shared_ptr<widgets::LabelWidget> heading(const std::string& text) {
  widgets::LabelConfig c;
  c.Text = text;
  c.Style = kStyleBold;
  auto l = widgets::NewLabelWidget(c);
  widgets::BoxModel box;
  box.PaddingLeft = 1;
  l->SetBoxModel(box);
  return l;
}

}  // namespace

bool termMatches(std::string_view term, const plugin::RemoteRegistryEntry& e) {
  // The term is not split, so "git tools" must occur with its space in one field; matchesSearch
  // would look for the two words separately.
  std::string t = config::ToLower(term);
  return fieldsMatch(searchedFields(e), {t});
}

bool matchesSearch(const plugin::RemoteRegistryEntry& e, std::string_view query) {
  // Needs a name of its own because the split terms are views into it.
  std::string q = config::ToLower(query);
  return fieldsMatch(searchedFields(e), config::SplitFields(q));
}

std::shared_ptr<PluginsPanel> NewPluginsPanel(std::shared_ptr<plugin::Manager> m, bool nerdIcons) {
  auto p = std::make_shared<PluginsPanel>();
  p->manager = std::move(m);
  // The callbacks are stored in widgets the panel owns, so capturing a shared pointer would form a
  // cycle and the panel would never be freed.
  std::weak_ptr<PluginsPanel> weak = p;

  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = i18n::TextString("plugins.searchPlugins");
  ic.OnChange = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    // The query is stored so that later refreshes, such as one after an install, filter by it
    // again.
    self->searchQuery = std::string(config::TrimSpace(text));
    self->refreshAvailable();
  };
  p->SearchInput = widgets::NewInputWidget(std::move(ic));

  // One configuration serves both catalogue trees, so they start with the same loading text and
  // click handler. Their empty texts are set apart once the catalogue arrives.
  widgets::TreeConfig sc;
  sc.Indent = 1;
  sc.EmptyText = i18n::TextString("plugins.loadingPlugins");
  sc.OnCommand = [weak](const std::string& cmd, const widgets::TreeNodePtr& node) {
    auto self = weak.lock();
    if (self && node && cmd == "activate") self->activateCatalogueRow(node->ID);
  };
  p->SearchTree = widgets::NewTreeWidget(sc);
  p->FeaturedTree = widgets::NewTreeWidget(sc);

  widgets::TreeConfig ins;
  ins.Indent = 1;
  ins.EmptyText = i18n::TextString("plugins.emptyInstalledList");
  ins.NodeMenu = {widgets::MenuEntry{i18n::TextString("plugins.actions"), "actions"}};
  // One glyph: an override is refused unless it is one character.
  ins.MenuIcon = icons::Get("more", nerdIcons ? icons::kNerdFont : std::string_view("plain"));
  ins.OnCommand = [weak](const std::string& cmd, const widgets::TreeNodePtr& node) {
    auto self = weak.lock();
    if (self && node && cmd == "activate") self->openInstalledDetail(node->ID);
  };
  ins.OnMenu = [weak](const std::vector<widgets::MenuEntry>&, const widgets::TreeNodePtr& node, int64_t x, int64_t y) {
    auto self = weak.lock();
    if (!self || !node || !self->OnRowMenu) return;
    // The menu is told "not enabled" for a plugin that is registered but not loaded, and also when
    // there is no manager.
    auto loaded = self->manager ? self->manager->FindPlugin(node->ID) : nullptr;
    self->OnRowMenu(node->ID, loaded && loaded->Enabled, x, y);
  };
  p->InstalledTree = widgets::NewTreeWidget(ins);

  widgets::DropdownConfig dc;
  dc.Entries = {{i18n::TextString("plugins.updateAll"), "updateAll"}, {i18n::TextString("general.refresh"), "refresh"}, {"", "", true},
                {i18n::TextString("general.help"), "help"}};
  dc.OnMenu = [weak](const std::vector<widgets::MenuEntry>& entries, int64_t x, int64_t y) {
    auto self = weak.lock();
    if (self && self->OnDropdownMenu) self->OnDropdownMenu(entries, x, y);
  };
  p->Dropdown = widgets::NewDropdownWidget(dc);

  auto installedRow = widgets::NewHStackWidget({heading(i18n::TextString("plugins.installed")), p->Dropdown});
  installedRow->FixedHeight = 1;
  p->Stack = widgets::NewVStackWidget({p->SearchInput, divider(), p->SearchTree, divider(),
                                       heading(i18n::TextString("plugins.featured")), divider(), p->FeaturedTree, divider(),
                                       installedRow, divider(), p->InstalledTree});
  p->Adapter = ui::NewWidgetAdapter(p->Stack);
  // Comes after all three trees exist, because it sets the items of each.
  p->Refresh();
  return p;
}

std::shared_ptr<widgets::TreeNode> PluginsPanel::catalogueRow(const plugin::RemoteRegistryEntry& e) const {
  auto n = std::make_shared<widgets::TreeNode>();
  // activateCatalogueRow builds the same string to find the entry again, so the prefix must change
  // in both places.
  n->ID = "available." + e.Name;
  n->Label = e.Title();
  n->Badge = e.Description;
  return n;
}

void PluginsPanel::Refresh() {
  std::vector<widgets::TreeNodePtr> rows;
  if (manager) {
    // Rows follow the registry, not the loaded plugins, so a disabled plugin or one that did not
    // load is still listed. Such a row takes its title and version from the registry record, an
    // enabled one from its manifest.
    for (const auto& e : manager->Registry().Entries) {
      auto n = std::make_shared<widgets::TreeNode>();
      n->ID = e.Name;
      auto p = manager->FindPlugin(e.Name);
      if (p && p->Enabled) {
        n->Label = p->Manifest.Title();
        n->Badge = "v" + p->Manifest.Version;
        n->Icon = "\u25CF";
        n->IconStyle = widgets::StyleSuccess;
      } else {
        n->Label = e.DisplayName.empty() ? e.Name : e.DisplayName;
        n->Badge = "v" + e.Version;
        n->Icon = "\u25CB";
        n->IconStyle = widgets::StyleMuted;
      }
      rows.push_back(std::move(n));
    }
  }
  InstalledTree->SetItems(std::move(rows));
  refreshAvailable();
  refreshFeatured();
}

void PluginsPanel::SetAvailable(std::vector<plugin::RemoteRegistryEntry> entries) {
  available = std::move(entries);
  // lowered must keep the order and length of available, since refreshAvailable reads both by the
  // same index. Building it here saves lower-casing the whole catalogue on every keystroke.
  lowered.clear();
  lowered.reserve(available.size());
  for (const auto& e : available) lowered.push_back(searchedFields(e));
  // From here on an empty list no longer means the catalogue is loading, so the text changes
  // before the rows are rebuilt.
  SearchTree->Config.EmptyText = i18n::TextString("plugins.typeToSearchPlugins");
  FeaturedTree->Config.EmptyText = i18n::TextString("plugins.noFeaturedPlugins");
  Refresh();
}

void PluginsPanel::ShowSearchNotice(const std::string& text) {
  // The text shows only while the tree has no rows, which is why the rows are cleared too. It
  // stays the empty text until another notice or SetAvailable replaces it.
  SearchTree->Config.EmptyText = text;
  SearchTree->SetItems({});
}

void PluginsPanel::CatalogueFailed() {
  ShowSearchNotice(i18n::TextString("plugins.couldNotLoadRegistry"));
  FeaturedTree->Config.EmptyText = i18n::TextString("plugins.noFeaturedPlugins");
}

void PluginsPanel::refreshAvailable() {
  // With no catalogue there is nothing to filter; whichever empty text was set last explains why.
  if (available.empty()) {
    SearchTree->SetItems({});
    return;
  }
  // Collected once so that each catalogue entry needs a single lookup instead of a walk through
  // the registry.
  std::unordered_set<std::string> installed;
  if (manager)
    for (const auto& e : manager->Registry().Entries) installed.insert(e.Name);
  // Must outlive terms, which point into it.
  std::string q = config::ToLower(searchQuery);
  auto terms = config::SplitFields(q);
  std::vector<widgets::TreeNodePtr> rows;
  for (size_t i = 0; i < available.size(); ++i) {
    const auto& e = available[i];
    if (installed.count(e.Name)) continue;
    // A blank query yields no terms and so lists everything that is not installed.
    if (!terms.empty() && !fieldsMatch(lowered[i], terms)) continue;
    rows.push_back(catalogueRow(e));
  }
  SearchTree->SetItems(std::move(rows));
}

void PluginsPanel::refreshFeatured() {
  std::unordered_set<std::string> installed;
  if (manager)
    for (const auto& e : manager->Registry().Entries) installed.insert(e.Name);
  std::vector<widgets::TreeNodePtr> rows;
  // The search query plays no part here, so featured rows stay put while the user types.
  for (const auto& e : available)
    if (e.Featured && !installed.count(e.Name)) rows.push_back(catalogueRow(e));
  FeaturedTree->SetItems(std::move(rows));
}

void PluginsPanel::activateCatalogueRow(const std::string& id) {
  if (!OnOpenDetail) return;
  for (const auto& e : available) {
    if ("available." + e.Name != id) continue;
    // The handler gets a copy, which stays valid even if it causes available to be replaced. An ID
    // that matches no entry does nothing.
    auto copy = e;
    OnOpenDetail(copy);
    return;
  }
}

void PluginsPanel::openInstalledDetail(const std::string& name) {
  if (!OnOpenDetail) return;
  // Pieced together from up to three sources, so the detail view also opens before the catalogue
  // has loaded. The catalogue gives only the two flags, the registry says where the plugin came
  // from, and the loaded manifest describes it.
  plugin::RemoteRegistryEntry e;
  e.Name = name;
  for (const auto& c : available)
    if (c.Name == name) {
      e.Featured = c.Featured;
      e.Community = c.Community;
      break;
    }
  if (manager) {
    // The registry record is read first and wins: with version 1.2.0 there and 1.3.0 in the
    // manifest, 1.2.0 is shown. The manifest fills the name and version only where they are still
    // empty.
    if (const auto* r = manager->Registry().Find(name)) {
      e.DisplayName = r->DisplayName;
      e.Repo = r->Repo;
      e.Path = r->Path;
      e.Version = r->Version;
    }
    if (auto p = manager->FindPlugin(name)) {
      e.Description = p->Manifest.Description;
      e.Author = p->Manifest.Author;
      if (e.DisplayName.empty()) e.DisplayName = p->Manifest.DisplayName;
      if (e.Version.empty()) e.Version = p->Manifest.Version;
    }
  }
  OnOpenDetail(e);
}

}  // namespace zuv::app
