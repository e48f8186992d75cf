// The find session of the active document: matches shown in the shared pane, stepping
// with wrap-around (searching again when the document or tab changed since), and
// replacing as undoable edits.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "core/undo/transaction.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {

void EditorGroupWidget::SetFindSearch(const std::string& query, HitList matches,
                                      SearchOptions options) {
  find = findSession{query, options, 0, 0, -1};
  if (!IsEditorActive() || !Editor->Buf) return;
  find.matchesBuffer = Editor->Buf->Id();
  find.matchesVersion = Editor->Buf->Version();
  applySearch(query, options, std::move(matches));
}

void EditorGroupWidget::SetSearch(const std::string& query, SearchOptions options, HitList matches) {
  find = findSession{{}, {}, 0, 0, 0};
  applySearch(query, options, std::move(matches));
}

void EditorGroupWidget::applySearch(const std::string& query, SearchOptions options, HitList matches) {
  if (!IsEditorActive()) return;
  auto& p = *Editor;
  p.SearchQuery = query;
  p.SearchOptions = options;
  p.SearchMatches = std::move(matches);
  p.SearchActive = 0;
  p.buildSearchIndex();
}

void EditorGroupWidget::SetSearchActive(int64_t index) {
  if (!IsEditorActive()) return;
  Editor->SearchActive = index;
  if (!find.query.empty() && Editor->Buf && find.matchesBuffer == Editor->Buf->Id()) find.activeMatch = index;
}

bool EditorGroupWidget::refreshFindSearch() {
  if (!IsEditorActive() || find.query.empty() || !Editor->Buf) return false;
  auto& p = *Editor;
  const uint64_t doc = p.Buf->Id();
  if (find.matchesBuffer == doc && p.SearchQuery == find.query && p.Buf->Version() == find.matchesVersion) {
    return false;
  }
  auto found = FindInLines(p.Buf->Lines(), find.query, find.options);
  if (!found) return false;  // an invalid expression keeps the previous matches
  const int64_t previous = find.matchesBuffer == doc ? find.activeMatch : -1;
  const bool moved = find.matchesBuffer != doc;
  find.matchesBuffer = doc;
  find.matchesVersion = p.Buf->Version();
  applySearch(find.query, find.options, std::move(*found));
  const auto n = static_cast<int64_t>(p.SearchMatches.size());
  if (n == 0) {
    find.activeMatch = -1;
  } else {
    const int64_t cur = previous >= 0 && previous < n ? previous : 0;
    find.activeMatch = cur;
    p.SearchActive = cur;
  }
  return moved;
}

void EditorGroupWidget::FindNext() {
  // Matches shown without a session are not stepped through.
  if (!IsEditorActive() || find.query.empty()) return;
  const bool moved = refreshFindSearch();
  auto& p = *Editor;
  const auto n = static_cast<int64_t>(p.SearchMatches.size());
  if (n == 0 || !p.Cursor) return;
  const int64_t cur = std::clamp<int64_t>(p.SearchActive, 0, n - 1);
  const int64_t next = moved ? 0 : (cur + 1) % n;
  SetSearchActive(next);
  const FindMatch m = p.SearchMatches[static_cast<size_t>(next)];
  expandFoldsHiding(p, m.Line);
  *p.Cursor = {static_cast<int>(m.Line), static_cast<int>(m.Col)};
  p.scrollViewportToRange(m.Line, m.Col, m.Col);
}

void EditorGroupWidget::FindPrev() {
  if (!IsEditorActive() || find.query.empty()) return;
  const bool moved = refreshFindSearch();
  auto& p = *Editor;
  const auto n = static_cast<int64_t>(p.SearchMatches.size());
  if (n == 0 || !p.Cursor) return;
  const int64_t cur = std::clamp<int64_t>(p.SearchActive, 0, n - 1);
  const int64_t prev = moved ? n - 1 : (cur + n - 1) % n;
  SetSearchActive(prev);
  const FindMatch m = p.SearchMatches[static_cast<size_t>(prev)];
  expandFoldsHiding(p, m.Line);
  *p.Cursor = {static_cast<int>(m.Line), static_cast<int>(m.Col)};
  p.scrollViewportToRange(m.Line, m.Col, m.Col);
}

namespace {

// Where the cursor goes after a replacement at (line, col): the end of the new text.
std::pair<int64_t, int64_t> replacedEnd(int64_t line, int64_t col, const std::string& replacement) {
  const auto pieces = undo::SplitPieces(replacement);
  if (pieces.size() == 1) return {line, col + buffer::RuneCount(replacement)};
  return {line + static_cast<int64_t>(pieces.size()) - 1, buffer::RuneCount(pieces.back())};
}

}  // namespace

void EditorGroupWidget::replaceMatches(const std::vector<FindMatch>& matches,
                                       const std::string& replacement) {
  auto* p = editableKeyEditor();
  if (!p || !p->Buf || !p->Cursor) return;
  // Last to first, every match resolved to bytes before the first replacement: taking
  // text out next to stray bytes can join them and move the columns of the others.
  std::vector<undo::ColumnEdit> edits;
  int64_t line = -1;
  int64_t col = 0;
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    const FindMatch& m = *it;
    if (m.Line < 0 || m.Line >= p->Buf->LineCount()) continue;
    const int64_t len = buffer::RuneCount(p->Buf->Lines()[static_cast<size_t>(m.Line)].view());
    col = std::clamp<int64_t>(m.Col, 0, len);
    line = m.Line;
    const int64_t end = std::clamp<int64_t>(m.Col + std::max<int64_t>(m.Len, 0), col, len);
    edits.push_back({m.Line, col, m.Line, end, replacement});
  }
  if (line < 0) return;
  undo::Transaction tx(p->Undo);
  for (auto& cmd : undo::ResolveBackToFront(*p->Buf, edits)) p->exec(std::move(cmd));
  const auto [endLine, endCol] = replacedEnd(line, col, replacement);
  *p->Cursor = {static_cast<int>(endLine), static_cast<int>(endCol)};
  p->scrollViewportToRange(endLine, endCol, endCol);
}

