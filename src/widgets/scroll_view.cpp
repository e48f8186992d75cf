/*
 * Shows a movable window onto a child that may be larger than the space given, with bars only
 * where they are needed. Render measures the child, fits the viewport, clamps the offsets, draws
 * the child into a grid of viewport size, copies that inside the box and then draws the bars. The
 * sizes and viewport it stores are what HandleEvent works with until the next layout. An event is
 * offered to the horizontal bar, then the vertical bar, then tried as a wheel step, and last goes
 * to the child. Drags ended by a layout or a cancel are reported through one callback.
 */
#include "widgets/scroll_view.h"

#include <algorithm>

namespace zuv::widgets {

std::shared_ptr<ScrollViewWidget> NewScrollViewWidget(WidgetPtr child) {
  return std::make_shared<ScrollViewWidget>(std::move(child));
}

std::vector<WidgetPtr> ScrollViewWidget::WidgetChildren() {
  if (!Child) return {};
  return {Child};
}

// A null Child fails the cast as well, so it counts as empty without a check of its own.
ContentSize ScrollViewWidget::childSize() {
  if (auto* s = dynamic_cast<ScrollableWidget*>(Child.get())) return s->ScrollSize();
  return {};
}

int64_t ScrollViewWidget::ContentHeight() {
  if (!Child) return 0;
  return childSize().H + BoxOverheadH();
}

// A child that can take the focus gets it in place of the view, so the pair does not offer two
// focus targets.
bool ScrollViewWidget::Focusable() {
  if (auto* f = dynamic_cast<FocusableWidget*>(Child.get()); f && f->Focusable()) return false;
  return true;
}

Extent ScrollViewWidget::viewportSize() {
  ContentSize c = childSize();
  return fitScrollViewport(rect.W - BoxOverheadW(), rect.H - BoxOverheadH(), c.W, c.H);
}

// A wrapping child gets the full width first and is measured again one cell narrower, leaving a
// column for the bar, only if it comes out too tall. In a 10 × 10 area, text of 12 rows at width
// 10 and 13 at width 9 gives {9, 13}.
ContentSize ScrollViewWidget::measure(int64_t w, int64_t h) {
  if (auto* f = dynamic_cast<HeightForWidther*>(Child.get())) {
    int64_t ch = f->HeightForWidth(w);
    if (ch <= h) return {w, ch};
    int64_t nw = std::max<int64_t>(w - 1, 0);
    return {nw, f->HeightForWidth(nw)};
  }
  return childSize();
}

// followEnd records the largest vertical offset of this layout, for Render to compare with at the
// next one. A viewport of no extent has a largest offset of 0, so the scroll position falls back
// to 0.
void ScrollViewWidget::clamp(int64_t cw, int64_t ch, int64_t vw, int64_t vh) {
  scrollY = newScrollRange(vh, ch, scrollY).offset;
  scrollX = newScrollRange(vw, cw, scrollX).offset;
  followEnd = std::max<int64_t>(ch - vh, 0);
}

void ScrollViewWidget::EnsureVisible(int64_t x, int64_t y) {
  if (!Child) return;
  ContentSize c = childSize();
  Extent v = fitScrollViewport(rect.W - BoxOverheadW(), rect.H - BoxOverheadH(), c.W, c.H);
  // Moves by the least distance: a cell above the window becomes its first row, a cell below
  // becomes its last. With 10 rows at offset 0, y = 25 gives 25 - 10 + 1 = 16.
  if (y < scrollY)
    scrollY = y;
  else if (y >= scrollY + v.H)
    scrollY = y - v.H + 1;
  if (x < scrollX)
    scrollX = x;
  else if (x >= scrollX + v.W)
    scrollX = x - v.W + 1;
  clamp(c.W, c.H, v.W, v.H);
}

void ScrollViewWidget::notifyInvalidated() {
  // The copy keeps the function alive if the callback replaces the stored one while it runs.
  auto cb = pointerCaptureInvalidated;
  if (cb) cb();
}

void ScrollViewWidget::invalidateRenderState() {
  layoutValid = false;
  viewport = {};
  bool ended = vbar.interaction.configure(newScrollRange(0, 0, 0), {});
  // The call stands left of || so that it runs even when an earlier step already ended a drag.
  ended = hbar.interaction.configure(newScrollRange(0, 0, 0), {}) || ended;
  if (Child) ended = cancelChild(true) || ended;
  if (ended) notifyInvalidated();
}

bool ScrollViewWidget::cancelChild(bool invalidate) {
  // The local pointer keeps the child alive through the call. The flag silences the forwarder set
  // in SetPointerCaptureInvalidated, so the caller can notify once for bars and child together.
  WidgetPtr child = Child;
  cancelingPointerCapture = true;
  bool r = invalidate ? widgets::InvalidatePointerInteraction(child.get()) : widgets::CancelPointerCapture(child.get());
  cancelingPointerCapture = false;
  return r;
}

void ScrollViewWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (w > 0 && h > 0) inner->ClearRect(0, 0, w, h, 0);
  // Without an area or a child, nothing on screen can be hit: the old viewport is dropped and
  // running drags end.
  if (w <= 0 || h <= 0 || !Child) {
    invalidateRenderState();
    return;
  }
  ContentSize c = measure(w, h);
  int64_t cw = std::max<int64_t>(c.W, 0), ch = std::max<int64_t>(c.H, 0);
  Extent v = fitScrollViewport(w, h, cw, ch);
  int64_t vw = v.W, vh = v.H;
  lastContentW = cw;
  lastContentH = ch;
  lastViewW = vw;
  lastViewH = vh;
  // Must run before clamp, which overwrites followEnd with the new end. A view at offset 30 of 30
  // moves to 35 when the content grows by 5 rows; one scrolled up to 32 of 35 stays there. At
  // first both values are 0, so a following view starts at the bottom.
  if (Follow && followEnd <= scrollY) scrollY = std::max<int64_t>(ch - vh, 0);
  clamp(cw, ch, vw, vh);
  Point o = contentOrigin();
  viewport = {o.X, o.Y, vw, vh};
  layoutValid = true;
  // Only the visible window is allocated: the child draws at a negative offset into a
  // viewport-sized grid, and what falls outside is dropped.
  VirtualSurface grid(std::min(vw, cw), std::min(vh, ch));
  WidgetPtr child = Child;
  // The child's rectangle is in screen cells, shifted by the scroll offsets, so pointer positions
  // match its rows without translation.
  child->SetRect({o.X - scrollX, o.Y - scrollY, cw, ch});
  auto content = grid.Sub({-scrollX, -scrollY, cw, ch});
  child->Render(*content);
  auto [gw, gh] = grid.Size();
  // A null cell is skipped and leaves the background cleared above.
  for (int64_t row = 0; row < gh; ++row)
    for (int64_t col = 0; col < gw; ++col)
      if (const term::Cell* cell = grid.CellAt(col, row)) inner->SetCell(col, row, *cell);
  // Each bar gets its track twice: relative to the inner surface for drawing and in screen cells
  // for hit tests.
  bool ended = vbar.Draw(*inner, newScrollRange(vh, ch, scrollY), {{vw, 0, 1, vh}, {o.X + vw, o.Y, 1, vh}});
  ended = hbar.Draw(*inner, newScrollRange(vw, cw, scrollX), {{0, vh, vw, 1}, {o.X, o.Y + vh, vw, 1}}) || ended;
  // Both sizes fall short only when both bars are shown; the cell where they meet belongs to
  // neither.
  if (vw < w && vh < h) inner->SetCell(vw, vh, StyledCell(U' ', 0));
  if (ended) notifyInvalidated();
}

