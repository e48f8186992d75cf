/*
 * Keeps a copy of the cells of a drawn frame and turns mouse presses and drags into a span over
 * it, which can be read as text or painted with a highlight. A snapshot comes first, mouse events
 * then set the anchor and the end, and text and highlight both walk the span through each(), so
 * they agree on what is selected. Positions are relative to the panel. The snapshot can change
 * size after they are set, so the walk clips them to the current grid.
 */
#include "plugin/panels/panel_selection.h"

#include <algorithm>

#include "base/text.h"
#include "textwidth/textwidth.h"
#include "widgets/input.h"
#include "widgets/markdown_view.h"
#include "widgets/surface.h"
#include "widgets/table.h"

namespace zuv::plugin {
namespace {

// Table visits go no deeper than this: declarations come from plugins.
constexpr int kMaxTreeDepth = 256;

bool wide(const term::Cell& c) { return c.Ch != 0 && textwidth::Rune(c.Ch) > 1; }

// A container whose rectangle misses the point rules out its children as well.
bool ownsDrag(widgets::Widget* w, int64_t x, int64_t y, int depth) {
  if (!w || depth > kMaxTreeDepth || !w->GetRect().Contains(x, y)) return false;
  if (dynamic_cast<widgets::MarkdownWidget*>(w) || dynamic_cast<widgets::InputWidget*>(w)) return true;
  if (auto* c = dynamic_cast<widgets::ContainerWidget*>(w))
    for (const auto& child : c->WidgetChildren())
      if (ownsDrag(child.get(), x, y, depth + 1)) return true;
  return false;
}

void tables(widgets::Widget* w, const std::function<void(widgets::TableWidget&)>& fn, int depth) {
  if (!w || depth > kMaxTreeDepth) return;
  if (auto* t = dynamic_cast<widgets::TableWidget*>(w)) {
    fn(*t);
    return;
  }
  if (auto* c = dynamic_cast<widgets::ContainerWidget*>(w))
    for (const auto& child : c->WidgetChildren()) tables(child.get(), fn, depth + 1);
}

}  // namespace

void panelSelection::snapshot(widgets::Surface& s) {
  auto* reader = dynamic_cast<widgets::CellReader*>(&s);
  if (!reader) {
    // With no cells each() returns at once, so text of an older frame can be neither copied nor
    // painted.
    cells.clear();
    return;
  }
  widgets::Extent size = s.Size();
  int64_t w = std::max<int64_t>(size.W, 0), h = std::max<int64_t>(size.H, 0);
  // The grid is reused while its size stays the same; the h > 0 test guards cells[0].
  if (static_cast<int64_t>(cells.size()) != h || (h > 0 && static_cast<int64_t>(cells[0].size()) != w))
    cells.assign(static_cast<size_t>(h), std::vector<term::Cell>(static_cast<size_t>(w)));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const term::Cell* c = reader->CellAt(x, y);
      // A missing cell is overwritten with an empty one, otherwise a reused grid would keep the
      // last frame's character there.
      cells[static_cast<size_t>(y)][static_cast<size_t>(x)] = c ? *c : term::Cell{};
    }
}

std::pair<widgets::EventResult, bool> panelSelection::track(const tui::MouseEvent& m, widgets::Rect r,
                                                            bool ownsDrag) {
  // The inner max keeps the upper bound at 0 or more for an empty rectangle, since std::clamp
  // needs ordered bounds.
  cellPos at{std::clamp<int64_t>(m.x - r.X, 0, std::max<int64_t>(r.W - 1, 0)),
             std::clamp<int64_t>(m.y - r.Y, 0, std::max<int64_t>(r.H - 1, 0))};
  if (m.buttons & tui::ButtonPrimary) {
    if (dragging) {
      end = at;
      return {widgets::EventCapture, true};
    }
    // The first press only records the anchor and drops the old selection; it is not consumed, so
    // widgets still see the click.
    if (!pressed) {
      pressed = true;
      blocked = ownsDrag;
      active = false;
      anchor = at;
      return {widgets::EventNotHandled, false};
    }
    if (blocked || (at.x == anchor.x && at.y == anchor.y)) return {widgets::EventNotHandled, false};
    dragging = active = true;
    end = at;
    return {widgets::EventCapture, true};
  }
  // Only an event with no buttons at all ends the press.
  if (m.buttons == tui::ButtonNone) {
    bool was = dragging;
    release();
    if (was) return {widgets::EventHandled, true};
  }
  return {widgets::EventNotHandled, false};
}

