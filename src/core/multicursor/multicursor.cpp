/*
 * Keeps three things in step: the cursor list, the index of the primary cursor, and the history of
 * additions that RemoveLast walks backwards. Additions refuse a caret already present, append to
 * list and history, then sort, which moves the primary index along with its cursor. The history
 * holds copies matched by caret, not indices, so sorting doesn't disturb it, but a cursor moved by
 * writing to the public list no longer matches its entry. Merging rebuilds the list from ranges.
 */
#include "core/multicursor/multicursor.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_set>

namespace zuv::multicursor {
namespace {

using selection::Position;

bool ValidIndex(int i, size_t size) { return i >= 0 && static_cast<size_t>(i) < size; }

// Packs a caret into one hash key, line in the high 32 bits and column in the low 32: (1, 2) gives
// 0x100000002. Casting the column through uint32_t stops a negative one from sign-extending over
// the line bits.
uint64_t caretKey(int line, int col) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(line)) << 32) | static_cast<uint32_t>(col);
}

// Working record of MergeSelections.
struct cursorRange {
  Position start, end;
  bool primary = false;
  bool reversed = false;  // the caret stood at the start of a non-empty range
};

}  // namespace

int comparePosition(int l1, int c1, int l2, int c2) {
  if (l1 != l2) return l1 < l2 ? -1 : 1;
  if (c1 != c2) return c1 < c2 ? -1 : 1;
  return 0;
}

MultiCursor New(int line, int col) {
  MultiCursor m;
  m.Cursors.push_back({line, col, {}});
  return m;
}

CursorState MultiCursor::PrimaryCursor() const {
  if (!ValidIndex(Primary, Cursors.size())) return {};
  return Cursors[Primary];
}

int MultiCursor::IndexAt(int line, int col) const {
  for (size_t i = 0; i < Cursors.size(); ++i)
    if (Cursors[i].Line == line && Cursors[i].Col == col) return static_cast<int>(i);
  return -1;
}

void MultiCursor::Insert(const CursorState& c) {
  if (IndexAt(c.Line, c.Col) >= 0) return;
  history_.push_back(c);
  Cursors.push_back(c);
  Sort();
}

void MultiCursor::Add(int line, int col) { Insert({line, col, {}}); }

void MultiCursor::AddAll(const std::vector<CursorState>& cursors) {
  if (cursors.empty()) return;
  // The first goes through Insert: with an out-of-range primary its sort only resets it.
  Insert(cursors.front());
  // Carets already in the set plus those added so far, so a repeat within the input is skipped as
  // well.
  std::unordered_set<uint64_t> carets;
  carets.reserve(Cursors.size() + cursors.size());
  for (const CursorState& c : Cursors) carets.insert(caretKey(c.Line, c.Col));
  bool added = false;
  for (size_t i = 1; i < cursors.size(); ++i) {
    const CursorState& c = cursors[i];
    if (!carets.insert(caretKey(c.Line, c.Col)).second) continue;
    history_.push_back(c);
    Cursors.push_back(c);
    added = true;
  }
  // One stable sort of the appended list orders it as a sort after every append would.
  if (added) Sort();
}

void MultiCursor::AddWithSelection(int line, int col, const selection::Selection& sel) {
  Insert({line, col, sel});
}

bool MultiCursor::Remove(int line, int col) {
  if (Cursors.size() <= 1) return false;
  const int i = IndexAt(line, col);
  if (i < 0) return false;
  // Searched from the newest entry, so a caret recorded twice loses its latest record. The cursor
  // made by New has no entry and leaves the history unchanged.
  for (size_t h = history_.size(); h-- > 0;) {
    if (history_[h].Line == line && history_[h].Col == col) {
      history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(h));
      break;
    }
  }
  Cursors.erase(Cursors.begin() + i);
  // Erasing before the primary shifts it: Primary 2 becomes 1 when index 0 goes. Erasing the
  // primary itself leaves the index on the cursor that followed, or on the new last one.
  if (i < Primary) {
    --Primary;
  } else if (Primary >= static_cast<int>(Cursors.size())) {
    Primary = static_cast<int>(Cursors.size()) - 1;
  }
  return true;
}

std::pair<CursorState, bool> MultiCursor::RemoveLast() {
  // Each turn uses up one entry, so stale ones are dropped for good. The size test protects the
  // last cursor and leaves the remaining history alone.
  while (!history_.empty() && Cursors.size() > 1) {
    CursorState entry = history_.back();
    history_.pop_back();
    const int i = IndexAt(entry.Line, entry.Col);
    if (i < 0) continue;  // removed or moved since
    Cursors.erase(Cursors.begin() + i);
    // Primary is deliberately not lowered for a cursor before it: the role passes on.
    if (Primary >= static_cast<int>(Cursors.size())) Primary = static_cast<int>(Cursors.size()) - 1;
    return {entry, true};
  }
  return {CursorState{}, false};
}

