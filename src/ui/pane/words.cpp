/*
 * Moves and deletes by word, jumps to line and file edges, and changes the case of the selection.
 * Lines are decoded to runes so that columns count characters, and word stops fall where the rune
 * class changes. The moves share one pattern: settle the selection while the cursor is still at
 * its old place, move, clamp, then scroll the cursor into view. Text changes are handed to exec as
 * undo commands instead of being written to the buffer directly, and the cursor is placed
 * afterwards.
 */
#include "ui/pane/words.h"

#include <algorithm>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "ui/pane/editor_pane.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

// A word stop is the edge of a run of one class, so a run of spaces or of punctuation is a stop of
// its own.
enum class RuneClass { kIdent, kSpace, kOther };

RuneClass classOf(char32_t r) {
  if (isEditorIdentRune(r)) return RuneClass::kIdent;
  // Raw bytes are sorted out before the Unicode lookup and count as kOther.
  if (!buffer::IsRawByte(r) && unicode::IsSpace(r)) return RuneClass::kSpace;
  return RuneClass::kOther;
}

char32_t upperRune(char32_t r) { return buffer::IsRawByte(r) ? r : unicode::ToUpper(r); }
char32_t lowerRuneOf(char32_t r) { return buffer::IsRawByte(r) ? r : unicode::ToLower(r); }

// One rune in gives one rune out, so the case functions keep the rune count and the line breaks,
// though the byte length may change.
template <typename F>
std::string mapRunes(std::string_view text, F f) {
  std::u32string runes = buffer::DecodeRunes(text);
  for (char32_t& r : runes) r = f(r);
  return buffer::EncodeRunes(runes);
}

std::u32string lineRunes(const buffer::Buffer& buf, int64_t line) {
  return buffer::DecodeRunes(buf.Lines()[static_cast<size_t>(line)]);
}

int64_t runeCount(const buffer::Buffer& buf, int64_t line) {
  return buffer::RuneCount(buf.Lines()[static_cast<size_t>(line)]);
}

// The first column that is neither space nor tab; the count when there is none.
int64_t firstNonBlank(std::string_view line) {
  const size_t b = line.find_first_not_of(" \t");
  // Spaces and tabs are one byte each.
  return b == std::string_view::npos ? buffer::RuneCount(line) : static_cast<int64_t>(b);
}

// Home toggles between the first non-blank column and column 0.
int64_t homeCol(std::string_view line, int64_t col) {
  const int64_t first = firstNonBlank(line);
  // On "  ab" column 2 goes to 0 and any other column goes to 2. On a blank line the first stop is
  // the line's end.
  return col == first ? 0 : first;
}

// At column 0 the step goes to the end of the previous line and stops there, without also crossing
// a word. At the start of the document nothing moves. The caller must pass a line that exists,
// since the lookup is unchecked.
void wordLeftStep(const buffer::Buffer& buf, multicursor::CursorState& c) {
  if (c.Col <= 0) {
    if (c.Line > 0) {
      --c.Line;
      c.Col = static_cast<int>(runeCount(buf, c.Line));
    }
    return;
  }
  c.Col = static_cast<int>(wordBoundaryLeft(lineRunes(buf, c.Line), c.Col));
}

void wordRightStep(const buffer::Buffer& buf, multicursor::CursorState& c) {
  std::u32string chars = lineRunes(buf, c.Line);
  // The line end is a stop as well: the next step goes to column 0 of the following line, even if
  // that line starts with blanks.
  if (c.Col >= static_cast<int64_t>(chars.size())) {
    if (c.Line + 1 < buf.LineCount()) {
      ++c.Line;
      c.Col = 0;
    }
    return;
  }
  c.Col = static_cast<int>(wordBoundaryRight(chars, c.Col));
}

}  // namespace

// Only ASCII letters, digits and the underscore count; an accented letter falls in kOther, so
// "café" has a stop before its last letter.
bool isEditorIdentRune(char32_t r) {
  return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9') || r == U'_';
}

// The class is taken from the rune left of col. In "foo  bar" column 8 goes to 5, then 3, then 0.
// A col past the end is treated as the end.
int64_t wordBoundaryLeft(std::u32string_view chars, int64_t col) {
  const auto n = static_cast<int64_t>(chars.size());
  int64_t i = col - 1;
  if (i >= n) i = n - 1;
  if (i < 0) return 0;
  const RuneClass k = classOf(chars[static_cast<size_t>(i)]);
  while (i > 0 && classOf(chars[static_cast<size_t>(i - 1)]) == k) --i;
  return i;
}

