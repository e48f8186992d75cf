// Whole-line operations: move, duplicate, delete, join, insert, comment, sort,
// reverse, unique and trim.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/move_lines.h"

namespace zuv::ui {
namespace {

// Changes ASCII letters only; bytes of multi-byte characters pass through as they are.
// commentPrefix relies on it to match language ids whatever their case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An empty line counts as blank too, since find_first_not_of then returns npos.
bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// Gives the selected lines with both ends inclusive. A selection that stops at column 0 of a later
// line holds no character of that line, so the line is left out; an empty selection within one
// line still yields that line. Without an active selection the default LineSpan is returned, and
// callers test Present before they use Start and End.
EditorPaneWidget::LineSpan EditorPaneWidget::selectedLineRange() const {
  if (!Selection || !Selection->Active || !Cursor || !Buf) return {};
  auto [start, end] = Selection->Range(Cursor->Line, Cursor->Col);
  int64_t s = start.Line, e = end.Line;
  if (end.Col == 0 && end.Line > start.Line) --e;
  return {Buf->ClampLine(s), Buf->ClampLine(e), true};
}

// Without a selection the range is the whole document except a final empty line, so sorting "b, a,
// empty" gives "a, b, empty" and not an empty line on top. A document that is one empty line keeps
// range 0 to 0. Buf must be set.
std::pair<int64_t, int64_t> EditorPaneWidget::lineRange() const {
  if (auto r = selectedLineRange(); r.Present) return {r.Start, r.End};
  int64_t last = Buf->LineCount() - 1;
  if (Buf->LineCount() > 1 && Buf->Lines()[static_cast<size_t>(last)].empty()) --last;
  return {0, last};
}

// Both ends are inclusive and unchecked against the buffer, so callers pass lines that exist. An
// end below start gives an empty vector.
std::vector<buffer::Line> EditorPaneWidget::copyLines(int64_t start, int64_t end) const {
  std::vector<buffer::Line> out;
  for (int64_t l = start; l <= end; ++l) out.push_back(Buf->Lines()[static_cast<size_t>(l)]);
  return out;
}

// With word wrap on, line moves treat the document as if it had no folds, even when Folds holds
// collapsed ones.
bool EditorPaneWidget::hasFolds() const { return !WordWrap && Folds && Folds->HasCollapsedFolds(); }

void EditorPaneWidget::collapseMultiForLineOp() {
  if (isMultiActive()) collapseMulti();
}

// Moves are the operations here that keep several cursors; those that work on one cursor's line or
// selection call collapseMultiForLineOp first.
void EditorPaneWidget::MoveLineUp() {
  if (isMultiActive())
    moveLinesMulti(-1);
  else
    moveLineBlock(-1);
}

void EditorPaneWidget::MoveLineDown() {
  if (isMultiActive())
    moveLinesMulti(1);
  else
    moveLineBlock(1);
}

void EditorPaneWidget::moveLineBlock(int dir) {
  if (!Buf || !Cursor) return;
  clampCursor();
  const LineSpan sel = selectedLineRange();
  int64_t start = sel.Present ? sel.Start : Cursor->Line;
  int64_t end = sel.Present ? sel.End : Cursor->Line;
  const int64_t last = Buf->LineCount() - 1;
  const bool folds = hasFolds();
  if (folds) {
    // The block takes along every collapsed fold whose header it holds.
    for (int64_t l = start; l <= end; ++l) {
      // The loop reads end afresh on each pass, so lines a fold has just added are checked for
      // collapsed folds of their own.
      auto f = Folds->FoldAt(static_cast<int>(l));
      if (f && Folds->IsCollapsed(f->StartLine) && f->EndLine > end) end = std::min<int64_t>(f->EndLine, last);
    }
  }
  int64_t lo = start, hi = end;
  if (dir < 0) {
    if (start <= 0) return;
    lo = start - 1;
    // The line above may be hidden in a fold, or in a fold within a fold. Climbing from header to
    // header until no fold contains lo keeps the block from landing among hidden lines.
    if (folds)
      while (auto f = Folds->ContainingFold(static_cast<int>(lo))) lo = f->StartLine;
  } else {
    if (end >= last) return;
    hi = end + 1;
    // Going down, the neighbour is extended to the end of its collapsed fold, so the block lands
    // below the hidden lines and not between header and body.
    if (folds && Folds->IsCollapsed(static_cast<int>(hi)))
      if (auto f = Folds->FoldAt(static_cast<int>(hi))) hi = std::min<int64_t>(f->EndLine, last);
  }
  std::vector<buffer::Line> old = copyLines(lo, hi);
  std::vector<buffer::Line> block = copyLines(start, end);
  std::vector<buffer::Line> neighbour = dir < 0 ? copyLines(lo, start - 1) : copyLines(end + 1, hi);
  std::vector<buffer::Line> moved;
  if (dir < 0) {
    moved = block;
    moved.insert(moved.end(), neighbour.begin(), neighbour.end());
  } else {
    moved = neighbour;
    moved.insert(moved.end(), block.begin(), block.end());
  }
  // The command carries the fold state and both shifts besides the text, so that the collapsed
  // marks and the lines are handled in the same undo step.
  auto cmd = std::make_unique<moveLinesCommand>();
  cmd->replace = undo::ReplaceLinesCommand(lo, std::move(old), std::move(moved));
  cmd->folds = Folds;
  cmd->start = start;
  cmd->end = end;
  cmd->hi = hi;
  cmd->blockShift = dir * static_cast<int64_t>(neighbour.size());
  cmd->neighborShift = -dir * static_cast<int64_t>(block.size());
  // Read before cmd is moved into exec, after which the pointer is empty.
  const int64_t shift = cmd->blockShift;
  exec(std::move(cmd));
  refreshFolds();
  Cursor->Line += static_cast<int>(shift);
  // Caret and anchor move by the same amount, so the selection still covers the same text.
  if (sel.Present) Selection->Anchor.Line += static_cast<int>(shift);
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

// Moves each line that holds a cursor or is selected by one, or moves nothing at all: a single
// line at the edge or touching a fold stops the whole operation. The set makes two cursors on one
// line count once; otherwise that line would be swapped twice.
void EditorPaneWidget::moveLinesMulti(int dir) {
  if (!Buf || !Multi) return;
  syncToMulti();
  std::unordered_set<int64_t> seen;
  for (const auto& c : Multi->Cursors) {
    if (c.Sel.Active) {
      auto [s, e] = c.Sel.Range(c.Line, c.Col);
      int64_t last = e.Line;
      if (e.Col == 0 && e.Line > s.Line) --last;
      for (int64_t l = s.Line; l <= last; ++l) seen.insert(Buf->ClampLine(l));
    } else {
      seen.insert(Buf->ClampLine(c.Line));
    }
  }
  std::vector<int64_t> lines(seen.begin(), seen.end());
  std::sort(lines.begin(), lines.end());
  int64_t last = Buf->LineCount() - 1;
  // A final empty line is not a place to move to, so the last line with text counts as the bottom
  // edge.
  if (Buf->LineCount() > 1 && Buf->Lines()[static_cast<size_t>(last)].empty()) --last;
  if (lines.empty() || (dir < 0 && lines.front() == 0) || (dir > 0 && lines.back() >= last)) return;
  if (hasFolds()) {
    // Swaps work on single lines and cannot carry hidden lines along, so both the line and its
    // target must be neither a collapsed header nor inside a fold.
    auto touches = [this](int64_t l) {
      const int li = static_cast<int>(l);
      return Folds->IsCollapsed(li) || Folds->ContainingFold(li).has_value();
    };
    for (int64_t l : lines)
      if (touches(l) || touches(l + dir)) return;
  }
  std::vector<undo::CommandPtr> swaps;
  auto swap = [&](int64_t l) {
    auto cmd = std::make_unique<undo::SwapLineCommand>(l, l + dir);
    cmd->Apply(*Buf);
    swaps.push_back(std::move(cmd));
  };
  if (dir < 0)
    for (int64_t l : lines) swap(l);
  else
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) swap(*it);
  // The swaps were applied straight to the buffer, not through exec, so the undo entry and the
  // dirty flag are set here. One batch makes the whole move one undo step.
  if (Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(swaps)));
  bufferDirty = true;
  for (auto& c : Multi->Cursors) {
    c.Line = static_cast<int>(Buf->ClampLine(c.Line + dir));
    if (c.Sel.Active) c.Sel.Anchor.Line += dir;
  }
  // Clamping can put two cursors on the same spot, so duplicates are merged before the pane's own
  // cursor is read back.
  Multi->Deduplicate();
  syncFromMulti();
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::DuplicateLine() {
  if (!Buf || !Cursor) return;
  collapseMultiForLineOp();
  const LineSpan sel = selectedLineRange();
  const int64_t start = sel.Present ? sel.Start : Buf->ClampLine(Cursor->Line);
  const int64_t end = sel.Present ? sel.End : start;
  // Copied before the first insert, so the loop does not read from a buffer that is changing under
  // it.
  std::vector<buffer::Line> copies = copyLines(start, end);
  for (size_t i = 0; i < copies.size(); ++i)
    exec(std::make_unique<undo::InsertLineCommand>(end + 1 + static_cast<int64_t>(i), copies[i].str(), false));
  const int n = static_cast<int>(end - start + 1);
  Cursor->Line += n;
  if (sel.Present) Selection->Anchor.Line += n;
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::DeleteLine() {
  if (!Buf || !Cursor) return;
  collapseMultiForLineOp();
  const LineSpan sel = selectedLineRange();
  const int64_t start = sel.Present ? sel.Start : Buf->ClampLine(Cursor->Line);
  const int64_t end = sel.Present ? sel.End : start;
  for (int64_t i = end; i >= start; --i) {
    if (Buf->LineCount() == 1) {
      // The last line of a document is emptied, never removed.
      exec(std::make_unique<undo::DeleteSelectionCommand>(0, 0, 0, buffer::RuneCount(Buf->Lines()[0])));
      break;
    }
    exec(std::make_unique<undo::DeleteLineCommand>(i));
  }
  if (sel.Present) Selection->Clear();
  *Cursor = {static_cast<int>(Buf->ClampLine(start)), 0};
  // When the deleted lines were at the end, start lies past the new last line; ClampLine above has
  // already brought the caret back to a line that exists.
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

// Joins the selected lines into the first of them, or the caret's line with the next. A selection
// within one line joins nothing and is just cleared.
void EditorPaneWidget::JoinLines() {
  if (!Buf || !Cursor) return;
  collapseMultiForLineOp();
  // Closes the current undo group, so the joins do not merge with edits made before them.
  if (Undo) Undo->BreakGroup();
  const LineSpan sel = selectedLineRange();
  if (sel.Present) {
    for (int64_t k = 0; k < sel.End - sel.Start; ++k)
      exec(std::make_unique<undo::JoinNextLineCommand>(sel.Start));
    Selection->Clear();
    Cursor->Line = static_cast<int>(sel.Start);
    clampCol();
  } else {
    clampCursor();
    if (Cursor->Line >= Buf->LineCount() - 1) return;
    auto cmd = std::make_unique<undo::JoinNextLineCommand>(Cursor->Line);
    // Ownership passes to exec, and the join column is read through raw afterwards to place the
    // caret at the seam.
    auto* raw = cmd.get();
    exec(std::move(cmd));
    Cursor->Col = static_cast<int>(raw->JoinCol);
  }
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::InsertLineBelow() {
  if (!Buf || !Cursor) return;
  clampCursor();
  exec(std::make_unique<undo::InsertLineCommand>(Cursor->Line + 1, std::string(), false));
  *Cursor = {Cursor->Line + 1, 0};
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::InsertLineAbove() {
  if (!Buf || !Cursor) return;
  clampCursor();
  // The new line takes the caret's line number and pushes the old line down, so just the column
  // has to change.
  exec(std::make_unique<undo::InsertLineCommand>(Cursor->Line, std::string(), true));
  Cursor->Col = 0;
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

// Unlisted languages, and a pane without a highlighter, use "//".
std::string EditorPaneWidget::commentPrefix() const {
  if (!Highlighter) return "//";
  const std::string id = lower(Highlighter->LanguageID());
  static const std::set<std::string> hash = {"python", "ruby", "bash", "shell", "shellscript", "yaml", "toml"};
  if (hash.count(id)) return "#";
  if (id == "lua" || id == "sql") return "--";
  if (id == "html" || id == "xml") return "<!--";
  return "//";
}

// Derived from the prefix so the two markers agree. The leading space is part of the suffix, which
// gives "<!-- x -->".
std::string EditorPaneWidget::commentSuffix() const { return commentPrefix() == "<!--" ? " -->" : ""; }

// Comments or uncomments the selected lines, or the caret's line, as one undo step. Blank lines
// are skipped throughout, and a range of blank lines records nothing.
void EditorPaneWidget::ToggleLineComment() {
  if (!Buf || !Cursor) return;
  collapseMultiForLineOp();
  const std::string prefix = commentPrefix();
  const std::string suffix = commentSuffix();
  int64_t first = Cursor->Line, last = Cursor->Line;
  if (const LineSpan sel = selectedLineRange(); sel.Present) {
    first = sel.Start;
    last = sel.End;
  }
  first = Buf->ClampLine(first);
  last = Buf->ClampLine(last);
  auto lineAt = [this](int64_t l) -> std::string_view { return Buf->Lines()[static_cast<size_t>(l)]; };
  // One non-blank line without the marker makes the whole range gain one, so "a" and "// b" become
  // "// a" and "// // b". Undoing that by a second toggle then restores both.
  bool add = false;
  for (int64_t l = first; l <= last && !add; ++l) {
    std::string_view text = lineAt(l);
    if (isBlank(text)) continue;
    if (!text.substr(text.find_first_not_of(" \t")).starts_with(prefix)) add = true;
  }
  const auto prefixLen = buffer::RuneCount(prefix);
  std::vector<undo::CommandPtr> cmds;
  // Each edit is applied at once, since later steps read the changed line, and then kept for the
  // batch pushed at the end.
  auto apply = [&](undo::CommandPtr c) {
    applyAutoClosingEdit(*c);
    cmds.push_back(std::move(c));
  };
  int64_t shift = 0;
  for (int64_t l = first; l <= last; ++l) {
    std::string_view text = lineAt(l);
    if (isBlank(text)) continue;
    // The indent consists of spaces and tabs, one byte each, so this byte offset is also the
    // character column the commands need.
    const auto indent = static_cast<int64_t>(text.find_first_not_of(" \t"));
    if (add) {
      // A closing marker first, at the end, so the indent column stays put.
      if (!suffix.empty()) apply(std::make_unique<undo::InsertStringCommand>(l, buffer::RuneCount(text), suffix));
      apply(std::make_unique<undo::InsertStringCommand>(l, indent, prefix + " "));
      if (l == Cursor->Line) shift = prefixLen + 1;
    } else {
      if (!suffix.empty()) {
        const int64_t len = buffer::RuneCount(text);
        // Prefers the closing marker with its space, but accepts a bare "-->" as well. Both are
        // ASCII, so their byte size equals their character count.
        std::string_view close = text.ends_with(suffix) ? std::string_view(suffix) : std::string_view("-->");
        // The two markers must not share characters: "<!-->" has 5 characters, and 5 - 3 = 2 is
        // less than the prefix length 4, so its end is left alone.
        if (text.ends_with(close) && len - static_cast<int64_t>(close.size()) >= indent + prefixLen)
          apply(std::make_unique<undo::DeleteSelectionCommand>(l, len - static_cast<int64_t>(close.size()), l, len));
        // The deletion changed the line, so the old view can no longer be used.
        text = lineAt(l);
      }
      std::u32string chars = buffer::DecodeRunes(text);
      int64_t n = prefixLen;
      // One space after the marker goes with it: "// x" loses 3 characters, "//x" loses 2.
      if (indent + n < static_cast<int64_t>(chars.size()) && chars[static_cast<size_t>(indent + n)] == U' ') ++n;
      apply(std::make_unique<undo::DeleteSelectionCommand>(l, indent, l, indent + n));
      if (l == Cursor->Line) shift = -n;
    }
  }
  if (!cmds.empty()) {
    if (Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(cmds)));
    bufferDirty = true;
  }
  // The caret shifts with its line even when it stood before the marker; a shift that would go
  // below column 0 stops there.
  Cursor->Col = std::max(0, static_cast<int>(Cursor->Col + shift));
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

namespace {

using Transform = std::vector<buffer::Line> (*)(std::vector<buffer::Line>);

// Compares bytes, so capitals come before small letters: "B", "a", "b".
std::vector<buffer::Line> sortAsc(std::vector<buffer::Line> v) {
  std::stable_sort(v.begin(), v.end(), [](const buffer::Line& a, const buffer::Line& b) { return a.view() < b.view(); });
  return v;
}

// Reversing loses the stable order of equal lines, which does not show because equal lines have
// the same text.
std::vector<buffer::Line> sortDesc(std::vector<buffer::Line> v) {
  v = sortAsc(std::move(v));
  std::reverse(v.begin(), v.end());
  return v;
}

std::vector<buffer::Line> reverseAll(std::vector<buffer::Line> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// Keeps the first of equal lines, in document order. The views in kept point into v, so lines are
// copied to out and not moved out of v.
std::vector<buffer::Line> unique(std::vector<buffer::Line> v) {
  std::unordered_set<std::string_view> kept;
  std::vector<buffer::Line> out;
  for (auto& l : v)
    if (kept.insert(l.view()).second) out.push_back(l);
  return out;
}

// Strips just spaces and tabs; a no-break space at the end stays. A line of nothing else becomes
// empty.
std::vector<buffer::Line> trim(std::vector<buffer::Line> v) {
  std::vector<buffer::Line> out;
  for (auto& l : v) {
    std::string_view s = l.view();
    const size_t end = s.find_last_not_of(" \t");
    s = end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
    // Unchanged lines keep their storage.
    out.push_back(s.size() == l.size() ? l : buffer::Line(s));
  }
  return out;
}

}  // namespace

namespace {

// Runs one transform over lineRange and records the result as one command. f gets a copy, because
// old must survive as the text to restore on undo. With trimming set, an unchanged result records
// nothing; the other transforms record a step even then.
void replaceRange(EditorPaneWidget& p, Transform f, bool trimming) {
  if (!p.Buf || !p.Cursor) return;
  p.collapseMultiForLineOp();
  auto [start, end] = p.lineRange();
  std::vector<buffer::Line> old = p.copyLines(start, end);
  std::vector<buffer::Line> next = f(old);
  if (trimming && next == old) return;
  p.exec(std::make_unique<undo::ReplaceLinesCommand>(start, std::move(old), std::move(next)));
  p.clampCursor();
  // Trimming can cut away the text under the caret, so its column is limited to the shortened
  // line.
  if (trimming) p.clampCol();
  p.scrollViewportToRange(p.Cursor->Line, p.Cursor->Col, p.Cursor->Col);
}

}  // namespace

void EditorPaneWidget::SortLinesAsc() { replaceRange(*this, sortAsc, false); }
void EditorPaneWidget::SortLinesDesc() { replaceRange(*this, sortDesc, false); }
void EditorPaneWidget::ReverseLines() { replaceRange(*this, reverseAll, false); }
void EditorPaneWidget::UniqueLines() { replaceRange(*this, unique, false); }
void EditorPaneWidget::TrimTrailingWhitespaceLines() {
  // Returns before replaceRange would collapse several cursors, so a read-only pane keeps them.
  if (ReadOnly) return;
  replaceRange(*this, trim, true);
}

}  // namespace zuv::ui
