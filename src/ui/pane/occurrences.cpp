// Cursors made from text (next and all occurrences, one caret per selected line) and
// copy, cut and paste with one clipboard piece per cursor.
#include <algorithm>
#include <set>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

// Whether needle stands in hay at col, character by character.
bool matchesAt(std::u32string_view hay, std::u32string_view needle, size_t col) {
  // The length test comes first because substr throws when col lies beyond the end of hay.
  return col + needle.size() <= hay.size() && hay.substr(col, needle.size()) == needle;
}

// Whether a cursor's selection (active or not) covers exactly [s, e) of the line.
bool covered(const multicursor::MultiCursor& m, int line, int s, int e) {
  // Range gives the two ends in document order, so a selection made backwards is compared like any
  // other. One that spans lines does not count.
  for (const auto& c : m.Cursors) {
    auto [a, b] = c.Sel.Range(c.Line, c.Col);
    if (a.Line == line && b.Line == line && a.Col == s && b.Col == e) return true;
  }
  return false;
}

// Sets only the anchor; the other end is the caret of the cursor that gets this selection.
selection::Selection anchoredAt(int line, int col) {
  selection::Selection s;
  s.Start(line, col);
  return s;
}

}  // namespace

// Gives n pieces, one for each cursor. If the text has as many lines as there are cursors, each
// gets one line; otherwise each gets the whole text, so "a\nb\nc" for two cursors is pasted in
// full twice.
std::vector<std::string> pastePieces(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  if (n == 1) return {std::string(text)};
  std::string_view body = text;
  // One final newline is left out of the line count, so "a\nb\n" suits two cursors. The whole-text
  // cases still use text with its newline.
  if (body.ends_with('\n')) body.remove_suffix(1);
  std::vector<std::string_view> parts = undo::SplitPieces(body);
  if (static_cast<int64_t>(parts.size()) == n) return {parts.begin(), parts.end()};
  return std::vector<std::string>(static_cast<size_t>(n), std::string(text));
}

// With nothing selected, the first call only selects the word at the caret; later calls add one
// cursor each. The match is exact, also inside longer words, and stays within a line.
void EditorPaneWidget::SelectNextOccurrence() {
  if (!Selection || !Buf || !Cursor) return;
  const std::string text = Selection->Text(Buf->Lines(), Cursor->Line, Cursor->Col);
  if (text.empty()) {
    selectWord(Cursor->Line, Cursor->Col);
    ensureMulti();
    syncToMulti();
    return;
  }
  // The pane's own caret and selection go into Multi first, are normalized there and then copied
  // back. Without the first sync the search would work from an old primary.
  ensureMulti();
  syncToMulti();
  Multi->NormalizePrimary();
  syncFromMulti();
  // Lines are searched one at a time, so a selection that spans lines has no match to add.
  if (text.find('\n') != std::string::npos) return;
  const std::u32string needle = buffer::DecodeRunes(text);
  // The search goes on from the caret of the last cursor in the list. For a cursor added below,
  // that is the end of its match.
  const multicursor::CursorState from = Multi->Cursors.back();
  const int64_t count = Buf->LineCount();
  const int sL = static_cast<int>(Buf->ClampLine(from.Line));
  const int sC = from.Col;
  // sL from sC, the lines after it, the lines before it, then sL before sC.
  std::vector<int> order;
  for (int64_t l = sL; l < count; ++l) order.push_back(static_cast<int>(l));
  // The start line is listed twice: with three lines and sL 1 the order is 1, 2, 0, 1. The first
  // visit starts at sC and the last one stops there, so each start column is tried once.
  for (int l = 0; l <= sL; ++l) order.push_back(l);
  for (size_t k = 0; k < order.size(); ++k) {
    const int line = order[k];
    const std::u32string hay = buffer::DecodeRunes(Buf->Lines()[static_cast<size_t>(line)]);
    size_t col = k == 0 ? static_cast<size_t>(std::max(sC, 0)) : 0;
    // This bounds where a match may begin, not where it ends, so one that starts before sC may run
    // past it.
    const size_t limit = k + 1 == order.size() ? static_cast<size_t>(std::max(sC, 0)) : hay.size();
    for (; col < limit && col < hay.size(); ++col) {
      if (!matchesAt(hay, needle, col)) continue;
      const int s = static_cast<int>(col), e = static_cast<int>(col + needle.size());
      // Skipping what is already selected makes a further press do nothing once each occurrence
      // has its cursor.
      if (covered(*Multi, line, s, e)) continue;
      Multi->AddWithSelection(line, e, anchoredAt(line, s));
      syncFromMulti();
      scrollViewportToRange(line, s, e);
      return;
    }
  }
}

