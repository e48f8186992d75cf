// Viewport scrolling: the top row, scrolling ranges into view, row scrolls, vertical
// moves with a goal column, smart Home, and keeping the cursor off hidden lines.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {

namespace {
const buffer::Line& lineText(const buffer::Buffer& b, int64_t line) { return b.Lines()[static_cast<size_t>(line)]; }
}  // namespace

// The result is a high-water mark: maxWidthSeen only grows here, so scrolling a wide line out of
// view does not shrink the horizontal range. The lines looked at are Height buffer lines from
// TopLine on.
int64_t EditorPaneWidget::computeMaxLineWidth() {
  if (!Buf || !Viewport) return maxWidthSeen;
  const int64_t n = Buf->LineCount();
  const int64_t top = std::max<int64_t>(Viewport->TopLine, 0);
  const int64_t end = std::min(n, top + std::max<int64_t>(Viewport->Height, 0));
  for (int64_t l = top; l < end; ++l) {
    const buffer::Line& t = lineText(*Buf, l);
    // A line without tabs is no wider than its bytes: most lines need no measuring. A
    // line with column marks is measured from them (and remembered), not searched.
    if (static_cast<int64_t>(t.size()) <= maxWidthSeen && !t.Columns() &&
        t.view().find('\t') == std::string_view::npos)
      continue;
    maxWidthSeen = std::max(maxWidthSeen, lineWidthAt(l));
  }
  return maxWidthSeen;
}

// Two memo slots stand between callers and the walk over the line. A slot answers only when
// buffer, version, line and tab size all agree, so an edit or a swapped buffer needs no explicit
// reset. visualWalks counts the misses.
int64_t EditorPaneWidget::lineVisualCol(int64_t line, int64_t col) {
  const int64_t tab = tabSize();
  for (const visualColMemo& m : visualMemo) {
    if (m.buf == Buf->Id() && m.version == Buf->Version() && m.line == line && m.tab == tab &&
        (col == m.col || (m.toEnd && col >= m.col)))
      return m.v;
  }
  ++visualWalks;
  const VisualWalk walk = walkVisualCol(lineText(*Buf, line), col, tab);
  // A walk that reached the end is kept under the line's length: it answers every column
  // from there on, the full width too.
  visualColMemo& m = visualMemo[col == INT64_MAX ? 1 : 0];
  // A full-width question takes slot 1 and an ordinary column slot 0, so asking for one does not
  // evict the other.
  m = {Buf->Id(), Buf->Version(), line, tab, walk.toEnd ? walk.cols : col, walk.v, walk.toEnd};
  return walk.v;
}

void EditorPaneWidget::clampLeftCol() {
  if (!Viewport) return;
  // The furthest scroll leaves the widest line's end at the right edge: width 40 in a view of 10
  // gives 30, and anything narrower than the view gives 0.
  const int64_t hi = std::max<int64_t>(0, computeMaxLineWidth() - Viewport->Width);
  Viewport->LeftCol = std::clamp<int64_t>(Viewport->LeftCol, 0, hi);
}

int64_t EditorPaneWidget::topRow() {
  if (!Viewport) return 0;
  return rowLayout(Viewport->Width).startRow(std::max<int64_t>(Viewport->TopLine, 0)) + topOffset();
}

// A display row is split into a buffer line and a row inside it. The offset is stored with the
// line it belongs to, so the three fields have to change together.
void EditorPaneWidget::setTopRow(int64_t row) {
  if (!Viewport) return;
  auto [line, k] = rowLayout(Viewport->Width).rowToTop(row);
  Viewport->TopLine = line;
  topRowOffset = k;
  topOffsetLine = line;
}

