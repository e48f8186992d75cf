#include "ui/group/workbench_strip.h"

namespace zuv::ui {

WorkbenchTabStrip::WorkbenchTabStrip(std::shared_ptr<TabBarWidget> bar) : Bar(std::move(bar)) {
  // The bar lives inside this adapter; its callbacks read the adapter's fields at call
  // time, so the owner may set them after construction.
  Bar->OnTabClick = [this](int64_t i) {
    if (auto cb = OnTabClick) cb(static_cast<int>(i));
  };
  Bar->OnTabClose = [this](int64_t i) {
    if (auto cb = OnTabClose) cb(static_cast<int>(i));
  };
  Bar->OnTabUnpin = [this](int64_t i) {
    if (auto cb = OnTabUnpin) cb(static_cast<int>(i));
  };
  Bar->OnTabReorder = [this](int64_t from, int64_t to) {
    if (auto cb = OnTabReorder) cb(static_cast<int>(from), static_cast<int>(to));
  };
  Bar->NormalizeDropTarget = [this](int64_t from, int64_t to) -> int64_t {
    auto cb = NormalizeDropTarget;
    return cb ? cb(static_cast<int>(from), static_cast<int>(to)) : to;
  };
  Bar->OnTabRightClick = [this](int64_t i, int64_t x, int64_t y) {
    if (auto cb = OnTabRightClick) cb(static_cast<int>(i), x, y);
  };
  Bar->OnPrevTab = [this] {
    if (auto cb = OnPrevTab) cb();
  };
  Bar->OnNextTab = [this] {
    if (auto cb = OnNextTab) cb();
  };
  Bar->OnDoubleClick = [this] {
    if (auto cb = OnDoubleClick) cb();
  };
}

void WorkbenchTabStrip::SetTabs(const std::vector<StripTab>& tabs) {
  // Opening files one slice at a time appends a few records to thousands: only the
  // records that changed are converted, in place, so the bar relabels only those.
  auto& bar = Bar->Tabs;
  const bool inStep = bar.size() == tabs_.size();
  tabs_.resize(tabs.size());
  bar.resize(tabs.size());
  for (size_t i = 0; i < tabs.size(); i++) {
    const StripTab& t = tabs[i];
    if (inStep && tabs_[i] == t) continue;
    recordsTaken_++;
    tabs_[i] = t;
    Tab& r = bar[i];
    r.ID = t.ID;
    r.Icon = t.Icon;
    r.Name = t.Name;
    r.ViewSuffix = t.ViewSuffix;
    r.FilePath = t.FilePath;
    r.Dirty = t.Dirty;
    r.Active = t.Active;
    r.Closable = t.Closable;
    r.Pinned = t.Pinned;
    r.ReadOnly = t.ReadOnly;
  }
  Bar->TabsEdited();
}

}  // namespace zuv::ui
