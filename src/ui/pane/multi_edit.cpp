// Several cursors: the edit frame that turns one keystroke into edits at every cursor
// (last to first, so an edit never disturbs a cursor still to come) recorded as one
// undo step, and the rules that keep the cursors already done on their text.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

// Cursor columns count runes, so a byte length would not do. The line must exist: it is not
// clamped here.
int lineLength(const buffer::Buffer& buf, int64_t line) {
  return static_cast<int>(buffer::RuneCount(buf.Lines()[static_cast<size_t>(line)]));
}

// Line joined was appended to the line above, which held prevLen runes: the cursors from
// `from` on follow their text.
void followJoin(std::vector<multicursor::CursorState>& cursors, size_t from, int joined, int prevLen) {
  // With joined = 2 and prevLen = 4, a cursor at (2, 3) goes to (1, 7) and one at (5, 0) to (4,
  // 0).
  for (size_t j = from; j < cursors.size(); ++j) {
    auto& o = cursors[j];
    if (o.Line == joined) {
      o.Line = joined - 1;
      o.Col += prevLen;
    } else if (o.Line > joined) {
      --o.Line;
    }
  }
}

}  // namespace

// Seeds the set from the pane's caret together with its active selection, so going to several
// cursors loses neither. An existing set is left as it is.
void EditorPaneWidget::ensureMulti() {
  if (Multi || !Cursor) return;
  Multi = std::make_shared<multicursor::MultiCursor>(multicursor::New(Cursor->Line, Cursor->Col));
  if (Selection && Selection->Active) Multi->Cursors[0].Sel = *Selection;
}

// Loads the pane's caret and selection into the primary slot. The edits below start with this,
// because Cursor can have changed since the set was last written; syncFromMulti is the way back
// once they are done.
void EditorPaneWidget::syncToMulti() {
  if (!Multi || Multi->Cursors.empty() || !Cursor) return;
  const size_t p = static_cast<size_t>(std::clamp<int>(Multi->Primary, 0, static_cast<int>(Multi->Cursors.size()) - 1));
  auto& c = Multi->Cursors[p];
  c.Line = Cursor->Line;
  c.Col = Cursor->Col;
  if (Selection) c.Sel = *Selection;
}

void EditorPaneWidget::syncFromMulti() {
  if (!Multi || Multi->Cursors.empty() || !Cursor) return;
  const multicursor::CursorState c = Multi->PrimaryCursor();
  *Cursor = {c.Line, c.Col};
  if (Selection) *Selection = c.Sel;
}

// Makes the cursors after i follow the removal of start up to, but not including, end. Taking out
// (1, 2) to (3, 4) sends (3, 6) to (1, 4) and (5, 0) to (3, 0).
void EditorPaneWidget::adjustLaterCursors(int64_t i, int64_t startLine, int64_t startCol, int64_t endLine,
                                          int64_t endCol) {
  if (!Multi) return;
  for (size_t j = static_cast<size_t>(i) + 1; j < Multi->Cursors.size(); ++j) {
    auto& c = Multi->Cursors[j];
    if (startLine == endLine) {
      if (c.Line == startLine && c.Col >= endCol) c.Col -= static_cast<int>(endCol - startCol);
    } else if (c.Line == endLine) {
      c.Line = static_cast<int>(startLine);
      c.Col = static_cast<int>(c.Col - endCol + startCol);
    } else if (c.Line > endLine) {
      c.Line -= static_cast<int>(endLine - startLine);
    }
  }
}

// delta is positive for an insertion and negative for a removal. A cursor exactly at col moves
// too.
void EditorPaneWidget::shiftLaterCursors(int64_t i, int64_t line, int64_t col, int64_t delta) {
  if (!Multi) return;
  for (size_t j = static_cast<size_t>(i) + 1; j < Multi->Cursors.size(); ++j) {
    auto& c = Multi->Cursors[j];
    if (c.Line == line && c.Col >= col) c.Col = std::max(0, static_cast<int>(c.Col + delta));
  }
}