void EditorGroupWidget::ReplaceMatch(const FindMatch& m, const std::string& replacement) {
  if (!IsEditorActive()) return;
  // Read-only panes are never changed.
  replaceMatches({m}, replacement);
}

namespace {

// Every match of a replace-all as one edit of the lines from the first match's to the
// last one's: undo puts the cursor back at the first match, redo after its replacement.
class replaceAllCommand final : public undo::EditCommand, public undo::LineCursor {
 public:
  replaceAllCommand(int64_t start, std::vector<buffer::Line> old, std::vector<buffer::Line> now,
                    undo::CursorPos undoAt, undo::CursorPos redoAt)
      : lines_(start, std::move(old), std::move(now)), undoAt_(undoAt), redoAt_(redoAt) {}
  void Apply(buffer::Buffer& buf) override { lines_.Apply(buf); }
  void Undo(buffer::Buffer& buf) override { lines_.Undo(buf); }
  undo::CursorPos RedoCursor() const override { return redoAt_; }
  undo::CursorPos UndoCursor() const override { return undoAt_; }

 private:
  undo::ReplaceLinesCommand lines_;
  undo::CursorPos undoAt_, redoAt_;
};

}  // namespace

void EditorGroupWidget::ReplaceAll(const std::string& query, const std::string& replacement, SearchOptions options) {
  replaced = {};
  if (!IsEditorActive() || query.empty()) return;
  auto* p = editableKeyEditor();
  if (!p || !p->Buf || !p->Cursor) return;
  LineFinder finder(query, options);
  if (finder.error()) return;
  // One pass: a line holding hits is made anew from its own bytes and searched again
  // for what the bar shows next; the lines from the first such line to the last one go
  // to the document as one edit, those between keeping their handles.
  const buffer::LineList& lines = p->Buf->Lines();
  const auto count = static_cast<int64_t>(lines.size());
  const bool breaks = replacement.find('\n') != std::string::npos;
  std::vector<buffer::Line> old, now;
  std::vector<FindMatch> hits, after;
  std::string text;
  int64_t first = -1, next = 0, firstCol = 0;
  for (int64_t line = 0; line < count; ++line) {
    const buffer::Line& l = lines[static_cast<size_t>(line)];
    const std::string_view s = l.view();
    hits.clear();
    finder.FindLine(line, s, hits);
    if (hits.empty()) continue;
    if (first < 0) {
      first = next = line;
      firstCol = hits.front().Col;
    }
    for (; next < line; ++next) {
      old.push_back(lines[static_cast<size_t>(next)]);
      now.push_back(lines[static_cast<size_t>(next)]);
    }
    old.push_back(l);
    next = line + 1;
    text.clear();
    size_t at = 0;      // the byte after the hit replaced last
    int64_t atCol = 0;  // its column
    for (const FindMatch& m : hits) {
      const int64_t col = std::max(m.Col, atCol);
      const size_t from = at + buffer::ByteOffset(s.substr(at), col - atCol);
      const int64_t end = std::max(col, m.Col + std::max<int64_t>(m.Len, 0));
      const size_t to = from + buffer::ByteOffset(s.substr(from), end - col);
      text.append(s.substr(at, from - at));
      text.append(replacement);
      at = to;
      atCol = end;
    }
    text.append(s.substr(at));
    const auto add = [&](std::string_view piece) {
      const int64_t k = first + static_cast<int64_t>(now.size());
      now.emplace_back(piece);
      finder.FindLine(k, piece, after);
    };
    if (breaks)
      for (std::string_view piece : undo::SplitPieces(text)) add(piece);
    else
      add(text);
  }
  if (first < 0) return;
  const auto [endLine, endCol] = replacedEnd(first, firstCol, replacement);
  undo::Transaction tx(p->Undo);
  p->exec(std::make_unique<replaceAllCommand>(first, std::move(old), std::move(now),
                                              undo::CursorPos{first, firstCol},
                                              undo::CursorPos{endLine, endCol}));
  *p->Cursor = {static_cast<int>(endLine), static_cast<int>(endCol)};
  p->scrollViewportToRange(endLine, endCol, endCol);
  replaced = {p->Buf->Id(), p->Buf->Version(), query, options, HitList(std::move(after))};
}

std::optional<HitList> EditorGroupWidget::HitsAfterReplaceAll(const std::string& query,
                                                              SearchOptions options) const {
  if (!Editor || !Editor->Buf || replaced.buf != Editor->Buf->Id() ||
      replaced.version != Editor->Buf->Version() || replaced.query != query || !(replaced.options == options))
    return std::nullopt;
  return replaced.hits;
}

void EditorGroupWidget::ClearSearch() { clearSearchState(); }

void EditorGroupWidget::clearSearchState() {
  find = findSession{{}, {}, 0, 0, 0};
  auto& p = *Editor;
  p.SearchQuery.clear();
  p.SearchOptions = {};
  p.SearchMatches.clear();
  p.SearchActive = 0;
  p.searchByLine.clear();
}

}  // namespace zuv::ui
