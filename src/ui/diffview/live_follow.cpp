// Following the document's change ring between two hand-overs of rows: shifting row
// lines, marking edited lines, keeping the snapshot in step, opening gaps an edit
// touches and patching the split alignment of the touched rows only.
#include <algorithm>

#include "ui/diffview/diff_editor.h"
#include "ui/pane/shift_keys.h"

namespace zuv::ui {
namespace {

int64_t shiftBy(int64_t line, const buffer::Change& c) { return shiftLine(line, c.Start, c.Removed, c.Added); }

}  // namespace

void spliceSnapshot(std::vector<buffer::Line>& snap, const buffer::LineList& doc,
                    const std::vector<buffer::Change>& changes) {
  if (changes.empty()) return;
  int64_t low = changes.front().Start;
  int64_t high = changes.front().Start + changes.front().Added;
  int64_t delta = changes.front().Added - changes.front().Removed;
  for (size_t i = 1; i < changes.size(); ++i) {
    const buffer::Change& c = changes[i];
    low = std::min(low, c.Start);
    high = std::max(high, c.Start + c.Removed) + c.Added - c.Removed;
    delta += c.Added - c.Removed;
  }
  const auto n = static_cast<int64_t>(doc.size());
  low = std::clamp<int64_t>(low, 0, n);
  high = std::clamp<int64_t>(high, low, n);
  const int64_t oldEnd = std::clamp<int64_t>(high - delta, std::min<int64_t>(low, static_cast<int64_t>(snap.size())),
                                             static_cast<int64_t>(snap.size()));
  const int64_t from = std::min<int64_t>(low, static_cast<int64_t>(snap.size()));
  snap.erase(snap.begin() + from, snap.begin() + oldEnd);
  snap.insert(snap.begin() + from, doc.vec().begin() + low, doc.vec().begin() + high);
}

// Must run oldest first: each Start assumes the earlier changes are already in. Changes that keep
// the line count are not listed.
int64_t DiffEditorWidget::shiftFullLine(int64_t line) const {
  for (const auto& c : fullChanges) line = shiftBy(line, c);
  return line;
}

// Brings liveSnap and liveVer up to the document. The flag is false when the change comes from
// comparing texts; the list may then be empty although the version moved.
std::pair<std::vector<buffer::Change>, bool> DiffEditorWidget::takeChanges() {
  buffer::Buffer* doc = liveDoc();
  if (!doc || liveVer == doc->Version()) return {{}, true};
  const uint64_t v = doc->Version();
  std::vector<buffer::Change> changes;
  bool incremental = v > liveVer && v - liveVer <= static_cast<uint64_t>(buffer::kRingSize);
  if (incremental) {
    auto count = static_cast<int64_t>(liveSnap.size());
    const bool covered = doc->ChangesSince(liveVer, [&](const buffer::Change& c) {
      // One change replacing every line of a longer text is a reload, not an edit.
      if (c.Start == 0 && c.Removed == count && count > 1) incremental = false;
      changes.push_back(c);
      count += c.Added - c.Removed;
    });
    incremental = incremental && covered;
  }
  if (incremental) {
    spliceSnapshot(liveSnap, doc->Lines(), changes);
    liveVer = v;
    return {std::move(changes), true};
  }

  // The ring cannot be followed: the difference of the texts counts as one change.
  const std::vector<buffer::Line>& now = doc->Lines().vec();
  const auto a = static_cast<int64_t>(liveSnap.size()), b = static_cast<int64_t>(now.size());
  int64_t p = 0;
  while (p < std::min(a, b) && liveSnap[static_cast<size_t>(p)] == now[static_cast<size_t>(p)]) ++p;
  int64_t e1 = a, e2 = b;
  while (e1 > p && e2 > p && liveSnap[static_cast<size_t>(e1 - 1)] == now[static_cast<size_t>(e2 - 1)]) {
    --e1;
    --e2;
  }
  changes.clear();
  if (!(p == a && p == b)) changes.push_back({p, e1 - p, e2 - p});
  liveSnap = now;
  liveVer = v;
  return {std::move(changes), false};
}

// Cuts the changed lines out of the touched ranges, moves what follows by a - r and adds the new
// lines as their own range. With {7, 9} touched, inserting at 8 leaves {7, 8}, {9, 10}, {8, 9}:
// half-open and disjoint, but neither sorted nor merged.
void DiffEditorWidget::recordChange(const buffer::Change& c) {
  const int64_t s = c.Start, r = c.Removed, a = c.Added;
  std::vector<lineRange> next;
  next.reserve(liveTouched.size() + 1);
  for (const auto& t : liveTouched) {
    if (std::min(t.last, s) > t.first) next.push_back({t.first, std::min(t.last, s)});
    const int64_t from = std::max(t.first, s + r);
    if (from < t.last) next.push_back({from + a - r, t.last + a - r});
  }
  if (a > 0) next.push_back({s, s + a});
  liveTouched = std::move(next);
  if (r != a) fullChanges.push_back(c);
}

bool DiffEditorWidget::trackLiveEdits() {
  buffer::Buffer* doc = liveDoc();
  if (!doc) return false;
  const uint64_t prev = liveVer;
  auto [changes, incremental] = takeChanges();
  if (changes.empty()) {
    if (!incremental && doc->Version() != prev) buildLiveOverlays();
    return false;
  }
  liveExpand.clear();
  std::vector<int64_t> touched;
  for (const auto& c : changes) {
    // Gaps are tested before shiftLive runs, while liveRows and c.Start count in the same text.
    // For a gap covering 13 to 39, inserting at 13 only pushes it down and inserting at 40 misses
    // it; inserting at 20 or removing 11 to 13 opens it.
    for (const auto& [row, len] : liveGapLen) {
      const int64_t at = liveRows[static_cast<size_t>(row)];
      if (at < 0) continue;
      const bool insertInside = c.Removed == 0 && at < c.Start && c.Start < at + len;
      const bool removeOverlaps = c.Removed > 0 && c.Start < at + len && at < c.Start + c.Removed;
      if (insertInside || removeOverlaps) {
        auto g = gapByLine.find(row);
        if (g != gapByLine.end()) liveExpand.push_back(g->second);
      }
    }
    shiftLive(c, touched);
    recordChange(c);
  }
  liveN = doc->LineCount();

  // The alignment is patched only if it was valid for prev, the version before these edits, and
  // both panes still show their base overlays. Otherwise alignVer stays behind the document.
  if (incremental && liveExpand.empty()) {
    if (!live->syncDiffOverlay()) {
      buildLiveOverlays();
    } else if (!IsUnified() && alignValid && alignVer == prev && right == live && left &&
               left->DiffOverlay == leftBase && right->DiffOverlay == rightBase) {
      realignLive(std::move(touched));
    }
    return true;
  }
  for (int64_t g : liveExpand)
    if (g >= 0 && g < static_cast<int64_t>(liveSpans.size())) revealed.push_back(liveSpans[static_cast<size_t>(g)]);
  rebuildLive();
  return true;
}

void DiffEditorWidget::shiftLive(const buffer::Change& c, std::vector<int64_t>& touched) {
  const auto n = static_cast<int64_t>(liveRows.size());
  // The first row whose line, or the next line after it, is at or after the change.
  auto effective = [&](int64_t i) {
    for (; i < n; ++i)
      if (liveRows[static_cast<size_t>(i)] >= 0) return liveRows[static_cast<size_t>(i)];
    return INT64_MAX;
  };
  // Rows without a line are negative and would break the order a binary search needs, so effective
  // lends them the next line below. For liveRows {0, -1, 2} and Start 2 it yields 0, 2, 2, and k
  // becomes 1.
  int64_t lo = 0, hi = n;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (effective(mid) >= c.Start) hi = mid;
    else lo = mid + 1;
  }
  const int64_t k = lo;
  // At least one line wide, so that after a pure removal the row now standing at c.Start is still
  // marked.
  const int64_t span = std::max<int64_t>(c.Added, 1);
  // The nearest row above is touched too: its fillers depend on where the next row's line lies and
  // on unowned lines in between.
  for (int64_t i = k - 1; i >= 0; --i)
    if (liveRows[static_cast<size_t>(i)] >= 0) {
      touched.push_back(i);
      break;
    }
  if (c.Removed == c.Added) {
    for (int64_t i = k; i < n; ++i) {
      const int64_t r = liveRows[static_cast<size_t>(i)];
      if (r < 0) continue;
      if (r >= c.Start + c.Added) break;
      if (r >= c.Start && r < c.Start + span) touched.push_back(i);
    }
    return;
  }
  for (int64_t i = k; i < n; ++i) {
    int64_t& r = liveRows[static_cast<size_t>(i)];
    if (r < 0) continue;
    const int64_t was = r;
    r = shiftBy(r, c);
    if ((was >= c.Start && was < c.Start + c.Removed) || (r >= c.Start && r < c.Start + span)) touched.push_back(i);
    if (static_cast<size_t>(i) < pairs.size()) pairs[static_cast<size_t>(i)].r = r;
  }
  // realignLive takes old fillers off at rKey, so the key has to follow the document. lKey counts
  // base lines, which these edits do not move.
  for (auto& a : alignContribs)
    if (a.rAmt > 0 && a.rKey >= c.Start) a.rKey = shiftBy(a.rKey, c);
  for (auto& ref : liveRefs)
    if (ref.anchor >= 0) ref.anchor = shiftBy(ref.anchor, c);
  if (liveDoc() && !live->SearchMatches.empty()) {
    for (auto& m : live->SearchMatches.edit()) m.Line = shiftBy(m.Line, c);
    live->buildSearchIndex();
  }
}

