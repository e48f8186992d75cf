#include "ui/workbench/menubar_widget.h"

#include "textwidth/textwidth.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {
constexpr term::Style kMenuStyle = 9;
constexpr term::Style kMenuActiveStyle = 10;
}  // namespace

void MenuBarWidget::computeSpans() {
  itemSpans_.clear();
  int64_t start = 1;
  for (const auto& it : Items) {
    int64_t w = textwidth::String(it.Name) + 2;
    itemSpans_.push_back({start, start + w});
    start += w + 1;
  }
}

const std::vector<MenuItemSpan>& MenuBarWidget::ItemSpans() {
  if (itemSpans_.size() != Items.size()) computeSpans();
  return itemSpans_;
}

int64_t MenuBarWidget::ItemAnchorX(int64_t i) {
  const auto& spans = ItemSpans();
  if (i < 0 || i >= static_cast<int64_t>(spans.size())) return 0;
  return spans[i].Start;
}

void MenuBarWidget::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  s.ClearRect(0, 0, w, 1, kMenuStyle);
  computeSpans();
  for (size_t i = 0; i < Items.size(); i++) {
    term::Style st = static_cast<int64_t>(i) == Selected ? kMenuActiveStyle : kMenuStyle;
    s.DrawText(itemSpans_[i].Start, 0, " " + Items[i].Name + " ", w, st);
  }
}

EventResult MenuBarWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* m = widgets::AsMouse(ev)) {
    if (m->buttons == 0) {
      wasPressed_ = false;
      return widgets::EventNotHandled;
    }
    if (!(m->buttons & tui::ButtonPrimary) || wasPressed_) return widgets::EventNotHandled;
    wasPressed_ = true;
    if (m->y != rect.Y) return widgets::EventNotHandled;
    const auto& spans = ItemSpans();
    int64_t col = m->x - rect.X;
    for (size_t i = 0; i < spans.size(); i++) {
      if (col >= spans[i].Start && col < spans[i].End) {
        Selected = static_cast<int64_t>(i);
        if (auto cb = OnSelect) cb(Selected);
        return widgets::EventHandled;
      }
    }
    return widgets::EventNotHandled;
  }
  const auto* k = widgets::AsKey(ev);
  if (!k) return widgets::EventNotHandled;
  switch (k->key) {
    case tui::KeyEnter:
      if (Selected >= 0) {
        if (auto cb = OnSelect) cb(Selected);
      }
      return widgets::EventHandled;
    case tui::KeyRight:
      if (Selected + 1 < static_cast<int64_t>(Items.size())) Selected++;
      return widgets::EventHandled;
    case tui::KeyLeft:
      if (Selected > 0) Selected--;
      return widgets::EventHandled;
    default:
      return widgets::EventNotHandled;
  }
}

std::string MenuBarWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (x < rect.X || x >= rect.X + rect.W || y < rect.Y || y >= rect.Y + rect.H) return "";
  for (const auto& sp : ItemSpans()) {
    if (x - rect.X >= sp.Start && x - rect.X < sp.End) return "pointer";
  }
  return "";
}

}  // namespace zuv::ui
