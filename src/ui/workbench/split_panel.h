// The window's middle: the split puts the sidebar beside everything else and draws
// the outer frame, its divider and the junctions where inner lines meet the frame;
// the content split puts the editor area above or beside the tool panel. Both
// dividers are dragged with the primary button; the owner stores the sizes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/style.h"
#include "ui/surface/base.h"
#include "widgets/widget.h"

namespace zuv::ui {

// Screen columns where vertical lines inside a child reach the frame's bottom line
// and the row where a horizontal one reaches its right line; -1 for none.
struct borderJunctions {
  std::array<int64_t, 2> BottomX{-1, -1};
  int64_t RightY = -1;
};

class borderJunctionProvider {
 public:
  virtual ~borderJunctionProvider() = default;
  virtual borderJunctions BorderJunctions() = 0;
};
class dividerXProvider {
 public:
  virtual ~dividerXProvider() = default;
  virtual int64_t DividerScreenX() = 0;
};
class dividerYProvider {
 public:
  virtual ~dividerYProvider() = default;
  virtual int64_t DividerScreenY() = 0;
};

// What both splits share: the divider drag, a child holding the pointer capture and
// the capture contracts over their children.
class DividerContainer : public BaseWidget,
                         public widgets::FocusableWidget,
                         public widgets::ContainerWidget,
                         public widgets::PointerCaptureOwner,
                         public widgets::PointerCaptureCanceler,
                         public widgets::PointerInteractionInvalidator,
                         public widgets::PointerCaptureInvalidationSetter,
                         public widgets::PointerShaper {
 public:
  std::optional<term::BorderSet> Borders;
  std::function<void(int64_t)> OnResize;
  std::function<void()> OnResizeEnd;

  bool Focusable() override { return false; }
  bool IsFocused() override { return false; }
  void SetFocused(bool) override {}
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override { return endInteraction(false); }
  bool InvalidatePointerInteraction() override { return endInteraction(true); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override;
  bool Dragging() const { return dragging_; }
  // Children reset so far because they were not drawn; for tests.
  size_t ChildResets() const { return childResets_; }

 protected:
  const term::BorderSet& borders() const;
  void glyph(widgets::Surface& s, int64_t x, int64_t y, char32_t ch) const;
  // Resets a child that is not drawn, dropping the capture it held. A hidden child gets
  // no pointer events, so once reset it stays so until it is drawn again (shown): a
  // hidden sidebar or panel is not reset again on every frame.
  void resetChild(const widgets::WidgetPtr& child);
  // Marks a child as drawn in this frame.
  void shown(const widgets::WidgetPtr& child);
  // Forwards to a child: 3 captures it and calls onClick, 1 with the primary button
  // held calls onClick.
  widgets::EventResult route(const widgets::WidgetPtr& child, const tui::Event& ev, bool primary,
                             const std::function<void()>& onClick);
  // Steps shared by both: returns true with *result set when the drag or a captured
  // child took the event.
  bool dragOrCaptured(const tui::Event& ev, const tui::MouseEvent& m, bool primary,
                      const std::function<int64_t()>& size, widgets::EventResult* result);
  bool endInteraction(bool invalidate);
  std::string childShape(int64_t x, int64_t y);

  bool dragging_ = false;
  bool wasPressed_ = false;
  std::weak_ptr<widgets::Widget> capturedChild_;
  std::weak_ptr<widgets::Widget> resetHidden_[2];  // children reset and not drawn since
  size_t childResets_ = 0;
  std::function<void()> pointerCaptureInvalidated_;
  bool cancelingPointerCapture_ = false;
  std::shared_ptr<DividerContainer*> life_ = std::make_shared<DividerContainer*>(this);

 public:
  ~DividerContainer() override { *life_ = nullptr; }
};

class SplitPanelWidget : public DividerContainer, public dividerXProvider {
 public:
  widgets::WidgetPtr Left;
  widgets::WidgetPtr Right;
  int64_t DividerPos = 30;  // width of the left child's content
  bool ShowLeft = true;
  // First row of the right-hand outer border; the content split rewrites it.
  std::shared_ptr<int64_t> RightBorderStartY = std::make_shared<int64_t>(2);
  std::function<void()> OnLeftClick;
  std::function<void()> OnRightClick;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  std::vector<widgets::WidgetPtr> WidgetChildren() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  bool OverDivider(int64_t x, int64_t y);
  // X + the divider column, also while the left child is hidden.
  int64_t DividerScreenX() override;

 private:
  int64_t dividerCol(int64_t w) const;
  void bottomJunctions(widgets::Surface& s, int64_t w, int64_t h);
  void rightJunction(widgets::Surface& s, int64_t w, int64_t h);
  widgets::CachedCast<borderJunctionProvider> rightJunctions_;
};

enum class SplitPosition : uint8_t { Bottom = 0, Right = 1 };

class ContentSplitWidget : public DividerContainer,
                           public borderJunctionProvider,
                           public dividerXProvider,
                           public dividerYProvider {
 public:
  widgets::WidgetPtr Top;
  widgets::WidgetPtr Bottom;
  SplitPosition Position = SplitPosition::Bottom;
  bool ShowBottom = false;
  int64_t BottomH = 15;
  int64_t RightW = 60;
  double BottomRatio = 0;
  int64_t MinTopH = 0, MinBottomH = 0, MinRightW = 0;
  std::function<void()> OnBottomClick;
  std::function<void()> OnTopClick;
  // Shared with the split's RightBorderStartY; may be null.
  std::shared_ptr<int64_t> RightBorderStartY;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  std::vector<widgets::WidgetPtr> WidgetChildren() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  widgets::Rect bottomRect(int64_t x, int64_t y, int64_t w, int64_t h) const;
  void ResizePanel(int64_t delta);
  bool OverDivider(int64_t x, int64_t y);
  int64_t DividerScreenX() override;
  int64_t DividerScreenY() override;
  borderJunctions BorderJunctions() override;
  int64_t TopContentHeight();

 private:
  bool panelShown() const { return ShowBottom && Bottom; }
  int64_t clampSize(int64_t wanted, int64_t extent) const;
  void setRightBorderStart(int64_t v) {
    if (RightBorderStartY) *RightBorderStartY = v;
  }
};

}  // namespace zuv::ui
