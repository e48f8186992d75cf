/*
 * Lays out the menu names on one row, draws them and turns clicks and keys into a selected menu.
 * The column spans are the shared layout: drawing, hit tests, pointer shape and drop-down anchors
 * read the same ones. Render keeps the finished row together with the inputs it was drawn from and
 * copies it while they are unchanged. HandleEvent changes Selected, which the next Render picks
 * up, and reports a choice through OnSelect.
 */
#include "ui/workbench/menubar_widget.h"

#include "textwidth/textwidth.h"
#include "ui/surface/surface.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {
constexpr term::Style kMenuStyle = 9;
constexpr term::Style kMenuActiveStyle = 10;
}  // namespace

// Each span holds the name and a blank on either side, with one free column before the next.
// "File" and "Edit" get {1, 7} and {8, 14}. Widths are display columns, not bytes.
void MenuBarWidget::computeSpans() {
  itemSpans_.clear();
  int64_t start = 1;
  for (const auto& it : Items) {
    int64_t w = textwidth::String(it.Name) + 2;
    itemSpans_.push_back({start, start + w});
    start += w + 1;
  }
}

// Lets anchors and hit tests work before the first frame has been drawn.
const std::vector<MenuItemSpan>& MenuBarWidget::ItemSpans() {
  if (itemSpans_.size() != Items.size()) computeSpans();
  return itemSpans_;
}

int64_t MenuBarWidget::ItemAnchorX(int64_t i) {
  const auto& spans = ItemSpans();
  if (i < 0 || i >= static_cast<int64_t>(spans.size())) return 0;
  return spans[i].Start;
}

// The size comparison also keeps the index into rowNames_ in range. rowWidth_ starts at -1, so the
// first frame draws.
bool MenuBarWidget::rowCurrent(int64_t w) const {
  if (w != rowWidth_ || Selected != rowSelected_ || Items.size() != rowNames_.size()) return false;
  for (size_t i = 0; i < Items.size(); i++)
    if (Items[i].Name != rowNames_[i]) return false;
  return true;
}

void MenuBarWidget::Render(widgets::Surface& s) {
  const int64_t w = s.Size().W;
  // The row depends on the names, the selection and the width alone: a frame that
  // changed none of them copies the row drawn before.
  if (!rowCurrent(w)) {
    rowNames_.clear();
    for (const auto& it : Items) rowNames_.push_back(it.Name);
    rowSelected_ = Selected;
    rowWidth_ = w;
    computeSpans();
    row_ = NewCellGrid(w, 1);
    RenderSurface r(&row_, {0, 0, w, 1});
    r.ClearRect(0, 0, w, 1, kMenuStyle);
    for (size_t i = 0; i < Items.size(); i++) {
      term::Style st = static_cast<int64_t>(i) == Selected ? kMenuActiveStyle : kMenuStyle;
      r.DrawText(itemSpans_[i].Start, 0, " " + Items[i].Name + " ", w, st);
    }
    ++rowsBuilt_;
  }
  // With no width the row has no cells to copy.
  if (w > 0) s.SetCells(0, 0, row_[0].data(), w);
}

EventResult MenuBarWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* m = widgets::AsMouse(ev)) {
    if (m->buttons == 0) {
      wasPressed_ = false;
      return widgets::EventNotHandled;
    }
    if (!(m->buttons & tui::ButtonPrimary) || wasPressed_) return widgets::EventNotHandled;
    // Set before the row is checked, so a press begun below the bar and dragged onto it selects
    // nothing. Only an event with no buttons re-arms it.
    wasPressed_ = true;
    if (m->y != rect.Y) return widgets::EventNotHandled;
    const auto& spans = ItemSpans();
    int64_t col = m->x - rect.X;
    for (size_t i = 0; i < spans.size(); i++) {
      if (col >= spans[i].Start && col < spans[i].End) {
        Selected = static_cast<int64_t>(i);
        // Called through a copy, so the callback may replace OnSelect while it runs.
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
      // The arrows stop at either end but still consume the key, and they move the selection
      // without calling OnSelect.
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