// Uses the word at the caret when nothing is selected and goes on to all its matches in the same
// call. A selection that spans lines leaves just the cursors there were.
void EditorPaneWidget::SelectAllOccurrences() {
  if (!Selection || !Buf || !Cursor) return;
  std::string text = Selection->Text(Buf->Lines(), Cursor->Line, Cursor->Col);
  if (text.empty()) {
    selectWord(Cursor->Line, Cursor->Col);
    text = Selection->Text(Buf->Lines(), Cursor->Line, Cursor->Col);
    if (text.empty()) return;
  }
  ensureMulti();
  syncToMulti();
  Multi->NormalizePrimary();
  if (text.find('\n') == std::string::npos) {
    const std::u32string needle = buffer::DecodeRunes(text);
    std::vector<multicursor::CursorState> found;
    for (int64_t l = 0; l < Buf->LineCount(); ++l) {
      const std::u32string hay = buffer::DecodeRunes(Buf->Lines()[static_cast<size_t>(l)]);
      // The column moves on by one and not by the needle's length, so overlapping matches count:
      // "aa" in "aaaa" is found at 0, 1 and 2.
      for (size_t col = 0; col < hay.size(); ++col)
        if (matchesAt(hay, needle, col))
          found.push_back({static_cast<int>(l), static_cast<int>(col + needle.size()),
                           anchoredAt(static_cast<int>(l), static_cast<int>(col))});
    }
    // The list also holds the match that the primary already covers, so this step must not leave
    // that one twice.
    Multi->AddAll(found);
  }
  syncFromMulti();
}

