/*
 * Converts between buffer lines and screen rows. Each visible line owns a block: its phantom rows
 * first, then its text segments; phantoms keyed n follow the last line. ensure() adds the block
 * heights into starts_, the row where each block begins, and row lookups search those sums. memo_
 * keeps wrapped row counts together with the line they were measured for, so unchanged lines are
 * not wrapped again. After edits, advance() splices starts_, memo_ and the phantom maps change by
 * change, then has restart() recompute the dirty range.
 */
#include "ui/pane/row_layout.h"

#include <algorithm>

#include "core/buffer/utf8.h"
#include "ui/pane/columns.h"
#include "ui/pane/shift_keys.h"
#include "ui/pane/wrap.h"

namespace zuv::ui {

int64_t rowLayout::visLine(int64_t i) const {
  if (!visible) return i;
  const auto visN = static_cast<int64_t>(visible->size());
  if (i < visN) return (*visible)[static_cast<size_t>(i)];
  return key.n + i - visN;
}

int64_t rowLayout::lineRows(int64_t line, const std::vector<lineRowsMemo>& old, int64_t shift) {
  const buffer::Line& cur = (*lines)[static_cast<size_t>(line)];
  for (int64_t c : {line, line - shift}) {
    if (c < 0 || c >= static_cast<int64_t>(old.size())) continue;
    const lineRowsMemo& m = old[static_cast<size_t>(c)];
    // A row count of 0 marks an entry that was never measured. The text comparison keeps a count
    // from being reused for a line whose content changed at the same index.
    if (m.rows > 0 && m.text.Same(cur)) {
      // Copied out before the write, because textRows() and restart() pass memo_ itself as old and
      // m may be the very entry replaced below.
      const int64_t rows = m.rows;
      memo_[static_cast<size_t>(line)] = lineRowsMemo{cur, rows};
      return rows;
    }
  }
  const int64_t rows = wrapLineVisualRows(cur.view(), width, tabW, words);
  memo_[static_cast<size_t>(line)] = lineRowsMemo{cur, rows};
  ++measured_;
  return rows;
}

int64_t rowLayout::textRows(int64_t line) {
  // Labelled lines and lines outside the buffer take one row, the same rule ensure() applies, so
  // heights agree with starts_.
  if (!wrap || labels.count(line) != 0 || line < 0 || line >= key.n) return 1;
  if (static_cast<int64_t>(memo_.size()) != key.n) memo_.resize(static_cast<size_t>(key.n));
  return lineRows(line, memo_, 0);
}

std::vector<int64_t> rowLayout::segments(int64_t line) const {
  if (!wrap || labels.count(line) != 0 || line < 0 || line >= key.n) return {0};
  return wrapLineSegments(text(line), width, tabW, words);
}

std::vector<int64_t> rowLayout::phantomSegments(int64_t line, int64_t k) const {
  if (!wrap) return {0};
  auto it = deleted.find(line);
  // Phantom rows beyond the deleted lines have no text to wrap, so they count as a single segment
  // starting at column 0.
  if (it == deleted.end() || k < 0 || k >= static_cast<int64_t>(it->second.size())) return {0};
  return wrapLineSegments(it->second[static_cast<size_t>(k)].Text, width, tabW, words);
}

// The map holds a count of phantom entries, not of screen rows. Under wrap, 3 entries with 2
// deleted lines that wrap to 2 and 1 rows give 2 + 1 + 1 = 4.
int64_t rowLayout::phantomRows(int64_t line) const {
  auto it = phantoms.find(line);
  if (it == phantoms.end() || it->second <= 0) return 0;
  const int64_t p = it->second;
  if (!wrap) return p;
  auto del = deleted.find(line);
  const int64_t nDel = del == deleted.end() ? 0 : static_cast<int64_t>(del->second.size());
  int64_t rows = 0;
  for (int64_t i = 0; i < p; ++i) {
    rows += i < nDel ? wrapLineVisualRows(del->second[static_cast<size_t>(i)].Text, width, tabW, words) : 1;
  }
  return rows;
}

// Here k counts screen rows within the phantoms of the line. Each entry's segments are subtracted
// from k until it falls inside one; the flag is false when k lies past them all.
std::pair<editorRow, bool> rowLayout::phantomAt(int64_t line, int64_t k) const {
  auto it = phantoms.find(line);
  const int64_t p = it == phantoms.end() ? 0 : it->second;
  for (int64_t i = 0; i < p; ++i) {
    std::vector<int64_t> segs = phantomSegments(line, i);
    const auto ns = static_cast<int64_t>(segs.size());
    if (k < ns) {
      const int64_t next = k + 1 < ns ? segs[static_cast<size_t>(k + 1)] : 0;
      return {editorRow{line, segs[static_cast<size_t>(k)], next, i}, true};
    }
    k -= ns;
  }
  return {editorRow{}, false};
}

int64_t rowLayout::blockRows(int64_t line) {
  return phantomRows(line) + (line < key.n ? static_cast<int64_t>(segments(line).size()) : 0);
}

int64_t rowLayout::maxOffset(int64_t line) {
  int64_t m = blockRows(line);
  // Phantoms keyed n have no text line of their own, so they extend the scroll range of the last
  // visible line.
  if (count() > 0 && line == visLine(count() - 1)) m += phantomRows(key.n);
  return m;
}

int64_t rowLayout::visIndex(int64_t line) const {
  if (!visible) return line;
  const auto visN = static_cast<int64_t>(visible->size());
  if (line >= key.n) return visN + line - key.n;
  auto it = std::lower_bound(visible->begin(), visible->end(), line);
  const auto i = static_cast<int64_t>(it - visible->begin());
  if (it != visible->end() && *it == line) return i;
  return i > 0 ? i - 1 : 0;
}

int64_t rowLayout::visibleLine(int64_t line) const {
  if (!visible || line >= key.n || visible->empty()) return line;
  return (*visible)[static_cast<size_t>(visIndex(line))];
}

void rowLayout::ensure() {
  if (starts_) return;
  std::vector<lineRowsMemo> old;
  int64_t shift = 0;
  if (wrap) {
    // The previous memo moves aside as the lookup source while memo_ is refilled at the new size.
    // Only lines that match neither candidate are wrapped again.
    old = std::move(memo_);
    shift = key.n - static_cast<int64_t>(old.size());
    memo_.assign(static_cast<size_t>(key.n), lineRowsMemo{});
  }
  const int64_t cnt = count();
  // The extra last entry holds the row just after the last visible block, so the end of block i is
  // always starts[i + 1]. Phantoms keyed n are counted only in endRow_.
  std::vector<int64_t> starts(static_cast<size_t>(cnt + 1));
  int64_t row = 0;
  for (int64_t i = 0; i < cnt; ++i) {
    starts[static_cast<size_t>(i)] = row;
    const int64_t l = visLine(i);
    row += phantomRows(l);
    row += (!wrap || labels.count(l) != 0 || l < 0 || l >= key.n) ? 1 : lineRows(l, old, shift);
  }
  starts[static_cast<size_t>(cnt)] = row;
  endRow_ = row + phantomRows(key.n);
  starts_ = std::move(starts);
}

int64_t rowLayout::startRow(int64_t line) {
  // With no wrap and no phantoms each visible line is exactly one row, so the visible index is the
  // row and starts_ need not be built.
  if (shortcut()) return visIndex(line);
  if (line > key.n) return startRow(key.n) + phantomRows(key.n) + (line - key.n - 1);
  ensure();
  return (*starts_)[static_cast<size_t>(std::min(visIndex(line), count()))];
}

int64_t rowLayout::total() {
  if (shortcut()) return count();
  ensure();
  return endRow_;
}

std::pair<int64_t, int64_t> rowLayout::rowOf(int64_t line, int64_t col) {
  const int64_t v = visibleLine(line);
  if (v >= key.n) return {total(), 0};
  const int64_t r = startRow(v) + phantomRows(v);
  if (!wrap) return {r, 0};
  std::vector<int64_t> segs = segments(v);
  size_t k = 0;
  for (size_t s = 0; s < segs.size(); ++s)
    if (segs[s] <= col) k = s;
  std::string_view t = text(v);
  int64_t x = 0;
  size_t pos = buffer::ByteOffset(t, segs[k]);
  for (int64_t c = segs[k]; c < col && pos < t.size(); ++c) {
    int len = 1;
    char32_t ch = buffer::DecodeAt(t, pos, &len);
    pos += static_cast<size_t>(len);
    // x counts from the start of the segment, and a tab moves to the next multiple of tabW: with
    // tabW 4, a tab at x 5 ends at 8. colAtX() must use the same rule for the two to agree.
    x = ch == U'\t' ? (x / tabW + 1) * tabW : x + runeCells(ch);
  }
  return {r + static_cast<int64_t>(k), x};
}

std::pair<int64_t, int64_t> rowLayout::rowToTop(int64_t row) {
  const int64_t cnt = count();
  if (row <= 0 || key.n == 0 || cnt == 0) return {0, 0};
  if (shortcut()) return {visLine(std::min(row, cnt - 1)), 0};
  ensure();
  const auto& s = *starts_;
  // First visible index i whose block ends after the row.
  auto it = std::upper_bound(s.begin() + 1, s.end(), row);
  const auto i = static_cast<int64_t>(it - (s.begin() + 1));
  if (i < cnt) return {visLine(i), row - s[static_cast<size_t>(i)]};
  const int64_t last = visLine(cnt - 1);
  // Rows of the phantoms keyed n are reported as offsets past the last line's own block, which
  // maxOffset() and rowInBlock() also accept.
  if (row < endRow_) return {last, row - startRow(last)};
  return {last, 0};
}

// Resolves k in block order: phantoms, text segments, then for the last visible line the phantoms
// keyed n. Other values of k fall back to the last text segment.
editorRow rowLayout::rowInBlock(int64_t line, int64_t k) {
  const int64_t p = phantomRows(line);
  if (k < p) {
    auto [r, ok] = phantomAt(line, k);
    if (ok) return r;
  }
  const int64_t kk = k - p;
  std::vector<int64_t> segs = segments(line);
  const auto ns = static_cast<int64_t>(segs.size());
  if (kk >= 0 && kk < ns) {
    return {line, segs[static_cast<size_t>(kk)], kk + 1 < ns ? segs[static_cast<size_t>(kk + 1)] : 0, -1};
  }
  if (kk >= ns && count() > 0 && line == visLine(count() - 1)) {
    auto [r, ok] = phantomAt(key.n, kk - ns);
    if (ok) return r;
  }
  return {line, segs.back(), 0, -1};
}

std::vector<editorRow> rowLayout::appendRows(std::vector<editorRow> out, int64_t top, int64_t offset, int64_t want) {
  if (want <= 0) return out;
  if (top < 0) top = 0;
  // An offset outside the block of top is treated as 0. Otherwise that many rows are swallowed by
  // emit before the first one is stored.
  int64_t skip = (offset >= 0 && offset < maxOffset(top)) ? offset : 0;
  // want is the final size of out, so rows passed in by the caller count towards it.
  auto full = [&] { return static_cast<int64_t>(out.size()) >= want; };
  auto emit = [&](const editorRow& r) {
    if (skip > 0) {
      --skip;
      return;
    }
    if (!full()) out.push_back(r);
  };
  auto emitPhantoms = [&](int64_t line) {
    auto it = phantoms.find(line);
    const int64_t p = it == phantoms.end() ? 0 : it->second;
    for (int64_t i = 0; i < p && !full(); ++i) {
      std::vector<int64_t> segs = phantomSegments(line, i);
      for (size_t s = 0; s < segs.size() && !full(); ++s)
        emit({line, segs[s], s + 1 < segs.size() ? segs[s + 1] : 0, i});
    }
  };
  const int64_t cnt = count();
  for (int64_t i = visIndex(top); i < cnt && !full(); ++i) {
    const int64_t l = visLine(i);
    emitPhantoms(l);
    if (l >= key.n) continue;
    std::vector<int64_t> segs = segments(l);
    for (size_t s = 0; s < segs.size() && !full(); ++s) emit({l, segs[s], s + 1 < segs.size() ? segs[s + 1] : 0, -1});
  }
  if (!full()) emitPhantoms(key.n);
  // Pads with rows after the end, numbered from n or from top if that is larger, until out holds
  // want rows.
  for (int64_t l = std::max(key.n, top); !full(); ++l) out.push_back({l, 0, 0, -1});
  return out;
}

std::pair<int64_t, bool> rowLayout::textRowAt(int64_t row) {
  auto [line, k] = rowToTop(row);
  const editorRow r = rowInBlock(line, k);
  return {row, r.phantom < 0 && r.bufLine >= 0 && r.bufLine < key.n};
}

std::pair<int64_t, bool> rowLayout::textRowToward(int64_t row, int64_t delta) {
  const int64_t tot = total();
  if (delta == 0 || tot <= 0) return {row, false};
  const int64_t step = delta > 0 ? 1 : -1;
  // The target is clamped to the layout, then the search goes on in the direction of travel. If
  // that finds no text row, it turns back from the target and stops at row.
  const int64_t t = std::clamp<int64_t>(row + delta, 0, tot - 1);
  for (int64_t r = t; r >= 0 && r < tot; r += step)
    if (textRowAt(r).second) return {r, r != row};
  for (int64_t r = t - step; r != row && r >= 0 && r < tot; r -= step)
    if (textRowAt(r).second) return {r, true};
  return {row, false};
}

int64_t rowLayout::colAtX(int64_t row, int64_t x) {
  auto [line, k] = rowToTop(row);
  const editorRow r = rowInBlock(line, k);
  if (r.bufLine < 0 || r.bufLine >= key.n) return 0;
  std::string_view t = text(r.bufLine);
  size_t pos = buffer::ByteOffset(t, r.startCol);
  const size_t end = r.nextCol > 0 ? buffer::ByteOffset(t, r.nextCol) : t.size();
  int64_t v = 0, col = r.startCol;
  while (pos < end) {
    int len = 1;
    const char32_t ch = buffer::DecodeAt(t, pos, &len);
    pos += static_cast<size_t>(len);
    v = ch == U'\t' ? (v / tabW + 1) * tabW : v + runeCells(ch);
    // v is the right edge of the character just read, so the first edge beyond x marks the
    // character covering it. A tab spanning cells 0 to 3 is returned for x 2.
    if (v > x) return col;
    ++col;
  }
  // On a wrapped segment nextCol already belongs to the following row, so the last column here is
  // one less. The line's final segment may return the position after its last character.
  return r.nextCol > 0 ? r.nextCol - 1 : buffer::RuneCount(t);
}

std::pair<int64_t, int64_t> spliceRange(int64_t lo, int64_t hi, int64_t start, int64_t removed, int64_t added) {
  // A pure deletion still dirties one line, the one now at start, since its start entry and
  // possibly its phantoms changed.
  const int64_t a = std::max<int64_t>(added, 1);
  if (hi <= lo) return {start, start + a};
  // Moves an old bound into the new numbering; a bound inside the removed lines lands after the
  // added ones. Range [10, 12) with 2 lines removed at 5 becomes [8, 10), then widens to [5, 10).
  auto carry = [&](int64_t b) {
    if (start < b) return b >= start + removed ? b + added - removed : start + added;
    return b;
  };
  lo = std::min(carry(lo), start);
  hi = std::max(carry(hi), start + a);
  return {lo, hi};
}

// Keeps s[start] and leaves the entry after the changed lines with its old row value, so restart()
// can correct everything below by one difference. Inserting 1 line at 1 into {0, 2, 5} gives {0,
// 2, 2, 5}. The zeros put in for added lines are placeholders until restart() fills them.
void rowLayout::spliceStarts(int64_t start, int64_t removed, int64_t added) {
  auto& s = *starts_;
  const auto at = s.begin() + start + 1;
  if (added == 0) {
    s.erase(at, at + removed);
  } else if (removed == 0) {
    const int64_t old = s[static_cast<size_t>(start)];
    s.insert(at, static_cast<size_t>(added), 0);
    s[static_cast<size_t>(start + added)] = old;
  } else {
    s.erase(at, at + (removed - 1));
    s.insert(s.begin() + start + 1, static_cast<size_t>(added - 1), 0);
  }
}

bool rowLayout::advance(const buffer::Buffer& buf, const rowLayoutKey& next) {
  // Starts are spliced by line number, which equals the visible index only when no lines are
  // hidden. These early refusals leave the layout untouched.
  if (!starts_ || visible || next.visible != 0) return false;
  if (!phantoms.empty() && next.overlay == 0) return false;
  if (key.version >= next.version) return false;
  rowLayoutKey a = key, b = next;
  // Line storage, line count and version are expected to differ after an edit. A difference in any
  // other key field, such as width or overlay, means a rebuild.
  a.lines = b.lines = 0;
  a.n = b.n = 0;
  a.version = b.version = 0;
  if (!(a == b)) return false;

  int64_t running = key.n, lo = 0, hi = 0;
  bool invalid = false;
  const bool covered = buf.ChangesSince(key.version, [&](const buffer::Change& c) {
    if (invalid) return;
    // Each change is numbered against the buffer as the changes before it left it, so its range is
    // checked against the running count, not the final one.
    if (c.Start < 0 || c.Removed < 0 || c.Added < 0 || c.Start + c.Removed > running) {
      invalid = true;
      return;
    }
    std::tie(lo, hi) = spliceRange(lo, hi, c.Start, c.Removed, c.Added);
    // With equal counts no line index moves. The dirty range alone gets those lines measured
    // again, as their old memo entries no longer match the text.
    if (c.Removed != c.Added) {
      spliceStarts(c.Start, c.Removed, c.Added);
      // The copies of the overlay's maps move as the overlay's own do.
      shiftKeys(phantoms, c.Start, c.Removed, c.Added, sumInts);
      shiftKeys(labels, c.Start, c.Removed, c.Added, keepLast<std::string>);
      shiftKeys(deleted, c.Start, c.Removed, c.Added, appendList<diff::SideLine>);
      if (wrap && static_cast<int64_t>(memo_.size()) == running) {
        auto m = memo_.begin() + c.Start;
        memo_.erase(m, m + c.Removed);
        memo_.insert(memo_.begin() + c.Start, static_cast<size_t>(c.Added), lineRowsMemo{});
      }
    }
    running += c.Added - c.Removed;
  });
  // By now starts_ and the memo may be half spliced, so both are dropped.
  if (!covered || invalid || running != buf.LineCount()) {
    strip();
    return false;
  }
  // The new lines and key must be in place before restart(), which reads text and bounds through
  // them.
  lines = &buf.Lines();
  key = next;
  if (wrap && static_cast<int64_t>(memo_.size()) != key.n) memo_.resize(static_cast<size_t>(key.n));
  restart(lo, std::min(hi, key.n));
  return true;
}

// Needs s[lo] to be right already, and a layout without hidden lines, because starts are indexed
// by line number here.
void rowLayout::restart(int64_t lo, int64_t hi) {
  ensure();
  auto& s = *starts_;
  hi = std::min(hi, key.n);
  lo = std::max<int64_t>(0, std::min(lo, hi));
  const int64_t old = s[static_cast<size_t>(hi)];
  for (int64_t i = lo; i < hi; ++i) {
    const int64_t rows = (wrap && labels.count(i) == 0) ? lineRows(i, memo_, 0) : 1;
    s[static_cast<size_t>(i + 1)] = s[static_cast<size_t>(i)] + phantomRows(i) + rows;
  }
  // All starts after hi are off by the same amount, so one difference fixes them without measuring
  // those lines.
  if (const int64_t d = s[static_cast<size_t>(hi)] - old; d != 0)
    for (size_t j = static_cast<size_t>(hi) + 1; j < s.size(); ++j) s[j] += d;
  endRow_ = s[static_cast<size_t>(key.n)] + phantomRows(key.n);
}

PhantomMap foldedNotes(const PhantomMap& notes, const std::vector<int>& visible, int64_t n) {
  PhantomMap out;
  for (const auto& [k, rows] : notes) {
    auto it = std::lower_bound(visible.begin(), visible.end(), k - 1);
    if (it == visible.end() || *it != k - 1) continue;
    const int64_t key = it + 1 != visible.end() ? *(it + 1) : n;
    out[key] = rows;
  }
  return out;
}

}  // namespace zuv::ui
