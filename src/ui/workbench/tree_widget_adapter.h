// Hosts a tree of toolkit widgets (panels, dialogs) as one workbench widget: Tab and
// Backtab focus, floating parts (drop-downs) drawn last and hit first, a pointer
// capture for the child that asked for one, and the focused child's cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/surface/base.h"
#include "ui/workbench/capabilities.h"
#include "widgets/focus.h"
#include "widgets/widget.h"

namespace zuv::ui {

class WidgetAdapter : public BaseWidget,
                      public widgets::FocusableWidget,
                      public widgets::CursorPositioner,
                      public widgets::PointerShaper,
                      public widgets::PointerCaptureCanceler,
                      public widgets::PointerCaptureOwner,
                      public widgets::PointerInteractionInvalidator,
                      public widgets::PointerCaptureInvalidationSetter,
                      public widgets::ControlModifiersHolder,
                      public InputHolder {
 public:
  explicit WidgetAdapter(widgets::WidgetPtr w);
  ~WidgetAdapter() override;
  WidgetAdapter(const WidgetAdapter&) = delete;
  WidgetAdapter& operator=(const WidgetAdapter&) = delete;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;

  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override;

  // Passes the mask down again and re-collects the focusable widgets and popups;
  // call after the hosted tree changed.
  void RebuildFocus();
  void RewireTabbedCallbacks();
  // Stores the reference and hands it down when it differs from the stored one.
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override;
  const std::shared_ptr<const uint16_t>& ControlModifiersRef() const { return controlModifiers_; }
  // Scrolls each newly focused widget into view.
  void EnableScrollIntoView();

  widgets::CursorPos CursorPosition() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  bool CancelPointerCapture() override;
  bool OwnsPointerCapture() override;
  bool InvalidatePointerInteraction() override;
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated_ = std::move(cb); }

  // Runs once, just before the hosted widget is first drawn: work that only a shown
  // panel needs waits for it.
  std::function<void()> BeforeFirstRender;

  const widgets::WidgetPtr& Inner() const { return W; }
  widgets::WidgetPtr FocusedWidget() const { return focus_.Focused(); }
  widgets::FocusManager& Focus() { return focus_; }
  // The focused child when it is a text input.
  std::shared_ptr<widgets::InputWidget> FocusedInput() override;

 private:
  void collectPopups();
  void wireTabbed();
  void captureWidget(const widgets::WidgetPtr& w);
  bool endCapture(bool invalidate);

  widgets::WidgetPtr W;
  std::shared_ptr<const uint16_t> controlModifiers_;
  widgets::FocusManager focus_;
  std::vector<std::weak_ptr<widgets::Widget>> popups_;
  std::weak_ptr<widgets::Widget> capturedWidget_;
  std::function<void()> pointerCaptureInvalidated_;
  bool cancelingPointerCapture_ = false;
  bool focused_ = false;
  // Callbacks handed to the hosted tree check it: the tree may outlive the adapter.
  std::shared_ptr<WidgetAdapter*> life_;
};

std::shared_ptr<WidgetAdapter> NewWidgetAdapter(widgets::WidgetPtr w);

}  // namespace zuv::ui
