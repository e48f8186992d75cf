// A diff view inside a document that scrolls as a whole (the commit view): it is never
// given the screen as a widget; the host asks how many screen rows it needs at a width,
// has it draw a window of those rows, asks which gap or diff row lies under a screen
// row or point, and keeps its selection across rebuilds. Screen rows count from 0 at
// the diff's first row. UI loop only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "core/diff/unified.h"
#include "ui/diffview/diff_editor.h"
#include "widgets/surface.h"

namespace zuv::ui {

struct capturedDiffPos {
  int64_t row = 0;  // diff row; the number of diff rows when the pane line had none
  int64_t col = 0;  // character column
  bool right = false;
  friend bool operator==(const capturedDiffPos&, const capturedDiffPos&) = default;
};

// A pane selection by diff rows, so it survives the panes being rebuilt.
struct capturedDiffSelection {
  int pane = 0;  // 0 unified, 1 left, 2 right
  capturedDiffPos anchor;
  capturedDiffPos cursor;
  friend bool operator==(const capturedDiffSelection&, const capturedDiffSelection&) = default;
};

// Gives the view one file's content: full rows only when asked and loaded, else the
// compact rows with the given opened gaps (none: an empty set). Rebuilds.
void setSource(DiffEditorWidget& v, diff::FileDiff hunks, DiffEditorWidget::LinesPtr oldLines,
               DiffEditorWidget::LinesPtr newLines, bool loaded, bool full, const std::set<int64_t>* gaps);
// Screen rows the diff needs at this width (at least 1 without wrap).
int64_t embedRows(DiffEditorWidget& v, int64_t width);
// Draws the screen rows from top on into the surface; r is the absolute rectangle.
void renderEmbedded(DiffEditorWidget& v, widgets::Surface& s, widgets::Rect r, int64_t top, int64_t leftCol);
// The collapsed gap under an absolute point of the last frame.
std::pair<int64_t, bool> gapAtPoint(DiffEditorWidget& v, int64_t x, int64_t y);
// The widest side text of any diff row, in cells (tabs every 4, wide characters 2).
int64_t maxTextWidth(const DiffEditorWidget& v);
std::optional<capturedDiffSelection> captureSelection(DiffEditorWidget& v);
// False (nothing changes) when a position's diff row is no longer shown in that pane.
bool restoreSelection(DiffEditorWidget& v, const capturedDiffSelection& sel);
// The diff row a screen row shows; the number of diff rows past the end.
int64_t EmbeddedDiffRowAt(DiffEditorWidget& v, int64_t screenRow);
// Whether the screen row is the first screen row of a collapsed gap, and its number.
std::pair<int64_t, bool> embeddedGap(DiffEditorWidget& v, int64_t screenRow);

}  // namespace zuv::ui
