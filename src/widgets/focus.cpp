/*
 * Keeps keyboard focus for one widget tree and routes events to it. Collect flattens the tree into
 * a list of weak pointers, parents before children, and the rest of the manager works with indexes
 * into that list, so it must run again when the tree changes. HandleEvent sends mouse events by
 * position and keys to the focused item, while Tab moves between items that have a drawn
 * rectangle. Those rectangles date from the last render. VisibleRect and ScrollIntoView apply the
 * scroll views found between a root and a widget.
 */
#include "widgets/focus.h"

#include "widgets/scroll_view.h"

namespace zuv::widgets {
namespace {

// Bounds the recursion of the tree walks, even if the tree has a cycle. The root is depth 0, and
// widgets deeper than 256 are ignored: they get no focus and are not found as targets.
constexpr int kMaxDepth = 256;

FocusableWidget* AsFocusable(const WidgetPtr& w) { return dynamic_cast<FocusableWidget*>(w.get()); }

// Adds a parent before its children, an order the two hit tests depend on. A widget that refuses
// focus is left out, but its children are still searched.
void collectFocusable(const WidgetPtr& w, std::vector<std::weak_ptr<Widget>>& out, int depth) {
  if (!w || depth > kMaxDepth) return;
  if (auto* f = AsFocusable(w); f && f->Focusable()) out.push_back(w);
  for (const WidgetPtr& c : ChildrenOf(w.get())) collectFocusable(c, out, depth + 1);
}

// The widgets from root down to target, both included; empty when target is not in the tree.
bool collectWidgetPath(const WidgetPtr& w, const Widget* target, std::vector<WidgetPtr>& path, int depth) {
  if (!w || depth > kMaxDepth) return false;
  path.push_back(w);
  if (w.get() == target) return true;
  for (const WidgetPtr& c : ChildrenOf(w.get()))
    if (collectWidgetPath(c, target, path, depth + 1)) return true;
  // Undoes the push for a branch without the target, so that only the direct line from the root
  // remains.
  path.pop_back();
  return false;
}

// The scroll views on the way from w to target, outermost first.
bool collectScrollPath(const WidgetPtr& w, const Widget* target, std::vector<std::shared_ptr<ScrollViewWidget>>& out,
                       int depth) {
  if (!w || depth > kMaxDepth) return false;
  // Tested before the cast, so a target that is itself a scroll view is not listed and its own
  // viewport does not clip it.
  if (w.get() == target) return true;
  auto sv = std::dynamic_pointer_cast<ScrollViewWidget>(w);
  if (sv) out.push_back(sv);
  for (const WidgetPtr& c : ChildrenOf(w.get()))
    if (collectScrollPath(c, target, out, depth + 1)) return true;
  if (sv) out.pop_back();
  return false;
}

// The tree walks need owning pointers; a root given by raw pointer is wrapped without
// taking ownership.
WidgetPtr Unowned(Widget* w) { return WidgetPtr(WidgetPtr(), w); }

}  // namespace

// Null for an index out of range and also for a widget that has since been destroyed, so callers
// need a single check.
WidgetPtr FocusManager::item(int64_t i) const { return valid(i) ? items[static_cast<size_t>(i)].lock() : nullptr; }

// Keeps the focused index while inactive, so the same item lights up again on activation.
// OnFocusChange is not called.
void FocusManager::SetActive(bool a) {
  active = a;
  if (WidgetPtr w = item(focused))
    if (auto* f = AsFocusable(w)) f->SetFocused(a);
}

// Rebuilds the list and keeps focus on the same object even if its index changed. If that object
// is gone or no longer listed, focus falls to the first item, or to -1 for an empty list.
// OnFocusChange is not called either way.
void FocusManager::Collect(const WidgetPtr& r) {
  WidgetPtr prev = item(focused);
  std::vector<std::weak_ptr<Widget>> old = std::move(items);
  items.clear();
  focused = -1;
  root = r;
  collectFocusable(r, items, 0);
  if (!items.empty()) {
    focused = 0;
    for (size_t i = 0; prev && i < items.size(); ++i)
      if (items[i].lock() == prev) {
        focused = static_cast<int64_t>(i);
        break;
      }
  }
  WidgetPtr now = item(focused);
  for (const auto& o : old) {
    WidgetPtr w = o.lock();
    // The item that stays focused is passed over, so it does not see a false followed by a true.
    // While inactive, it is cleared like the others.
    if (!w || (active && w == now)) continue;
    if (auto* f = AsFocusable(w)) f->SetFocused(false);
  }
  if (active && now)
    if (auto* f = AsFocusable(now)) f->SetFocused(true);
}

WidgetPtr FocusManager::Focused() const { return item(focused); }

bool FocusManager::Focus(const Widget* w) {
  for (size_t i = 0; i < items.size(); ++i) {
    // Without the check on w, a null argument would match an entry whose widget has been
    // destroyed.
    if (items[i].lock().get() == w && w) {
      setFocus(static_cast<int64_t>(i));
      return true;
    }
  }
  return false;
}

// Destroyed widgets appear as null, which keeps positions equal to the manager's indexes.
std::vector<WidgetPtr> FocusManager::Items() const {
  std::vector<WidgetPtr> out;
  for (const auto& i : items) out.push_back(i.lock());
  return out;
}

// While inactive only the index moves: the new item is neither marked focused nor announced.
void FocusManager::setFocus(int64_t i) {
  if (WidgetPtr old = item(focused))
    if (auto* f = AsFocusable(old)) f->SetFocused(false);
  focused = i;
  WidgetPtr now = item(i);
  if (active && now) {
    if (auto* f = AsFocusable(now)) f->SetFocused(true);
    // Called through a copy, so the handler may replace OnFocusChange while it runs.
    auto cb = OnFocusChange;
    if (cb) cb(now);
  }
}

bool FocusManager::hasRenderedGeometry(const WidgetPtr& it) const {
  WidgetPtr r = root.lock();
  // Before the first layout no rectangle means anything, so every item counts as rendered and Tab
  // still works.
  if (!r || r->GetRect().Empty()) return true;
  std::vector<WidgetPtr> path;
  if (!it || !collectWidgetPath(r, it.get(), path, 0)) return false;
  for (const WidgetPtr& w : path)
    if (w->GetRect().Empty()) return false;
  Rect vis = it->GetRect();
  // Walks from the parent up to the root, narrowing the visible part at each step. The path holds
  // at least the target, so size() - 1 cannot wrap below zero.
  for (size_t i = path.size() - 1; i-- > 0;) {
    const WidgetPtr& anc = path[i];
    if (dynamic_cast<ScrollViewWidget*>(anc.get())) {
      // A scroll view stands in for what it holds: an item scrolled out of sight still counts,
      // because it can be scrolled back. From here on, only the view itself has to be visible.
      vis = anc->GetRect();
      continue;
    }
    vis = intersectRects(vis, anc->GetRect());
    if (vis.Empty()) return false;
  }
  return true;
}

bool FocusManager::rendered(int64_t i) const { return hasRenderedGeometry(item(i)); }

// Searches in direction dir with wrap-around, and may come back to the focused item itself on the
// last step, which callers treat as no move. Returns -1 when nothing is rendered.
int64_t FocusManager::adjacentRendered(int dir) const {
  int64_t n = static_cast<int64_t>(items.size());
  if (n == 0) return -1;
  // With no valid focus, forward starts at -1 and reaches 0 first, while backward starts at 0 and
  // reaches n - 1.
  int64_t cur = valid(focused) ? focused : (dir > 0 ? -1 : 0);
  for (int64_t step = 0; step < n; ++step) {
    // Adding n keeps the remainder from being negative: with n = 3, going back from 0 gives -1,
    // then 2.
    cur = ((dir + cur) % n + n) % n;
    if (rendered(cur)) return cur;
  }
  return -1;
}

// If nothing is rendered, focus stays where it is.
void FocusManager::ensureFocusedRendered() {
  if (valid(focused) && rendered(focused)) return;
  int64_t i = adjacentRendered(+1);
  if (i >= 0) setFocus(i);
}

int64_t FocusManager::renderedItemCount() const {
  int64_t c = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(items.size()); ++i) c += rendered(i) ? 1 : 0;
  return c;
}