// Puts a caret at the end of each selected line, and on the last one at the column where the
// selection ended. The primary goes to the first line.
void EditorPaneWidget::SplitSelectionToLines() {
  if (!Selection || !Selection->Active || !Buf || !Cursor) return;
  auto [start, end] = Selection->Range(Cursor->Line, Cursor->Col);
  const int sL = start.Line;
  int eL = end.Line;
  int eC = end.Col;
  if (sL == eL) return;
  if (sL < 0 || sL >= Buf->LineCount() || eL < 0 || eL >= Buf->LineCount()) {
    Selection->Clear();
    return;
  }
  auto len = [this](int l) { return static_cast<int>(buffer::RuneCount(Buf->Lines()[static_cast<size_t>(l)])); };
  // A selection that ends at column 0 takes nothing from that line, so the end moves back to the
  // line before. From (0, 1) to (1, 0) only one line is left; the selection is cleared and no
  // extra cursors are made.
  if (eC == 0) {
    --eL;
    eC = len(eL);
    if (sL == eL) {
      Selection->Clear();
      return;
    }
  }
  ensureMulti();
  syncToMulti();
  // This reference is good only until Sort, which may put another cursor in the same slot, so all
  // changes to the primary come before it.
  auto& primary = Multi->Cursors[static_cast<size_t>(std::clamp<int>(Multi->Primary, 0, static_cast<int>(Multi->Cursors.size()) - 1))];
  primary.Line = sL;
  primary.Col = len(sL);
  primary.Sel.Clear();
  Multi->Sort();
  std::vector<multicursor::CursorState> carets;
  for (int l = sL + 1; l <= eL; ++l) carets.push_back({l, l == eL ? std::min(len(l), eC) : len(l), {}});
  Multi->AddAll(carets);
  Selection->Clear();
  // The cursors' own selections must go too, before syncFromMulti copies the primary back to the
  // pane.
  for (auto& c : Multi->Cursors) c.Sel.Clear();
  syncFromMulti();
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

// Copy, cut and paste all start here, so they count the same cursors after selections have been
// merged. The pane's state goes in first and the merged result comes back out.
void EditorPaneWidget::normalizeClipboardCursors() {
  syncToMulti();
  Multi->MergeSelections();
  syncFromMulti();
}

// Returns pieces in cursor order. A cursor without a selection gives its whole line with no
// newline, and two carets on one line give that line twice.
std::vector<std::string> EditorPaneWidget::multiCopyPieces() {
  if (!Multi || Multi->Cursors.empty() || !Buf) return {};
  normalizeClipboardCursors();
  std::vector<std::string> pieces;
  for (const auto& c : Multi->Cursors) {
    if (c.Sel.Active)
      pieces.push_back(c.Sel.Text(Buf->Lines(), c.Line, c.Col));
    else if (c.Line >= 0 && c.Line < Buf->LineCount())
      pieces.push_back(Buf->Lines()[static_cast<size_t>(c.Line)].str());
  }
  return pieces;
}

// Works from the last cursor to the first, so an edit does not disturb the positions still to be
// handled; only the cursors already done need shifting. This relies on the cursors being in
// document order.
void EditorPaneWidget::multiPasteText(std::string_view text) {
  if (!Multi || Multi->Cursors.empty() || !Buf) return;
  normalizeClipboardCursors();
  // Must follow the normalizing step, since merging can lower the number of cursors and pieces[i]
  // has to match cursor i.
  const std::vector<std::string> pieces = pastePieces(text, static_cast<int64_t>(Multi->Cursors.size()));
  std::vector<undo::CommandPtr> list;
  for (size_t i = Multi->Cursors.size(); i-- > 0;) {
    const auto removed = removeCursorSelection(i, list);
    auto& c = Multi->Cursors[i];
    c.Line = static_cast<int>(Buf->ClampLine(c.Line));
    std::string_view line = Buf->Lines()[static_cast<size_t>(c.Line)];
    c.Col = std::clamp<int>(c.Col, 0, static_cast<int>(buffer::RuneCount(line)));
    const std::string& piece = pieces[i];
    std::vector<std::string_view> parts = undo::SplitPieces(piece);
    // When a selection was removed, its byte offset is used, bounded by the line as it is now;
    // otherwise the caret column is turned into bytes.
    const size_t cut = removed ? std::min(*removed, line.size()) : buffer::ByteOffset(line, c.Col);
    if (parts.size() == 1) {
      const auto n = buffer::RuneCount(piece);
      auto ins = std::make_unique<undo::InsertStringCommand>(c.Line, c.Col, piece);
      ins->AtByte = cut;
      frameApply(list, std::move(ins));
      const int at = c.Col;
      c.Col += static_cast<int>(n);
      shiftLaterCursors(static_cast<int64_t>(i), c.Line, at, n);
      continue;
    }
    // Both halves are copied because the line they come from is about to be replaced. Pasting
    // "a\nb\nc" at column 1 of "xy" gives "xa", "b" and "cy", with the caret after "c".
    const std::string before(line.substr(0, cut)), after(line.substr(cut));
    std::vector<buffer::Line> next;
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string s(parts[k]);
      if (k == 0) s = before + s;
      if (k + 1 == parts.size()) s += after;
      next.emplace_back(s);
    }
    const int m = static_cast<int>(parts.size());
    const int lastLen = static_cast<int>(buffer::RuneCount(parts.back()));
    const int line0 = c.Line, col0 = c.Col;
    frameApply(list, std::make_unique<undo::ReplaceLinesCommand>(
                         line0, std::vector<buffer::Line>{Buf->Lines()[static_cast<size_t>(line0)]}, std::move(next)));
    // Later cursors follow the text they stood in. Those on lower lines move down by m - 1; those
    // on the same line go to the last new line. With col0 1 and lastLen 3, a caret at column 4
    // lands on column 6.
    for (size_t j = i + 1; j < Multi->Cursors.size(); ++j) {
      auto& o = Multi->Cursors[j];
      if (o.Line > line0) {
        o.Line += m - 1;
      } else if (o.Line == line0 && o.Col >= col0) {
        o.Line = line0 + m - 1;
        o.Col = o.Col + lastLen - col0;
      }
    }
    c.Line = line0 + m - 1;
    c.Col = lastLen;
  }
  // All edits go in as one batch, so a single undo takes back the whole paste.
  if (!list.empty() && Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(list)));
  bufferDirty = true;
  syncFromMulti();
  refreshFolds();
  if (Cursor) scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

