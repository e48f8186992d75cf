// Mouse text selection over the cells a plugin panel drew in its last frame, and the
// table cells its declared tables keep selected on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "term/cell.h"
#include "tui/event.h"
#include "widgets/geometry.h"
#include "widgets/widget.h"

namespace zuv::widgets {
class Surface;
class TableWidget;
}  // namespace zuv::widgets

namespace zuv::plugin {

// The panel's own selection style, and the one the toolkit's widgets select text in.
inline constexpr term::Style kStylePanelSelection = 109;
inline constexpr term::Style kStyleToolkitSelection = 13;

struct cellPos {
  int64_t x = 0, y = 0;
};

struct panelSelection {
  // The last frame's cells; empty when the surface could not be read back.
  std::vector<std::vector<term::Cell>> cells;
  bool pressed = false;
  bool blocked = false;  // this press may not start a selection
  bool dragging = false;
  bool active = false;
  cellPos anchor, end;

  void snapshot(widgets::Surface& s);
  // Presses, drags and releases; the result is only meaningful when consumed.
  std::pair<widgets::EventResult, bool> track(const tui::MouseEvent& m, widgets::Rect r, bool ownsDrag);
  // Each selected row with its first and last column, both included.
  void each(const std::function<void(int64_t row, int64_t first, int64_t last)>& fn) const;
  std::string text() const;
  // Redraws the selected cells from the snapshot with the selection background.
  void highlight(widgets::Surface& s) const;
  // Ends a press or drag, keeping an active selection.
  void release() { pressed = blocked = dragging = false; }
};

// Whether a widget under (x, y) selects text itself (a Markdown view or an input).
bool ownsDragAt(widgets::Widget* w, int64_t x, int64_t y);
// Recolours the toolkit's selected text in the panel selection style.
void usePluginSelection(widgets::Surface& s);
// The tables of a widget tree in tree order (not searched inside a table).
void eachTable(widgets::Widget* w, const std::function<void(widgets::TableWidget&)>& fn);

}  // namespace zuv::plugin