void EditorPaneWidget::scrollViewportToRange(int64_t line, int64_t startCol, int64_t endCol) {
  if (!Viewport || !Buf) return;
  // The fold is opened before any row is computed, because opening it shifts the rows below.
  ExpandFoldContaining(line);
  ui::rowLayout& l = rowLayout(Viewport->Width);
  // For a non-empty range endCol is exclusive, so the row wanted is that of the last column inside
  // it.
  const int64_t r = l.rowOf(line, endCol > startCol ? endCol - 1 : endCol).first;
  const int64_t top = topRow();
  // Before the first frame there is no height: the target row goes on top.
  int64_t h = std::max<int64_t>(Viewport->Height, 1);
  const int64_t w = Viewport->Width;
  const bool exists = line >= 0 && line < Buf->LineCount();
  // The horizontal bar is about to appear and will take the last row.
  if (!Embedded && !WordWrap && h > 1 && w > 0 && exists && Viewport->LeftCol == 0 && maxWidthSeen <= w) {
    if (lineWidthAt(line) > w) h -= 1;
  }
  if (r < top) {
    setTopRow(std::max<int64_t>(r, 0));
  } else if (r >= top + h) {
    // Scrolls just far enough to make the target the last visible row: row 30 in a view of 10 puts
    // row 21 on top.
    setTopRow(std::max<int64_t>(r - h + 1, 0));
  }
  if (WordWrap) {
    Viewport->LeftCol = 0;
    return;
  }
  if (w <= 0) {
    // Without a width no left column can be worked out, so the horizontal part is only noted as
    // pending.
    hScrollPending = true;
    return;
  }
  const int64_t cl = Buf->ClampLine(line);
  if (cl < 0) return;
  const int64_t vs = lineVisualCol(cl, std::max<int64_t>(startCol, 0));
  const int64_t ve = lineVisualCol(cl, std::max<int64_t>(endCol, 0));
  // The end is brought in first and the start second, so the start wins when both do not fit. In a
  // view of 10, the range 5 to 40 moves LeftCol to 31 and then back to 5.
  if (ve >= Viewport->LeftCol + w) Viewport->LeftCol = ve - w + 1;
  if (Viewport->LeftCol > vs) Viewport->LeftCol = vs;
}