// Here the class comes from the rune at col, so "foo  bar" gives 3, then 5, then 8 from column 0.
int64_t wordBoundaryRight(std::u32string_view chars, int64_t col) {
  const auto n = static_cast<int64_t>(chars.size());
  if (col >= n) return n;
  if (col < 0) col = 0;
  const RuneClass k = classOf(chars[static_cast<size_t>(col)]);
  while (col < n && classOf(chars[static_cast<size_t>(col)]) == k) ++col;
  return col;
}

std::string upperCaseText(std::string_view text) { return mapRunes(text, upperRune); }
std::string lowerCaseText(std::string_view text) { return mapRunes(text, lowerRuneOf); }

std::string titleCaseText(std::string_view text) {
  // The flag carries over from rune to rune, which relies on mapRunes going left to right. An
  // apostrophe leaves it as it is, so "don't STOP" becomes "Don't Stop", while an underscore ends
  // the word and "foo_bar" becomes "Foo_Bar".
  bool inWord = false;
  return mapRunes(text, [&inWord](char32_t r) {
    const bool alnum = !buffer::IsRawByte(r) && (unicode::IsLetter(r) || unicode::IsDigit(r));
    if (alnum) {
      const char32_t out = inWord ? lowerRuneOf(r) : upperRune(r);
      inWord = true;
      return out;
    }
    if (r != U'\'') inWord = false;
    return r;
  });
}

// Call this before moving the cursor, because a new selection is anchored at the cursor's present
// place. One already active keeps its anchor, so repeated extending moves grow the same selection.
void EditorPaneWidget::startOrExtendSelection(bool extend) {
  if (!Selection || !Cursor) return;
  if (!extend) {
    Selection->Clear();
    return;
  }
  if (!Selection->Active) Selection->Start(Cursor->Line, Cursor->Col);
}

