/*
 * Draws two tabbed tool areas and a vertical tab list, and routes pointer events inside them. In
 * the sidebar a mouse event goes first to the child holding the capture, then to a running tab
 * gesture, and only then by row to the strip or the active panel. The sidebar therefore keeps two
 * pieces of state between events, the held child and the last seen buttons, and both are cleared
 * when an interaction ends. The bottom panel keeps neither and routes by tab gesture and row
 * alone.
 */
#include "ui/workbench/sidebar_widget.h"


#include "base/text.h"
#include "textwidth/textwidth.h"

namespace zuv::ui {

using widgets::EventResult;
using widgets::WidgetPtr;

namespace {
constexpr term::Style kBorderStyle = 11;
constexpr term::Style kTabActive = 3;
constexpr term::Style kTabInactive = 4;

// Tab strip on row 0, divider on row 1, the active panel below.
void renderArea(TabbedPanel& p, widgets::Surface& s, const widgets::Rect& rect,
                const std::optional<term::BorderSet>& borders) {
  auto [w, h] = s.Size();
  p.RenderTabs(s, rect.X, rect.Y, rect.W);
  p.RenderDivider(s, 1, w, borders);
  if (WidgetPtr active = p.ActiveWidget()) {
    // The rect is in screen coordinates while the sub-surface starts at its own origin, so both
    // must skip the same two rows. An area at row 0 with 10 rows puts the panel at row 2 with 8
    // rows.
    active->SetRect({rect.X, rect.Y + 2, rect.W, h - 2});
    auto sub = s.Sub({0, 2, w, h - 2});
    active->Render(*sub);
  }
}
}  // namespace

// ---- Sidebar ----

SidebarWidget::SidebarWidget() { SetPointerCaptureInvalidated(nullptr); }

void SidebarWidget::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  // Two rows hold only strip and divider, so no panel would be drawn. Ending the interaction keeps
  // an undrawn child from holding the pointer.
  if (!Visible || w <= 0 || h <= 2) {
    InvalidatePointerInteraction();
    return;
  }
  renderArea(*this, s, rect, Borders);
}

// The child may outlive the sidebar, so its callback holds only weak references. The destructor
// also nulls the pointer behind life_, which the callback checks before using it.
void SidebarWidget::captureChild(const WidgetPtr& w) {
  capturedChild_ = w;
  std::weak_ptr<SidebarWidget*> life = life_;
  std::weak_ptr<widgets::Widget> weakChild = w;
  widgets::SetPointerCaptureInvalidated(w.get(), [life, weakChild] {
    auto l = life.lock();
    if (!l || !*l) return;
    SidebarWidget* self = *l;
    auto child = weakChild.lock();
    // A late notice from a child that no longer holds the capture must not release the current
    // holder.
    if (!child || self->capturedChild_.lock() != child) return;
    self->capturedChild_.reset();
    // endInteraction reports once by itself, so notices arriving while it runs are swallowed.
    if (self->cancelingPointerCapture_) return;
    if (auto cb = self->pointerCaptureInvalidated_) cb();
  });
}

EventResult SidebarWidget::toActive(const tui::Event& ev) {
  WidgetPtr active = ActiveWidget();
  if (!active) return widgets::EventNotHandled;
  EventResult r = active->HandleEvent(ev);
  if (r == widgets::EventCapture) captureChild(active);
  return r;
}

EventResult SidebarWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  // The holder gets every event, keys included, wherever the pointer is. It sees the final release
  // before the capture is dropped.
  if (WidgetPtr held = capturedChild_.lock()) {
    EventResult r = held->HandleEvent(ev);
    if (m && m->buttons == 0) {
      capturedChild_.reset();
      lastSeenBtn_ = 0;
    }
    return r;
  }
  capturedChild_.reset();
  if (!m) return toActive(ev);
  // Stored before routing, so the strip test below can compare this event with the one before it.
  uint16_t prev = lastSeenBtn_;
  lastSeenBtn_ = m->buttons;
  auto tabs = Tabs;
  if (tabs->PointerGestureActive()) return tabs->HandleEvent(ev);
  if (m->y == rect.Y) {
    // Primary was already down at the previous event, so this is a drag from elsewhere and not a
    // press on a tab.
    if ((m->buttons & tui::ButtonPrimary) && (prev & tui::ButtonPrimary)) return widgets::EventNotHandled;
    return tabs->HandleEvent(ev);
  }
  return toActive(ev);
}