// Runs the command at once, since the positions used for the next cursor assume it is done, and
// keeps it in order of execution for the batch.
void EditorPaneWidget::frameApply(std::vector<undo::CommandPtr>& list, undo::CommandPtr cmd) {
  applyAutoClosingEdit(*cmd);
  list.push_back(std::move(cmd));
}

void EditorPaneWidget::frameFinish(std::vector<undo::CommandPtr>& list, int64_t linesBefore) {
  // The list stays empty when no cursor changed the text, for example when each only stepped over
  // a closer; then there is no undo step and no dirty mark.
  if (!list.empty()) {
    if (Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(list)));
    bufferDirty = true;
  }
  if (Buf->LineCount() != linesBefore) refreshFolds();
}

// Deletes the selection of cursor i, leaves the cursor at its start and returns the byte offset of
// the cut, or nullopt if nothing was selected.
std::optional<size_t> EditorPaneWidget::removeCursorSelection(size_t i, std::vector<undo::CommandPtr>& list) {
  auto& c = Multi->Cursors[i];
  if (!c.Sel.Active) return std::nullopt;
  auto [start, end] = c.Sel.Range(c.Line, c.Col);
  // Taken before the deletion: removing text can join stray bytes on its two sides into one rune,
  // and the column then no longer leads to the same byte.
  const auto cut = byteAt(start.Line, start.Col);
  auto del = std::make_unique<undo::DeleteSelectionCommand>(start.Line, start.Col, end.Line, end.Col);
  applyAutoClosingEdit(*del);
  // A removal that deleted nothing is not worth an undo entry.
  if (!undo::IsNoop(*del)) list.push_back(std::move(del));
  c.Line = start.Line;
  c.Col = start.Col;
  c.Sel.Clear();
  adjustLaterCursors(static_cast<int64_t>(i), start.Line, start.Col, end.Line, end.Col);
  return cut;
}

// True means that removing the selection was this cursor's whole deletion. Otherwise the line, but
// not the column, is brought into the buffer for the caller to index.
bool EditorPaneWidget::cutSelectionOrClamp(size_t i, std::vector<undo::CommandPtr>& list) {
  if (Multi->Cursors[i].Sel.Active) {
    removeCursorSelection(i, list);
    return true;
  }
  auto& c = Multi->Cursors[i];
  c.Line = static_cast<int>(Buf->ClampLine(c.Line));
  return false;
}

void EditorPaneWidget::multiExecRune(char32_t r) {
  if (!Multi || !Buf) return;
  syncToMulti();
  const int64_t before = Buf->LineCount();
  std::vector<undo::CommandPtr> list;
  for (size_t i = Multi->Cursors.size(); i-- > 0;) {
    int64_t width = 1;
    // Replacing a selection types the bare rune, without stepping over a closer or adding one.
    if (Multi->Cursors[i].Sel.Active) {
      const auto cut = removeCursorSelection(i, list);
      auto& c = Multi->Cursors[i];
      auto ins = std::make_unique<undo::InsertRuneCommand>(c.Line, c.Col, r);
      ins->AtByte = cut;
      frameApply(list, std::move(ins));
    } else {
      auto& c = Multi->Cursors[i];
      c.Line = static_cast<int>(Buf->ClampLine(c.Line));
      // The caret passes the closer already there. No text changes, so later cursors need no
      // shift.
      if (autoClosingSkip(c.Line, c.Col, r)) {
        ++c.Col;
        continue;
      }
      if (const char32_t closer = autoClosingCloser(c.Line, c.Col, r)) {
        frameApply(list, std::make_unique<autoClosingInsertCommand>(c.Line, c.Col, r, closer));
        rememberAutoClosing(c.Line, c.Col, r, closer);
        // Opener and closer push later cursors by two while this caret moves by one, to between
        // them. Typing "(" in "abcdef" at columns 1 and 4 gives "a()bcd()ef": the later caret goes
        // to 5, then to 7.
        width = 2;
      } else {
        frameApply(list, std::make_unique<undo::InsertRuneCommand>(c.Line, c.Col, r));
      }
    }
    auto& c = Multi->Cursors[i];
    const int oldCol = c.Col;
    ++c.Col;
    shiftLaterCursors(static_cast<int64_t>(i), c.Line, oldCol, width);
  }
  frameFinish(list, before);
  syncFromMulti();
}

