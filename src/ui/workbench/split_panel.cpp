/*
 * Implements what both splits share and the left/right split with its outer frame. Each mouse
 * event passes first through the shared drag and capture step, and only if that declines it is it
 * tested against the rect, the divider and the children. Rendering places the children, resets
 * those that get no room and draws the frame around them, adding junctions last where inner lines
 * meet it. The drag flag, the captured child and the last primary state link one event to the
 * next, and endInteraction clears them together.
 */
#include "ui/workbench/split_panel.h"

#include <algorithm>

#include "base/log.h"
#include "ui/surface/runs.h"

namespace zuv::ui {

using widgets::EventResult;
using widgets::WidgetPtr;

namespace {
constexpr term::Style kSplitBorder = 11;

// n border glyphs in a row from (x, y), written as runs.
void glyphRun(widgets::Surface& s, int64_t x, int64_t y, int64_t n, char32_t ch) {
  term::Cell c;
  c.Ch = ch;
  c.Style = kSplitBorder;
  FillCells(s, x, y, n, c);
}

}  // namespace

// ---- Shared ----

const term::BorderSet& DividerContainer::borders() const { return Borders ? *Borders : term::SingleBorderSet; }

void DividerContainer::glyph(widgets::Surface& s, int64_t x, int64_t y, char32_t ch) const {
  term::Cell c;
  c.Ch = ch;
  c.Style = kSplitBorder;
  s.SetCell(x, y, c);
}

void DividerContainer::resetChild(const WidgetPtr& child) {
  if (!child) return;
  // Already reset and not drawn since, so there is nothing left to end.
  for (const auto& r : resetHidden_)
    if (r.lock() == child) return;
  widgets::InvalidatePointerInteraction(child.get());
  // Without this a child that is no longer drawn would go on receiving events as the holder.
  if (capturedChild_.lock() == child) {
    capturedChild_.reset();
    wasPressed_ = false;
  }
  ++childResets_;
  // Two slots, one for each possible child. A slot is free again once its child is drawn or
  // destroyed; with the left child in slot 0, the right one goes to slot 1.
  auto& slot = resetHidden_[0].expired() ? resetHidden_[0] : resetHidden_[1];
  slot = child;
}

void DividerContainer::shown(const WidgetPtr& child) {
  for (auto& r : resetHidden_)
    if (r.lock() == child) r.reset();
}

EventResult DividerContainer::route(const WidgetPtr& child, const tui::Event& ev, bool primary,
                                    const std::function<void()>& onClick) {
  if (!child) return widgets::EventNotHandled;
  EventResult r = child->HandleEvent(ev);
  if (r == widgets::EventCapture) {
    // Recorded before onClick runs, so a callback that ends the interaction finds the holder and
    // can release it.
    capturedChild_ = child;
    if (auto cb = onClick) cb();
  } else if (r == widgets::EventHandled && primary) {
    if (auto cb = onClick) cb();
  }
  return r;
}

bool DividerContainer::dragOrCaptured(const tui::Event& ev, const tui::MouseEvent& m, bool primary,
                                      const std::function<int64_t()>& size, EventResult* result) {
  // The drag comes before a captured child and before any rect test by the caller, so it goes on
  // when the pointer leaves the divider or the widget.
  if (dragging_) {
    if (primary) {
      if (auto cb = OnResize) cb(size());
      *result = widgets::EventCapture;
    } else {
      // The release ends the drag and still returns true, so it isn't routed to a child even
      // though the result is not handled.
      dragging_ = false;
      if (auto cb = OnResizeEnd) cb();
      *result = widgets::EventNotHandled;
    }
    return true;
  }
  if (WidgetPtr held = capturedChild_.lock()) {
    EventResult r = held->HandleEvent(ev);
    // The holder has already seen this event, so it gets the final release before losing the
    // capture.
    if (m.buttons == 0) {
      capturedChild_.reset();
      *result = widgets::EventHandled;
    } else {
      *result = r == widgets::EventCapture ? widgets::EventCapture : widgets::EventHandled;
    }
    return true;
  }
  capturedChild_.reset();
  return false;
}

bool DividerContainer::OwnsPointerCapture() {
  if (dragging_) return true;
  if (WidgetPtr held = capturedChild_.lock()) {
    auto* owner = dynamic_cast<widgets::PointerCaptureOwner*>(held.get());
    if (!owner || owner->OwnsPointerCapture()) return true;
    // A holder that says it no longer owns the pointer is dropped, and the next primary event
    // counts as a new press.
    capturedChild_.reset();
    wasPressed_ = false;
  }
  // Also finds a capture that a child took without it being recorded here.
  for (const auto& c : WidgetChildren()) {
    auto* owner = dynamic_cast<widgets::PointerCaptureOwner*>(c.get());
    if (owner && owner->OwnsPointerCapture()) return true;
  }
  return false;
}

bool DividerContainer::endInteraction(bool invalidate) {
  // Taken before the state below is cleared, since it decides whether the owner is notified.
  bool result = dragging_ || capturedChild_.lock() != nullptr;
  if (dragging_) {
    // Cleared before the callback, so ending the interaction again from inside it can't report a
    // second resize end.
    dragging_ = false;
    if (auto cb = OnResizeEnd) cb();
  }
  wasPressed_ = false;
  capturedChild_.reset();
  cancelingPointerCapture_ = true;
  for (const auto& c : WidgetChildren()) {
    // Called before the or, so the second child is told even when the first already gave true.
    bool r = invalidate ? widgets::InvalidatePointerInteraction(c.get()) : widgets::CancelPointerCapture(c.get());
    result = r || result;
  }
  cancelingPointerCapture_ = false;
  if (result) {
    if (auto cb = pointerCaptureInvalidated_) cb();
  }
  return result;
}

void DividerContainer::SetPointerCaptureInvalidated(std::function<void()> cb) {
  pointerCaptureInvalidated_ = std::move(cb);
  std::weak_ptr<DividerContainer*> life = life_;
  // Reaches only the children present now; one assigned later is not covered by this call.
  for (const auto& c : WidgetChildren()) {
    std::weak_ptr<widgets::Widget> weakChild = c;
    widgets::SetPointerCaptureInvalidated(c.get(), [life, weakChild] {
      auto l = life.lock();
      if (!l || !*l) return;
      DividerContainer* self = *l;
      auto child = weakChild.lock();
      // Only the current holder may release the capture; notices from the other child are ignored.
      if (!child || self->capturedChild_.lock() != child) return;
      self->capturedChild_.reset();
      self->wasPressed_ = false;
      if (self->cancelingPointerCapture_) return;
      if (auto cb = self->pointerCaptureInvalidated_) cb();
    });
  }
}

std::string DividerContainer::childShape(int64_t x, int64_t y) {
  // A capturing child decides the shape even when the pointer is outside it. An empty string means
  // no child answered.
  for (const auto& c : WidgetChildren()) {
    auto* owner = dynamic_cast<widgets::PointerCaptureOwner*>(c.get());
    if (owner && owner->OwnsPointerCapture()) return widgets::PointerShapeAt(c.get(), x, y);
  }
  return "";
}

// ---- Split ----

std::vector<WidgetPtr> SplitPanelWidget::WidgetChildren() {
  std::vector<WidgetPtr> out;
  if (Left) out.push_back(Left);
  if (Right) out.push_back(Right);
  return out;
}

int64_t SplitPanelWidget::dividerCol(int64_t w) const {
  // Column 0 is the frame, so DividerPos 30 gives column 31. At width 20 the cap makes it 17, and
  // at width 4 the inner max keeps the upper bound from falling below 2, which std::clamp
  // requires.
  return std::clamp<int64_t>(DividerPos + 1, 2, std::max<int64_t>(2, w - 3));
}

int64_t SplitPanelWidget::DividerScreenX() { return rect.X + dividerCol(rect.W); }

bool SplitPanelWidget::OverDivider(int64_t x, int64_t y) {
  return ShowLeft && rect.Contains(x, y) && x == DividerScreenX();
}

void SplitPanelWidget::bottomJunctions(widgets::Surface& s, int64_t w, int64_t h) {
  auto* p = rightJunctions_.Of(Right);
  if (!p) return;
  for (int64_t bx : p->BorderJunctions().BottomX) {
    int64_t rel = bx - rect.X;
    // Both bottom corners are left out. The bottom line is already drawn, so the T replaces one of
    // its glyphs.
    if (bx >= 0 && rel > 0 && rel < w - 1) glyph(s, rel, h - 1, borders().BottomTee);
  }
}

void SplitPanelWidget::rightJunction(widgets::Surface& s, int64_t w, int64_t h) {
  auto* p = rightJunctions_.Of(Right);
  if (!p) return;
  int64_t ry = p->BorderJunctions().RightY;
  if (ry < 0) return;
  int64_t rel = ry - rect.Y;
  // Row 0 is allowed, but the last row holds the corner and is not.
  if (rel >= 0 && rel < h - 1) glyph(s, w - 1, rel, borders().RightTee);
}

void SplitPanelWidget::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  if (w < 4 || h < 3) {
    InvalidatePointerInteraction();
    return;
  }
  const auto& b = borders();
  int64_t R = 0;
  // Local copies keep both children alive if a callback replaces them during rendering.
  WidgetPtr left = Left, right = Right;
  if (!ShowLeft) {
    resetChild(left);
    glyph(s, 0, h - 1, b.BottomLeft);
    glyphRun(s, 1, h - 1, w - 2, b.Horizontal);
    glyph(s, w - 1, h - 1, b.BottomRight);
    if (right && w - 2 > 0 && h - 1 > 0) {
      shown(right);
      // With the left child hidden there is no top line, so the right child starts on the first
      // row and loses only the side columns and the bottom row.
      right->SetRect({rect.X + 1, rect.Y, w - 2, h - 1});
      auto sub = s.Sub({1, 0, w - 2, h - 1});
      right->Render(*sub);
      bottomJunctions(s, w, h);
    }
    R = RightBorderStartY ? *RightBorderStartY : 0;
    // With R 2 and height 10 the corners are on row 2 and the sides on rows 3 to 8. A start
    // outside the range draws no sides.
    if (R >= 0 && R < h - 1) {
      glyph(s, 0, R, b.TopLeft);
      glyph(s, w - 1, R, b.TopRight);
      for (int64_t y = R + 1; y <= h - 2; y++) {
        glyph(s, 0, y, b.Vertical);
        glyph(s, w - 1, y, b.Vertical);
      }
    }
    rightJunction(s, w, h);
    return;
  }
  // At width 100 and DividerPos 30 the divider is column 31; the left child gets 30 columns and
  // the right one 67, from column 32 to 98.
  int64_t D = dividerCol(w);
  glyph(s, 0, 0, b.TopLeft);
  glyphRun(s, 1, 0, D - 1, b.Horizontal);
  glyph(s, D, 0, b.TopRight);
  glyph(s, 0, h - 1, b.BottomLeft);
  glyphRun(s, 1, h - 1, D - 1, b.Horizontal);
  glyph(s, D, h - 1, b.BottomTee);
  glyphRun(s, D + 1, h - 1, w - 2 - D, b.Horizontal);
  glyph(s, w - 1, h - 1, b.BottomRight);
  for (int64_t y = 1; y <= h - 2; y++) {
    glyph(s, 0, y, b.Vertical);
    glyph(s, D, y, b.Vertical);
  }
  if (left) {
    // A child without a single column is treated as hidden, so it can't keep a capture.
    if (D - 1 > 0) {
      shown(left);
      left->SetRect({rect.X + 1, rect.Y + 1, D - 1, h - 2});
      auto sub = s.Sub({1, 1, D - 1, h - 2});
      left->Render(*sub);
    } else {
      resetChild(left);
    }
  }
  if (right) {
    if (w - D - 2 > 0) {
      shown(right);
      right->SetRect({rect.X + D + 1, rect.Y, w - D - 2, h - 1});
      auto sub = s.Sub({D + 1, 0, w - D - 2, h - 1});
      right->Render(*sub);
      bottomJunctions(s, w, h);
    } else {
      resetChild(right);
    }
  }
  // Read again: the content split rewrites it while rendering.
  R = RightBorderStartY ? *RightBorderStartY : 0;
  if (R >= 0 && R < h - 1) {
    glyph(s, w - 1, R, b.TopRight);
    for (int64_t y = R + 1; y <= h - 2; y++) glyph(s, w - 1, y, b.Vertical);
  }
  // Last, because the side line drawn above would overwrite the T.
  rightJunction(s, w, h);
}