std::pair<scrollRange, scrollRange> ScrollViewWidget::currentScrollRanges() {
  // The sizes of the last layout come first because measure may have wrapped the child to another
  // size than childSize reports.
  if (layoutValid)
    return {newScrollRange(lastViewH, lastContentH, scrollY), newScrollRange(lastViewW, lastContentW, scrollX)};
  if (!Child) return {};
  ContentSize c = childSize();
  Extent v = fitScrollViewport(rect.W - BoxOverheadW(), rect.H - BoxOverheadH(), c.W, c.H);
  return {newScrollRange(v.H, c.H, scrollY), newScrollRange(v.W, c.W, scrollX)};
}

EventResult ScrollViewWidget::HandleEvent(const tui::Event& ev) {
  // The bars go first because a drag in progress keeps the pointer even when it has left the
  // track.
  ScrollbarResult hr = hbar.HandleEvent(ev);
  if (hr.Result != EventNotHandled) {
    scrollX = hr.Offset;
    return hr.Result;
  }
  ScrollbarResult vr = vbar.HandleEvent(ev);
  if (vr.Result != EventNotHandled) {
    scrollY = vr.Offset;
    return vr.Result;
  }
  WidgetPtr child = Child;
  const tui::MouseEvent* m = AsMouse(ev);
  if (!m) return child ? child->HandleEvent(ev) : EventNotHandled;
  constexpr int64_t kStep = 3;
  auto [vr_, hr_] = currentScrollRanges();
  bool sideways = HorizontalWheelMod(m->mod);
  if ((m->buttons & tui::WheelLeft) || ((m->buttons & tui::WheelUp) && sideways)) {
    // A wheel step counts as handled even when the offset is already at its limit.
    scrollX = hr_.clampOffset(scrollX - kStep);
    return EventHandled;
  }
  if ((m->buttons & tui::WheelRight) || ((m->buttons & tui::WheelDown) && sideways)) {
    scrollX = hr_.clampOffset(scrollX + kStep);
    return EventHandled;
  }
  if (m->buttons & tui::WheelUp) {
    scrollY = vr_.clampOffset(scrollY - kStep);
    return EventHandled;
  }
  if (m->buttons & tui::WheelDown) {
    scrollY = vr_.clampOffset(scrollY + kStep);
    return EventHandled;
  }
  if (!child) return EventNotHandled;
  // Button events reach the child only inside the viewport, while motion and releases without a
  // button pass from anywhere.
  if (m->buttons != tui::ButtonNone) {
    if (!layoutValid || !viewport.Contains(m->x, m->y)) return EventNotHandled;
  }
  return child->HandleEvent(ev);
}

