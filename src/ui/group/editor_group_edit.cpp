// Editing commands, cursor placement and the clipboard: which pane a command reaches,
// when it is refused, and keeping the active tab's cursor set in step afterwards.
#include <algorithm>

#include "base/filepath.h"
#include "core/buffer/utf8.h"
#include "core/clipboard/clipboard.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/pane/columns.h"

namespace zuv::ui {
namespace {

// Puts a line break between pieces but not after the last: "alpha", "gamma", "del" give
// "alpha\ngamma\ndel". No pieces give an empty string, so callers test for that first and leave
// the clipboard as it was.
std::string joinPieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (i > 0) out += '\n';
    out += pieces[i];
  }
  return out;
}

// The cursor line followed by "\n"; none when the cursor is outside the document.
std::optional<std::string> cursorLineText(const EditorPaneWidget& p) {
  if (!p.Buf || !p.Cursor || p.Cursor->Line < 0 || p.Cursor->Line >= p.Buf->LineCount()) return std::nullopt;
  return p.Buf->Lines()[static_cast<size_t>(p.Cursor->Line)].str() + "\n";
}

// Does not look at Selection->Active; the callers check it before they ask for the text between
// the anchor and the cursor.
std::string selectedText(const EditorPaneWidget& p) {
  if (!p.Buf || !p.Cursor || !p.Selection) return {};
  return p.Selection->Text(p.Buf->Lines(), p.Cursor->Line, p.Cursor->Col);
}

// Counted in runes, the unit of cursor columns, not in bytes: "héllo" is 5 although it takes 6
// bytes in UTF-8. The line must be a valid index, as nothing is checked here.
int64_t lineLength(const buffer::Buffer& buf, int64_t line) {
  return buffer::RuneCount(buf.Lines()[static_cast<size_t>(line)].view());
}

}  // namespace

// Folds can be nested, so opening one may leave the line hidden by another; the loop asks again
// until no fold contains it. With three ranges it runs at most four rounds.
void expandFoldsHiding(EditorPaneWidget& p, int64_t line) {
  if (!p.Folds) return;
  // Each round opens one fold; the bound only guards against a fold that stays shut.
  for (size_t guard = p.Folds->Ranges().size() + 1; guard > 0 && p.Folds->ContainingFold(static_cast<int>(line));
       guard--) {
    p.ExpandFoldContaining(line);
  }
}

// --- Undo and redo ---

namespace {

// The shared body of Undo and Redo; step runs one of them on the tab's stack and returns where the
// cursor goes, if anywhere. Without a position the cursor, selection and scroll stay put, but the
// folds are still refreshed and the pane is still marked for an update.
template <class Step>
void historyStep(EditorGroupWidget& g, Step step) {
  auto* t = g.activeTab();
  // The editable pane is asked for only as a gate, so a read-only tab keeps its history untouched.
  if (!t || !g.editableKeyEditor()) return;
  auto& p = *g.Editor;
  // The extra cursors point into the text before the step. Saving right after the collapse keeps
  // the tab from bringing them back on a later switch.
  if (t->IsText() && p.isMultiActive()) {
    p.collapseMulti();
    g.saveMultiState();
  }
  if (!t->Undo || !t->Buf) return;
  const auto pos = step(*t->Undo, *t->Buf);
  if (pos && p.Cursor) {
    *p.Cursor = {static_cast<int>(pos->Line), static_cast<int>(pos->Col)};
    // The old anchor belongs to the text before the step.
    if (p.Selection) p.Selection->Clear();
  }
  // Reaching the save point is not enough: a changed line ending still differs from what was
  // saved, so the document then stays dirty. This line only clears the flag and does not set it.
  if (t->Undo->AtSavePoint() && !t->Buf->LineEndingChanged()) t->Buf->Dirty = false;
  // The ranges are refreshed on the new text first, and only then is the fold over the cursor
  // opened.
  if (p.Folds) {
    p.refreshFolds();
    if (p.Cursor) expandFoldsHiding(p, p.Cursor->Line);
  }
  // The step may have taken away the lines the view was on: it comes back to the end of
  // the text, then to the cursor.
  if (pos && p.Cursor && p.Viewport) {
    // The furthest top row that still fills the view. With 3 rows left in a view 10 high, 3 - 10
    // is raised to 0, so a top row of 480 falls back to 0.
    const int64_t fill = std::max<int64_t>(p.rowLayout(p.Viewport->Width).total() - p.Viewport->Height, 0);
    if (p.topRow() > fill) p.setTopRow(fill);
    p.EnsureCursorVisible();
  }
  p.bufferDirty = true;
}

}  // namespace

void EditorGroupWidget::Undo() {
  historyStep(*this, [](undo::UndoStack& u, buffer::Buffer& b) { return u.Undo(b); });
}