bool SidebarWidget::OwnsPointerCapture() {
  if (WidgetPtr held = capturedChild_.lock()) {
    auto* owner = dynamic_cast<widgets::PointerCaptureOwner*>(held.get());
    // A child that can't report ownership is taken to hold the capture still. One that reports
    // false is released here, so this query can change state.
    if (!owner || owner->OwnsPointerCapture()) return true;
    capturedChild_.reset();
  }
  return Tabs->PointerGestureActive();
}

bool SidebarWidget::endInteraction(bool invalidate) {
  cancelingPointerCapture_ = true;
  // Cleared before the child is told, so its callback no longer matches the holder.
  WidgetPtr held = capturedChild_.lock();
  capturedChild_.reset();
  if (invalidate) {
    widgets::InvalidatePointerInteraction(held.get());
  } else {
    widgets::CancelPointerCapture(held.get());
  }
  // Read before the tabs are told to stop, since the result must say whether a gesture was
  // running.
  bool gesture = Tabs->PointerGestureActive();
  if (invalidate) {
    Tabs->InvalidatePointerInteraction();
  } else {
    Tabs->CancelPointerCapture();
  }
  lastSeenBtn_ = 0;
  cancelingPointerCapture_ = false;
  bool result = held != nullptr || gesture;
  // One notice covers both a held child and a tab gesture.
  if (result) {
    if (auto cb = pointerCaptureInvalidated_) cb();
  }
  return result;
}

// Callbacks look up the stored function when they fire, so replacing it also serves a child
// captured earlier.
void SidebarWidget::SetPointerCaptureInvalidated(std::function<void()> cb) {
  pointerCaptureInvalidated_ = std::move(cb);
  std::weak_ptr<SidebarWidget*> life = life_;
  Tabs->SetPointerCaptureInvalidated([life] {
    auto l = life.lock();
    if (!l || !*l || (*l)->cancelingPointerCapture_) return;
    if (auto cb = (*l)->pointerCaptureInvalidated_) cb();
  });
}

std::string SidebarWidget::PointerShapeAt(int64_t x, int64_t y) {
  // Same order as HandleEvent, so the shape comes from whoever would get the event.
  if (WidgetPtr held = capturedChild_.lock()) return widgets::PointerShapeAt(held.get(), x, y);
  if (Tabs->PointerGestureActive() || y == rect.Y) return Tabs->PointerShapeAt(x, y);
  WidgetPtr active = ActiveWidget();
  return active ? widgets::PointerShapeAt(active.get(), x, y) : "";
}

// ---- Bottom panel ----

void BottomPanelWidget::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  if (h < 3) {
    Tabs->InvalidatePointerInteraction();
    return;
  }
  renderArea(*this, s, rect, Borders);
  // Comes after renderArea so the T replaces a glyph of the finished divider line. The column is a
  // screen one and is made local by taking off rect.X.
  int64_t dx = DividerScreenX();
  if (dx >= 0 && dx - rect.X >= 0 && dx - rect.X < w) {
    term::Cell c;
    c.Ch = (Borders ? *Borders : term::SingleBorderSet).TopTee;
    c.Style = kBorderStyle;
    s.SetCell(dx - rect.X, 1, c);
  }
}

EventResult BottomPanelWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  auto tabs = Tabs;
  if (m && (tabs->PointerGestureActive() || m->y == rect.Y)) return tabs->HandleEvent(ev);
  WidgetPtr active = ActiveWidget();
  return active ? active->HandleEvent(ev) : widgets::EventNotHandled;
}

