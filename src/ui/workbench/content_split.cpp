/*
 * Splits an area between an editor and a panel, placed below it or to its right, with a one-cell
 * divider between them. The geometry comes from bottomRect, which rendering, divider queries and
 * hit tests share, so what is drawn and what reacts to the mouse stay in step. A stored size above
 * zero takes precedence over BottomRatio, and both are clamped when used, not when stored. Mouse
 * events go first to a running drag or capture, then to the divider, then to the child under the
 * pointer.
 */
#include "ui/workbench/split_panel.h"

#include <algorithm>

namespace zuv::ui {

using widgets::EventResult;
using widgets::WidgetPtr;

// Bottom is listed whenever it exists, even while the panel is not shown.
std::vector<WidgetPtr> ContentSplitWidget::WidgetChildren() {
  std::vector<WidgetPtr> out;
  if (Top) out.push_back(Top);
  if (Bottom) out.push_back(Bottom);
  return out;
}

// The wanted size clamped for an extent above 1: the editor keeps 20 columns plus
// the divider (panel right) or MinTopH rows plus the divider (panel below).
int64_t ContentSplitWidget::clampSize(int64_t wanted, int64_t extent) const {
  if (Position == SplitPosition::Right) {
    int64_t maxW = std::max<int64_t>(0, extent - 21);
    // The panel's minimum is itself limited to maxW, because std::clamp needs its lower bound not
    // to exceed the upper one. With an extent of 100 and MinRightW 30 the range is 30 to 79; with
    // an extent of 25 both bounds become 4, so the editor keeps its 20 columns and the panel falls
    // below its minimum.
    int64_t minW = std::clamp<int64_t>(std::max<int64_t>(0, MinRightW), 0, maxW);
    return std::clamp(wanted, minW, maxW);
  }
  int64_t maxH = std::max<int64_t>(0, extent - std::max<int64_t>(0, MinTopH) - 1);
  int64_t minH = std::clamp<int64_t>(std::max<int64_t>(0, MinBottomH), 0, maxH);
  return std::clamp(wanted, minH, maxH);
}

// The result is in the coordinates of the x and y passed in, and the divider lies just before it:
// with x 0, w 100 and a width of 30 the panel starts at column 70 and the divider is column 69.
widgets::Rect ContentSplitWidget::bottomRect(int64_t x, int64_t y, int64_t w, int64_t h) const {
  if (Position == SplitPosition::Right) {
    int64_t wanted = RightW;
    // The cast drops the fraction: a ratio of 0.5 of 85 columns gives 42.
    if (RightW <= 0 && BottomRatio > 0) wanted = static_cast<int64_t>(BottomRatio * static_cast<double>(w));
    int64_t width = w <= 1 ? 0 : clampSize(wanted, w);
    // A panel on the right starts one row down because the first row carries a horizontal rule.
    return {x + w - width, y + 1, width, std::max<int64_t>(0, h - 1)};
  }
  int64_t wanted = BottomH;
  if (BottomH <= 0 && BottomRatio > 0) wanted = static_cast<int64_t>(BottomRatio * static_cast<double>(h));
  int64_t height = h <= 1 ? 0 : clampSize(wanted, h);
  return {x, y + h - height, std::max<int64_t>(0, w), height};
}

void ContentSplitWidget::ResizePanel(int64_t delta) {
  bool right = Position == SplitPosition::Right;
  int64_t extent = right ? rect.W : rect.H;
  int64_t stored = right ? RightW : BottomH;
  int64_t cur = stored;
  if (stored <= 0 && BottomRatio > 0) cur = static_cast<int64_t>(BottomRatio * static_cast<double>(extent));
  int64_t next;
  if (extent > 1) {
    // The current size is clamped before delta is added, so a step counts from the size on screen.
    // With a stored height of 50 and a limit of 18, a delta of -1 gives 17 at once; without the
    // inner clamp it would give 49 and then 18 again.
    next = clampSize(clampSize(cur, extent) + delta, extent);
  } else {
    next = cur + delta;
  }
  // A stored size of zero or less would hand the choice back to BottomRatio, so at least 1 is
  // kept.
  if (next <= 0) next = 1;
  (right ? RightW : BottomH) = next;
}

int64_t ContentSplitWidget::DividerScreenX() {
  if (!panelShown() || Position != SplitPosition::Right) return -1;
  auto r = bottomRect(rect.X, rect.Y, rect.W, rect.H);
  return r.X - 1;
}

int64_t ContentSplitWidget::DividerScreenY() {
  if (!panelShown() || Position != SplitPosition::Bottom) return -1;
  auto r = bottomRect(rect.X, rect.Y, rect.W, rect.H);
  return r.Y - 1;
}

bool ContentSplitWidget::OverDivider(int64_t x, int64_t y) {
  if (panelShown() && Position == SplitPosition::Right) {
    return y >= rect.Y && y < rect.Y + rect.H && x == DividerScreenX();
  }
  // The last column is left out, as in HandleEvent, so the resize pointer shows only where a press
  // could start a drag.
  return y == DividerScreenY() && x >= rect.X && x < rect.X + rect.W - 1;
}

int64_t ContentSplitWidget::TopContentHeight() {
  if (rect.W <= 0 || rect.H <= 0) return 0;
  if (panelShown() && Position == SplitPosition::Bottom) {
    auto r = bottomRect(rect.X, rect.Y, rect.W, rect.H);
    // One row goes to the divider: with 24 rows and a panel of 8 the editor has 15.
    return std::max<int64_t>(0, r.Y - rect.Y - 1);
  }
  return rect.H;
}

borderJunctions ContentSplitWidget::BorderJunctions() {
  borderJunctions j;
  if (!panelShown()) return j;
  WidgetPtr bottom = Bottom;
  if (Position == SplitPosition::Right) {
    j.BottomX[0] = DividerScreenX();
    if (auto* p = dynamic_cast<dividerYProvider*>(bottom.get())) j.RightY = p->DividerScreenY();
  }
  // The panel may have a vertical divider of its own. It takes the first slot still at -1, which
  // is the second one when this split's own divider already holds the first.
  if (auto* p = dynamic_cast<dividerXProvider*>(bottom.get())) {
    int64_t dx = p->DividerScreenX();
    (j.BottomX[0] == -1 ? j.BottomX[0] : j.BottomX[1]) = dx;
  }
  return j;
}

void ContentSplitWidget::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  if (w <= 0 || h <= 0) {
    InvalidatePointerInteraction();
    return;
  }
  const auto& b = borders();
  WidgetPtr top = Top, bottom = Bottom;
  if (!panelShown()) {
    resetChild(bottom);
    setRightBorderStart(2);
    if (top) {
      shown(top);
      top->SetRect({rect.X, rect.Y, w, h});
      top->Render(s);
    }
    return;
  }
  widgets::Rect br = bottomRect(rect.X, rect.Y, w, h);
  if (Position == SplitPosition::Bottom) {
    int64_t hb = br.H;
    // Both the editor's height and the row of the divider: with h 24 and hb 8 the editor has rows
    // 0 to 14, the divider is row 15 and the panel starts at 16.
    int64_t r = h - hb - 1;
    setRightBorderStart(std::min<int64_t>(r, 2));
    if (top) {
      if (r > 0) {
        shown(top);
        top->SetRect({rect.X, rect.Y, rect.W, r});
        auto sub = s.Sub({0, 0, w, r});
        top->Render(*sub);
      } else {
        resetChild(top);
      }
    }
    for (int64_t x = 0; x < w; x++) glyph(s, x, r, b.Horizontal);
    if (hb > 0) {
      shown(bottom);
      // SetRect takes screen coordinates while Sub takes coordinates within the surface; both must
      // describe the same cells.
      bottom->SetRect(br);
      auto sub = s.Sub({0, h - hb, w, hb});
      bottom->Render(*sub);
    } else {
      resetChild(bottom);
    }
    return;
  }
  int64_t wr = br.W;
  int64_t L = w - wr;
  int64_t d = L - 1;
  setRightBorderStart(0);
  if (top) {
    if (d > 0) {
      shown(top);
      top->SetRect({rect.X, rect.Y, d, rect.H});
      auto sub = s.Sub({0, 0, d, h});
      top->Render(*sub);
    } else {
      resetChild(top);
    }
  }
  glyph(s, d, 0, b.TopTee);
  for (int64_t x = L; x < w; x++) glyph(s, x, 0, b.Horizontal);
  for (int64_t y = 1; y < h; y++) glyph(s, d, y, b.Vertical);
  if (wr > 0 && h > 1) {
    shown(bottom);
    bottom->SetRect(br);
    auto sub = s.Sub({L, 1, wr, h - 1});
    bottom->Render(*sub);
    if (auto* p = dynamic_cast<dividerYProvider*>(bottom.get())) {
      // Asked only after the panel has its new rectangle and has drawn, then turned from a screen
      // row into a surface row. The tee replaces the vertical line already drawn there.
      int64_t dy = p->DividerScreenY() - rect.Y;
      if (p->DividerScreenY() >= 0 && dy >= 0 && dy < h) glyph(s, d, dy, b.LeftTee);
    }
  } else {
    resetChild(bottom);
  }
}

