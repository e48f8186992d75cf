/*
 * Implements the pane's edit path, its per-line indexes and bookmarks, the attachment of a diff
 * overlay, and the mapping between document lines and screen rows. Edits here go through exec,
 * which applies a command, records it and marks the pane dirty; FlushOnChange later turns the
 * edits made since the last flush into one highlighter sync, layout update and callback. rowLayout
 * combines document, folds, wrapping and overlay into a cached layout that rowAt and the wrapped
 * cursor moves read. Its cache compares versions and generations, so a change to rows must move
 * one of them to be seen.
 */
#include "ui/pane/editor_pane.h"

#include <algorithm>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "term/keys.h"
#include "ui/pane/columns.h"

namespace zuv::ui {

std::shared_ptr<EditorPaneWidget> NewEditorPaneWidget(std::shared_ptr<buffer::Buffer> buf,
                                                      std::shared_ptr<cursor::Cursor> cur,
                                                      std::shared_ptr<view::Viewport> vp) {
  // Undo, selection, folds and overlay stay null until the owner sets them, which is why the
  // methods below test them before use.
  auto p = std::make_shared<EditorPaneWidget>();
  p->Buf = std::move(buf);
  p->Cursor = std::move(cur);
  p->Viewport = std::move(vp);
  return p;
}

widgets::EventResult EditorPaneWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) return handleMouse(*m);
  observeLinkInput(ev);
  if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    const buffer::Buffer* buf = Buf.get();
    const uint64_t version = buf ? buf->Version() : 0;
    const widgets::EventResult r = handleKey(*k);
    // The old buffer is read only while the pane still holds it, since handling the key may have
    // re-pointed the pane. A key that leaves the version alone, such as a cursor move, does not
    // count as typing.
    if (buf && Buf.get() == buf && buf->Version() != version) typedSinceFlush_ = true;
    return r;
  }
  return widgets::EventNotHandled;
}

void EditorPaneWidget::exec(undo::CommandPtr cmd) {
  if (!cmd || !Buf) return;
  const int64_t before = Buf->LineCount();
  applyAutoClosingEdit(*cmd);
  // Tested after applying, so a command that turned out to change nothing leaves no undo step and
  // no change notice.
  if (undo::IsNoop(*cmd)) return;
  if (Undo) Undo->Push(std::move(cmd));
  bufferDirty = true;
  if (Buf->LineCount() != before) refreshFolds();
}

void EditorPaneWidget::FlushOnChange() {
  if (!bufferDirty) return;
  // The flags are reset before the callback runs, so an edit made inside OnChange marks the pane
  // dirty again and gets a flush of its own.
  bufferDirty = false;
  flushedTyped_ = typedSinceFlush_;
  typedSinceFlush_ = false;
  // The edit may have shortened the widest line, so the measured maximum starts over; the new
  // bracketGen likewise outdates the cached bracket match.
  maxWidthSeen = 0;
  ++bracketGen;
  // Copies: the callback may re-point the pane or drop its owner's references.
  if (auto hl = Highlighter; hl && Buf) hl->SyncBuffer(*Buf);
  // Runs ahead of OnChange so that the callback finds overlay and layouts already at the
  // document's new version.
  advanceLayouts();
  if (auto cb = OnChange) cb();
}

void EditorPaneWidget::refreshFolds() {
  if (!Folds || !Buf) return;
  // Ranges are computed at once for documents under 50000 lines, and for longer ones while a fold
  // is collapsed, because the visible rows then depend on them. Otherwise they are only marked
  // stale and computed when asked for.
  if (Buf->LineCount() < kDeferredFoldLines || Folds->HasCollapsedFolds()) {
    Folds->SetRanges(fold::ComputeIndentRanges(Buf->Lines()));
    return;
  }
  // The provider reads the document as it is when resolved; a closed document gives
  // no ranges.
  std::weak_ptr<buffer::Buffer> weak = Buf;
  Folds->MarkStale([weak]() -> std::vector<fold::Range> {
    auto b = weak.lock();
    if (!b) return {};
    return fold::ComputeIndentRanges(b->Lines());
  });
}