void EditorPaneWidget::multiExecTab() {
  if (!Multi || !Buf) return;
  syncToMulti();
  const int64_t before = Buf->LineCount();
  const std::string unit = UseTabs ? std::string("\t") : std::string(static_cast<size_t>(tabSize()), ' ');
  // Tabs and spaces take one byte each, so the byte size is also the number of columns.
  const auto width = static_cast<int64_t>(unit.size());
  std::vector<undo::CommandPtr> list;
  for (size_t i = Multi->Cursors.size(); i-- > 0;) {
    const auto cut = removeCursorSelection(i, list);
    auto& c = Multi->Cursors[i];
    c.Line = static_cast<int>(Buf->ClampLine(c.Line));
    auto ins = std::make_unique<undo::InsertStringCommand>(c.Line, c.Col, unit);
    ins->AtByte = cut;
    frameApply(list, std::move(ins));
    const int oldCol = c.Col;
    c.Col += static_cast<int>(width);
    shiftLaterCursors(static_cast<int64_t>(i), c.Line, oldCol, width);
  }
  frameFinish(list, before);
  syncFromMulti();
}

// The frame shared by Backspace and Delete: del runs only for cursors without a selection, with a
// valid line, and must itself move the later cursors.
void EditorPaneWidget::multiDeleteEach(
    const std::function<void(size_t i, multicursor::CursorState& c, std::vector<undo::CommandPtr>& list)>& del) {
  if (!Multi || !Buf) return;
  syncToMulti();
  const int64_t before = Buf->LineCount();
  std::vector<undo::CommandPtr> list;
  for (size_t i = Multi->Cursors.size(); i-- > 0;) {
    if (cutSelectionOrClamp(i, list)) continue;
    del(i, Multi->Cursors[i], list);
  }
  frameFinish(list, before);
  // Deletions can bring cursors to the same place. Merging waits until the loop is over, as it may
  // change the indices the loop runs on.
  Multi->Deduplicate();
  syncFromMulti();
}

void EditorPaneWidget::multiExecBackspace() {
  multiDeleteEach([this](size_t i, multicursor::CursorState& c, std::vector<undo::CommandPtr>& list) {
    // Removes the rune on each side of the caret. In "a()b" with the caret at 2, columns 1 and 2
    // go, the caret lands on 1 and a later cursor at 4 moves to 2.
    if (autoClosingDelete(c.Line, c.Col)) {
      frameApply(list, std::make_unique<undo::DeleteSelectionCommand>(c.Line, c.Col - 1, c.Line, c.Col + 1));
      --c.Col;
      shiftLaterCursors(static_cast<int64_t>(i), c.Line, c.Col, -2);
    } else if (c.Col > 0) {
      frameApply(list, std::make_unique<undo::DeleteRuneCommand>(c.Line, c.Col - 1));
      --c.Col;
      shiftLaterCursors(static_cast<int64_t>(i), c.Line, c.Col, -1);
    } else if (c.Line > 0) {
      // Measured before the join, because afterwards the line above holds both texts.
      const int prevLen = lineLength(*Buf, c.Line - 1);
      const int line = c.Line;
      frameApply(list, std::make_unique<undo::JoinLineCommand>(line));
      followJoin(Multi->Cursors, i + 1, line, prevLen);
      c.Line = line - 1;
      c.Col = prevLen;
    }
  });
}

void EditorPaneWidget::multiExecDelete() {
  multiDeleteEach([this](size_t i, multicursor::CursorState& c, std::vector<undo::CommandPtr>& list) {
    const int len = lineLength(*Buf, c.Line);
    if (c.Col < len) {
      frameApply(list, std::make_unique<undo::DeleteRuneCommand>(c.Line, c.Col));
      // The caret stays, but the text after it moves one column left, and so do the later cursors
      // there.
      shiftLaterCursors(static_cast<int64_t>(i), c.Line, c.Col, -1);
    } else if (c.Line + 1 < Buf->LineCount()) {
      const int next = c.Line + 1;
      frameApply(list, std::make_unique<undo::JoinLineCommand>(next));
      followJoin(Multi->Cursors, i + 1, next, len);
    }
  });
}