void FocusManager::FocusNext() {
  if (items.empty()) return;
  int64_t i = adjacentRendered(+1);
  if (i < 0 || i == focused) return;
  setFocus(i);
  // Entering from the front starts at the item's first stop; FocusPrev enters from behind, at the
  // last.
  if (auto* d = dynamic_cast<DetailFocuser*>(item(i).get())) d->FocusFirstDetail();
}

void FocusManager::FocusPrev() {
  if (items.empty()) return;
  int64_t i = adjacentRendered(-1);
  if (i < 0 || i == focused) return;
  setFocus(i);
  if (auto* d = dynamic_cast<DetailFocuser*>(item(i).get())) d->FocusLastDetail();
}

// Searches from the end, where children come after their parents, so a nested item wins over its
// container.
int64_t FocusManager::innermostVisibleHit(int64_t x, int64_t y) const {
  WidgetPtr r = root.lock();
  for (int64_t i = static_cast<int64_t>(items.size()) - 1; i >= 0; --i) {
    WidgetPtr w = item(i);
    if (w && VisibleRect(r.get(), w.get()).Contains(x, y)) return i;
  }
  return -1;
}

// Searches from the front, so an outer scroll view gets the wheel before the items inside it.
int64_t FocusManager::firstVisibleHit(int64_t x, int64_t y) const {
  WidgetPtr r = root.lock();
  for (int64_t i = 0; i < static_cast<int64_t>(items.size()); ++i) {
    WidgetPtr w = item(i);
    if (w && VisibleRect(r.get(), w.get()).Contains(x, y)) return i;
  }
  return -1;
}

