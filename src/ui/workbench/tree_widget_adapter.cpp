/*
 * Routes drawing, events and pointer capture between a workbench slot and the widget tree hosted
 * in it. Construction collects the focusable widgets and popup owners and hooks the tabbed
 * widgets, whose page switches then trigger a new collection. Mouse events go to the capturing
 * widget first, then to an open popup under the pointer, then to the focus manager and last to the
 * root; other events start at the focus manager. A widget that answers EventCapture is held weakly
 * until the buttons are released or the capture is cancelled or invalidated.
 */
#include "ui/workbench/tree_widget_adapter.h"

#include <utility>

#include "ui/workbench/split_panel.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/scroll_view.h"

namespace zuv::ui {

using widgets::EventResult;
using widgets::WidgetPtr;

namespace {

// The right and bottom edges are outside: a rectangle with X = 0 and W = 10 covers columns 0 to 9.
bool contains(const widgets::Rect& r, int64_t x, int64_t y) {
  return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
}

}  // namespace

std::shared_ptr<WidgetAdapter> NewWidgetAdapter(WidgetPtr w) { return std::make_shared<WidgetAdapter>(std::move(w)); }

WidgetAdapter::WidgetAdapter(WidgetPtr w) : W(std::move(w)), life_(std::make_shared<WidgetAdapter*>(this)) {
  focus_.Collect(W);
  collectPopups();
  wireTabbed();
}

WidgetAdapter::~WidgetAdapter() { *life_ = nullptr; }

void WidgetAdapter::SetFocused(bool f) {
  focused_ = f;
  focus_.SetActive(f);
}

// Does not hook tabbed widgets; a tree that has gained one also needs RewireTabbedCallbacks.
void WidgetAdapter::RebuildFocus() {
  if (controlModifiers_) widgets::SetControlModifiers(W.get(), controlModifiers_);
  focus_.Collect(W);
  collectPopups();
}

void WidgetAdapter::RewireTabbedCallbacks() { wireTabbed(); }

void WidgetAdapter::SetControlModifiers(std::shared_ptr<const uint16_t> mask) {
  // Compares the pointers, not the masks they refer to, so a new object with an equal value is
  // still handed down.
  if (mask == controlModifiers_) return;
  controlModifiers_ = std::move(mask);
  widgets::SetControlModifiers(W.get(), controlModifiers_);
}

void WidgetAdapter::EnableScrollIntoView() {
  // The focus manager's callback holds the life token weakly and does nothing once the adapter is
  // gone.
  std::weak_ptr<WidgetAdapter*> life = life_;
  focus_.OnFocusChange = [life](const WidgetPtr& w) {
    auto l = life.lock();
    if (!l || !*l) return;
    WidgetPtr root = (*l)->W;
    widgets::ScrollIntoView(root.get(), w.get());
  };
}

// Depth first from W, a widget before its children; explicit stack.
void WidgetAdapter::collectPopups() {
  popups_.clear();
  std::vector<WidgetPtr> stack;
  if (W) stack.push_back(W);
  while (!stack.empty()) {
    WidgetPtr w = std::move(stack.back());
    stack.pop_back();
    if (!w) continue;
    if (dynamic_cast<widgets::PopupRenderer*>(w.get())) popups_.push_back(w);
    auto kids = widgets::ChildrenOf(w.get());
    // Pushed in reverse so that the first child is popped first. The resulting order decides both
    // drawing and hit testing among popups.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

// Tabbed widgets report page switches to the adapter, which re-collects focus and
// popups for the page now shown.
void WidgetAdapter::wireTabbed() {
  std::weak_ptr<WidgetAdapter*> life = life_;
  std::vector<WidgetPtr> stack;
  if (W) stack.push_back(W);
  while (!stack.empty()) {
    WidgetPtr w = std::move(stack.back());
    stack.pop_back();
    std::vector<WidgetPtr> kids;
    if (auto* v = dynamic_cast<widgets::VStackWidget*>(w.get())) {
      kids = v->Children;
    } else if (auto* h = dynamic_cast<widgets::HStackWidget*>(w.get())) {
      kids = h->Children;
    } else if (auto* b = dynamic_cast<widgets::BoxWidget*>(w.get())) {
      if (b->Child) kids.push_back(b->Child);
    } else if (auto* sv = dynamic_cast<widgets::ScrollViewWidget*>(w.get())) {
      if (sv->Child) kids.push_back(sv->Child);
    } else if (auto* cs = dynamic_cast<ContentSplitWidget*>(w.get())) {
      if (cs->Top) kids.push_back(cs->Top);
      if (cs->Bottom) kids.push_back(cs->Bottom);
    } else if (auto* t = dynamic_cast<widgets::TabbedWidget*>(w.get())) {
      // Replaces whatever OnChange held before. All pages are walked below, not just the shown
      // one, so tabbed widgets nested in hidden pages are hooked too.
      t->OnChange = [life](int64_t) {
        auto l = life.lock();
        if (l && *l) (*l)->RebuildFocus();
      };
      kids = t->Children;
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (*it) stack.push_back(*it);
    }
  }
}

void WidgetAdapter::Render(widgets::Surface& s) {
  // Taken out first: the hook may replace what the adapter hosts.
  if (auto first = std::exchange(BeforeFirstRender, nullptr)) first();
  // Read only after the hook has run, and held locally so the widget outlives its own Render call.
  WidgetPtr w = W;
  if (!w) return;
  w->SetRect(rect);
  w->Render(s);
  auto origin = s.Origin();
  // A copy, because a widget called in the loop could reach RebuildFocus, which refills popups_.
  auto popups = popups_;
  for (const auto& wp : popups) {
    WidgetPtr pw = wp.lock();
    auto* pr = dynamic_cast<widgets::PopupRenderer*>(pw.get());
    if (!pr) continue;
    // Bounds are set before the popup is asked for its rectangle, and closed popups receive them
    // as well.
    if (auto* pb = dynamic_cast<widgets::PopupBounder*>(pw.get())) pb->SetPopupBounds(rect);
    if (!pr->HasPopup()) continue;
    widgets::Rect r = pr->PopupRect();
    // PopupRect shares the coordinates of the surface's origin, while Sub counts from the
    // surface's own corner: X = 12 on a surface starting at 10 becomes 2.
    auto sub = s.Sub({r.X - origin.X, r.Y - origin.Y, r.W, r.H});
    pr->RenderPopup(*sub);
  }
}

void WidgetAdapter::captureWidget(const WidgetPtr& w) {
  if (!w) return;
  capturedWidget_ = w;
  std::weak_ptr<WidgetAdapter*> life = life_;
  std::weak_ptr<widgets::Widget> weakChild = w;
  widgets::SetPointerCaptureInvalidated(w.get(), [life, weakChild] {
    auto l = life.lock();
    if (!l || !*l) return;
    WidgetAdapter* self = *l;
    auto child = weakChild.lock();
    // Ignores a late notice from a widget that no longer holds the capture, and one caused by
    // endCapture itself, which reports to the parent on its own.
    if (self->cancelingPointerCapture_ || !child || self->capturedWidget_.lock() != child) return;
    self->capturedWidget_.reset();
    if (auto cb = self->pointerCaptureInvalidated_) cb();
  });
}

EventResult WidgetAdapter::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (m) {
    // The holder gets mouse events wherever the pointer is, so a drag that leaves its box still
    // reaches it. The release is delivered before the capture is dropped.
    if (WidgetPtr held = capturedWidget_.lock()) {
      EventResult r = held->HandleEvent(ev);
      if (m->buttons == 0) capturedWidget_.reset();
      return r;
    }
    capturedWidget_.reset();
    auto popups = popups_;
    for (const auto& wp : popups) {
      WidgetPtr pw = wp.lock();
      auto* pr = dynamic_cast<widgets::PopupRenderer*>(pw.get());
      // The first open popup containing the pointer takes the event, whatever it answers; nothing
      // beneath it is tried.
      if (!pr || !pr->HasPopup() || !contains(pr->PopupRect(), m->x, m->y)) continue;
      EventResult r = pw->HandleEvent(ev);
      if (r == widgets::EventCapture) captureWidget(pw);
      return r;
    }
  }
  EventResult r = focus_.HandleEvent(ev);
  if (r != widgets::EventNotHandled) {
    // The widget to hold is the one the focus manager delivered to, which need not be the focused
    // one.
    if (r == widgets::EventCapture) captureWidget(focus_.LastEventTarget());
    return r;
  }
  WidgetPtr w = W;
  if (!w) return widgets::EventNotHandled;
  r = w->HandleEvent(ev);
  if (r == widgets::EventCapture) captureWidget(w);
  return r;
}

// Returns true only if a live widget held the capture. With none held, the parent is not told.
bool WidgetAdapter::endCapture(bool invalidate) {
  WidgetPtr held = capturedWidget_.lock();
  capturedWidget_.reset();
  // While set, the notice the child may send during the cancel is swallowed, so the parent hears
  // of it once, from the call below.
  cancelingPointerCapture_ = true;
  if (invalidate) {
    widgets::InvalidatePointerInteraction(held.get());
  } else {
    widgets::CancelPointerCapture(held.get());
  }
  cancelingPointerCapture_ = false;
  if (held) {
    if (auto cb = pointerCaptureInvalidated_) cb();
  }
  return held != nullptr;
}

bool WidgetAdapter::CancelPointerCapture() { return endCapture(false); }
bool WidgetAdapter::InvalidatePointerInteraction() { return endCapture(true); }

bool WidgetAdapter::OwnsPointerCapture() {
  WidgetPtr held = capturedWidget_.lock();
  if (!held) return false;
  auto* owner = dynamic_cast<widgets::PointerCaptureOwner*>(held.get());
  // The child may have ended its gesture without a notice; its own answer wins and the stale
  // capture is dropped. A child without this interface counts as owner for as long as it is held.
  if (owner && !owner->OwnsPointerCapture()) {
    capturedWidget_.reset();
    return false;
  }
  return true;
}

std::shared_ptr<widgets::InputWidget> WidgetAdapter::FocusedInput() {
  return std::dynamic_pointer_cast<widgets::InputWidget>(focus_.Focused());
}

widgets::CursorPos WidgetAdapter::CursorPosition() {
  WidgetPtr f = focus_.Focused();
  if (auto* cp = dynamic_cast<widgets::CursorPositioner*>(f.get())) return cp->CursorPosition();
  return {};
}

// Asks in the order used for mouse events: capture holder, open popup, then the tree.
std::string WidgetAdapter::PointerShapeAt(int64_t x, int64_t y) {
  if (WidgetPtr held = capturedWidget_.lock()) return widgets::PointerShapeAt(held.get(), x, y);
  for (const auto& wp : popups_) {
    WidgetPtr pw = wp.lock();
    auto* pr = dynamic_cast<widgets::PopupRenderer*>(pw.get());
    if (pr && pr->HasPopup() && contains(pr->PopupRect(), x, y)) return widgets::PointerShapeAt(pw.get(), x, y);
  }
  return widgets::PointerShapeAt(W.get(), x, y);
}

}  // namespace zuv::ui
