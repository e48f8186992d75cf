// The key handler: one key event becomes cursor moves, selection changes and undoable
// edits. Keys with Ctrl, Alt or Meta are left to the shortcuts above the pane.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/tables.h"

namespace zuv::ui {
namespace {

constexpr widgets::EventResult kHandled = widgets::EventHandled;
constexpr widgets::EventResult kNotHandled = widgets::EventNotHandled;

// The length in characters, the unit of cursor columns, not in bytes. The line must be a valid
// index.
int lineLen(const buffer::Buffer& buf, int64_t line) {
  return static_cast<int>(buffer::RuneCount(buf.Lines()[static_cast<size_t>(line)]));
}

// From column 0 the cursor wraps to the end of the line above; at the start of the buffer it
// stays.
void leftStep(const buffer::Buffer& buf, multicursor::CursorState& c) {
  if (c.Col > 0) {
    c.Col = std::min(c.Col, lineLen(buf, c.Line)) - 1;
  } else if (c.Line > 0) {
    --c.Line;
    c.Col = lineLen(buf, c.Line);
  }
}

// At or past the end of a line the cursor goes to column 0 of the next one; on the last line it
// stays. Folds are not looked at, so the step can land on a hidden line.
void rightStep(const buffer::Buffer& buf, multicursor::CursorState& c) {
  if (c.Col < lineLen(buf, c.Line)) {
    ++c.Col;
  } else if (c.Line + 1 < buf.LineCount()) {
    ++c.Line;
    c.Col = 0;
  }
}

}  // namespace

std::string EditorPaneWidget::indentUnit() const {
  return UseTabs ? std::string("\t") : std::string(static_cast<size_t>(tabSize()), ' ');
}

// Enter, Backspace, Delete and typed characters call this before they edit, so a change on a
// collapsed header opens the fold first.
void EditorPaneWidget::expandFoldAtCursor() {
  if (Folds && Cursor && Folds->IsCollapsed(Cursor->Line)) Folds->Expand(Cursor->Line);
}

// The step for one of several cursors; a lone cursor goes through skipHiddenLineUp and clampCol,
// or moveCursorWrapped, in handleKey instead.
void EditorPaneWidget::moveUpStep(multicursor::CursorState& c) {
  if (WordWrap) {
    const WrappedMove m = wrappedRowMove(c.Line, c.Col, -1, -1);
    c.Line = static_cast<int>(m.Line);
    c.Col = static_cast<int>(m.Col);
    return;
  }
  if (c.Line > 0) {
    --c.Line;
    if (Folds)
      if (auto f = Folds->ContainingFold(c.Line)) c.Line = f->StartLine;
  }
  // No goal column is kept: after passing a short line the cursor stays at the shorter column.
  c.Col = std::min(c.Col, lineLen(*Buf, c.Line));
}

void EditorPaneWidget::moveDownStep(multicursor::CursorState& c) {
  if (WordWrap) {
    const WrappedMove m = wrappedRowMove(c.Line, c.Col, 1, -1);
    c.Line = static_cast<int>(m.Line);
    c.Col = static_cast<int>(m.Col);
    return;
  }
  if (c.Line + 1 < Buf->LineCount()) {
    ++c.Line;
    if (Folds)
      if (auto f = Folds->ContainingFold(c.Line)) c.Line = static_cast<int>(Buf->ClampLine(f->EndLine + 1));
  }
  c.Col = std::min(c.Col, lineLen(*Buf, c.Line));
}

// Switch cases that end in break share the clamping and scrolling at the bottom; early returns
// skip both. Editing keys in a read-only pane count as handled, so they change nothing and are not
// passed on either.
widgets::EventResult EditorPaneWidget::handleKey(const tui::KeyEvent& ev) {
  if (!Buf || !Cursor) return kNotHandled;
  // The code below indexes Lines() with this line unchecked, so a line left over from a longer
  // text must be pulled in first.
  Cursor->Line = static_cast<int>(Buf->ClampLine(Cursor->Line));
  const int key = ev.key;
  const bool typing =
      key == tui::KeyBackspace || key == tui::KeyBackspace2 || key == tui::KeyRune || key == tui::KeyDelete;
  // Any other key ends the typing step, even one that then does nothing.
  if (!typing && Undo) Undo->BreakGroup();
  // This has to follow BreakGroup: Alt+Left is left to others, yet it still ends the typing step.
  // Shift is not in the mask because it extends the selection on moves.
  if (ev.mod & (tui::ModCtrl | tui::ModAlt | tui::ModMeta)) return kNotHandled;
  const bool multi = isMultiActive();
  const bool shift = (ev.mod & tui::ModShift) != 0;
  // Lets the lone cursor use the same step functions as several cursors: copy it into a
  // CursorState, step, and write line and column back.
  auto single = [this](void (*step)(const buffer::Buffer&, multicursor::CursorState&)) {
    multicursor::CursorState c{Cursor->Line, Cursor->Col, {}};
    step(*Buf, c);
    *Cursor = {c.Line, c.Col};
  };

  switch (key) {
    case tui::KeyTab:
      if (ReadOnly) return kHandled;
      if (multi)
        multiExecTab();
      else if (Selection && Selection->Active)
        indentSelectedLines();
      else {
        const std::string unit = indentUnit();
        exec(std::make_unique<undo::InsertStringCommand>(Cursor->Line, Cursor->Col, unit));
        // The unit is one tab or plain spaces, so its byte count is also its column count.
        Cursor->Col += static_cast<int>(unit.size());
      }
      break;
    case tui::KeyBacktab:
      if (ReadOnly) return kHandled;
      // With several cursors nothing is edited, but the key still counts as handled.
      if (multi) break;
      if (Selection && Selection->Active) {
        outdentSelectedLines();
      } else {
        const int64_t w = leadingIndentWidth(Buf->Lines()[static_cast<size_t>(Cursor->Line)], tabSize());
        if (w > 0) {
          exec(std::make_unique<undo::DeleteSelectionCommand>(Cursor->Line, 0, Cursor->Line, w));
          // A cursor inside the removed blanks stops at 0: with w 4, column 6 becomes 2 and column
          // 2 becomes 0.
          Cursor->Col = std::max(0, Cursor->Col - static_cast<int>(w));
        }
      }
      break;
    case tui::KeyEnter:
      if (ReadOnly) return kHandled;
      expandFoldAtCursor();
      if (multi)
        multiExecEnter();
      else
        execEnter();
      break;
    case tui::KeyBackspace:
    case tui::KeyBackspace2:
      if (ReadOnly) return kHandled;
      expandFoldAtCursor();
      if (multi)
        multiExecBackspace();
      else
        execBackspace();
      break;
    case tui::KeyDelete:
      if (ReadOnly) return kHandled;
      expandFoldAtCursor();
      if (multi)
        multiExecDelete();
      else
        execDelete();
      break;
    case tui::KeyRune: {
      // Ctrl, Alt and Meta were turned away above, so here this rejects a character that carries
      // Shift or another remaining modifier.
      if (ev.mod != tui::ModNone) return kNotHandled;
      if (ReadOnly) return kHandled;
      expandFoldAtCursor();
      const char32_t r = ev.Rune();
      if (r == 0) break;
      if (multi)
        multiExecRune(r);
      else
        execRune(r);
      break;
    }
    case tui::KeyUp:
      if (multi) {
        multiMoveAll([this](multicursor::CursorState& c) { moveUpStep(c); });
      } else if (WordWrap) {
        startOrExtendSelection(shift);
        moveCursorWrapped(-1);
      } else {
        // Must come before the move, because a new selection is anchored at the cursor's old
        // position.
        startOrExtendSelection(shift);
        if (Cursor->Line > 0) {
          --Cursor->Line;
          // Skipping comes before clampCol, so the column is fitted to the line the cursor ends up
          // on and not to a hidden one.
          skipHiddenLineUp();
          clampCol();
        }
      }
      break;
    case tui::KeyDown:
      if (multi) {
        multiMoveAll([this](multicursor::CursorState& c) { moveDownStep(c); });
      } else if (WordWrap) {
        startOrExtendSelection(shift);
        moveCursorWrapped(1);
      } else {
        startOrExtendSelection(shift);
        if (Cursor->Line + 1 < Buf->LineCount()) {
          ++Cursor->Line;
          skipHiddenLineDown();
          clampCol();
        }
      }
      break;
    case tui::KeyLeft:
      if (multi) {
        multiMoveAll([this](multicursor::CursorState& c) { leftStep(*Buf, c); });
      } else {
        startOrExtendSelection(shift);
        single(leftStep);
      }
      break;
    case tui::KeyRight:
      if (multi) {
        multiMoveAll([this](multicursor::CursorState& c) { rightStep(*Buf, c); });
      } else {
        startOrExtendSelection(shift);
        single(rightStep);
      }
      break;
    case tui::KeyPgUp:
    case tui::KeyPgDn: {
      // The primary cursor only, also with several cursors.
      const int64_t page = Viewport ? Viewport->Height : 0;
      const int64_t dir = key == tui::KeyPgUp ? -1 : 1;
      startOrExtendSelection(shift);
      if (WordWrap) {
        moveCursorWrapped(dir * page);
      } else {
        // A page counts buffer lines here, but screen rows when wrapping. A landing on a hidden
        // line is then resolved in the direction of travel.
        Cursor->Line = static_cast<int>(Buf->ClampLine(Cursor->Line + dir * page));
        if (dir < 0)
          skipHiddenLineUp();
        else
          skipHiddenLineDown();
        clampCol();
      }
      break;
    }
    case tui::KeyHome:
      MoveToLineEdge(false, shift);
      break;
    case tui::KeyEnd:
      MoveToLineEdge(true, shift);
      break;
    default:
      return kNotHandled;
  }
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
  return kHandled;
}

// Each line gets its own insert, blank lines included. The edits are already applied when the
// batch is pushed, so Push only records them, and one undo takes back the whole indent.
void EditorPaneWidget::indentSelectedLines() {
  const LineSpan r = selectedLineRange();
  const std::string unit = indentUnit();
  std::vector<undo::CommandPtr> cmds;
  for (int64_t l = r.Start; l <= r.End; ++l) {
    auto cmd = std::make_unique<undo::InsertStringCommand>(l, 0, unit);
    applyAutoClosingEdit(*cmd);
    cmds.push_back(std::move(cmd));
  }
  if (cmds.empty()) return;
  if (Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(cmds)));
  // Changed with or without an undo stack: the highlighter and OnChange must follow.
  bufferDirty = true;
}