void panelSelection::each(const std::function<void(int64_t, int64_t, int64_t)>& fn) const {
  if (!active || cells.empty()) return;
  cellPos start = anchor, stop = end;
  // A backward drag is put in reading order here, while anchor and end stay as tracked.
  if (stop.y < start.y || (stop.y == start.y && stop.x < start.x)) std::swap(start, stop);
  int64_t maxX = static_cast<int64_t>(cells[0].size()) - 1;
  int64_t rows = static_cast<int64_t>(cells.size());
  for (int64_t y = std::max<int64_t>(start.y, 0); y <= stop.y && y < rows; ++y) {
    // A start beyond the last column gives first > last: from (20,0) to (0,1) on 12 columns, row 0
    // is passed as 20 to 11. Callers then visit no cell, but still see the row.
    int64_t first = std::max<int64_t>(y == start.y ? start.x : 0, 0);
    int64_t last = std::min(y == stop.y ? stop.x : maxX, maxX);
    fn(y, first, last);
  }
}

std::string panelSelection::text() const {
  std::string out;
  bool firstRow = true;
  each([&](int64_t y, int64_t a, int64_t b) {
    const auto& row = cells[static_cast<size_t>(y)];
    std::string line;
    for (int64_t x = a; x <= b && x < static_cast<int64_t>(row.size()); ++x) {
      const term::Cell& c = row[static_cast<size_t>(x)];
      base::AppendRune(line, c.Ch ? static_cast<int32_t>(c.Ch) : int32_t{' '});
      if (wide(c)) ++x;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // A flag is used because out may still be empty after a blank first row, which needs its line
    // break too.
    if (!firstRow) out += '\n';
    firstRow = false;
    out += line;
  });
  return out;
}

void panelSelection::highlight(widgets::Surface& s) const {
  each([&](int64_t y, int64_t a, int64_t b) {
    const auto& row = cells[static_cast<size_t>(y)];
    for (int64_t x = a; x <= b && x < static_cast<int64_t>(row.size()); ++x) {
      term::Cell c = row[static_cast<size_t>(x)];
      c.BgStyle = kStylePanelSelection;
      s.SetCell(x, y, c);
      if (wide(c)) ++x;
    }
  });
}

bool ownsDragAt(widgets::Widget* w, int64_t x, int64_t y) { return ownsDrag(w, x, y, 0); }

void usePluginSelection(widgets::Surface& s) {
  auto* reader = dynamic_cast<widgets::CellReader*>(&s);
  if (!reader) return;
  widgets::Extent size = s.Size();
  for (int64_t y = 0; y < size.H; ++y)
    for (int64_t x = 0; x < size.W; ++x) {
      const term::Cell* c = reader->CellAt(x, y);
      if (!c || (c->Style != kStyleToolkitSelection && c->BgStyle != kStyleToolkitSelection)) continue;
      term::Cell n = *c;
      // Both fields are tested separately, so a cell with the toolkit style only as its background
      // keeps its text style.
      if (n.Style == kStyleToolkitSelection) n.Style = kStylePanelSelection;
      if (n.BgStyle == kStyleToolkitSelection) n.BgStyle = kStylePanelSelection;
      s.SetCell(x, y, n);
    }
}

void eachTable(widgets::Widget* w, const std::function<void(widgets::TableWidget&)>& fn) { tables(w, fn, 0); }

}  // namespace zuv::plugin
