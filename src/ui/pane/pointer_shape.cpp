// The pointer shape over an editor pane.
#include "ui/pane/editor_pane.h"

namespace zuv::ui {

std::string EditorPaneWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (scrollbar.dragging || hscrollbar.dragging) return "default";
  const widgets::Rect r = GetRect();
  const int64_t gutter = GutterWidth();
  // A selecting drag keeps its shape wherever the pointer goes; a press in the
  // gutter is a fold or bookmark click, not a selection.
  if (mouseDown && mouseDownX >= r.X + gutter) return "text";
  if (links.active && links.hits.count({x - r.X, y - r.Y}) > 0) return "pointer";
  if (!r.Contains(x, y)) return "";
  if (scrollbar.Visible() && x == scrollbar.X && y >= scrollbar.Y && y < scrollbar.Y + scrollbar.Height)
    return "default";
  // The horizontal bar's row holds no text, also in the corner beside the bar.
  if (hscrollbar.Visible() && y >= hscrollbar.Y) return "default";
  if (x < r.X + gutter) return "default";
  if (!Buf) return "default";
  const editorRow row = rowAt(y - r.Y);
  if (row.phantom >= 0 || row.bufLine < 0 || row.bufLine >= Buf->LineCount()) return "default";
  return "text";
}

}  // namespace zuv::ui
