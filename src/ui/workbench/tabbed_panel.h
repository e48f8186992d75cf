// The registry behind the sidebar and the bottom panel: named panels, one active,
// a preferred order from the settings that survives panels not registered yet,
// attention flags, all mirrored into a one-row tab strip.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "term/style.h"
#include "widgets/tabs.h"
#include "widgets/widget.h"

namespace zuv::ui {

struct PanelInfo {
  std::string ID;
  std::string Title;
};

class TabbedPanel {
 public:
  TabbedPanel() = default;
  ~TabbedPanel() { *life_ = nullptr; }
  TabbedPanel(const TabbedPanel&) = delete;
  TabbedPanel& operator=(const TabbedPanel&) = delete;

  std::string ActivePanel;  // empty when no panel is registered
  std::shared_ptr<widgets::TabsWidget> Tabs = std::make_shared<widgets::TabsWidget>();
  std::function<void(const std::string&)> OnPanelChange;
  std::function<void(const std::vector<std::string>&)> OnPanelReorder;

  void AddPanel(const std::string& id, const std::string& title, widgets::WidgetPtr w);
  void RemovePanel(const std::string& id);
  void SetActivePanel(const std::string& id);
  void NextPanel();
  void PrevPanel();
  // Cleans the list (empty and repeated identities dropped) and reorders.
  void SetPanelOrder(const std::vector<std::string>& ids);
  // `to` is the final index; false for indices outside the registry or equal ones.
  bool MovePanel(int64_t from, int64_t to);
  bool MoveActivePanel(int64_t delta);
  bool CanMoveActivePanel(int64_t delta) const;
  void FlagPanel(const std::string& id);
  // The panels whose tabs did not fit at the strip's last render: ids and labels.
  std::pair<std::vector<std::string>, std::vector<std::string>> HiddenTabs() const;
  std::vector<PanelInfo> PanelEntries() const;
  // "icon", "label-icon" or anything else (title only).
  void SetTabStyle(const std::string& style);
  void SetPanelIcon(const std::string& id, const std::string& glyph);
  // Clicks activate the panel at the index; drag reorders move it.
  void InitTabClick();
  void RenderTabs(widgets::Surface& s, int64_t x, int64_t y, int64_t width);
  void RenderDivider(widgets::Surface& s, int64_t y, int64_t width, const std::optional<term::BorderSet>& borders);
  bool HasPanel(const std::string& id) const;
  std::vector<std::string> PanelIDs() const;
  int64_t ActivePanelIndex() const;
  widgets::WidgetPtr ActiveWidget() const;
  widgets::WidgetPtr PanelWidget(const std::string& id) const;
  // Swaps the widget in place; identity, title and position stay, no resync.
  void ReplacePanelWidget(const std::string& id, widgets::WidgetPtr w);
  void SetPanelDirty(const std::string& id, bool dirty);
  const std::vector<std::string>& PreferredOrder() const { return preferredOrder_; }

 private:
  struct panelEntry {
    std::string ID;
    std::string Title;
    widgets::WidgetPtr W;
  };

  int64_t indexOf(const std::string& id) const;
  std::string tabLabel(const panelEntry& p) const;
  void syncTabs();
  void applyPreferredOrder();
  std::vector<std::string> mergePreferredOrder() const;
  void clearFlag(const std::string& id);

  std::vector<panelEntry> panels_;
  std::vector<std::string> preferredOrder_;
  std::set<std::string> flagged_;
  std::string tabStyle_;
  std::map<std::string, std::string> panelIcons_;
  // The strip's click callbacks check it: the strip may outlive the panel.
  std::shared_ptr<TabbedPanel*> life_ = std::make_shared<TabbedPanel*>(this);
};

}  // namespace zuv::ui
