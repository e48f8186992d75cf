// The workbench's tab strip (drag reorder, overflow arrows, "more" button) behind the
// group's strip contract.
#pragma once

#include <memory>
#include <vector>

#include "ui/group/tab_strip.h"
#include "ui/workbench/tabbar_widget.h"

namespace zuv::ui {

class WorkbenchTabStrip : public TabStrip {
 public:
  explicit WorkbenchTabStrip(std::shared_ptr<TabBarWidget> bar);
  // The strip itself, for the owner's own wiring (auto-scroll ticks, hover tips).
  std::shared_ptr<TabBarWidget> Bar;

  void SetTabs(const std::vector<StripTab>& tabs) override;
  void Reserve(size_t n) override {
    tabs_.reserve(n);
    Bar->Reserve(n);
  }
  // Records that differed from the shown ones and were handed to the bar; for tests.
  uint64_t RecordsTaken() const { return recordsTaken_; }
  const std::vector<StripTab>& Tabs() const override { return tabs_; }
  bool PointerGestureActive() override { return Bar->PointerGestureActive(); }
  void ClearRenderedGeometry() override { Bar->ClearRenderedGeometry(); }
  void SetBorders(const term::BorderSet& borders) override { Bar->Borders = borders; }
  bool OwnsPointerCapture() override { return Bar->OwnsPointerCapture(); }
  bool CancelPointerCapture() override { return Bar->CancelPointerCapture(); }
  bool InvalidatePointerInteraction() override { return Bar->InvalidatePointerInteraction(); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { Bar->SetPointerCaptureInvalidated(std::move(cb)); }
  widgets::Rect GetRect() const override { return Bar->GetRect(); }
  void SetRect(widgets::Rect r) override { Bar->SetRect(r); }
  void Render(widgets::Surface& s) override { Bar->Render(s); }
  widgets::EventResult HandleEvent(const tui::Event& ev) override { return Bar->HandleEvent(ev); }
  std::string PointerShapeAt(int64_t x, int64_t y) override { return Bar->PointerShapeAt(x, y); }

 private:
  std::vector<StripTab> tabs_;
  uint64_t recordsTaken_ = 0;
};

}  // namespace zuv::ui