void EditorPaneWidget::scrollViewport() {
  if (Cursor) scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::EnsureCursorVisible() {
  // The cursor leaves hidden lines before the scroll, since scrolling to a line inside a collapsed
  // fold would open that fold.
  skipHiddenLineDown();
  scrollViewport();
}

void EditorPaneWidget::ExpandFoldContaining(int64_t line) {
  if (!Folds) return;
  // One fold is opened per call, so a line under nested collapsed folds can still be hidden
  // afterwards.
  if (auto f = Folds->ContainingFold(static_cast<int>(line))) Folds->Expand(f->StartLine);
}

void EditorPaneWidget::scrollUp(int64_t n) { setTopRow(std::max<int64_t>(topRow() - n, 0)); }

void EditorPaneWidget::scrollDown(int64_t n) {
  if (!Viewport) return;
  const int64_t total = rowLayout(Viewport->Width).total();
  int64_t t = topRow() + n;
  // The last row may go all the way to the top, unlike in ScrollRows, which stops at a full view.
  if (t >= total) t = total - 1;
  setTopRow(std::max<int64_t>(t, 0));
}

void EditorPaneWidget::ScrollRows(int64_t n) {
  if (!Viewport || !Cursor || !Buf) return;
  const int64_t top = topRow();
  const int64_t before = rowLayout(Viewport->Width).rowOf(Cursor->Line, Cursor->Col).first;
  if (WordWrap) {
    moveCursorWrapped(n);
  } else {
    moveCursorLines(n);
  }
  const int64_t after = rowLayout(Viewport->Width).rowOf(Cursor->Line, Cursor->Col).first;
  // The view follows the rows the cursor really moved, not n, so the cursor keeps its height in
  // the view when the move is cut short at either end of the document.
  int64_t t = top + (after - before);
  const int64_t maxTop = rowLayout(Viewport->Width).total() - Viewport->Height;
  if (maxTop >= 0) t = std::min(t, maxTop);
  setTopRow(std::max<int64_t>(t, 0));
  scrollViewport();
}

void EditorPaneWidget::moveCursorLines(int64_t n) {
  if (!Cursor || !Buf || Buf->LineCount() == 0) return;
  clampCursor();
  const uint64_t version = Buf->Version();
  int64_t x;
  // The goal column survives only while the cursor stands exactly where the last vertical move
  // left it and the text is unchanged. Other moves need not clear it: they make the comparison
  // fail.
  if (wrapGoal.ok && wrapGoal.line == Cursor->Line && wrapGoal.col == Cursor->Col && wrapGoal.version == version) {
    x = wrapGoal.x;
  } else if (WordWrap) {
    x = rowLayout(Viewport ? Viewport->Width : 1).rowOf(Cursor->Line, Cursor->Col).second;
  } else {
    x = bufColToVisualCol(lineText(*Buf, Cursor->Line), Cursor->Col, tabSize());
  }
  const WrappedMove m = wrappedRowMove(Cursor->Line, Cursor->Col, n, x);
  Cursor->Line = static_cast<int>(m.Line);
  Cursor->Col = static_cast<int>(m.Col);
  // Stores the column aimed for, not the one reached, so crossing a short line does not lose it.
  wrapGoal = ui::wrapGoal{x, m.Line, m.Col, version, true};
}

void EditorPaneWidget::SmartHome() {
  if (!Cursor || !Buf || Buf->LineCount() == 0) return;
  clampCursor();
  std::string_view t = lineText(*Buf, Cursor->Line).view();
  const int64_t first = buffer::RuneCount(leadingWhitespace(t));
  Cursor->Col = static_cast<int>(Cursor->Col == first ? 0 : first);
  clampCursor();
  scrollViewport();
}

std::tuple<int64_t, int64_t, bool> EditorPaneWidget::diffHiddenRange(int64_t line) const {
  if (!DiffOverlay || DiffOverlay->Hidden.empty()) return {line, line, false};
  const auto& hs = DiffOverlay->Hidden;
  auto it = std::lower_bound(hs.begin(), hs.end(), line,
                             [](const ui::diffHiddenRange& r, int64_t l) { return r.end < l; });
  if (it != hs.end() && line >= it->start) return {it->start - 1, it->end, true};
  return {line, line, false};
}

void EditorPaneWidget::skipHiddenLineDown() {
  if (Cursor && Buf) {
    if (auto [before, end, hidden] = diffHiddenRange(Cursor->Line); hidden) {
      Cursor->Line = static_cast<int>(Buf->ClampLine(end + 1));
      clampCol();
    }
  }
  // Folds come second, because the line just landed on may itself be folded away.
  skipFoldDown();
}

void EditorPaneWidget::skipHiddenLineUp() {
  if (Cursor && Buf) {
    if (auto [before, end, hidden] = diffHiddenRange(Cursor->Line); hidden) {
      Cursor->Line = static_cast<int>(Buf->ClampLine(before));
      clampCol();
    }
  }
  skipFoldUp();
}

void EditorPaneWidget::skipFoldDown() {
  if (!Folds || !Cursor || !Buf) return;
  const int start = Cursor->Line;
  // Repeats because the line after one fold can lie in another. With no line left below, the
  // cursor goes up to a header instead.
  while (auto f = Folds->ContainingFold(Cursor->Line)) {
    if (f->EndLine + 1 >= Buf->LineCount()) {
      skipFoldUp();
      return;
    }
    Cursor->Line = f->EndLine + 1;
  }
  if (Cursor->Line != start) clampCol();
}

void EditorPaneWidget::skipFoldUp() {
  if (!Folds || !Cursor) return;
  const int start = Cursor->Line;
  while (auto f = Folds->ContainingFold(Cursor->Line)) Cursor->Line = f->StartLine;
  // The column is fitted only if the line changed, once the climb has reached a header that no
  // collapsed fold hides.
  if (Cursor->Line != start) clampCol();
}

}  // namespace zuv::ui