EventResult SplitPanelWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventNotHandled;
  bool primary = (m->buttons & tui::ButtonPrimary) != 0;
  // Tells a press from a move with the button held. The state is updated before any return, so
  // events outside the rect count too.
  bool newPress = primary && !wasPressed_;
  wasPressed_ = primary;
  EventResult r = 0;
  // Undoes the + 1 of dividerCol: a pointer 31 columns from the left edge asks for size 30.
  if (dragOrCaptured(ev, *m, primary, [&] { return int64_t{m->x} - rect.X - 1; }, &r)) return r;
  if (!rect.Contains(m->x, m->y)) return widgets::EventNotHandled;
  if (!ShowLeft) {
    // The hidden sidebar can be pulled out from the outer left column; dragging on to column 20 of
    // the widget asks for 19.
    if (newPress && m->x == rect.X) {
      dragging_ = true;
      return widgets::EventCapture;
    }
    return route(Right, ev, primary, OnRightClick);
  }
  int64_t divX = DividerScreenX();
  if (base::LogEnabled(base::LogLevel::kDebug)) {
    base::LogDebug("splitPanel", {{"action", "route"}, {"mx", m->x}, {"divX", divX}, {"showLeft", ShowLeft}});
  }
  // Without OnResize the divider can't be dragged, and the press goes on to the right child, which
  // owns that column in the test below.
  if (newPress && m->x == divX && OnResize) {
    dragging_ = true;
    return widgets::EventCapture;
  }
  bool toLeft = m->x < divX;
  r = toLeft ? route(Left, ev, primary, OnLeftClick) : route(Right, ev, primary, OnRightClick);
  if (base::LogEnabled(base::LogLevel::kDebug)) {
    base::LogDebug("splitPanel", {{"action", toLeft ? "leftChild" : "rightChild"}, {"result", r}});
  }
  return r;
}

std::string SplitPanelWidget::PointerShapeAt(int64_t x, int64_t y) {
  // A drag keeps its shape even when the pointer has run ahead of the divider.
  if (dragging_) return "ew-resize";
  if (std::string s = childShape(x, y); !s.empty()) return s;
  if (OverDivider(x, y)) return "ew-resize";
  if (!rect.Contains(x, y)) return "";
  if (ShowLeft) {
    int64_t lw = std::max<int64_t>(DividerPos + 1, 2);
    // Applies the same cap as dividerCol: at width 20 and DividerPos 30 both give 17.
    if (lw >= rect.W - 2) lw = rect.W - 3;
    if (x < rect.X + lw) return widgets::PointerShapeAt(Left.get(), x, y);
  }
  return widgets::PointerShapeAt(Right.get(), x, y);
}

}  // namespace zuv::ui