EventResult FocusManager::deliver(int64_t i, const tui::Event& ev) {
  WidgetPtr w = item(i);  // kept alive through the handler
  if (!w) return EventNotHandled;
  lastEventTarget = w;
  return w->HandleEvent(ev);
}

EventResult FocusManager::HandleEvent(const tui::Event& ev) {
  // Cleared first, so an event that reaches nobody leaves no target from an earlier one.
  lastEventTarget.reset();
  if (items.empty()) return EventNotHandled;
  if (const tui::MouseEvent* m = AsMouse(ev)) {
    // A widget that has captured the pointer gets the mouse events wherever they fall, so a drag
    // can leave its rectangle.
    if (WidgetPtr f = item(focused); f && OwnsPointerCapture(f.get())) return deliver(focused, ev);
    int64_t i;
    if (m->buttons & tui::ButtonPrimary) {
      i = innermostVisibleHit(m->x, m->y);
      if (i >= 0) setFocus(i);
    } else {
      i = firstVisibleHit(m->x, m->y);
    }
    if (i < 0) return EventNotHandled;
    return deliver(i, ev);
  }
  const tui::KeyEvent* k = AsKey(ev);
  if (!k) return EventNotHandled;
  if (k->key == tui::KeyTab || k->key == tui::KeyBacktab) {
    bool next = k->key == tui::KeyTab;
    if (WidgetPtr f = item(focused)) {
      auto* d = dynamic_cast<DetailFocuser*>(f.get());
      // With nowhere else to go, an item with its own stops gets Tab as an ordinary key instead,
      // through the branch below.
      if (d && renderedItemCount() > 1) {
        if (next ? d->FocusNextDetail() : d->FocusPrevDetail()) return EventHandled;
      } else if (EventResult r = deliver(focused, ev)) {
        return r;
      }
    }
    // Left unhandled so that the caller can use Tab itself when there is no second item to move
    // to.
    if (renderedItemCount() < 2) return EventNotHandled;
    if (next)
      FocusNext();
    else
      FocusPrev();
    return EventHandled;
  }
  ensureFocusedRendered();
  if (!valid(focused)) return EventNotHandled;
  return deliver(focused, ev);
}

Rect VisibleRect(Widget* root, Widget* w) {
  if (!w) return {};
  Rect r = w->GetRect();
  if (!root) return r;
  std::vector<std::shared_ptr<ScrollViewWidget>> views;
  // A widget that is not under root is returned unclipped.
  if (!collectScrollPath(Unowned(root), w, views, 0)) return r;
  for (const auto& sv : views) {
    Point o = sv->contentOrigin();
    Extent v = sv->viewportSize();
    r = intersectRects(r, {o.X, o.Y, v.W, v.H});
    if (r.Empty()) return {};
  }
  return r;
}

void ScrollIntoView(Widget* root, Widget* w) {
  if (!root || !w) return;
  std::vector<std::shared_ptr<ScrollViewWidget>> views;
  if (!collectScrollPath(Unowned(root), w, views, 0)) return;
  Rect r = w->GetRect();
  // Innermost view first. The rectangle is from the last render and does not follow the scrolling,
  // so a new render is needed before positions are read again.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    const auto& sv = *it;
    Point o = sv->contentOrigin();
    // Turns a screen position into a position in the content: a widget on row 12 of a view at row
    // 0, not yet scrolled, gives 12.
    int64_t cx = r.X - o.X + sv->ScrollX(), cy = r.Y - o.Y + sv->ScrollY();
    // Bottom before top, so that a widget taller than the viewport ends up showing its top.
    sv->EnsureVisible(cx, cy + r.H - 1);
    sv->EnsureVisible(cx, cy);
  }
}

}  // namespace zuv::widgets