int64_t EditorPaneWidget::GutterWidth() const {
  if (DiffOverlay && !DiffOverlay->Nums.empty()) return DiffOverlay->gutterWidth();
  const bool minimal = GutterStyle == "minimal";
  if (!LineNumbers) return minimal ? 0 : 1;
  int64_t count = Buf ? Buf->LineCount() : 1;
  int64_t d = 1;
  // Counts decimal digits: 120 lines give 3, so the gutter is 6 wide by default, 4 when minimal
  // and 8 when extended. At least two digits are reserved, so a document growing from 9 to 10
  // lines does not shift its text.
  while (count >= 10) {
    count /= 10;
    ++d;
  }
  d = std::max({d, diffNumDigits, int64_t{2}});
  if (minimal) return d + 1;
  if (GutterStyle == "extended") return d + 5;
  return d + 3;
}

void EditorPaneWidget::RefreshSearch() {
  if (SearchQuery.empty() || !Buf) return;
  auto found = FindInLines(Buf->Lines(), SearchQuery, SearchOptions);
  if (!found) return;  // a query that does not compile keeps the last hits
  SearchMatches = std::move(*found);
  // Keeps the active hit inside the new list: index 5 with three hits left becomes 2, and an empty
  // list gives 0.
  SearchActive = std::min<int64_t>(SearchActive, std::max<int64_t>(static_cast<int64_t>(SearchMatches.size()) - 1, 0));
  // The index is built from the hit list, so it must follow each replacement of that list.
  buildSearchIndex();
}

void EditorPaneWidget::buildSearchIndex() { searchByLine.Build(SearchMatches); }

void EditorPaneWidget::buildDiagIndex() {
  diagByLine.clear();
  // Without a buffer the last line is -1, which leaves the loops below with nothing to enter.
  const int64_t last = Buf ? Buf->LineCount() - 1 : -1;
  for (size_t i = 0; i < Diagnostics.size(); ++i) {
    const auto& d = Diagnostics[i];
    // Lines past the document are never drawn; a wild range must not cost a loop.
    const int64_t from = std::max<int64_t>(d.StartLine, 0);
    const int64_t to = std::min(std::max(d.EndLine, d.StartLine), last);
    for (int64_t l = from; l <= to; ++l) diagByLine[l].push_back(static_cast<int64_t>(i));
  }
}

void EditorPaneWidget::fireBookmarkChange(int64_t line, const std::string& action, const Bookmark& b) {
  // Called through a copy, so the callback may replace OnBookmarkChange while it runs.
  if (auto cb = OnBookmarkChange) cb(line, action, b);
}

// A line outside the document is ignored without a notice. An existing bookmark on the line is
// overwritten and reported as "set" too.
void EditorPaneWidget::SetBookmark(int64_t line, char32_t icon, term::Style style) {
  if (!validBookmarkLine(line)) return;
  if (!Bookmarks) Bookmarks = std::make_shared<BookmarkMap>();
  Bookmark b{icon, style};
  (*Bookmarks)[line] = b;
  fireBookmarkChange(line, "set", b);
}

void EditorPaneWidget::RemoveBookmark(int64_t line) {
  // Erasing nothing sends no notice.
  if (!Bookmarks || Bookmarks->erase(line) == 0) return;
  fireBookmarkChange(line, "remove", Bookmark{});
}

void EditorPaneWidget::SetAllBookmarks(std::shared_ptr<BookmarkMap> m) {
  if (!m) m = std::make_shared<BookmarkMap>();
  // Prunes the caller's map itself, which the pane then shares. Without a buffer no line is valid,
  // so the map ends up empty.
  std::erase_if(*m, [this](const auto& kv) { return !validBookmarkLine(kv.first); });
  Bookmarks = std::move(m);
  // The line -1 says that the change concerns the whole map and not one line.
  fireBookmarkChange(-1, "set_all", Bookmark{});
}