void EditorPaneWidget::multiCut() {
  if (!Multi || Multi->Cursors.empty() || !Buf) return;
  normalizeClipboardCursors();
  {
    // Of the cursors without a selection, one per line stays.
    std::set<int> lines;
    std::vector<multicursor::CursorState> kept;
    int primary = 0;
    for (size_t i = 0; i < Multi->Cursors.size(); ++i) {
      const auto& c = Multi->Cursors[i];
      // Two carets on one line would otherwise delete two lines. Cursors with a selection are not
      // entered in the set, so they do not use up their line.
      if (!c.Sel.Active && !lines.insert(c.Line).second) continue;
      // The index is counted in the shortened list. If the primary itself was dropped, the first
      // cursor takes over.
      if (static_cast<int>(i) == Multi->Primary) primary = static_cast<int>(kept.size());
      kept.push_back(c);
    }
    Multi->Cursors = std::move(kept);
    Multi->Primary = primary;
  }
  std::vector<undo::CommandPtr> list;
  for (size_t i = Multi->Cursors.size(); i-- > 0;) {
    if (cutSelectionOrClamp(i, list)) continue;
    auto& c = Multi->Cursors[i];
    // The only line is emptied and not deleted, so the buffer keeps one line.
    if (Buf->LineCount() == 1) {
      frameApply(list, std::make_unique<undo::ReplaceLinesCommand>(0, std::vector<buffer::Line>{Buf->Lines()[0]},
                                                                   std::vector<buffer::Line>{buffer::Line()}));
      c.Line = 0;
      c.Col = 0;
      continue;
    }
    const int L = c.Line;
    // Has to be read before the deletion changes the line count.
    const bool wasLast = L == Buf->LineCount() - 1;
    frameApply(list, std::make_unique<undo::DeleteLineCommand>(L));
    const int newLast = static_cast<int>(Buf->LineCount() - 1);
    // The cursor being cut is in this loop as well and gets its new place here. Anchors are moved
    // too, or a selection still waiting to be cut would cover the wrong text.
    for (auto& o : Multi->Cursors) {
      if (o.Sel.Active) {
        if (o.Sel.Anchor.Line > L)
          --o.Sel.Anchor.Line;
        else if (o.Sel.Anchor.Line == L)
          o.Sel.Anchor = {L, 0};
      }
      if (o.Line > L) {
        --o.Line;
      } else if (o.Line == L) {
        o.Line = wasLast ? newLast : L;
        o.Col = 0;
      }
    }
  }
  if (!list.empty() && Undo) Undo->Push(std::make_unique<undo::BatchCommand>(std::move(list)));
  bufferDirty = true;
  refreshFolds();
  Multi->Deduplicate();
  syncFromMulti();
  if (Cursor) scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
}

}  // namespace zuv::ui
