// The Apps page of the sidebar: a search field over the user's applications, one row
// each, and an add button while none is configured.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"

namespace zuv::widgets {
class ButtonWidget;
class InputWidget;
class LabelWidget;
class TreeWidget;
class VStackWidget;
}  // namespace zuv::widgets
namespace zuv::ui {
class WidgetAdapter;
}

namespace zuv::app {

class AppsPanel {
 public:
  std::shared_ptr<widgets::InputWidget> SearchInput;
  std::shared_ptr<widgets::TreeWidget> Tree;
  std::shared_ptr<ui::WidgetAdapter> Adapter;  // the sidebar page and focus target
  std::function<void(const std::string& name)> OnLaunch;
  std::function<void()> OnAdd;
  std::function<void(const std::string& text)> OnSearch;
  std::function<void(const std::string& name, int64_t x, int64_t y)> OnRowMenu;
  std::vector<config::Application> apps;  // the validated apps it filters
  std::string mode;                       // appearance.icons

  // Refilters at once with the query.
  void Filter(const std::string& query);
  void setFilteredApps(const std::vector<config::Application>& list);

  std::shared_ptr<widgets::VStackWidget> content;
  std::shared_ptr<widgets::ButtonWidget> addButton;
  std::shared_ptr<widgets::LabelWidget> emptyLabel;
};

std::shared_ptr<AppsPanel> NewAppsPanel();

// The query trimmed and lower-cased, found in the lower-cased name; settings order.
std::vector<config::Application> filterApps(const std::vector<config::Application>& apps,
                                            const std::string& query);

// The app's own icon, else "panel-apps" in the panel's icon mode.
std::string appIcon(const config::Application& a, const std::string& mode);

}  // namespace zuv::app