void EditorPaneWidget::outdentSelectedLines() {
  const LineSpan r = selectedLineRange();
  std::vector<undo::CommandPtr> cmds;
  for (int64_t l = r.Start; l <= r.End; ++l) {
    const int64_t w = leadingIndentWidth(Buf->Lines()[static_cast<size_t>(l)], tabSize());
    // Lines without indentation add no command; if no line has any, nothing is pushed and the
    // buffer is not marked as changed.
    if (w == 0) continue;
    auto cmd = std::make_unique<undo::DeleteSelectionCommand>(l, 0, l, w);
    applyAutoClosingEdit(*cmd);
    cmds.push_back(std::move(cmd));
  }
  if (cmds.empty()) return;
  if (Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(cmds)));
  bufferDirty = true;
}

void EditorPaneWidget::execEnter() {
  // The selection goes first, so the cursor and line read below are those left after the cut; the
  // split then gets the cut's position as AtByte.
  const auto cut = deleteSelection();
  const int line = Cursor->Line;
  // A copy taken before the split, since the old indentation and the characters around the cursor
  // are read from it afterwards.
  const std::string L = Buf->Lines()[static_cast<size_t>(line)].str();
  const std::u32string chars = buffer::DecodeRunes(L);
  const int col = std::clamp(Cursor->Col, 0, static_cast<int>(chars.size()));
  std::vector<undo::CommandPtr> cmds;
  // Each edit is applied at once because the next one's position refers to the text that the
  // earlier ones produced.
  auto apply = [&](undo::CommandPtr c) {
    applyAutoClosingEdit(*c);
    cmds.push_back(std::move(c));
  };
  auto split = std::make_unique<undo::SplitLineCommand>(line, col);
  split->AtByte = cut;
  apply(std::move(split));
  *Cursor = {line + 1, 0};
  if (AutoIndent) {
    const std::string indent(leadingWhitespace(L));
    // At either edge of the line a space stands for the missing neighbour.
    const char32_t before = col > 0 ? chars[static_cast<size_t>(col - 1)] : U' ';
    const char32_t after = col < static_cast<int>(chars.size()) ? chars[static_cast<size_t>(col)] : U' ';
    const bool open = isIndentOpener(before);
    // For "    if x:" with the cursor at the end, 4 copied spaces plus a unit of 4 put the cursor
    // at column 8.
    const std::string next = open ? indent + indentUnit() : indent;
    if (!next.empty()) {
      apply(std::make_unique<undo::InsertStringCommand>(line + 1, 0, next));
      Cursor->Col = static_cast<int>(buffer::RuneCount(next));
    }
    // With tabs, "\tf()" split at column 3 becomes "\tf(", "\t\t" and "\t)". The cursor stays on
    // the middle line at column 2.
    if (open && isClosingBracket(after)) {
      // The closer and the rest go to a third line at the old indentation.
      apply(std::make_unique<undo::SplitLineCommand>(line + 1, Cursor->Col));
      if (!indent.empty()) apply(std::make_unique<undo::InsertStringCommand>(line + 2, 0, indent));
    }
  }
  // Up to four edits become one undo step.
  if (Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(cmds)));
  bufferDirty = true;
  refreshFolds();
}