bool MultiCursor::Toggle(int line, int col) {
  const bool present = IndexAt(line, col) >= 0;
  if (Cursors.size() <= 1) {
    if (present) return false;
    Add(line, col);
    return true;
  }
  if (present) return Remove(line, col);
  Add(line, col);
  return true;
}

void MultiCursor::Sort() {
  if (!ValidIndex(Primary, Cursors.size())) {
    Primary = 0;
    return;
  }
  // Copied because the index means nothing once elements move. The cursor is found again by caret
  // alone, so among equal carets Primary ends on the first.
  const CursorState p = Cursors[Primary];
  std::stable_sort(Cursors.begin(), Cursors.end(), [](const CursorState& a, const CursorState& b) {
    return comparePosition(a.Line, a.Col, b.Line, b.Col) < 0;
  });
  Primary = IndexAt(p.Line, p.Col);
}

void MultiCursor::NormalizePrimary() {
  if (!ValidIndex(Primary, Cursors.size())) return;
  CursorState& c = Cursors[Primary];
  // Only a caret before its anchor is swapped; the selected range stays the same.
  if (!c.Sel.Active || comparePosition(c.Sel.Anchor.Line, c.Sel.Anchor.Col, c.Line, c.Col) <= 0) return;
  std::swap(c.Line, c.Sel.Anchor.Line);
  std::swap(c.Col, c.Sel.Anchor.Col);
}

void MultiCursor::Deduplicate() {
  if (Cursors.size() <= 1) return;
  // An out-of-range primary would make Sort skip sorting and leave duplicates apart.
  if (!ValidIndex(Primary, Cursors.size())) Primary = 0;
  Sort();
  const CursorState p = Cursors[Primary];
  std::vector<CursorState> kept;
  kept.reserve(Cursors.size());
  // Equal carets are adjacent after the sort, so comparing with the last kept one is enough.
  for (const CursorState& c : Cursors)
    if (kept.empty() || kept.back().Line != c.Line || kept.back().Col != c.Col) kept.push_back(c);
  Cursors = std::move(kept);
  const int i = IndexAt(p.Line, p.Col);
  Primary = i < 0 ? 0 : i;
}

void MultiCursor::MergeSelections() {
  std::vector<cursorRange> ranges;
  ranges.reserve(Cursors.size());
  for (size_t i = 0; i < Cursors.size(); ++i) {
    const CursorState& c = Cursors[i];
    cursorRange r;
    const Position caret{c.Line, c.Col};
    if (c.Sel.Active) {
      std::tie(r.start, r.end) = c.Sel.Range(c.Line, c.Col);
    } else {
      r.start = r.end = caret;
    }
    r.primary = static_cast<int>(i) == Primary;
    r.reversed = r.start != r.end && r.start == caret;
    ranges.push_back(r);
  }
  // At equal starts the longer range comes first, so its direction is the one kept unless a later
  // member is primary.
  std::stable_sort(ranges.begin(), ranges.end(), [](const cursorRange& a, const cursorRange& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  std::vector<cursorRange> merged;
  merged.reserve(ranges.size());
  for (const cursorRange& r : ranges) {
    if (!merged.empty()) {
      cursorRange& last = merged.back();
      // Touching ranges stay apart unless one is empty: 0-5 and 5-9 remain two, while a caret at 5
      // joins 0-5. Overlapping 0-4 and 2-7 grow to 0-7.
      const bool empty = r.start == r.end || last.start == last.end;
      if (r.start < last.end || (r.start == last.end && empty)) {
        if (r.end > last.end) last.end = r.end;
        if (r.primary) {
          last.primary = true;
          last.reversed = r.reversed;
        }
        continue;
      }
    }
    merged.push_back(r);
  }
  // Fewer ranges than cursors means some were fused, and history entries may then name carets that
  // are gone.
  if (merged.size() < Cursors.size()) history_.clear();
  Cursors.clear();
  for (size_t i = 0; i < merged.size(); ++i) {
    const cursorRange& r = merged[i];
    CursorState c;
    if (r.start == r.end) {
      c.Line = r.start.Line;
      c.Col = r.start.Col;
    } else {
      const Position caret = r.reversed ? r.start : r.end;
      const Position anchor = r.reversed ? r.end : r.start;
      c.Line = caret.Line;
      c.Col = caret.Col;
      c.Sel.Start(anchor.Line, anchor.Col);
    }
    Cursors.push_back(c);
    // With an out-of-range Primary no range is marked and the index stays as it was.
    if (r.primary) Primary = static_cast<int>(i);
  }
}

void MultiCursor::CollapseToSingle() {
  if (Cursors.empty()) return;
  CursorState keep = PrimaryCursor();
  keep.Sel.Clear();
  Cursors.assign(1, keep);
  Primary = 0;
  history_.clear();
}

}  // namespace zuv::multicursor