void EditorPaneWidget::multiExecEnter() {
  if (!Multi || !Buf) return;
  syncToMulti();
  const int64_t before = Buf->LineCount();
  std::vector<undo::CommandPtr> list;
  for (size_t i = Multi->Cursors.size(); i-- > 0;) {
    const auto cut = removeCursorSelection(i, list);
    auto& c = Multi->Cursors[i];
    c.Line = static_cast<int>(Buf->ClampLine(c.Line));
    std::string indent;
    // Read after the selection is gone and before the split, and from the whole line, even if the
    // caret stands inside the indentation.
    if (AutoIndent) indent = std::string(leadingWhitespace(Buf->Lines()[static_cast<size_t>(c.Line)]));
    auto split = std::make_unique<undo::SplitLineCommand>(c.Line, c.Col);
    split->AtByte = cut;
    frameApply(list, std::move(split));
    // Only the row changes: a later cursor that began on this line has already made its own split
    // and stands below it.
    for (size_t j = i + 1; j < Multi->Cursors.size(); ++j)
      if (Multi->Cursors[j].Line >= c.Line) ++Multi->Cursors[j].Line;
    c.Line += 1;
    c.Col = 0;
    if (!indent.empty()) {
      frameApply(list, std::make_unique<undo::InsertStringCommand>(c.Line, 0, indent));
      c.Col = static_cast<int>(indent.size());  // spaces and tabs: one byte each
    }
  }
  frameFinish(list, before);
  syncFromMulti();
}

// Moves change no text, so the order of cursors is free and no undo step is recorded. The line is
// clamped before move, so it can index the buffer, and after it, so it may overshoot.
void EditorPaneWidget::multiMoveAll(const std::function<void(multicursor::CursorState&)>& move) {
  if (!Multi || !Buf) return;
  syncToMulti();
  const size_t n = Multi->Cursors.size();
  for (size_t i = 0; i < n; ++i) {
    auto& c = Multi->Cursors[i];
    c.Sel.Clear();
    c.Line = static_cast<int>(Buf->ClampLine(c.Line));
    move(c);
    c.Line = static_cast<int>(Buf->ClampLine(c.Line));
  }
  Multi->Deduplicate();
  syncFromMulti();
}

// Adds a cursor one row beyond the outermost one. The goal column comes from the primary, not from
// that neighbour, so a short line in between does not pull the following cursors left.
void EditorPaneWidget::addCursorVertical(int64_t dir) {
  if (!Buf || !Cursor || Buf->LineCount() == 0) return;
  ensureMulti();
  syncToMulti();
  const multicursor::CursorState p = Multi->PrimaryCursor();
  int64_t goal = 0;
  if (WordWrap) {
    goal = rowLayout(Viewport ? Viewport->Width : 1).rowOf(p.Line, p.Col).second;
  } else {
    goal = bufColToVisualCol(Buf->Lines()[static_cast<size_t>(Buf->ClampLine(p.Line))], p.Col, tabSize());
  }
  const multicursor::CursorState from = dir > 0 ? Multi->Cursors.back() : Multi->Cursors.front();
  const WrappedMove m = wrappedRowMove(from.Line, from.Col, dir > 0 ? 1 : -1, goal);
  // An unchanged position means there is no further row in that direction.
  if (m.Line == from.Line && m.Col == from.Col) return;
  Multi->Add(static_cast<int>(m.Line), static_cast<int>(m.Col));
  syncFromMulti();
  scrollViewportToRange(m.Line, m.Col, m.Col);
}

// There is no syncToMulti here: the primary stored in the set overwrites the pane's caret and
// selection. That has to happen before the set is released.
void EditorPaneWidget::collapseMulti() {
  if (!Multi) return;
  Multi->CollapseToSingle();
  syncFromMulti();
  Multi.reset();
}

void EditorPaneWidget::UndoLastCursor() {
  if (!Multi || Multi->Cursors.size() <= 1) return;
  syncToMulti();
  Multi->RemoveLast();
  syncFromMulti();
  if (Multi->Cursors.size() <= 1) Multi.reset();
  if (Cursor) scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

}  // namespace zuv::ui