void EditorGroupWidget::Redo() {
  historyStep(*this, [](undo::UndoStack& u, buffer::Buffer& b) { return u.Redo(b); });
}

void EditorGroupWidget::SelectAll() {
  // A content view with its own text selection takes the command, and the pane is not touched.
  if (auto content = ActiveTextSelection()) {
    content->SelectAllText();
    return;
  }
  // keyEditor, not editableKeyEditor: selecting changes no text, so read-only panes allow it.
  auto* p = keyEditor();
  if (!p || !p->Selection || !p->Buf || !p->Cursor) return;
  p->collapseMulti();
  if (auto* t = activeTab(); t && t->IsText()) saveMultiState();
  // The anchor goes to the start and the cursor to the end of the last line. For "xone\ntwo" that
  // is (0,0) to (1,3); a buffer without lines gives (0,0) for both.
  p->Selection->Start(0, 0);
  const int64_t last = std::max<int64_t>(p->Buf->LineCount() - 1, 0);
  const int64_t len = p->Buf->LineCount() > 0 ? lineLength(*p->Buf, last) : 0;
  *p->Cursor = {static_cast<int>(last), static_cast<int>(len)};
}

// --- Forwarders ---

#define ZUV_EDITABLE(name)                                        \
  void EditorGroupWidget::name() {                                \
    if (auto* p = editableKeyEditor()) p->name();                 \
  }
// Each name must be a method without arguments on both the group and the pane. The pane is looked
// up at call time, and with no editable pane the command does nothing.
ZUV_EDITABLE(MoveLineUp)
ZUV_EDITABLE(MoveLineDown)
ZUV_EDITABLE(DuplicateLine)
ZUV_EDITABLE(DeleteLine)
ZUV_EDITABLE(JoinLines)
ZUV_EDITABLE(InsertLineBelow)
ZUV_EDITABLE(InsertLineAbove)
ZUV_EDITABLE(ToggleLineComment)
ZUV_EDITABLE(SortLinesAsc)
ZUV_EDITABLE(SortLinesDesc)
ZUV_EDITABLE(ReverseLines)
ZUV_EDITABLE(UniqueLines)
ZUV_EDITABLE(TrimTrailingWhitespaceLines)
ZUV_EDITABLE(DeleteWordLeft)
ZUV_EDITABLE(DeleteWordRight)
ZUV_EDITABLE(UpperCase)
ZUV_EDITABLE(LowerCase)
ZUV_EDITABLE(TitleCase)
#undef ZUV_EDITABLE

// Cursor commands work in read-only panes too; those that change the cursor set leave
// it with the tab.
#define ZUV_KEY_KEEPING_CURSORS(name) \
  void EditorGroupWidget::name() {    \
    auto* p = keyEditor();            \
    if (!p) return;                   \
    p->name();                        \
    saveMultiState();                 \
  }
ZUV_KEY_KEEPING_CURSORS(SelectNextOccurrence)
ZUV_KEY_KEEPING_CURSORS(SelectAllOccurrences)
ZUV_KEY_KEEPING_CURSORS(UndoLastCursor)
ZUV_KEY_KEEPING_CURSORS(SplitSelectionToLines)
#undef ZUV_KEY_KEEPING_CURSORS

void EditorGroupWidget::MoveToFileEdge(bool end, bool extend) {
  if (auto* p = keyEditor()) p->MoveToFileEdge(end, extend);
}

void EditorGroupWidget::MoveToLineEdge(bool end, bool extend) {
  if (auto* p = keyEditor()) p->MoveToLineEdge(end, extend);
}

void EditorGroupWidget::MoveWordLeft(bool extend) {
  if (auto* p = keyEditor()) p->MoveWordLeft(extend);
}

void EditorGroupWidget::MoveWordRight(bool extend) {
  if (auto* p = keyEditor()) p->MoveWordRight(extend);
}

void EditorGroupWidget::GoToMatchingBracket() {
  if (auto* p = keyEditor()) p->GoToMatchingBracket();
}

void EditorGroupWidget::ScrollLines(int64_t n) {
  if (auto* p = keyEditor()) p->ScrollRows(n);
}

void EditorGroupWidget::ScrollViewportLines(int64_t n) {
  auto* p = keyEditor();
  if (!p) return;
  // The sign picks the direction and the amount is passed as a positive number: -3 becomes
  // scrollUp(3).
  if (n < 0) p->scrollUp(-n);
  else p->scrollDown(n);
}

void EditorGroupWidget::ScrollHalfPage(int64_t direction) {
  auto* p = keyEditor();
  if (!p || !p->Viewport) return;
  // Height 4 gives 2 rows, and a direction of -1 turns that into -2. Height 1 would halve to 0, so
  // the minimum of 1 keeps the command moving.
  p->ScrollRows(std::max<int64_t>(p->Viewport->Height / 2, 1) * direction);
}

