/*
 * Colours brackets by nesting depth, finds the bracket that matches the one at the cursor, and
 * turns line changes into scroll marks. Colouring keeps the lexical state at the start of every
 * line, so an edit rescans from just before the change until a computed state meets the stored
 * one. Matching is a separate plain scan that knows nothing of strings or comments. Scroll marks
 * come from runs of equally changed lines, mapped through the row layout and appended from top to
 * bottom, as the merging step looks no further than the end of the list. Generation counters and
 * ids decide when the cached match and change index are rebuilt.
 */
#include "ui/pane/brackets.h"

#include <algorithm>
#include <cstdint>

#include "core/buffer/utf8.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/row_layout.h"
#include "ui/surface/tables.h"

namespace zuv::ui {

namespace {

// When marks overlap, the one of higher rank keeps the shared rows, so a deletion wins over a
// modification and a modification over an addition.
struct markKind {
  term::Style style;
  int rank;
};
markKind markOf(diff::LineChangeKind k) {
  switch (k) {
    case diff::LineChangeKind::Added:
      return {term::StyleMarkAdded, 1};
    case diff::LineChangeKind::Modified:
      return {term::StyleMarkModified, 2};
    default:
      return {term::StyleMarkDeleted, 3};
  }
}

}  // namespace

namespace {

// Colours one line from the state at its start; the state becomes the next line's.
void scanBracketLine(std::string_view t, bracketScanState& st, const std::vector<term::Style>& styles,
                     std::vector<bracketColorEntry>& entries, std::vector<char32_t>& rs) {
  // The callers must pass at least one style: k is the divisor that cycles the colours.
  const auto k = static_cast<int64_t>(styles.size());
  entries.clear();
  rs.clear();
  for (size_t i = 0; i < t.size();) {
    int len = 1;
    rs.push_back(buffer::DecodeAt(t, i, &len));
    i += static_cast<size_t>(len);
  }
  const auto n = static_cast<int64_t>(rs.size());
  for (int64_t i = 0; i < n; ++i) {
    const char32_t c = rs[static_cast<size_t>(i)];
    const char32_t next = i + 1 < n ? rs[static_cast<size_t>(i + 1)] : 0;
    if (st.block) {
      if (c == U'*' && next == U'/') {
        st.block = false;
        ++i;
      }
      continue;
    }
    if (st.quote != 0) {
      // Skips the escaped character, so \" does not end the string. A backslash at the line end
      // just runs i past n and ends the loop.
      if (c == U'\\') {
        ++i;
      } else if (c == st.quote) {
        st.quote = 0;
      }
      continue;
    }
    if (c == U'/' && next == U'/') break;  // the rest of the line is a comment
    if (c == U'/' && next == U'*') {
      st.block = true;
      ++i;
      continue;
    }
    if (c == U'"' || c == U'\'' || c == U'`') {
      st.quote = c;
      continue;
    }
    if (isOpeningBracket(c)) {
      // An opener takes its colour before the depth grows and a closer after it shrinks, so both
      // ends of a pair agree. With two styles, ([]) gives 0, 1, 1, 0.
      entries.push_back({i, styles[static_cast<size_t>(st.depth % k)]});
      ++st.depth;
    } else if (isClosingBracket(c)) {
      // A stray closer leaves the depth at 0 and takes the first style; a negative depth would
      // give a negative index.
      st.depth = std::max<int64_t>(st.depth - 1, 0);
      entries.push_back({i, styles[static_cast<size_t>(st.depth % k)]});
    }
  }
  // Only backquoted strings span lines.
  if (st.quote == U'"' || st.quote == U'\'') st.quote = 0;
}

// Scans from line from on; past until (exclusive) it stops at the first line that
// starts in its stored state, as every line after it then does too.
void rescanBracketLines(bracketColoring& c, const buffer::LineList& lines, size_t from, size_t until) {
  // Needs c.colors sized to the lines and c.starts one longer: starts[i] is the state before line
  // i, and the extra last entry is the state after the final line.
  std::vector<char32_t> rs;
  bracketScanState st = c.starts[from];
  size_t i = from;
  for (; i < lines.size(); ++i) {
    // Below until the stored starts may be placeholders left by the replay, so a match there
    // proves nothing.
    if (i >= until && st == c.starts[i]) return;
    c.starts[i] = st;
    scanBracketLine(lines[i].view(), st, c.styles, c.colors[i], rs);
    c.linesScanned++;
  }
  c.starts[i] = st;
}

}  // namespace

bracketColorMap computeBracketColorsOf(const buffer::LineList& lines, const std::vector<term::Style>& styles) {
  if (styles.empty() || lines.empty()) return {};
  bracketColorMap out(lines.size());
  bracketScanState st;
  std::vector<char32_t> rs;
  for (size_t li = 0; li < lines.size(); ++li) scanBracketLine(lines[li].view(), st, styles, out[li], rs);
  return out;
}

void updateBracketColors(bracketColoring& c, const buffer::Buffer& doc, const std::vector<term::Style>& styles) {
  // With document, version and styles unchanged this returns at once, without touching the lines.
  if (c.buf == doc.Id() && c.ver == doc.Version() && c.styles == styles) return;
  const buffer::LineList& lines = doc.Lines();
  // The changes since the version coloured, replayed on the kept lines: the first line
  // they touched and the end of the touched lines, in the lines of now.
  size_t from = SIZE_MAX, until = 0;
  // The kept lines can be patched only if they belong to this document and these styles, and
  // colors and starts are in step.
  bool kept = c.buf == doc.Id() && c.styles == styles && !styles.empty() && !c.colors.empty() &&
              c.colors.size() + 1 == c.starts.size();
  if (kept) {
    kept = doc.ChangesSince(c.ver, [&](const buffer::Change& ch) {
      const auto at = static_cast<size_t>(ch.Start);
      // A change beyond the kept lines means the replay no longer fits. Clearing kept makes the
      // remaining callbacks do nothing and leads to a full scan.
      if (!kept || at > c.colors.size()) {
        kept = false;
        return;
      }
      const size_t removed = std::min(static_cast<size_t>(ch.Removed), c.colors.size() - at);
      const auto added = static_cast<size_t>(ch.Added);
      const auto pos = static_cast<std::ptrdiff_t>(at);
      const auto end = static_cast<std::ptrdiff_t>(at + removed);
      // The new lines start where the first replaced one started.
      const bracketScanState first = c.starts[at];
      // Erasing stops before the extra last entry of starts, since removed is capped by the size
      // of colors.
      c.starts.erase(c.starts.begin() + pos, c.starts.begin() + end);
      c.starts.insert(c.starts.begin() + pos, added, first);
      c.colors.erase(c.colors.begin() + pos, c.colors.begin() + end);
      c.colors.insert(c.colors.begin() + pos, added, {});
      // Moves the end of earlier changes into the new numbering. With until 10, replacing 2 lines
      // at 3 by 5 gives 13; an end inside the replaced lines becomes the end of the new ones.
      if (until >= at + removed) until = until + added - removed;
      else if (until > at) until = at + added;
      until = std::max(until, at + added);
      from = std::min(from, at);
    }) && kept && c.colors.size() == lines.size();
  }
  c.buf = doc.Id();
  c.ver = doc.Version();
  c.styles = styles;
  if (styles.empty() || lines.empty()) {
    c.colors.clear();
    c.starts.clear();
    return;
  }
  if (!kept) {
    c.colors.assign(lines.size(), {});
    c.starts.assign(lines.size() + 1, bracketScanState{});
    rescanBracketLines(c, lines, 0, lines.size());
    return;
  }
  if (from == SIZE_MAX) return;  // no change
  // The line before the first change is scanned again: its end is the next one's start.
  if (from == 0) c.starts[0] = bracketScanState{};
  // The scan begins with the stored state of its first line, which trivially equals itself, so
  // until must lie beyond that line or nothing would be scanned. After a pure deletion until can
  // equal from, hence the from + 1.
  rescanBracketLines(c, lines, from > 0 ? from - 1 : 0, std::max(until, from + 1));
}

// Runs are half-open and ascending: None, Added, Added, Modified gives [1, 3) Added and [3, 4)
// Modified.
std::vector<gitChangeRun> changeRuns(const std::vector<diff::LineChangeKind>& kinds) {
  std::vector<gitChangeRun> runs;
  const auto n = static_cast<int64_t>(kinds.size());
  for (int64_t i = 0; i < n;) {
    const diff::LineChangeKind k = kinds[static_cast<size_t>(i)];
    if (k == diff::LineChangeKind::None) {
      ++i;
      continue;
    }
    int64_t j = i + 1;
    while (j < n && kinds[static_cast<size_t>(j)] == k) ++j;
    runs.push_back({i, j, k});
    i = j;
  }
  return runs;
}

// Expects calls in ascending row order. If the last mark covers rows 4 to 6 and a lower-ranked one
// comes with row 5 and count 4, the new one is cut to row 7, count 2.
void appendGitScrollMark(std::vector<ScrollMark>& marks, int64_t row, int64_t count, diff::LineChangeKind kind) {
  const markKind mk = markOf(kind);
  while (!marks.empty()) {
    ScrollMark& last = marks.back();
    const int64_t overlap = last.Item + last.Count - row;
    if (overlap > 0) {
      if (last.Rank >= mk.rank) {
        count -= overlap;
        if (count <= 0) return;
        row = last.Item + last.Count;
      } else {
        last.Count = row - last.Item;
        if (last.Count <= 0) {
          marks.pop_back();
          continue;  // against the mark before it
        }
      }
    }
    // Touching marks of one style become one; an overlap of equal rank also ends here, as the new
    // mark was just cut to start where the last one ends.
    if (last.Style == mk.style && last.Item + last.Count == row) {
      last.Count += count;
      return;
    }
    break;
  }
  marks.push_back({row, count, mk.style, mk.rank});
}

void appendDeletedScrollMark(std::vector<ScrollMark>& marks, rowLayout& layout, int64_t line) {
  const int64_t n = layout.n();
  // line == n is allowed: it stands for lines deleted after the last one, and it skips the
  // visibility check below.
  if (line < 0 || line > n) return;
  if (layout.visible && line < n && !std::binary_search(layout.visible->begin(), layout.visible->end(), line))
    return;
  auto it = layout.deleted.find(line);
  if (it == layout.deleted.end() || it->second.empty()) return;
  // Counts wrapped segments, as one deleted line can fill several rows.
  int64_t rows = 0;
  for (size_t k = 0; k < it->second.size(); ++k)
    rows += static_cast<int64_t>(layout.phantomSegments(line, static_cast<int64_t>(k)).size());
  appendGitScrollMark(marks, layout.startRow(line), rows, diff::LineChangeKind::Deleted);
}

std::vector<ScrollMark> scrollMarksOf(const gitChangeIndex& idx, rowLayout& layout) {
  std::vector<ScrollMark> marks;
  const int64_t n = layout.n();
  if (idx.runs.empty() && idx.deleted.empty()) return marks;
  // A single run over the whole document would mark every row, so it yields no marks.
  if (idx.runs.size() == 1 && idx.deleted.empty() && idx.runs[0].start == 0 && idx.runs[0].end >= n) return marks;

  std::vector<int64_t> phantomLines;
  for (const auto& [line, rows] : layout.phantoms)
    if (rows > 0) phantomLines.push_back(line);
  const int64_t firstVisible = layout.visible && !layout.visible->empty() ? (*layout.visible)[0] : 0;

  size_t nextDeleted = 0;
  // Emits pending deletions up to a line before the run piece that starts there, which keeps the
  // marks in row order. Relies on idx.deleted being ascending.
  auto deletedUpTo = [&](int64_t line) {
    while (nextDeleted < idx.deleted.size() && idx.deleted[nextDeleted] <= line)
      appendDeletedScrollMark(marks, layout, idx.deleted[nextDeleted++]);
  };
  for (const gitChangeRun& run : idx.runs) {
    const int64_t lo = std::max(run.start, firstVisible);
    const int64_t hi = std::min(run.end, n);
    for (int64_t a = lo; a < hi;) {
      // The piece ends before the next line with phantom rows above it.
      int64_t b = hi;
      auto p = std::upper_bound(phantomLines.begin(), phantomLines.end(), a);
      if (p != phantomLines.end() && *p < hi) b = *p;
      const int64_t va = layout.visibleLine(a);
      const int64_t vb = layout.visibleLine(b - 1);
      deletedUpTo(va);
      // Phantom rows come first in a line's block, so the run's own rows start after them.
      const int64_t from = layout.startRow(va) + layout.phantomRows(va);
      const int64_t to = layout.startRow(vb) + layout.blockRows(vb);
      if (to > from) appendGitScrollMark(marks, from, to - from, run.kind);
      a = b;
    }
  }
  // Flushes deletions below the last run, including those after the final line.
  deletedUpTo(INT64_MAX);
  return marks;
}

// The pane's side.

bool EditorPaneWidget::scanMatchingBracketAt(int64_t line, int64_t col, int64_t& outLine, int64_t& outCol) const {
  // The outputs are written only when a match is found. Just the bracket's own kind is counted:
  // from column 0 of (a(b)) the depth goes 2, 1, 0 and ends at column 5.
  if (!Buf || line < 0 || line >= Buf->LineCount() || col < 0) return false;
  std::string_view text = Buf->Lines()[static_cast<size_t>(line)].view();
  const size_t at = buffer::ByteOffset(Buf->Lines()[static_cast<size_t>(line)], col);
  if (at >= text.size()) return false;
  // The six brackets are ASCII, and an ASCII byte is never part of a longer UTF-8
  // sequence: the scan walks bytes and counts characters only on the line of the
  // match. Decoding every line it passed cost a copy of four bytes per character.
  const auto self = static_cast<unsigned char>(text[at]);
  const char32_t partnerRune = self < 0x80 ? bracketPartner(self) : 0;
  if (partnerRune == 0) return false;
  const auto partner = static_cast<unsigned char>(partnerRune);
  const bool forward = isOpeningBracket(self);
  int64_t depth = 1;
  int64_t l = line;
  const int64_t n = Buf->LineCount();
  auto found = [&](size_t k) {
    outLine = l;
    outCol = buffer::ColumnAtByte(Buf->Lines()[static_cast<size_t>(l)], k);
    return true;
  };
  if (forward) {
    // Only the first line starts after the bracket; later lines start at byte 0.
    for (size_t from = at + 1;; from = 0) {
      for (size_t k = from; k < text.size(); ++k) {
        const auto ch = static_cast<unsigned char>(text[k]);
        if (ch == self) {
          ++depth;
        } else if (ch == partner && --depth == 0) {
          return found(k);
        }
      }
      if (++l >= n) return false;
      text = Buf->Lines()[static_cast<size_t>(l)].view();
    }
  }
  for (size_t end = at;;) {
    for (size_t k = end; k-- > 0;) {
      const auto ch = static_cast<unsigned char>(text[k]);
      if (ch == self) {
        ++depth;
      } else if (ch == partner && --depth == 0) {
        return found(k);
      }
    }
    if (--l < 0) return false;
    text = Buf->Lines()[static_cast<size_t>(l)].view();
    end = text.size();
  }
}

std::tuple<int64_t, int64_t, bool> EditorPaneWidget::scanMatchingBracket() const {
  if (!Cursor) return {0, 0, false};
  int64_t l = 0, c = 0;
  if (!scanMatchingBracketAt(Cursor->Line, Cursor->Col, l, c)) return {0, 0, false};
  return {l, c, true};
}

std::tuple<int64_t, int64_t, bool> EditorPaneWidget::findMatchingBracket() {
  if (!Cursor) return {0, 0, false};
  bracketMatch& m = bracketMatchCache;
  const uint64_t buf = Buf ? Buf->Id() : 0;
  // A failed search is cached too. The key has no document version, so a text change has to show
  // up in bracketGen.
  if (m.valid && m.keyLine == Cursor->Line && m.keyCol == Cursor->Col && m.keyGen == bracketGen && m.keyBuf == buf)
    return {m.line, m.col, m.ok};
  auto [l, c, ok] = scanMatchingBracket();
  m = bracketMatch{true, Cursor->Line, Cursor->Col, bracketGen, buf, l, c, ok};
  return {l, c, ok};
}

void EditorPaneWidget::GoToMatchingBracket() {
  auto [l, c, ok] = findMatchingBracket();
  if (!ok || !Cursor) return;
  // Opens the fold first, so the caret does not land on a hidden line.
  ExpandFoldContaining(l);
  Cursor->Line = static_cast<int>(l);
  Cursor->Col = static_cast<int>(c);
  if (Selection && Selection->Active) Selection->Clear();
  scrollViewportToRange(l, c, c);
}

bracketColorMap EditorPaneWidget::computeBracketColors() const {
  if (!Buf) return {};
  return computeBracketColorsOf(Buf->Lines(), BracketColorStyles);
}

diff::LineChangeKind EditorPaneWidget::lineChangeSource(int64_t i) const {
  if (DiffOverlay && !DiffOverlay->annotate) {
    // While a non-annotating overlay is attached, indexes outside its Kinds give None and do not
    // fall back to LineChanges.
    if (i < 0 || i >= static_cast<int64_t>(DiffOverlay->Kinds.size())) return diff::LineChangeKind::None;
    switch (DiffOverlay->Kinds[static_cast<size_t>(i)]) {
      case diff::LineKind::Added:
        return diff::LineChangeKind::Added;
      case diff::LineKind::Removed:
        return diff::LineChangeKind::Deleted;
      default:
        return diff::LineChangeKind::None;
    }
  }
  if (i < 0 || i >= static_cast<int64_t>(LineChanges.size())) return diff::LineChangeKind::None;
  return LineChanges[static_cast<size_t>(i)];
}

// Returns a reference to the pane's cached index, which the next rebuild overwrites.
const gitChangeIndex& EditorPaneWidget::gitChangeIndex() {
  gitChangeIndexKey key;
  key.buf = Buf ? Buf->Id() : 0;
  const bool fromOverlay = DiffOverlay && !DiffOverlay->annotate;
  if (fromOverlay) {
    key.overlay = DiffOverlay->Id();
    key.kinds = DiffOverlay->kindsGen;
    key.n = static_cast<int64_t>(DiffOverlay->Kinds.size());
    key.version = Buf ? Buf->Version() : 0;
  } else {
    key.changes = lineChangesGen;
    key.n = static_cast<int64_t>(LineChanges.size());
  }
  // The deleted-line list follows any attached overlay.
  if (DiffOverlay && !fromOverlay) {
    key.overlay = DiffOverlay->Id();
    key.kinds = DiffOverlay->kindsGen;
    key.version = Buf ? Buf->Version() : 0;
  }
  if (gitChanges.valid && gitChanges.key == key) return gitChanges;
  // The ui:: qualifier is needed because inside the class the plain name means this method.
  gitChanges = ui::gitChangeIndex{};
  gitChanges.valid = true;
  gitChanges.key = key;
  if (fromOverlay) {
    std::vector<diff::LineChangeKind> kinds(static_cast<size_t>(key.n));
    for (int64_t i = 0; i < key.n; ++i) kinds[static_cast<size_t>(i)] = lineChangeSource(i);
    gitChanges.runs = changeRuns(kinds);
  } else {
    gitChanges.runs = changeRuns(LineChanges);
  }
  if (DiffOverlay) {
    for (const auto& [line, rows] : DiffOverlay->Deleted)
      if (!rows.empty()) gitChanges.deleted.push_back(line);
  }
  return gitChanges;
}

std::vector<ScrollMark> EditorPaneWidget::gitScrollMarks(ui::rowLayout& layout) {
  return scrollMarksOf(gitChangeIndex(), layout);
}

void EditorPaneWidget::SetLineChanges(std::vector<diff::LineChangeKind> changes) {
  LineChanges = std::move(changes);
  // The counter is what tells gitChangeIndex that the contents changed; assigning LineChanges
  // directly with the same length would keep the old runs.
  ++lineChangesGen;
}

}  // namespace zuv::ui
