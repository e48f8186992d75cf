/*
 * Drives a diff widget from outside: feeds it content, measures it in screen rows, draws a window
 * of those rows and maps rows and points back to gaps and diff rows. Measuring and looking up
 * share state kept in the panes: under wrap, embedRows stores the text width in the viewports, and
 * the row lookups reuse that width instead of taking one. A host therefore measures before it asks
 * about wrapped rows, and draws before it asks about points. setSource rebuilds the view, so a
 * selection outlives it only through captureSelection before and restoreSelection after.
 */
#include "ui/diffview/embed.h"

#include <algorithm>

namespace zuv::ui {
namespace {

// The split halves leave no room for the left side: the right pane stands alone.
bool rightAlone(const DiffEditorWidget& v, int64_t width) { return !v.IsUnified() && (width - 1) / 2 <= 0; }

// The pane whose layout stands for the whole diff. It reads the widget's rectangle, so the answer
// is only as fresh as the last SetRect: width 2 gives (2 - 1) / 2 = 0 and the right pane, width 3
// leaves the left side one cell and goes to lead().
EditorPaneWidget* embedLead(const DiffEditorWidget& v) {
  if (rightAlone(v, v.GetRect().W)) return v.right.get();
  return v.lead();
}

// Builds the panes of the current layout if needed; every pane an embedding operation
// touches draws without scroll bars of its own.
void embedPanes(DiffEditorWidget& v) {
  v.ensurePanes();
  for (EditorPaneWidget* p : v.panes()) p->Embedded = true;
}

// The viewport width can still be 0 before a measurement or a draw, hence the floor of 1.
int64_t paneTotal(EditorPaneWidget& p) { return p.rowLayout(std::max<int64_t>(p.Viewport->Width, 1)).total(); }

}  // namespace

void setSource(DiffEditorWidget& v, diff::FileDiff hunks, DiffEditorWidget::LinesPtr oldLines,
               DiffEditorWidget::LinesPtr newLines, bool loaded, bool full, const std::set<int64_t>* gaps) {
  v.fileDiff = std::move(hunks);
  v.oldLines = std::move(oldLines);
  v.newLines = std::move(newLines);
  v.contextLoaded = loaded;
  // Asking for full rows before the file text is loaded falls back to compact rows.
  v.extended = full && loaded;
  v.contextMode = v.extended ? DiffContextMode::Full : DiffContextMode::Compact;
  v.expandedGaps = gaps ? *gaps : std::set<int64_t>{};
  v.pendingGap = -1;
  v.rebuild();
}

int64_t embedRows(DiffEditorWidget& v, int64_t width) {
  // Without wrap the width plays no part: each layout row is one screen row, and an empty diff
  // still takes one.
  if (!v.IsWrapped()) {
    const size_t n = v.IsUnified() ? v.unifiedRows.size() : v.pairs.size();
    return std::max<int64_t>(static_cast<int64_t>(n), 1);
  }
  embedPanes(v);
  for (EditorPaneWidget* p : v.panes()) p->WordWrap = true;
  if (v.IsUnified()) {
    EditorPaneWidget& u = *v.unified;
    u.Viewport->Width = u.embeddedTextWidth(width);
    return paneTotal(u);
  }
  EditorPaneWidget& l = *v.left;
  EditorPaneWidget& r = *v.right;
  // One cell goes to the divider and an odd remainder to the right: width 80 gives 39 and 40.
  const int64_t half = (width - 1) / 2;
  if (half <= 0) {
    r.wrapCols = 0;
    r.Viewport->Width = r.embeddedTextWidth(width);
    return paneTotal(r);
  }
  l.wrapCols = r.wrapCols = 0;
  // Both sides wrap at the narrower text width, so equal texts break at the same columns.
  const int64_t tw = std::min(l.embeddedTextWidth(half), r.embeddedTextWidth(width - half - 1));
  l.wrapCols = r.wrapCols = tw;
  l.Viewport->Width = r.Viewport->Width = tw;
  // Runs once both widths are set and before the totals are read, so the totals include the
  // alignment.
  v.alignSplit();
  return std::max(paneTotal(l), paneTotal(r));
}

void renderEmbedded(DiffEditorWidget& v, widgets::Surface& s, widgets::Rect r, int64_t top, int64_t leftCol) {
  embedPanes(v);
  // Must precede embedLead, which decides by the rectangle's width.
  v.SetRect(r);
  for (EditorPaneWidget* p : v.panes()) {
    p->hScrollPending = false;
    p->Viewport->LeftCol = leftCol;
  }
  if (EditorPaneWidget* lead = embedLead(v)) {
    // Covers a draw with no measured width yet; a width set by embedRows is kept.
    if (lead->Viewport->Width <= 0) lead->Viewport->Width = lead->embeddedTextWidth(r.W);
    lead->setTopRow(std::max<int64_t>(top, 0));
  }
  v.Render(s);
}

std::pair<int64_t, bool> gapAtPoint(DiffEditorWidget& v, int64_t x, int64_t y) {
  embedPanes(v);
  EditorPaneWidget* p = v.paneAt(x, y);
  return p ? v.gapAt(p, y) : std::pair<int64_t, bool>{-1, false};
}

int64_t maxTextWidth(const DiffEditorWidget& v) {
  int64_t m = 0;
  for (const diff::DiffLine& row : v.Lines)
    m = std::max({m, diffLineVisualWidth(row.Left.Text), diffLineVisualWidth(row.Right.Text)});
  return m;
}

std::optional<capturedDiffSelection> captureSelection(DiffEditorWidget& v) {
  // The first pane with an active selection wins, in this order.
  const std::pair<EditorPaneWidget*, int> order[] = {{v.unified.get(), 0}, {v.left.get(), 1}, {v.right.get(), 2}};
  for (const auto& [p, code] : order) {
    if (!p || !p->Selection->Active) continue;
    auto pos = [&, p = p, code = code](int64_t line, int64_t col) {
      capturedDiffPos out;
      out.col = col;
      out.row = v.diffRowForBufLine(p, line);
      if (code == 0) {
        // A changed row takes two unified lines with the same diff row, so the side is needed to
        // tell them apart.
        if (line >= 0 && line < static_cast<int64_t>(v.unifiedRows.size()))
          out.right = v.unifiedRows[static_cast<size_t>(line)].right;
      } else {
        out.right = code == 2;
      }
      return out;
    };
    capturedDiffSelection sel;
    sel.pane = code;
    sel.anchor = pos(p->Selection->Anchor.Line, p->Selection->Anchor.Col);
    sel.cursor = pos(p->Cursor->Line, p->Cursor->Col);
    return sel;
  }
  return std::nullopt;
}

bool restoreSelection(DiffEditorWidget& v, const capturedDiffSelection& sel) {
  embedPanes(v);
  EditorPaneWidget* p = sel.pane == 0 ? v.unified.get() : sel.pane == 1 ? v.left.get() : v.right.get();
  if (!p) return false;
  auto lineOf = [&](const capturedDiffPos& pos) -> int64_t {
    if (sel.pane == 0) return v.unifiedIndex(pos.row, pos.right);
    const auto& rows = v.paneRows(p);
    auto it = std::find(rows.begin(), rows.end(), pos.row);
    return it == rows.end() ? -1 : static_cast<int64_t>(it - rows.begin());
  };
  // Both ends are resolved before anything is written, which is what keeps a failed restore free
  // of effects.
  const int64_t a = lineOf(sel.anchor), c = lineOf(sel.cursor);
  if (a < 0 || c < 0) return false;
  p->Selection->Start(static_cast<int>(a), static_cast<int>(sel.anchor.col));
  p->Cursor->Line = static_cast<int>(c);
  p->Cursor->Col = static_cast<int>(sel.cursor.col);
  if (!v.IsUnified()) v.focusLeft = p == v.left.get();
  return true;
}

int64_t EmbeddedDiffRowAt(DiffEditorWidget& v, int64_t screenRow) {
  embedPanes(v);
  EditorPaneWidget* p = embedLead(v);
  const auto n = static_cast<int64_t>(v.Lines.size());
  if (!p || screenRow < 0) return n;
  rowLayout& l = p->rowLayout(std::max<int64_t>(p->Viewport->Width, 1));
  if (screenRow >= l.total()) return n;
  return v.diffRowForBufLine(p, l.rowToTop(screenRow).first);
}

std::pair<int64_t, bool> embeddedGap(DiffEditorWidget& v, int64_t screenRow) {
  const auto n = static_cast<int64_t>(v.Lines.size());
  if (!v.IsWrapped()) {
    int64_t row = screenRow;
    if (v.IsUnified()) {
      if (screenRow < 0 || screenRow >= static_cast<int64_t>(v.unifiedRows.size())) return {-1, false};
      row = v.unifiedRows[static_cast<size_t>(screenRow)].sourceLine;
    }
    // In the split layout without wrap the screen row is itself the index into Lines; the unified
    // layout went through sourceLine above.
    if (row < 0 || row >= n || !diffRowIsGap(v.Lines[static_cast<size_t>(row)])) return {-1, false};
    auto g = v.gapByLine.find(row);
    if (g == v.gapByLine.end()) return {-1, false};
    return {g->second, true};
  }
  embedPanes(v);
  EditorPaneWidget* p = embedLead(v);
  if (!p || !p->DiffOverlay) return {-1, false};
  rowLayout& l = p->rowLayout(std::max<int64_t>(p->Viewport->Width, 1));
  const int64_t line = l.rowToTop(screenRow).first;
  auto g = p->DiffOverlay->Gaps.find(line);
  if (g == p->DiffOverlay->Gaps.end()) return {-1, false};
  // Rows drawn above the line belong to it too but are not the gap: with startRow 12 and 2 phantom
  // rows only screen row 14 matches.
  if (l.startRow(line) + l.phantomRows(line) != screenRow) return {-1, false};
  return {g->second, true};
}

}  // namespace zuv::ui