void EditorPaneWidget::execBackspace() {
  if (Selection && Selection->Active) {
    deleteSelection();
    return;
  }
  const int line = Cursor->Line;
  // Between an automatically closed pair both characters go in one command, from one column before
  // the cursor to one after.
  if (autoClosingDelete(line, Cursor->Col)) {
    exec(std::make_unique<undo::DeleteSelectionCommand>(line, Cursor->Col - 1, line, Cursor->Col + 1));
    --Cursor->Col;
    return;
  }
  if (Cursor->Col > 0) {
    const buffer::Line& text = Buf->Lines()[static_cast<size_t>(line)];
    const int col = std::min(Cursor->Col, static_cast<int>(buffer::RuneCount(text)));
    Cursor->Col = col;
    // Columns count characters, so the cut needs the byte offset.
    const std::string_view before = text.view().substr(0, buffer::ByteOffset(text, col));
    const int tab = static_cast<int>(tabSize());
    // Needs at least two characters, all blank, the last a space. A single blank or a trailing tab
    // is deleted as one character below.
    if (col >= 2 && before.find_first_not_of(" \t") == std::string_view::npos && before.back() == ' ') {
      // Soft tabs: back to the previous tab stop.
      const int target = (col - 1) / tab * tab;
      // With a tab size of 4, column 6 goes to 5 / 4 * 4 = 4, and column 4 to 3 / 4 * 4 = 0. The
      // col - 1 makes a cursor on a stop move back a full one.
      exec(std::make_unique<undo::DeleteSelectionCommand>(line, target, line, col));
      Cursor->Col = target;
    } else {
      exec(std::make_unique<undo::DeleteRuneCommand>(line, col - 1));
      --Cursor->Col;
    }
    return;
  }
  if (line > 0) {
    // The cursor goes to the seam: joining "cd" to "ab" leaves it at column 2 of the line above.
    auto cmd = std::make_unique<undo::JoinLineCommand>(line);
    auto* raw = cmd.get();
    exec(std::move(cmd));
    *Cursor = {line - 1, static_cast<int>(raw->PrevLen)};
  }
}

