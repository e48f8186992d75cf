/*
 * Keeps an ordered list of panels together with the id of the active one, and rebuilds the tab
 * strip's items from that state. Changes to membership, order, activation, flags, icons or tab
 * style end in syncTabs, so strip index i stands for panels_[i], and clicks, drags and the
 * hidden-tab list rely on that match. Dirty marks are the exception: they live only in the strip's
 * items and are carried across each rebuild. Input from the strip comes back through the callbacks
 * set in InitTabClick, which call the same SetActivePanel and MovePanel as other callers.
 */
#include "ui/workbench/tabbed_panel.h"

#include <algorithm>

namespace zuv::ui {

namespace {
constexpr term::Style kBorderStyle = 11;
}

int64_t TabbedPanel::indexOf(const std::string& id) const {
  for (size_t i = 0; i < panels_.size(); i++) {
    if (panels_[i].ID == id) return static_cast<int64_t>(i);
  }
  return -1;
}

bool TabbedPanel::HasPanel(const std::string& id) const { return indexOf(id) >= 0; }

std::vector<std::string> TabbedPanel::PanelIDs() const {
  std::vector<std::string> out;
  for (const auto& p : panels_) out.push_back(p.ID);
  return out;
}

std::vector<PanelInfo> TabbedPanel::PanelEntries() const {
  std::vector<PanelInfo> out;
  for (const auto& p : panels_) out.push_back({p.ID, p.Title});
  return out;
}

// Gives -1 when nothing is active, because the cleared id matches no panel; the Next, Prev and
// Move methods test for that.
int64_t TabbedPanel::ActivePanelIndex() const { return indexOf(ActivePanel); }

widgets::WidgetPtr TabbedPanel::ActiveWidget() const { return PanelWidget(ActivePanel); }

widgets::WidgetPtr TabbedPanel::PanelWidget(const std::string& id) const {
  int64_t i = indexOf(id);
  return i < 0 ? nullptr : panels_[i].W;
}

// An unknown id is ignored and the widget passed in is dropped.
void TabbedPanel::ReplacePanelWidget(const std::string& id, widgets::WidgetPtr w) {
  if (int64_t i = indexOf(id); i >= 0) panels_[i].W = std::move(w);
}

// A panel without an icon falls back to its title in both icon styles, so its tab is not left
// blank.
std::string TabbedPanel::tabLabel(const panelEntry& p) const {
  auto it = panelIcons_.find(p.ID);
  if (it != panelIcons_.end()) {
    if (tabStyle_ == "icon") return it->second;
    if (tabStyle_ == "label-icon") return it->second + " " + p.Title;
  }
  return p.Title;
}

void TabbedPanel::syncTabs() {
  // Collected before SetItems replaces the items, since the strip holds the only copy of these
  // marks. Flags need no such rescue because flagged_ is kept here.
  std::set<std::string> dirty;
  for (const auto& t : Tabs->Config.Items) {
    if (t.Dirty) dirty.insert(t.ID);
  }
  std::vector<widgets::TabItem> items;
  for (const auto& p : panels_) {
    widgets::TabItem t;
    t.ID = p.ID;
    t.Label = tabLabel(p);
    t.Active = p.ID == ActivePanel;
    t.Dirty = dirty.count(p.ID) > 0;
    t.Flagged = flagged_.count(p.ID) > 0;
    items.push_back(std::move(t));
  }
  Tabs->SetItems(std::move(items));
}

void TabbedPanel::AddPanel(const std::string& id, const std::string& title, widgets::WidgetPtr w) {
  // A second registration under the same id changes nothing: the first title and widget stay.
  if (HasPanel(id)) return;
  panels_.push_back({id, title, std::move(w)});
  // The first panel becomes active without a call to OnPanelChange. Activation goes by id, so the
  // sort below may move the panel without changing which one is active.
  if (ActivePanel.empty()) ActivePanel = id;
  applyPreferredOrder();
  syncTabs();
}

void TabbedPanel::RemovePanel(const std::string& id) {
  int64_t i = indexOf(id);
  if (i < 0) return;
  panels_.erase(panels_.begin() + i);
  if (ActivePanel == id) {
    if (panels_.empty()) {
      ActivePanel.clear();
    } else {
      // After the erase, index i holds the panel that followed the removed one, so that one takes
      // over. If the last was removed, the index is clamped: removing 2 of three panels leaves
      // size 2 and picks index 1.
      ActivePanel = panels_[std::min<size_t>(static_cast<size_t>(i), panels_.size() - 1)].ID;
    }
  }
  flagged_.erase(id);
  syncTabs();
  // The panel that has just become active may carry a flag, and an active panel must not. If it
  // was not flagged, this does nothing.
  clearFlag(ActivePanel);
}

void TabbedPanel::SetActivePanel(const std::string& id) {
  if (!HasPanel(id)) return;
  // A press or drag under way on the strip is ended before another panel becomes active;
  // activating the current panel again leaves the gesture alone.
  if (id != ActivePanel && Tabs->PointerGestureActive()) Tabs->CancelPointerCapture();
  ActivePanel = id;
  syncTabs();
  clearFlag(id);
  // Runs last, when the strip and flags already show the new state, and also when id was active
  // before. The local copy keeps the function alive if the callback replaces OnPanelChange.
  if (auto cb = OnPanelChange) cb(id);
}

void TabbedPanel::NextPanel() {
  int64_t i = ActivePanelIndex();
  int64_t n = static_cast<int64_t>(panels_.size());
  if (n < 2 || i < 0) return;
  SetActivePanel(panels_[(i + 1) % n].ID);
}

void TabbedPanel::PrevPanel() {
  int64_t i = ActivePanelIndex();
  int64_t n = static_cast<int64_t>(panels_.size());
  if (n < 2 || i < 0) return;
  // n is added first because % gives a negative result for a negative operand: with n = 3 and i =
  // 0, (0 + 3 - 1) % 3 is 2, the last panel.
  SetActivePanel(panels_[(i + n - 1) % n].ID);
}

void TabbedPanel::SetPanelOrder(const std::vector<std::string>& ids) {
  preferredOrder_.clear();
  std::set<std::string> seen;
  for (const auto& id : ids) {
    if (id.empty() || !seen.insert(id).second) continue;
    preferredOrder_.push_back(id);
  }
  applyPreferredOrder();
  syncTabs();
}

void TabbedPanel::applyPreferredOrder() {
  if (preferredOrder_.empty() || panels_.size() < 2) return;
  std::map<std::string, size_t> rank;
  // With the order {b, x, a}, b ranks 0 and a ranks 2. An unlisted panel gets 3, the list's size,
  // and so sorts after all listed ones; the stable sort keeps unlisted panels in their present
  // order.
  for (size_t i = 0; i < preferredOrder_.size(); i++) rank.emplace(preferredOrder_[i], i);
  auto key = [&](const panelEntry& p) {
    auto it = rank.find(p.ID);
    return it == rank.end() ? preferredOrder_.size() : it->second;
  };
  std::stable_sort(panels_.begin(), panels_.end(),
                   [&](const panelEntry& a, const panelEntry& b) { return key(a) < key(b); });
}

// Writes the current panel order into the stored one while ids that are not registered keep their
// slots. With {b, x, a} stored and panels {c, b, a}, b's slot takes c, x stays, a's slot takes b,
// and the leftover a is appended: {c, x, b, a}.
std::vector<std::string> TabbedPanel::mergePreferredOrder() const {
  std::vector<std::string> out;
  size_t next = 0;
  for (const auto& id : preferredOrder_) {
    if (HasPanel(id)) {
      if (next < panels_.size()) out.push_back(panels_[next++].ID);
    } else {
      out.push_back(id);
    }
  }
  for (; next < panels_.size(); next++) out.push_back(panels_[next].ID);
  return out;
}

bool TabbedPanel::MovePanel(int64_t from, int64_t to) {
  int64_t n = static_cast<int64_t>(panels_.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return false;
  panelEntry e = std::move(panels_[from]);
  // Erasing before inserting is what makes `to` the final index: moving 2 to 0 in {b, a, c} gives
  // {c, b, a}.
  panels_.erase(panels_.begin() + from);
  panels_.insert(panels_.begin() + to, std::move(e));
  // Without this, the next AddPanel would sort by the old order and undo the move.
  preferredOrder_ = mergePreferredOrder();
  syncTabs();
  if (auto cb = OnPanelReorder) cb(std::vector<std::string>(preferredOrder_));
  return true;
}

bool TabbedPanel::MoveActivePanel(int64_t delta) {
  int64_t i = ActivePanelIndex();
  if (i < 0) return false;
  return MovePanel(i, i + delta);
}

bool TabbedPanel::CanMoveActivePanel(int64_t delta) const {
  int64_t i = ActivePanelIndex();
  return i >= 0 && i + delta >= 0 && i + delta < static_cast<int64_t>(panels_.size());
}

void TabbedPanel::FlagPanel(const std::string& id) {
  if (id == ActivePanel || !HasPanel(id)) return;
  flagged_.insert(id);
  // Must come before syncTabs, which reads the dirty marks back from the strip.
  Tabs->SetDirty(id, true);
  syncTabs();
}

void TabbedPanel::clearFlag(const std::string& id) {
  // Stops here for an unflagged panel, so a mark set through SetPanelDirty stays when that panel
  // is activated. For a flagged one the dirty mark goes along with the flag.
  if (!flagged_.erase(id)) return;
  Tabs->SetDirty(id, false);
  syncTabs();
}

std::pair<std::vector<std::string>, std::vector<std::string>> TabbedPanel::HiddenTabs() const {
  std::vector<std::string> ids, labels;
  for (int64_t i : Tabs->HiddenTabs()) {
    if (i < 0 || i >= static_cast<int64_t>(panels_.size())) continue;
    ids.push_back(panels_[i].ID);
    // The icon style yields the title here, not the bare glyph shown on the tab.
    labels.push_back(tabStyle_ == "label-icon" ? tabLabel(panels_[i]) : panels_[i].Title);
  }
  return {ids, labels};
}

void TabbedPanel::SetTabStyle(const std::string& style) {
  tabStyle_ = style;
  syncTabs();
}

void TabbedPanel::SetPanelIcon(const std::string& id, const std::string& glyph) {
  panelIcons_[id] = glyph;
  syncTabs();
}

// Writes straight to the strip's item; later rebuilds carry the value on. An unknown id has no
// effect.
void TabbedPanel::SetPanelDirty(const std::string& id, bool dirty) {
  for (auto& t : Tabs->Config.Items) {
    if (t.ID == id) {
      t.Dirty = dirty;
      return;
    }
  }
}

void TabbedPanel::InitTabClick() {
  // Only a weak reference goes into the strip, so the callbacks neither keep the panel alive nor
  // use it once the destructor has cleared the pointer.
  std::weak_ptr<TabbedPanel*> life = life_;
  Tabs->Config.OnTabClick = [life](int64_t i) {
    auto l = life.lock();
    if (!l || !*l) return;
    TabbedPanel* self = *l;
    if (i < 0 || i >= static_cast<int64_t>(self->panels_.size())) return;
    self->SetActivePanel(self->panels_[i].ID);
  };
  Tabs->Config.OnReorder = [life](int64_t from, int64_t to) {
    auto l = life.lock();
    if (l && *l) (*l)->MovePanel(from, to);
  };
}

void TabbedPanel::RenderTabs(widgets::Surface& s, int64_t x, int64_t y, int64_t width) {
  auto tabs = Tabs;
  tabs->SetRect({x, y, width, 1});
  auto sub = s.Sub({0, 0, width, 1});
  tabs->Render(*sub);
}

void TabbedPanel::RenderDivider(widgets::Surface& s, int64_t y, int64_t width,
                                const std::optional<term::BorderSet>& borders) {
  term::Cell c;
  c.Ch = borders ? borders->Horizontal : U'─';
  c.Style = kBorderStyle;
  for (int64_t x = 0; x < width; x++) s.SetCell(x, y, c);
}

}  // namespace zuv::ui