void EditorGroupWidget::addCursorVertical(int64_t direction) {
  auto* p = keyEditor();
  if (!p) return;
  p->addCursorVertical(direction);
  // The pane changed its cursor set; without this the tab would go on holding the earlier one.
  saveMultiState();
}

void EditorGroupWidget::CollapseMultiCursor() {
  if (!IsEditorActive()) return;
  Editor->collapseMulti();
  saveMultiState();
}

void EditorGroupWidget::AddCursor(int64_t line, int64_t col) {
  auto* t = activeTab();
  if (!t || !t->IsText()) return;
  auto& p = *Editor;
  // An empty buffer is turned away here because the clamp below would get an upper bound of -1,
  // under its lower bound, which std::clamp does not allow.
  if (!p.Buf || !p.Cursor || p.Buf->LineCount() == 0) return;
  // Positions come from plugins: keep them inside the document.
  line = std::clamp<int64_t>(line, 0, p.Buf->LineCount() - 1);
  // Must follow the line's clamp, since the limit is that line's length. In "one\ntwo" the request
  // (7,9) becomes (1,3).
  col = std::clamp<int64_t>(col, 0, lineLength(*p.Buf, line));
  // The set has to exist before Multi is used, and the pane's own cursor is carried into it before
  // the new one is added. The result is then carried back to the pane and saved with the tab.
  p.ensureMulti();
  p.syncToMulti();
  p.Multi->Add(static_cast<int>(line), static_cast<int>(col));
  p.syncFromMulti();
  saveMultiState();
}

// --- Clipboard ---

void EditorGroupWidget::Copy() {
  // The sources are tried in a fixed order: the content view, the inline diff's selection, several
  // cursors, the selection, and last the whole cursor line.
  auto* t = activeTab();
  if (!t) return;
  if (t->Content) {
    // Diff and commit views copy their own selection; other content tabs copy nothing here.
    std::string text;
    if (auto d = std::dynamic_pointer_cast<DiffEditorWidget>(t->Content))
      text = d->CopySelection();
    else if (auto c = std::dynamic_pointer_cast<CommitDetailWidget>(t->Content))
      text = c->CopySelection();
    if (!text.empty()) clipboard::Set(text);
    return;
  }
  if (auto d = activeInlineDiff()) {
    // found with empty text ends the copy and leaves the clipboard alone; not found falls through
    // to the pane.
    if (auto [text, found] = d->HeadSelection(); found) {
      if (!text.empty()) clipboard::Set(text);
      return;
    }
  }
  auto* p = keyEditor();
  if (!p) return;
  if (p->isMultiActive()) {
    auto pieces = p->multiCopyPieces();
    if (!pieces.empty()) clipboard::Set(joinPieces(pieces));
    return;
  }
  if (p->Selection && p->Selection->Active) {
    clipboard::Set(selectedText(*p));  // even an empty selection is copied
    return;
  }
  if (auto line = cursorLineText(*p)) clipboard::Set(*line);
}

void EditorGroupWidget::Cut() {
  if (!activeTab()) return;
  auto* p = editableKeyEditor();
  if (!p) return;
  if (p->isMultiActive()) {
    // The pieces are read before multiCut, which takes their text out of the buffer.
    auto pieces = p->multiCopyPieces();
    if (!pieces.empty()) clipboard::Set(joinPieces(pieces));
    p->multiCut();
    saveMultiState();
    return;
  }
  if (p->Selection && p->Selection->Active) {
    clipboard::Set(selectedText(*p));
    p->deleteSelection();
    return;
  }
  // With the cursor outside the document nothing is copied and nothing is deleted.
  if (auto line = cursorLineText(*p)) {
    clipboard::Set(*line);
    p->DeleteLine();
  }
}

void EditorGroupWidget::Paste() {
  // Both checks come before the clipboard is read, so a refused paste does not fetch it.
  if (!IsEditorActive() || !editableKeyEditor()) return;
  PasteText(clipboard::Get());
}

void EditorGroupWidget::PasteText(std::string_view text) {
  if (!IsEditorActive() || text.empty()) return;
  if (auto d = activeInlineDiff()) {
    // The base side is read-only; elsewhere the gap under the cursor opens first.
    if (d->editable && !d->IsUnified() && d->focusLeft) return;
    d->revealCursorGap();
  }
  auto* p = editableKeyEditor();
  if (!p) return;
  p->pasteText(text);
  saveMultiState();
}

