// A window onto content larger than the space it gets, with scrollbars that appear
// only when needed.
#pragma once

#include <functional>
#include <memory>

#include "widgets/base_widget.h"
#include "widgets/scrollbar.h"

namespace zuv::widgets {

class ScrollViewWidget : public BaseWidget,
                         public ContainerWidget,
                         public FocusableWidget,
                         public ContentHeighter,
                         public PointerCaptureOwner,
                         public PointerCaptureCanceler,
                         public PointerInteractionInvalidator,
                         public PointerCaptureInvalidationSetter {
 public:
  // The child must also be a ScrollableWidget to be measured; others count as empty.
  WidgetPtr Child{};
  bool Follow = false;

  explicit ScrollViewWidget(WidgetPtr child = nullptr) : Child(std::move(child)) {}

  std::vector<WidgetPtr> WidgetChildren() override;
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  int64_t ContentHeight() override;
  bool Focusable() override;
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }
  // Scrolls so that content cell (x, y) is in the viewport.
  void EnsureVisible(int64_t x, int64_t y);
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override;
  void SetPointerCaptureInvalidated(std::function<void()> cb) override;

  int64_t ScrollX() const { return scrollX; }
  int64_t ScrollY() const { return scrollY; }
  void SetScroll(int64_t x, int64_t y) {
    scrollX = x;
    scrollY = y;
  }
  // The absolute rectangle of the visible window at the last layout.
  Rect Viewport() const { return viewport; }
  // The viewport size for the current rectangle and content.
  Extent viewportSize();

 private:
  ContentSize measure(int64_t w, int64_t h);
  ContentSize childSize();
  void clamp(int64_t cw, int64_t ch, int64_t vw, int64_t vh);
  void invalidateRenderState();
  std::pair<scrollRange, scrollRange> currentScrollRanges();
  bool cancelChild(bool invalidate);
  void notifyInvalidated();

  int64_t followEnd = 0;
  int64_t scrollX = 0;
  int64_t scrollY = 0;
  scrollbar vbar;
  horizontalScrollbar hbar;
  bool focused = false;
  int64_t lastContentW = 0, lastContentH = 0, lastViewW = 0, lastViewH = 0;
  Rect viewport;
  bool layoutValid = false;
  std::function<void()> pointerCaptureInvalidated{};
  bool cancelingPointerCapture = false;
  // Expires with the view: callbacks handed to the child check it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

std::shared_ptr<ScrollViewWidget> NewScrollViewWidget(WidgetPtr child);

}  // namespace zuv::widgets