void DiffEditorWidget::realignLive(std::vector<int64_t> touched) {
  if (!touched.empty() && left && right) {
    right->advanceLayouts();
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    const auto np = static_cast<int64_t>(pairs.size());
    const int64_t lCount = left->Buf->LineCount(), rCount = right->Buf->LineCount();
    auto lineFrom = [&](int64_t from, bool rightSide) {
      for (int64_t j = from; j < np; ++j) {
        const int64_t v = rightSide ? pairs[static_cast<size_t>(j)].r : pairs[static_cast<size_t>(j)].l;
        if (v >= 0) return v;
      }
      return rightSide ? rCount : lCount;
    };
    // Measure first: patching fillers may drop the layouts measured from.
    std::vector<std::pair<int64_t, alignContrib>> updates;
    alignContrib lead;
    {
      // Two panes, two caches: both references stay valid while only measuring.
      ui::rowLayout& ll = left->rowLayout(std::max<int64_t>(left->Viewport->Width, 1));
      ui::rowLayout& rl = right->rowLayout(std::max<int64_t>(right->Viewport->Width, 1));
      for (int64_t i : touched) {
        if (i >= np || i >= static_cast<int64_t>(alignContribs.size())) continue;
        const splitPair& p = pairs[static_cast<size_t>(i)];
        const int64_t hl = alignSegs(*left, ll, p.l), hr = alignSegs(*right, rl, p.r);
        const int64_t m = std::max(hl, hr);
        // Segments of lines that no row owns, such as those typed since the rows were made, up to
        // the next row's line. They are padded on the opposite side, so extraR goes into the left
        // call below.
        const int64_t extraL = unownedSegs(*left, ll, p.l, lineFrom(i + 1, false));
        const int64_t extraR = unownedSegs(*right, rl, p.r, lineFrom(i + 1, true));
        alignContrib c;
        auto side = [&](int64_t line, int64_t h, int64_t extra, bool rightSide, int64_t& key, int64_t& amt) {
          if (line >= 0) {
            if (h < m || extra > 0) {
              key = lineFrom(i + 1, rightSide);
              amt = m - h + extra;
            }
          } else {
            key = lineFrom(i, rightSide);
            amt = m + extra;
          }
        };
        side(p.l, hl, extraR, false, c.lKey, c.lAmt);
        side(p.r, hr, extraL, true, c.rKey, c.rAmt);
        if (!(c == alignContribs[static_cast<size_t>(i)])) updates.emplace_back(i, c);
      }
      lead = leadFillers(*left, ll, lineFrom(0, false), *right, rl, lineFrom(0, true));
    }
    if (!(lead == alignLead)) {
      left->addFillers(alignLead.lKey, -alignLead.lAmt);
      left->addFillers(lead.lKey, lead.lAmt);
      right->addFillers(alignLead.rKey, -alignLead.rAmt);
      right->addFillers(lead.rKey, lead.rAmt);
      alignLead = lead;
    }
    // Consecutive rows without a line on one side share a key, so each update swaps only its own
    // share of the fillers there.
    for (const auto& [i, c] : updates) {
      alignContrib& old = alignContribs[static_cast<size_t>(i)];
      left->addFillers(old.lKey, -old.lAmt);
      left->addFillers(c.lKey, c.lAmt);
      right->addFillers(old.rKey, -old.rAmt);
      right->addFillers(c.rKey, c.rAmt);
      old = c;
    }
  }
  if (!left || !right || !leftBase || !rightBase) return;
  // Also reached when no row was touched: the next edit is patched only if alignVer equals the
  // version before it.
  alignVer = right->Buf->Version();
  alignKey = currentAlignKey();
  alignValid = true;
}

// Only the difference in line count is given, so it is charged to the rows below the cursor. With
// the cursor on 15, delta 2 moves 16 to 18, while delta -5 stops 17 at 15.
void DiffEditorWidget::shiftStaleDiff(int64_t delta) {
  const int64_t cur = live && live->Cursor ? live->Cursor->Line : 0;
  for (int64_t& r : liveRows)
    if (r > cur) r = std::max(r + delta, cur);
  if (buffer::Buffer* doc = liveDoc()) liveN = doc->LineCount();
  buildLiveOverlays();
}

}  // namespace zuv::ui
