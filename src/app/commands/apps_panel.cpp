/*
 * Builds the app list as a vertical stack: a search field, a divider and a tail that changes with
 * the contents. Filter narrows the stored apps and hands the matches to setFilteredApps, which
 * rebuilds the rows and that tail. Widget events leave through hooks the owner assigns, and an
 * unset hook is skipped. After changing apps or mode the owner must filter again before the rows
 * show it.
 */
#include "app/commands/apps_panel.h"

#include <algorithm>

#include "base/text.h"
#include "config/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

std::string trim(std::string_view s) { return std::string(config::TrimSpace(s)); }

std::string firstRune(const std::string& glyph) {
  if (glyph.empty()) return "";
  // The lower bound of 1 keeps at least the first byte should the decoder report no length.
  int len = 0;
  (void)base::DecodeRune(glyph, 0, &len);
  return glyph.substr(0, static_cast<size_t>(std::max(len, 1)));
}

}  // namespace

std::vector<config::Application> filterApps(const std::vector<config::Application>& apps,
                                            const std::string& query) {
  const std::string q = config::ToLower(trim(query));
  // A blank query returns the whole list, so clearing the search restores the rows.
  if (q.empty()) return apps;
  std::vector<config::Application> out;
  for (const auto& a : apps)
    if (config::ToLower(a.Name).find(q) != std::string::npos) out.push_back(a);
  return out;
}

std::string appIcon(const config::Application& a, const std::string& mode) {
  if (!a.Icon.empty()) return a.Icon;
  return icons::Get("panel-apps", mode);
}

void AppsPanel::Filter(const std::string& query) { setFilteredApps(filterApps(apps, query)); }

void AppsPanel::setFilteredApps(const std::vector<config::Application>& list) {
  std::vector<widgets::TreeNodePtr> nodes;
  for (const auto& a : list) {
    auto n = std::make_shared<widgets::TreeNode>();
    // The name doubles as the row's ID, which OnLaunch and OnRowMenu receive, so names must be
    // unique.
    n->ID = a.Name;
    n->Label = a.Name;
    n->Icon = appIcon(a, mode);
    nodes.push_back(std::move(n));
  }
  Tree->SetItems(std::move(nodes));
  // Keeps the search field and divider, the first two children, and drops the previous tail.
  // Anything added to the stack above the tree must raise this 2.
  content->Children.resize(2);
  if (!list.empty()) {
    content->Children.push_back(Tree);
  } else {
    content->Children.push_back(emptyLabel);
  }
  // An app list filtered down to nothing keeps the button away.
  if (apps.empty()) content->Children.push_back(addButton);
  if (Adapter) Adapter->RebuildFocus();
}

std::shared_ptr<AppsPanel> NewAppsPanel() {
  auto p = std::make_shared<AppsPanel>();
  // The panel owns the widgets holding these callbacks; a shared pointer in them would form a
  // cycle and never be freed.
  std::weak_ptr<AppsPanel> weak = p;
  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = std::string(i18n::Text("apps.search"));
  ic.OnChange = [weak](const std::string& text) {
    if (auto q = weak.lock(); q && q->OnSearch) q->OnSearch(text);
  };
  ic.OnSubmit = [weak](const std::string& text) {
    auto q = weak.lock();
    if (!q) return;
    // Filtering first makes Enter activate a row matching the submitted text, even if OnSearch has
    // not yet updated the tree.
    q->Filter(text);
    q->Tree->ActivateSelected();
  };
  p->SearchInput = widgets::NewInputWidget(std::move(ic));

  widgets::TreeConfig tc;
  tc.EmptyText = std::string(i18n::Text("apps.noMatches"));
  tc.NodeMenu = {{std::string(i18n::Text("apps.remove")), "remove"}};
  tc.MenuIcon = firstRune(icons::Get("more"));
  tc.MenuIconPadded = true;
  tc.OnMenu = [weak](const std::vector<widgets::MenuEntry>&, const widgets::TreeNodePtr& n, int64_t x,
                     int64_t y) {
    if (auto q = weak.lock(); q && n && q->OnRowMenu) q->OnRowMenu(n->ID, x, y);
  };
  tc.OnCommand = [weak](const std::string& cmd, const widgets::TreeNodePtr& n) {
    if (auto q = weak.lock(); q && n && cmd == "activate" && q->OnLaunch) q->OnLaunch(n->ID);
  };
  p->Tree = widgets::NewTreeWidget(std::move(tc));
  widgets::BoxModel pad;
  pad.PaddingLeft = 1;
  p->Tree->SetBoxModel(pad);

  p->emptyLabel =
      widgets::NewLabelWidget({std::string(i18n::Text("apps.noMatches")), "", widgets::StyleMuted});
  p->emptyLabel->SetBoxModel(pad);
  widgets::ButtonConfig bc;
  bc.Label = std::string(i18n::Text("apps.add"));
  bc.OnClick = [weak] {
    if (auto q = weak.lock(); q && q->OnAdd) q->OnAdd();
  };
  p->addButton = widgets::NewButtonWidget(std::move(bc));

  p->content = widgets::NewVStackWidget(
      {p->SearchInput, std::make_shared<widgets::DividerWidget>(), p->Tree, p->addButton});
  p->Adapter = ui::NewWidgetAdapter(p->content);
  // Replaces the provisional tail above. With no apps yet it becomes the empty label and the add
  // button.
  p->Filter(p->SearchInput->Text());
  return p;
}

}  // namespace zuv::app