// The cursor stays put: at the end of a line the next line is joined to it, and at the end of the
// last line nothing happens.
void EditorPaneWidget::execDelete() {
  if (Selection && Selection->Active) {
    deleteSelection();
    return;
  }
  const int line = Cursor->Line;
  const int len = lineLen(*Buf, line);
  if (Cursor->Col < len)
    exec(std::make_unique<undo::DeleteRuneCommand>(line, Cursor->Col));
  else if (line + 1 < Buf->LineCount())
    exec(std::make_unique<undo::JoinLineCommand>(line + 1));
}

// The cases are tried in order and the first that fits wins: replace a selection, step over an
// existing closer, insert a pair, else insert the single character.
void EditorPaneWidget::execRune(char32_t r) {
  if (Selection && Selection->Active) {
    auto [start, end] = Selection->Range(Cursor->Line, Cursor->Col);
    std::vector<undo::CommandPtr> cmds;
    auto ins = std::make_unique<undo::InsertRuneCommand>(start.Line, start.Col, r);
    ins->AtByte = byteAt(start.Line, start.Col);  // taken before the selection goes
    cmds.push_back(std::move(ins));
    replaceSelection(std::move(cmds));
    *Cursor = {start.Line, start.Col + 1};
    return;
  }
  if (autoClosingSkip(Cursor->Line, Cursor->Col, r)) {
    ++Cursor->Col;
    return;
  }
  // A closer of 0 means no pair. Both calls below take the column before the increment, which then
  // leaves the cursor between the two characters.
  if (const char32_t closer = autoClosingCloser(Cursor->Line, Cursor->Col, r)) {
    exec(std::make_unique<autoClosingInsertCommand>(Cursor->Line, Cursor->Col, r, closer));
    rememberAutoClosing(Cursor->Line, Cursor->Col, r, closer);
    ++Cursor->Col;
    return;
  }
  // Dedenting comes first and may move the cursor, so the insert below must read the column
  // afresh.
  if (AutoDedent && isClosingBracket(r)) dedentForCloser();
  exec(std::make_unique<undo::InsertRuneCommand>(Cursor->Line, Cursor->Col, r));
  ++Cursor->Col;
}

}  // namespace zuv::ui