bool BottomPanelWidget::OwnsPointerCapture() { return Visible && rect.H >= 3 && Tabs->PointerGestureActive(); }

int64_t BottomPanelWidget::DividerScreenX() {
  if (rect.H < 3) return -1;
  WidgetPtr active = ActiveWidget();
  // The cast of a null pointer gives null, so an area without an active panel also answers -1.
  auto* p = dynamic_cast<dividerXProvider*>(active.get());
  return p ? p->DividerScreenX() : -1;
}

int64_t BottomPanelWidget::DividerScreenY() { return rect.H < 3 ? -1 : rect.Y + 1; }

std::string BottomPanelWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (Tabs->PointerGestureActive() || y == rect.Y) return Tabs->PointerShapeAt(x, y);
  WidgetPtr active = ActiveWidget();
  return active ? widgets::PointerShapeAt(active.get(), x, y) : "";
}

// ---- Vertical tab bar ----

std::string truncateTabLabel(const std::string& text) {
  int64_t cols = 0;
  size_t i = 0;
  while (i < text.size()) {
    int len = 0;
    int32_t r = base::DecodeRune(text, i, &len);
    // Bytes that don't decode still advance by one, or the loop would not end.
    if (len <= 0) len = 1;
    // "build" stops after "bu", as a third column would pass 2. A zero-width code point counts 1
    // here.
    int64_t cw = (r >= 0 && textwidth::Rune(static_cast<char32_t>(r)) > 1) ? 2 : 1;
    if (cols + cw > 2) break;
    cols += cw;
    i += static_cast<size_t>(len);
  }
  return text.substr(0, i);
}

void VerticalTabBar::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  term::Cell border;
  border.Ch = (Borders ? *Borders : term::SingleBorderSet).Vertical;
  border.Style = kBorderStyle;
  for (int64_t y = 0; y < h; y++) {
    // Blanks the four label columns first, so short labels and rows past the last tab leave no old
    // text.
    s.DrawText(0, y, "    ", 0, 0);
    s.SetCell(4, y, border);
  }
  for (int64_t i = 0; i < Count && i < h; i++) {
    std::string label;
    // Labels may be shorter than Count. Index 2 without a label gives "[>3]" and index 11 gives
    // "[12]", both four columns wide.
    if (i < static_cast<int64_t>(Labels.size()) && !Labels[i].empty()) {
      label = "[" + truncateTabLabel(Labels[i]) + "]";
    } else if (i + 1 < 10) {
      label = "[>" + std::to_string(i + 1) + "]";
    } else {
      label = "[" + std::to_string(i + 1) + "]";
    }
    s.DrawText(0, i, label, 4, i == Active ? kTabActive : kTabInactive);
  }
}

EventResult VerticalTabBar::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventNotHandled;
  int64_t row = m->y - rect.Y;
  bool onTab = row >= 0 && row < Count;
  // Checked before primary, so with both buttons down the secondary one decides.
  if (m->buttons & tui::ButtonSecondary) {
    if (!onTab || !OnRightClick) return widgets::EventNotHandled;
    auto cb = OnRightClick;
    cb(row, m->x, m->y);
    return widgets::EventHandled;
  }
  if (m->buttons & tui::ButtonPrimary) {
    if (onTab && OnSelect) {
      auto cb = OnSelect;
      cb(row);
    }
    // Consumed even below the last tab, where nothing is selected.
    return widgets::EventHandled;
  }
  return widgets::EventNotHandled;
}

std::string VerticalTabBar::PointerShapeAt(int64_t x, int64_t y) {
  if (rect.H > 0 && !rect.Contains(x, y)) return "";
  int64_t row = y - rect.Y;
  return row >= 0 && row < Count ? "pointer" : "default";
}

}  // namespace zuv::ui