void EditorPaneWidget::MoveWordLeft(bool extend) {
  if (!Buf || !Cursor) return;
  // Several carets move together only in a plain move; an extending one works on the primary
  // cursor alone.
  if (isMultiActive() && !extend) {
    multiMoveAll([this](multicursor::CursorState& c) { wordLeftStep(*Buf, c); });
    scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
    return;
  }
  startOrExtendSelection(extend);
  clampCursor();
  multicursor::CursorState c{Cursor->Line, Cursor->Col, {}};
  wordLeftStep(*Buf, c);
  *Cursor = {c.Line, c.Col};
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::MoveWordRight(bool extend) {
  if (!Buf || !Cursor) return;
  if (isMultiActive() && !extend) {
    multiMoveAll([this](multicursor::CursorState& c) { wordRightStep(*Buf, c); });
    scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
    return;
  }
  startOrExtendSelection(extend);
  clampCursor();
  multicursor::CursorState c{Cursor->Line, Cursor->Col, {}};
  wordRightStep(*Buf, c);
  *Cursor = {c.Line, c.Col};
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::DeleteWordLeft() {
  if (!Buf || !Cursor) return;
  if (Selection && Selection->Active) {
    deleteSelection();
  } else if (Cursor->Col > 0) {
    clampCursor();
    const int64_t col = std::min<int64_t>(Cursor->Col, runeCount(*Buf, Cursor->Line));
    const int64_t start = wordBoundaryLeft(lineRunes(*Buf, Cursor->Line), col);
    // The command gets the clamped column, so the range ends inside the line. The cursor is then
    // set to its start, since the removed text lay to its left.
    exec(std::make_unique<undo::DeleteSelectionCommand>(Cursor->Line, start, Cursor->Line, col));
    Cursor->Col = static_cast<int>(start);
  } else {
    // At column 0 nothing is deleted: the move steps to the previous line there, but the delete
    // does not join lines.
    return;
  }
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::DeleteWordRight() {
  if (!Buf || !Cursor) return;
  if (Selection && Selection->Active) {
    deleteSelection();
  } else {
    clampCursor();
    std::u32string chars = lineRunes(*Buf, Cursor->Line);
    // The same holds at the line's end, where the next line is not pulled up.
    if (Cursor->Col >= static_cast<int64_t>(chars.size())) return;
    const int64_t end = wordBoundaryRight(chars, Cursor->Col);
    exec(std::make_unique<undo::DeleteSelectionCommand>(Cursor->Line, Cursor->Col, Cursor->Line, end));
  }
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::MoveToLineEdge(bool end, bool extend) {
  if (!Buf || !Cursor || Buf->LineCount() == 0) return;
  clampCursor();
  if (isMultiActive()) {
    // Each caret works out its own target from its own line, so Home may send one to column 0 and
    // another to its indent. With several carets extend has no effect here.
    multiMoveAll([this, end](multicursor::CursorState& c) {
      std::string_view line = Buf->Lines()[static_cast<size_t>(c.Line)];
      c.Col = static_cast<int>(end ? buffer::RuneCount(line) : homeCol(line, c.Col));
    });
  } else {
    startOrExtendSelection(extend);
    std::string_view line = Buf->Lines()[static_cast<size_t>(Cursor->Line)];
    Cursor->Col = static_cast<int>(end ? buffer::RuneCount(line) : homeCol(line, Cursor->Col));
  }
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::MoveToFileEdge(bool end, bool extend) {
  if (!Buf || !Cursor || Buf->LineCount() == 0) return;
  // Every caret would end at the same place, so the set is reduced to one first.
  collapseMulti();
  startOrExtendSelection(extend);
  if (end) {
    int line = static_cast<int>(Buf->LineCount() - 1);
    // A last line hidden in a collapsed fold: up to the fold's header.
    if (Folds)
      while (auto f = Folds->ContainingFold(line)) line = f->StartLine;
    *Cursor = {line, static_cast<int>(runeCount(*Buf, line))};
  } else {
    int line = 0;
    if (Folds) {
      const int last = static_cast<int>(Buf->LineCount() - 1);
      while (auto f = Folds->ContainingFold(line)) {
        // A fold that hides everything down to the last line leaves no visible line below, so the
        // search climbs to the outermost header instead.
        if (f->EndLine + 1 > last) {
          while (auto g = Folds->ContainingFold(line)) line = g->StartLine;
          break;
        }
        line = f->EndLine + 1;
      }
    }
    *Cursor = {line, 0};
  }
  revealGapRow = DiffOverlay != nullptr;
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::UpperCase() { transformSelection(upperCaseText); }
void EditorPaneWidget::LowerCase() { transformSelection(lowerCaseText); }
void EditorPaneWidget::TitleCase() { transformSelection(titleCaseText); }

void EditorPaneWidget::transformSelection(const std::function<std::string(std::string_view)>& transform) {
  if (!Buf || !Cursor || !Selection || !Selection->Active) return;
  const std::string text = Selection->Text(Buf->Lines(), Cursor->Line, Cursor->Col);
  if (text.empty()) return;
  const std::string next = transform(text);
  // A selection that is already in the wanted case leaves no undo entry.
  if (next == text) return;
  auto [start, end] = Selection->Range(Cursor->Line, Cursor->Col);
  if (Undo) Undo->BreakGroup();
  std::vector<buffer::Line> old;
  // Whole lines are replaced, so the untouched text before and after the selection has to be
  // carried over as prefix and suffix.
  for (int l = start.Line; l <= end.Line; ++l) old.push_back(Buf->Lines()[static_cast<size_t>(l)]);
  std::vector<std::string_view> pieces = undo::SplitPieces(next);
  // These views point into old, so everything needed from them is copied or counted before old is
  // moved into the command.
  std::string_view first = old.front();
  std::string_view last = old.back();
  const int64_t firstLen = buffer::RuneCount(first);
  const std::string prefix(buffer::RuneSlice(first, 0, std::min<int64_t>(start.Col, firstLen)));
  const std::string suffix(last.substr(buffer::ByteOffset(last, end.Col)));
  std::vector<buffer::Line> lines;
  if (pieces.size() == 1) {
    // Upper-casing columns 4 to 9 of "say hello now" joins "say ", "HELLO" and " now".
    lines.emplace_back(prefix + std::string(pieces[0]) + suffix);
  } else {
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string s(pieces[i]);
      if (i == 0) s = prefix + s;
      if (i + 1 == pieces.size()) s += suffix;
      lines.emplace_back(s);
    }
  }
  exec(std::make_unique<undo::ReplaceLinesCommand>(start.Line, std::move(old), std::move(lines)));
  const int64_t prefixLen = buffer::RuneCount(prefix);
  // The selection is set again over the new text, so another case command can follow at once. The
  // anchor is now at the start and the cursor at the end, whichever way it was first drawn.
  Selection->Start(start.Line, static_cast<int>(prefixLen));
  // A last piece on a later line starts at column 0, so only a single piece adds the prefix
  // length.
  const int64_t col = pieces.size() == 1 ? prefixLen + buffer::RuneCount(pieces[0]) : buffer::RuneCount(pieces.back());
  *Cursor = {start.Line + static_cast<int>(pieces.size()) - 1, static_cast<int>(col)};
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

}  // namespace zuv::ui
