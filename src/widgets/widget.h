// The contracts every widget fulfils, the optional capabilities hosts discover by a
// capability check (dynamic_cast), and the package operations that apply them.
//
// Ownership, for the whole toolkit: children are held as std::shared_ptr<Widget>; a
// container copies a child's pointer into a local before dispatching to it, so a
// handler may remove its own widget (or the dialog around it) while it runs. Back
// references (focus, pointer capture, return focus) are std::weak_ptr. Callbacks are
// copied into a local before they are called, so a handler may replace itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/same_owner.h"
#include "tui/event.h"
#include "widgets/geometry.h"
#include "widgets/surface.h"

namespace zuv::widgets {

class Surface;

// Exactly three meaningful values; hosts compare by equality.
using EventResult = int64_t;
inline constexpr EventResult EventNotHandled = 0;
inline constexpr EventResult EventHandled = 1;
inline constexpr EventResult EventCapture = 3;  // handled; take or keep the pointer capture

class Widget {
 public:
  virtual ~Widget() = default;
  virtual Rect GetRect() const = 0;
  virtual EventResult HandleEvent(const tui::Event& ev) = 0;
  // Preferred rows; 0 takes a share of the free space.
  virtual int64_t Height() = 0;
  // Draws onto s, whose cell (0, 0) is the widget's top-left cell.
  virtual void Render(Surface& s) = 0;
  virtual void SetBoxModel(const BoxModel& box) = 0;
  // The absolute rectangle the parent assigned, set just before Render.
  virtual void SetRect(Rect r) = 0;
  // Preferred columns; 0 is flexible.
  virtual int64_t Width() = 0;
};

using WidgetPtr = std::shared_ptr<Widget>;

// A widget that can hold keyboard focus.
class FocusableWidget {
 public:
  virtual ~FocusableWidget() = default;
  virtual bool Focusable() = 0;
  virtual bool IsFocused() = 0;
  virtual void SetFocused(bool focused) = 0;
};

// Content of a scroll view: its full size in cells.
struct ContentSize {
  int64_t W = 0;
  int64_t H = 0;
};
class ScrollableWidget {
 public:
  virtual ~ScrollableWidget() = default;
  virtual ContentSize ScrollSize() = 0;
};

// A widget with a floating part; hosts draw popups after the whole tree and offer
// mouse events to them first.
class PopupRenderer {
 public:
  virtual ~PopupRenderer() = default;
  virtual bool HasPopup() = 0;
  virtual Rect PopupRect() = 0;
  virtual void RenderPopup(Surface& s) = 0;
};

class ContainerWidget {
 public:
  virtual ~ContainerWidget() = default;
  // A copy of the child list: callers may dispatch through it safely.
  virtual std::vector<WidgetPtr> WidgetChildren() = 0;
};

struct CursorPos {
  int64_t X = 0;
  int64_t Y = 0;
  bool Show = false;
};
class CursorPositioner {
 public:
  virtual ~CursorPositioner() = default;
  virtual CursorPos CursorPosition() = 0;
};

// "default", "pointer", "text", "grabbing", "ew-resize", "ns-resize"; "" for no opinion.
class PointerShaper {
 public:
  virtual ~PointerShaper() = default;
  virtual std::string PointerShapeAt(int64_t x, int64_t y) = 0;
};

class PointerCaptureOwner {
 public:
  virtual ~PointerCaptureOwner() = default;
  virtual bool OwnsPointerCapture() = 0;
};

class PointerCaptureCanceler {
 public:
  virtual ~PointerCaptureCanceler() = default;
  virtual bool CancelPointerCapture() = 0;
};

class PointerCaptureInvalidationSetter {
 public:
  virtual ~PointerCaptureInvalidationSetter() = default;
  virtual void SetPointerCaptureInvalidated(std::function<void()> cb) = 0;
};

class PointerInteractionInvalidator {
 public:
  virtual ~PointerInteractionInvalidator() = default;
  virtual bool InvalidatePointerInteraction() = 0;
};

class WidthSizer {
 public:
  virtual ~WidthSizer() = default;
  virtual int64_t HeightAtWidth(int64_t width) = 0;
};

// Also what the scroll view checks its child for.
class HeightForWidther {
 public:
  virtual ~HeightForWidther() = default;
  virtual int64_t HeightForWidth(int64_t width) = 0;
};

class ContentHeighter {
 public:
  virtual ~ContentHeighter() = default;
  virtual int64_t ContentHeight() = 0;
};

class PopupBounder {
 public:
  virtual ~PopupBounder() = default;
  virtual void SetPopupBounds(Rect r) = 0;
};

// Widgets that read the shortcut-modifier mask the key-binding layer keeps current.
class ControlModifiersHolder {
 public:
  virtual ~ControlModifiersHolder() = default;
  virtual void SetControlModifiers(std::shared_ptr<const uint16_t> mask) = 0;
};

// Package operations; every one tolerates a null widget.
bool CancelPointerCapture(Widget* w);
bool OwnsPointerCapture(Widget* w);
void SetPointerCaptureInvalidated(Widget* w, std::function<void()> cb);
// Falls back to CancelPointerCapture when the widget has no invalidator.
bool InvalidatePointerInteraction(Widget* w);
// The widget itself is focused, or (for a container) any descendant, depth first.
bool hasFocusedChild(Widget* w);
// The shape under (x, y): the widget's own answer, else the capture owner's, else the
// topmost child's non-empty answer.
std::string PointerShapeAt(Widget* w, int64_t x, int64_t y);
// Hands the mask to the widget when it holds one, then to every descendant.
void SetControlModifiers(Widget* w, const std::shared_ptr<const uint16_t>& mask);

// The children of a container, or empty.
std::vector<WidgetPtr> ChildrenOf(Widget* w);

// A widget cast to one of its interfaces, cast again only when another widget is given.
// The weak owner keeps the given widget's control block, so a later widget cannot pass
// for it: the same owner and pointer is the same live widget.
template <class T>
class CachedCast {
 public:
  T* Of(const WidgetPtr& w) {
    if (w.get() != widget_ || !base::SameOwner(w, owner_)) {
      owner_ = w;
      widget_ = w.get();
      cast_ = dynamic_cast<T*>(widget_);
      ++casts_;
    }
    return cast_;
  }
  // Casts made, for tests.
  uint64_t Casts() const { return casts_; }

 private:
  std::weak_ptr<Widget> owner_{};
  Widget* widget_ = nullptr;
  T* cast_ = nullptr;
  uint64_t casts_ = 0;
};

// Event helpers.
inline const tui::MouseEvent* AsMouse(const tui::Event& ev) { return std::get_if<tui::MouseEvent>(&ev); }
inline const tui::KeyEvent* AsKey(const tui::Event& ev) { return std::get_if<tui::KeyEvent>(&ev); }

}  // namespace zuv::widgets