bool ScrollViewWidget::OwnsPointerCapture() {
  if (vbar.Dragging() || hbar.Dragging()) return true;
  return widgets::OwnsPointerCapture(Child.get());
}

// Differs from InvalidatePointerInteraction only in what the child is told. Each part is cancelled
// before the || is evaluated, so no drag is left running.
bool ScrollViewWidget::CancelPointerCapture() {
  bool any = vbar.interaction.endDrag();
  any = hbar.interaction.endDrag() || any;
  any = cancelChild(false) || any;
  if (any) notifyInvalidated();
  return any;
}

bool ScrollViewWidget::InvalidatePointerInteraction() {
  bool any = vbar.interaction.endDrag();
  any = hbar.interaction.endDrag() || any;
  any = cancelChild(true) || any;
  if (any) notifyInvalidated();
  return any;
}

void ScrollViewWidget::SetPointerCaptureInvalidated(std::function<void()> cb) {
  pointerCaptureInvalidated = std::move(cb);
  // The callback is stored even without a child, since the view's own bars use it. The forwarder
  // goes to the present child only, so call this again after replacing Child.
  if (!Child) return;
  // The forwarder must not keep the view alive, and stays quiet while the view
  // cancels its child itself (it then notifies once).
  ScrollViewWidget* self = this;
  std::weak_ptr<int> alive = alive_;
  widgets::SetPointerCaptureInvalidated(Child.get(), [self, alive] {
    if (alive.expired() || self->cancelingPointerCapture) return;
    self->notifyInvalidated();
  });
}

}  // namespace zuv::widgets