// Unlike Copy, this has no fallback to the cursor line: without an active selection the pane gives
// an empty string. A content tab answers only if it holds a DiffEditorWidget.
std::string EditorGroupWidget::SelectedText() {
  auto* t = activeTab();
  if (!t) return {};
  if (t->Content) {
    auto d = std::dynamic_pointer_cast<DiffEditorWidget>(t->Content);
    return d ? d->SelectedText() : std::string();
  }
  if (auto d = activeInlineDiff()) return d->SelectedText();
  auto* p = keyEditor();
  if (!p || !p->Buf || !p->Selection || !p->Selection->Active) return {};
  return selectedText(*p);
}

// --- Cursor placement and queries ---

bool EditorGroupWidget::PlaceCursor(int64_t line, int64_t col) {
  if (!IsEditorActive()) return false;
  auto& p = *Editor;
  if (!p.Buf || !p.Cursor || p.Buf->LineCount() == 0) return false;
  // Callers count lines from 1 and the cursor from 0. In a document of four lines, 0 gives index 0
  // and 99 gives index 3.
  const int64_t l = std::clamp<int64_t>(line, 1, p.Buf->LineCount()) - 1;
  expandFoldsHiding(p, l);
  int64_t c = 0;
  // A column of 1 or less is the line's start. Column 99 on "  three" gives min(98, 7) = 7, just
  // after the last character.
  if (col > 1) c = std::min(col - 1, lineLength(*p.Buf, l));
  *p.Cursor = {static_cast<int>(l), static_cast<int>(c)};
  // A jump leaves no selection behind from the old place.
  if (p.Selection) p.Selection->Clear();
  return true;
}

void EditorGroupWidget::GoToLine(int64_t line) {
  // A true result also means that the buffer and the cursor exist, which the code below relies on.
  if (!PlaceCursor(line, 0)) return;
  auto& p = *Editor;
  if (!p.Viewport) return;
  // A view without a height yet gets one from the group's rectangle, if that leaves at least one
  // row: a height of 12 gives 9.
  if (p.Viewport->Height <= 0 && rect.H - 3 > 0) p.Viewport->Height = static_cast<int>(rect.H - 3);
  const int64_t h = p.Viewport->Height;
  // The target line stands a third of the way down the view.
  if (h > 0) p.Viewport->TopLine = static_cast<int>(std::max<int64_t>(p.Cursor->Line - h / 3, 0));
  p.scrollViewportToRange(p.Cursor->Line, p.Cursor->Col, p.Cursor->Col);
}

void EditorGroupWidget::GoToLineCol(int64_t line, int64_t col) {
  // GoToLine clamps the line, opens folds and leaves the column at 0, so a column of 1 or less
  // needs nothing more.
  GoToLine(line);
  if (!IsEditorActive() || col <= 1) return;
  auto& p = *Editor;
  if (!p.Buf || !p.Cursor || p.Cursor->Line >= p.Buf->LineCount()) return;
  // Measures the line the cursor landed on, not the requested one, which may lie past the end.
  p.Cursor->Col = static_cast<int>(std::min(col - 1, lineLength(*p.Buf, p.Cursor->Line)));
  p.scrollViewportToRange(p.Cursor->Line, p.Cursor->Col, p.Cursor->Col);
}

void EditorGroupWidget::ScrollToCursor() {
  if (!IsEditorActive() || !Editor->Cursor) return;
  Editor->scrollViewportToRange(Editor->Cursor->Line, Editor->Cursor->Col, Editor->Cursor->Col);
}

PositionResult EditorGroupWidget::PositionAt(int64_t x, int64_t y) {
  if (!IsEditorActive() || !Editor->Buf) return {};
  auto& p = *Editor;
  const widgets::Rect r = p.GetRect();
  if (!r.Contains(x, y)) return {};
  const auto [line, col] = p.mouseToPos(r.X, r.Y, r.W, r.H, x, y);
  // A point inside the pane but off the text still counts as found, only without a word. The
  // default result above means the point is outside the pane.
  if (line < 0 || line >= p.Buf->LineCount()) return {line, col, {}, true};
  return {line, col, wordAt(p.Buf->Lines()[static_cast<size_t>(line)].view(), col), true};
}

SelectionRange EditorGroupWidget::ActiveSelection() {
  auto* t = activeTab();
  if (!t || !t->IsText() || !t->Sel || !t->Sel->Active || !t->Cur) return {};
  std::pair<int64_t, int64_t> a{t->Sel->Anchor.Line, t->Sel->Anchor.Col};
  std::pair<int64_t, int64_t> b{t->Cur->Line, t->Cur->Col};
  // Pairs compare by line, then by column, so a selection made backwards, from (1,3) to (0,0), is
  // still returned with its start first.
  if (b < a) std::swap(a, b);
  return {true, a.first, a.second, b.first, b.second};
}

std::string EditorGroupWidget::ActiveFileName() {
  auto* t = activeTab();
  if (!t) return "untitled";
  // Only the last path element is kept: "/w/a.txt" gives "a.txt".
  return base::Base(t->FilePath);
}

}  // namespace zuv::ui