void EditorPaneWidget::ClearBookmarks() {
  // Takes a fresh map instead of emptying the old one, so others holding the old map keep its
  // entries.
  Bookmarks = std::make_shared<BookmarkMap>();
  fireBookmarkChange(-1, "clear", Bookmark{});
}

// The flag tells a missing bookmark from one whose icon and style are both 0.
std::pair<Bookmark, bool> EditorPaneWidget::GetBookmark(int64_t line) const {
  if (!Bookmarks) return {Bookmark{}, false};
  auto it = Bookmarks->find(line);
  if (it == Bookmarks->end()) return {Bookmark{}, false};
  return {it->second, true};
}

BookmarkMap EditorPaneWidget::GetAllBookmarks() const { return Bookmarks ? *Bookmarks : BookmarkMap{}; }

void EditorPaneWidget::clampCursor() {
  if (!Cursor || !Buf) return;
  Cursor->Line = static_cast<int>(Buf->ClampLine(Cursor->Line));
  // Only the lower bound is handled here; clampCol limits the column to the length of the line.
  if (Cursor->Col < 0) Cursor->Col = 0;
}

void EditorPaneWidget::clampCol() {
  if (!Cursor || !Buf || Cursor->Line < 0 || Cursor->Line >= Buf->LineCount()) return;
  // Columns count characters, not bytes, and the column just after the last character is a valid
  // caret position.
  const int64_t n = buffer::RuneCount(Buf->Lines()[static_cast<size_t>(Cursor->Line)]);
  if (Cursor->Col > n) Cursor->Col = static_cast<int>(n);
}

std::optional<size_t> EditorPaneWidget::byteAt(int64_t line, int64_t col) const {
  if (!Buf || line < 0 || line >= Buf->LineCount()) return std::nullopt;
  return buffer::ByteOffset(Buf->Lines()[static_cast<size_t>(line)], col);
}

std::optional<size_t> EditorPaneWidget::deleteSelection() {
  if (!Selection || !Selection->Active || !Cursor) return std::nullopt;
  if (Undo) Undo->BreakGroup();
  auto [start, end] = Selection->Range(Cursor->Line, Cursor->Col);
  // Must be taken before exec, because afterwards the line holds different text and the same
  // column may name another byte.
  const auto cut = byteAt(start.Line, start.Col);
  exec(std::make_unique<undo::DeleteSelectionCommand>(start.Line, start.Col, end.Line, end.Col));
  // The cursor is one end of the selection, so it moves only after Range has read it.
  Cursor->Line = start.Line;
  Cursor->Col = start.Col;
  Selection->Clear();
  return cut;
}

// Puts the deletion and the given commands into one batch, so a single undo brings the selection
// back. The deletion comes first, so the positions in cmds must refer to the text after the cut.
// The cursor is left at the start of the cut; moving it past inserted text is up to the caller.
void EditorPaneWidget::replaceSelection(std::vector<undo::CommandPtr> cmds) {
  if (!Selection || !Selection->Active || !Cursor) return;
  auto [start, end] = Selection->Range(Cursor->Line, Cursor->Col);
  if (Undo) Undo->BreakGroup();
  std::vector<undo::CommandPtr> all;
  all.reserve(cmds.size() + 1);
  all.push_back(std::make_unique<undo::DeleteSelectionCommand>(start.Line, start.Col, end.Line, end.Col));
  for (auto& c : cmds) all.push_back(std::move(c));
  exec(std::make_unique<undo::BatchCommand>(std::move(all)));
  // Characters typed next join this step.
  if (Undo) Undo->ContinueGroup();
  Cursor->Line = start.Line;
  Cursor->Col = start.Col;
  Selection->Clear();
}

void EditorPaneWidget::pasteText(std::string_view text) {
  // Lines hold no line end of their own (the document's is written on save), so
  // CR LF and lone CR from another program's clipboard break lines like LF.
  const std::string lf = term::NormalizeLineEnds(text);
  if (Multi && Multi->IsMulti()) {
    multiPasteText(lf);
    return;
  }
  pasteSingle(lf);
}

