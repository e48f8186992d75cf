// The two tabbed tool areas: a one-row tab strip, a divider line under it and the
// active panel below. The sidebar forwards the pointer capture to the child that
// took it; the bottom panel leaves that to the content split around it. The vertical
// tab bar is the numbered tab list a terminal panel shows beside its terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/style.h"
#include "ui/surface/base.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tabbed_panel.h"
#include "widgets/widget.h"

namespace zuv::ui {

class SidebarWidget : public BaseWidget,
                      public TabbedPanel,
                      public widgets::FocusableWidget,
                      public widgets::PointerCaptureOwner,
                      public widgets::PointerCaptureCanceler,
                      public widgets::PointerInteractionInvalidator,
                      public widgets::PointerCaptureInvalidationSetter,
                      public widgets::PointerShaper {
 public:
  bool Visible = true;
  std::optional<term::BorderSet> Borders;

  SidebarWidget();
  ~SidebarWidget() override { *life_ = nullptr; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override { return endInteraction(false); }
  bool InvalidatePointerInteraction() override { return endInteraction(true); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  void captureChild(const widgets::WidgetPtr& w);

 private:
  widgets::EventResult toActive(const tui::Event& ev);
  bool endInteraction(bool invalidate);

  std::weak_ptr<widgets::Widget> capturedChild_;
  std::function<void()> pointerCaptureInvalidated_;
  bool cancelingPointerCapture_ = false;
  uint16_t lastSeenBtn_ = 0;
  bool focused_ = false;
  std::shared_ptr<SidebarWidget*> life_ = std::make_shared<SidebarWidget*>(this);
};

class BottomPanelWidget : public BaseWidget,
                          public TabbedPanel,
                          public widgets::FocusableWidget,
                          public widgets::PointerCaptureOwner,
                          public widgets::PointerCaptureCanceler,
                          public widgets::PointerInteractionInvalidator,
                          public widgets::PointerCaptureInvalidationSetter,
                          public widgets::PointerShaper,
                          public dividerXProvider,
                          public dividerYProvider {
 public:
  bool Visible = true;
  std::optional<term::BorderSet> Borders;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override { return Tabs->CancelPointerCapture(); }
  bool InvalidatePointerInteraction() override { return Tabs->InvalidatePointerInteraction(); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override {
    Tabs->SetPointerCaptureInvalidated(std::move(cb));
  }
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  // The active panel's inner vertical divider column, or -1.
  int64_t DividerScreenX() override;
  // The divider line (Y + 1), or -1 below 3 rows.
  int64_t DividerScreenY() override;

 private:
  bool focused_ = false;
};

class VerticalTabBar : public BaseWidget, public widgets::FocusableWidget, public widgets::PointerShaper {
 public:
  int64_t Count = 0;
  int64_t Active = 0;
  std::vector<std::string> Labels;
  std::function<void(int64_t)> OnSelect;
  std::function<void(int64_t, int64_t, int64_t)> OnRightClick;
  std::optional<term::BorderSet> Borders;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return false; }
  bool IsFocused() override { return false; }
  void SetFocused(bool) override {}
  std::string PointerShapeAt(int64_t x, int64_t y) override;
};

// The text cut before the code point that would take it past 2 columns (wide ones
// count 2); no tail.
std::string truncateTabLabel(const std::string& text);

}  // namespace zuv::ui
