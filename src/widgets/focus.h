// Keyboard focus over one tree of widgets: Tab order, click-to-focus, routing of keys
// and mouse events, and skipping of widgets that are not drawn.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "widgets/widget.h"

namespace zuv::widgets {

class ScrollViewWidget;

// A focusable item with focus stops of its own (the Markdown view's details blocks):
// Tab and Backtab try them before leaving the item.
class DetailFocuser {
 public:
  virtual ~DetailFocuser() = default;
  virtual void FocusFirstDetail() = 0;
  virtual void FocusLastDetail() = 0;
  virtual bool FocusNextDetail() = 0;
  virtual bool FocusPrevDetail() = 0;
};

class FocusManager {
 public:
  // Called with the newly focused widget.
  std::function<void(const WidgetPtr&)> OnFocusChange{};

  void SetActive(bool active);
  void Collect(const WidgetPtr& root);
  WidgetPtr Focused() const;
  bool Focus(const Widget* w);
  std::vector<WidgetPtr> Items() const;
  WidgetPtr LastEventTarget() const { return lastEventTarget.lock(); }
  void FocusNext();
  void FocusPrev();
  EventResult HandleEvent(const tui::Event& ev);

 private:
  void setFocus(int64_t i);
  bool hasRenderedGeometry(const WidgetPtr& item) const;
  bool rendered(int64_t i) const;
  WidgetPtr item(int64_t i) const;
  int64_t adjacentRendered(int dir) const;
  void ensureFocusedRendered();
  int64_t renderedItemCount() const;
  int64_t innermostVisibleHit(int64_t x, int64_t y) const;
  int64_t firstVisibleHit(int64_t x, int64_t y) const;
  EventResult deliver(int64_t i, const tui::Event& ev);
  bool valid(int64_t i) const { return i >= 0 && i < static_cast<int64_t>(items.size()); }

  // Back references: the tree owns its widgets.
  std::vector<std::weak_ptr<Widget>> items{};
  int64_t focused = -1;
  bool active = false;
  std::weak_ptr<Widget> root{};
  std::weak_ptr<Widget> lastEventTarget{};
};

// The part of the widget's rectangle visible through the scroll views around it.
Rect VisibleRect(Widget* root, Widget* w);
// Scrolls the scroll views around the widget until it is visible.
void ScrollIntoView(Widget* root, Widget* w);

}  // namespace zuv::widgets