EventResult ContentSplitWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventNotHandled;
  bool primary = (m->buttons & tui::ButtonPrimary) != 0;
  bool newPress = primary && !wasPressed_;
  // Updated before any later return, so that a button held while moving onto the divider is not
  // taken for a new press.
  wasPressed_ = primary;
  bool right = Position == SplitPosition::Right;
  auto dragSize = [&]() -> int64_t {
    int64_t extent = right ? rect.W : rect.H;
    if (extent <= 1) return 0;
    // The divider follows the pointer: with X 0, W 100 and the pointer at 69 the panel gets 30
    // columns.
    int64_t want = right ? rect.X + rect.W - m->x - 1 : rect.Y + rect.H - m->y - 1;
    // The dragged size has to win from now on, so the ratio is dropped.
    BottomRatio = 0;
    return clampSize(want, extent);
  };
  EventResult r = 0;
  if (dragOrCaptured(ev, *m, primary, dragSize, &r)) return r;
  if (!ShowBottom) {
    // This is the row just below the widget's own area, where a press can start a drag even with
    // the panel hidden.
    if (!right && newPress && m->y == rect.Y + rect.H) {
      dragging_ = true;
      return widgets::EventCapture;
    }
    return route(Top, ev, primary, OnTopClick);
  }
  if (right) {
    int64_t dx = DividerScreenX();
    if (newPress && m->x == dx) {
      dragging_ = true;
      return widgets::EventCapture;
    }
    return m->x > dx ? route(Bottom, ev, primary, OnBottomClick) : route(Top, ev, primary, OnTopClick);
  }
  int64_t p = bottomRect(rect.X, rect.Y, rect.W, rect.H).Y;
  bool leftOfLast = m->x < rect.X + rect.W - 1;
  if (newPress && m->y == p && leftOfLast) {
    // A press on the panel's first row is offered to the panel first and starts a drag only if
    // nothing there handles it. The divider row above needs no such question.
    r = route(Bottom, ev, primary, OnBottomClick);
    if (r != widgets::EventNotHandled) return r;
    dragging_ = true;
    return widgets::EventCapture;
  }
  if (newPress && m->y == p - 1 && leftOfLast) {
    dragging_ = true;
    return widgets::EventCapture;
  }
  return m->y >= p ? route(Bottom, ev, primary, OnBottomClick) : route(Top, ev, primary, OnTopClick);
}

std::string ContentSplitWidget::PointerShapeAt(int64_t x, int64_t y) {
  std::string resize = Position == SplitPosition::Right ? "ew-resize" : "ns-resize";
  // During a drag the resize shape stays, wherever the pointer is.
  if (dragging_) return resize;
  if (std::string s = childShape(x, y); !s.empty()) return s;
  if (OverDivider(x, y)) return resize;
  if (panelShown() && Bottom->GetRect().Contains(x, y)) return widgets::PointerShapeAt(Bottom.get(), x, y);
  return widgets::PointerShapeAt(Top.get(), x, y);
}

}  // namespace zuv::ui