void EditorPaneWidget::pasteSingle(std::string_view text) {
  if (!Buf || !Cursor) return;
  // Cuts first, so the clamping and the column arithmetic below work on the text the paste will
  // meet.
  const auto cut = deleteSelection();
  Cursor->Line = static_cast<int>(Buf->ClampLine(Cursor->Line));
  if (Cursor->Col < 0) Cursor->Col = 0;
  std::vector<std::string_view> pieces = undo::SplitPieces(text);
  // Text without a line break stays on the cursor's line and moves the column by its character
  // count.
  if (pieces.size() == 1) {
    auto cmd = std::make_unique<undo::InsertStringCommand>(Cursor->Line, Cursor->Col, std::string(text));
    cmd->AtByte = cut;
    exec(std::move(cmd));
    Cursor->Col += static_cast<int>(buffer::RuneCount(text));
  } else {
    std::string_view line = Buf->Lines()[static_cast<size_t>(Cursor->Line)];
    const int64_t col = std::min<int64_t>(Cursor->Col, buffer::RuneCount(line));
    // Prefers the byte of the cut to one worked out from the column, bounded by the line as it
    // stands now.
    const size_t at = cut ? std::min(*cut, line.size()) : buffer::ByteOffset(line, col);
    // The command gets its own copy of the rest of the line after the insertion point; the view
    // into the buffer must not be used once exec has changed the text.
    auto cmd = std::make_unique<undo::PasteCommand>(Cursor->Line, col, std::string(text),
                                                    std::string(line.substr(at)));
    cmd->AtByte = at;
    exec(std::move(cmd));
    Cursor->Line += static_cast<int>(pieces.size() - 1);
    Cursor->Col = static_cast<int>(buffer::RuneCount(pieces.back()));
  }
  clampCursor();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::selectWord(int64_t line, int64_t col) {
  if (!Selection || !Buf || !Cursor || line < 0 || line >= Buf->LineCount()) return;
  std::string_view text = Buf->Lines()[static_cast<size_t>(line)];
  if (text.empty()) return;
  // A column past the end picks the last character: in "ab cd" column 9 becomes 4, and the word
  // there spans columns 3 to 5, with the anchor at 3 and the cursor at 5.
  col = std::min(col, buffer::RuneCount(text) - 1);
  if (col < 0) col = 0;
  ColRange r = wordRangeAt(text, col);
  if (r.End <= r.Start) r = {col, col + 1};  // not a word character: that one character
  Selection->Start(static_cast<int>(line), static_cast<int>(r.Start));
  Cursor->Line = static_cast<int>(line);
  Cursor->Col = static_cast<int>(r.End);
}

// Takes one leading indent off the cursor's line, but only when nothing except spaces and tabs
// stands before the cursor. With an indent of 4 and the cursor at column 8, columns 0 to 4 go and
// the cursor moves to 4.
void EditorPaneWidget::dedentForCloser() {
  if (!Buf || !Cursor || Cursor->Line < 0 || Cursor->Line >= Buf->LineCount()) return;
  const buffer::Line& line = Buf->Lines()[static_cast<size_t>(Cursor->Line)];
  const int64_t len = buffer::RuneCount(line);
  const int64_t upto = std::min<int64_t>(Cursor->Col, len);
  std::string_view before = line.view().substr(0, buffer::ByteOffset(line, upto));
  if (before.find_first_not_of(" \t") != std::string_view::npos) return;
  const int64_t w = leadingIndentWidth(line, tabSize());
  // An indent reaching past the cursor is left alone, since removing it would also delete text
  // after the cursor.
  if (w == 0 || w > upto) return;
  exec(std::make_unique<undo::DeleteSelectionCommand>(Cursor->Line, 0, Cursor->Line, w));
  Cursor->Col = static_cast<int>(std::max<int64_t>(Cursor->Col - w, 0));
}

void EditorPaneWidget::SetDiffOverlay(std::shared_ptr<ui::DiffOverlay> o) {
  if (!o && !DiffOverlay) return;
  if (o && o == DiffOverlay) syncDiffOverlay();
  DiffOverlay = o;
  diffNumDigits = diffGutterDigits(o.get());
  if (o) {
    ++o->kindsGen;
    // A zero id marks an overlay not bound yet, which is tied to this document at its current
    // version. One already bound keeps its binding, so the sync below can compare versions.
    if (o->buf == 0 && Buf) {
      o->buf = Buf->Id();
      o->ver = Buf->Version();
    }
    syncDiffOverlay();
    // Read after the sync, which may have moved the overlay's rows to other lines.
    phantoms = o->phantoms();
  } else {
    phantoms.clear();
  }
  // Part of the layout key, so layouts built with the former phantom rows no longer match.
  ++phantomGen;
}

std::pair<std::shared_ptr<const std::vector<int>>, uint64_t> EditorPaneWidget::foldVisible(
    const std::vector<int>& lines) {
  // Compares contents, not addresses: an equal list keeps its generation, and cached layouts keyed
  // by it stay usable from frame to frame.
  if (!foldVis_ || *foldVis_ != lines) {
    foldVis_ = std::make_shared<const std::vector<int>>(lines);
    foldVisGen_ = buffer::NewGeneration();
  }
  return {foldVis_, foldVisGen_};
}

ui::rowLayout& EditorPaneWidget::rowLayout(int64_t width) {
  syncDiffOverlay();
  width = std::max<int64_t>(width, 1);
  // Static, because a layout keeps a pointer to its line list and outlives this call even when the
  // pane has no buffer.
  static const buffer::LineList kNoLines;
  const buffer::LineList& lines = Buf ? Buf->Lines() : kNoLines;
  const auto n = static_cast<int64_t>(lines.size());
  ui::DiffOverlay* o = DiffOverlay.get();

  // Folds hide lines only without wrap; hidden diff ranges always do.
  std::shared_ptr<const std::vector<int>> visible;
  uint64_t visGen = 0;
  const bool folds = !WordWrap && Folds && Folds->HasCollapsedFolds();
  const bool hidden = o != nullptr && !o->Hidden.empty();
  if (folds) {
    Folds->Rebuild(static_cast<int>(n));
    const std::vector<int>& fv = Folds->VisibleLines(static_cast<int>(n));
    if (hidden) {
      // A line is visible only if neither a collapsed fold nor a hidden diff range covers it.
      std::vector<int> both;
      for (int l : fv)
        if (!o->hidden(l)) both.push_back(l);
      std::tie(visible, visGen) = foldVisible(both);
    } else {
      std::tie(visible, visGen) = foldVisible(fv);
    }
  } else if (hidden) {
    visible = o->visibleLines(n);
    visGen = o->visibleGen();
  }

  rowLayoutKey key;
  key.buf = Buf ? Buf->Id() : 0;
  key.lines = lines.Generation();
  key.n = n;
  key.version = Buf ? Buf->Version() : 0;
  key.overlay = o ? o->Id() : 0;
  key.visible = visGen;
  key.visN = visible ? static_cast<int64_t>(visible->size()) : 0;
  key.phantomGen = phantomGen;
  key.wrap = WordWrap;
  key.tabW = tabSize();
  // The width enters the key only under wrap, so without wrap a resized pane keeps its cached
  // layout.
  if (WordWrap) {
    key.width = width;
    key.words = WrapWords;
  }

  // An exact match in any slot wins before a layout is brought forward, since advance may change
  // the slot it is called on.
  for (auto& slot : layoutCache_)
    if (slot && slot->key == key) return *slot;
  if (Buf) {
    for (auto& slot : layoutCache_)
      if (slot && slot->advance(*Buf, key)) return *slot;
  }

  auto l = std::make_unique<ui::rowLayout>();
  l->lines = &lines;
  l->wrap = WordWrap;
  l->words = WrapWords;
  l->width = width;
  l->tabW = tabSize();
  l->visible = visible;
  l->key = key;
  l->phantoms = phantoms;
  if (o) {
    // When the overlay annotates and some lines are hidden, the phantom rows are worked out again
    // from the note row counts and the visible lines, replacing those copied above.
    if (o->annotate && visible && !o->Notes.empty()) {
      PhantomMap notes;
      for (const auto& [line, rows] : o->Notes) notes[line] = static_cast<int64_t>(rows.size());
      l->phantoms = foldedNotes(notes, *visible, n);
      l->notes = l->phantoms;
    }
    l->labels = o->Labels;
    l->deleted = o->Deleted;
  }

  int slot = -1;
  for (int i = 0; i < 4; ++i) {
    const auto& c = layoutCache_[static_cast<size_t>(i)];
    // Takes an empty slot, or one with the same wrap options and tab width, whose memo the new
    // layout can adopt.
    if (!c || (c->wrap == l->wrap && c->words == l->words && c->width == l->width && c->tabW == l->tabW)) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    // With four other widths or options cached, slots are replaced in turn: 0, 1, 2, 3, then 0
    // again.
    slot = layoutNext_;
    layoutNext_ = (layoutNext_ + 1) % 4;
  } else if (auto& c = layoutCache_[static_cast<size_t>(slot)]) {
    l->adoptMemo(*c);
  }
  layoutCache_[static_cast<size_t>(slot)] = std::move(l);
  return *layoutCache_[static_cast<size_t>(slot)];
}

editorRow EditorPaneWidget::rowAt(int64_t row) {
  const int64_t top = Viewport ? Viewport->TopLine : 0;
  // The rows of the last frame serve only while the view still starts at the same line and offset;
  // after a scroll they would name the wrong lines.
  if (row >= 0 && row < static_cast<int64_t>(rowMap.size()) && rowMapTop == top && rowMapOffset == topOffset())
    return rowMap[static_cast<size_t>(row)];
  ui::rowLayout& l = rowLayout(Viewport ? Viewport->Width : 1);
  if (!WordWrap && phantoms.empty() && !l.visible) return {top + row, 0, 0, -1};
  const int64_t target = std::max<int64_t>(l.startRow(top) + topOffset() + row, 0);
  const int64_t total = l.total();
  if (target >= total) return {l.n() + target - total, 0, 0, -1};
  auto [line, k] = l.rowToTop(target);
  return l.rowInBlock(line, k);
}

EditorPaneWidget::WrappedMove EditorPaneWidget::wrappedRowMove(int64_t line, int64_t col, int64_t delta,
                                                               int64_t goal) {
  ui::rowLayout& l = rowLayout(Viewport ? Viewport->Width : 1);
  auto [row, x] = l.rowOf(line, col);
  const int64_t dispX = goal >= 0 ? goal : x;
  auto [target, found] = l.textRowToward(row, delta);
  // With no text row in that direction the position comes back unchanged, together with the
  // display column.
  if (!found) return {line, col, dispX};
  const int64_t targetLine = l.rowInBlock(l.rowToTop(target).first, l.rowToTop(target).second).bufLine;
  return {targetLine, l.colAtX(target, dispX), dispX};
}

void EditorPaneWidget::moveCursorWrapped(int64_t delta) {
  if (!Cursor || !Buf) return;
  const uint64_t version = Buf->Version();
  // The remembered display column holds only if cursor and document are just as the last such move
  // left them; a click or an edit in between starts again from the cursor's own column.
  const int64_t goal = (wrapGoal.ok && wrapGoal.line == Cursor->Line && wrapGoal.col == Cursor->Col &&
                        wrapGoal.version == version)
                           ? wrapGoal.x
                           : -1;
  const WrappedMove m = wrappedRowMove(Cursor->Line, Cursor->Col, delta, goal);
  Cursor->Line = static_cast<int>(m.Line);
  Cursor->Col = static_cast<int>(m.Col);
  // Stores the wanted column, not the one reached: leaving column 30 for a row of 10 characters
  // puts the cursor at that row's end, and the next long row brings it back to 30.
  wrapGoal = ui::wrapGoal{m.X, m.Line, m.Col, version, true};
}

}  // namespace zuv::ui
