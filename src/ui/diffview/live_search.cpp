// Search and hunk navigation in a live view: hits in full-row coordinates shown on
// the base pane, the document pane or the phantom removed lines, kept on their lines
// while the user edits.
#include <algorithm>

#include "ui/diffview/diff_editor.h"

namespace zuv::ui {

// Keeps the hits this view can show, ordered by row, base side before document side, then column.
// The returned list has the order of liveHits, so an index into it is what setLiveActive expects.
std::vector<FindMatch> DiffEditorWidget::setLiveSearch(std::vector<FindMatch> leftM, std::vector<FindMatch> rightM) {
  SearchMatchesLeft = std::move(leftM);
  SearchMatchesRight = std::move(rightM);
  const auto n = static_cast<int64_t>(full.size());
  std::vector<liveSearchHit> hits;
  for (const auto& m : SearchMatchesLeft) {
    if (m.Line < 0 || m.Line >= n) continue;
    const diff::SideLine& side = full[static_cast<size_t>(m.Line)].Left;
    if (side.Kind == diff::LineKind::Empty) continue;
    // Unified shows base text only for removed lines.
    if (IsUnified() && side.Kind != diff::LineKind::Removed) continue;
    hits.push_back({m, false});
  }
  for (const auto& m : SearchMatchesRight) {
    if (m.Line < 0 || m.Line >= n) continue;
    if (full[static_cast<size_t>(m.Line)].Right.Kind == diff::LineKind::Empty) continue;
    hits.push_back({m, true});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const liveSearchHit& a, const liveSearchHit& b) {
    if (a.match.Line != b.match.Line) return a.match.Line < b.match.Line;
    if (a.right != b.right) return !a.right;
    return a.match.Col < b.match.Col;
  });
  liveHits = std::move(hits);
  liveActive = -1;
  applyLiveSearch();
  std::vector<FindMatch> out;
  out.reserve(liveHits.size());
  for (const auto& h : liveHits) out.push_back(h.match);
  return out;
}

// Turns hits, which stay in full-row coordinates, into marks, and can run again over the same hits
// after the rows change. liveRefs runs parallel to liveHits; a base hit whose line is folded into
// a gap keeps a default ref and gets no mark.
void DiffEditorWidget::applyLiveSearch() {
  EditorPaneWidget* doc = liveDoc() ? live.get() : nullptr;
  if (liveHits.empty()) {
    // Marks this search set earlier go; the document's own find marks stay.
    if (liveMarked) {
      clearPaneSearch(left.get());
      clearPaneSearch(doc);
      if (liveUnified) {
        liveUnified->DeletedMatches.clear();
        liveUnified->DeletedActive = {-1, -1};
      }
      liveRefs.clear();
      liveMarked = false;
    }
    return;
  }
  clearPaneSearch(left.get());
  clearPaneSearch(doc);

  // Maps 1-based base line numbers to lines of the base pane, which differ once gaps fold lines
  // away. Entries without a positive number are left out.
  std::map<int64_t, int64_t> baseLine;
  if (leftBase)
    for (size_t i = 0; i < leftBase->Nums.size(); ++i)
      if (leftBase->Nums[i] > 0) baseLine[leftBase->Nums[i]] = static_cast<int64_t>(i);
  std::map<int64_t, std::pair<int64_t, int64_t>> phantom;
  if (liveUnified) {
    for (const auto& [anchor, lines] : liveUnified->Deleted)
      for (size_t k = 0; k < lines.size(); ++k) phantom[lines[k].Num] = {anchor, static_cast<int64_t>(k)};
    liveUnified->DeletedMatches.clear();
  }

  liveRefs.assign(liveHits.size(), {});
  for (size_t i = 0; i < liveHits.size(); ++i) {
    const liveSearchHit& h = liveHits[i];
    const diff::DiffLine& row = full[static_cast<size_t>(h.match.Line)];
    liveSearchRef& ref = liveRefs[i];
    if (h.right) {
      if (!doc) continue;
      // The row's line as it stands after the edits since the rows were made.
      const int64_t line = shiftFullLine(row.Right.Num - 1);
      ref = {livePaneID::Doc, static_cast<int64_t>(doc->SearchMatches.size()), -1, -1};
      doc->SearchMatches.push_back({line, h.match.Col, h.match.Len});
    } else if (IsUnified()) {
      auto it = phantom.find(row.Left.Num);
      if (it == phantom.end() || !liveUnified) continue;
      auto& list = liveUnified->DeletedMatches[it->second.first];
      ref = {livePaneID::None, -1, it->second.first, static_cast<int64_t>(list.size())};
      list.push_back({it->second.second, h.match.Col, h.match.Len});
    } else {
      auto it = baseLine.find(row.Left.Num);
      if (it == baseLine.end() || !left) continue;
      ref = {livePaneID::Base, static_cast<int64_t>(left->SearchMatches.size()), -1, -1};
      left->SearchMatches.push_back({it->second, h.match.Col, h.match.Len});
    }
  }
  if (left) left->buildSearchIndex();
  if (doc) doc->buildSearchIndex();
  liveMarked = true;
  // The marks were numbered afresh, so the active hit has to be looked up again through the new
  // refs.
  setLiveActive(liveActive);
}

// Clears the active mark everywhere first, so an index out of range, such as -1, leaves none.
// searchActiveRight is set even for a hit without a mark, because scrollToLiveHit picks the side
// from it.
void DiffEditorWidget::setLiveActive(int64_t i) {
  liveActive = i;
  EditorPaneWidget* doc = liveDoc() ? live.get() : nullptr;
  if (left) left->SearchActive = -1;
  if (doc) doc->SearchActive = -1;
  if (liveUnified) liveUnified->DeletedActive = {-1, -1};
  searchActiveRight = false;
  if (i < 0 || i >= static_cast<int64_t>(liveHits.size()) || i >= static_cast<int64_t>(liveRefs.size())) return;
  searchActiveRight = liveHits[static_cast<size_t>(i)].right;
  const liveSearchRef& ref = liveRefs[static_cast<size_t>(i)];
  if (ref.pane == livePaneID::Base && left) left->SearchActive = ref.paneIdx;
  if (ref.pane == livePaneID::Doc && doc) doc->SearchActive = ref.paneIdx;
  if (ref.anchor >= 0 && liveUnified) liveUnified->DeletedActive = {ref.anchor, ref.deleted};
}

// Expects setLiveActive to have run for the hit on this row: the side and the column come from the
// active hit, not from row.
void DiffEditorWidget::scrollToLiveHit(int64_t row) {
  buffer::Buffer* doc = liveDoc();
  if (!doc || row < 0 || row >= static_cast<int64_t>(full.size())) return;
  const int64_t num = full[static_cast<size_t>(row)].Left.Num;
  if (num > 0) {
    bool hidden = false;
    // Span bounds are 1-based base line numbers, both inclusive: row 29 with Num 30 falls in {14,
    // 40}, so that gap opens.
    for (const auto& s : liveSpans)
      if (s.first <= num && num <= s.last) {
        revealed.push_back(s);
        hidden = true;
      }
    // Has to come before the ref is read below, since a base hit hidden in a gap has no place in
    // the pane until the rows are rebuilt.
    if (hidden) rebuildLive();
  }
  const bool active = liveActive >= 0 && liveActive < static_cast<int64_t>(liveHits.size());
  const FindMatch m = active ? liveHits[static_cast<size_t>(liveActive)].match : FindMatch{};
  const liveSearchRef ref =
      active && liveActive < static_cast<int64_t>(liveRefs.size()) ? liveRefs[static_cast<size_t>(liveActive)] : liveSearchRef{};
  if (searchActiveRight) {
    focusLeft = false;
    live->Selection->Clear();
    // Num is 1-based and dates from when the rows were made, so it is shifted through the later
    // edits; the clamp gives 0 for an empty document.
    const int64_t line = std::clamp<int64_t>(shiftFullLine(full[static_cast<size_t>(row)].Right.Num - 1), 0,
                                             std::max<int64_t>(doc->LineCount() - 1, 0));
    live->Cursor->Line = static_cast<int>(line);
    live->Cursor->Col = static_cast<int>(m.Col);
    live->clampCol();
    liveCursor = line;
    live->scrollViewportToRange(line, m.Col, m.Col + m.Len);
    return;
  }
  if (IsUnified()) {
    if (ref.anchor < 0) return;
    ui::rowLayout& l = live->rowLayout(std::max<int64_t>(live->Viewport->Width, 1));
    // A removed line has no document line for the cursor, so only the view moves, and only if the
    // phantom row is off screen. A target of 50 with height 20 puts the top at 40.
    const int64_t target = l.startRow(ref.anchor) + ref.deleted;
    const int64_t top = live->topRow(), h = live->Viewport->Height;
    if (target >= top && target < top + h) return;
    live->setTopRow(std::max<int64_t>(target - h / 2, 0));
    return;
  }
  if (ref.pane != livePaneID::Base || !left || ref.paneIdx < 0 ||
      ref.paneIdx >= static_cast<int64_t>(left->SearchMatches.size()))
    return;
  focusLeft = true;
  const FindMatch& pm = left->SearchMatches[static_cast<size_t>(ref.paneIdx)];
  left->Cursor->Line = static_cast<int>(pm.Line);
  left->Cursor->Col = static_cast<int>(pm.Col);
  left->scrollViewportToRange(pm.Line, pm.Col, pm.Col + pm.Len);
}

void DiffEditorWidget::clearLiveSearch() {
  liveHits.clear();
  liveRefs.clear();
  liveActive = -1;
  liveMarked = false;
  if (liveDoc()) clearPaneSearch(live.get());
  if (liveUnified) {
    liveUnified->DeletedMatches.clear();
    liveUnified->DeletedActive = {-1, -1};
  }
}

// Finds the row of full that the cursor stands on. Shifted lines do not go backwards from row to
// row, so the scan stops at the first one past the cursor; a line typed since then counts for the
// row above it.
int64_t DiffEditorWidget::liveCursorRow() {
  buffer::Buffer* doc = liveDoc();
  if (!doc) return 0;
  const int64_t line = live->Cursor->Line, col = live->Cursor->Col;
  if (liveHunk.row >= 0) {
    if (liveHunk.version == doc->Version() && liveHunk.line == line && liveHunk.col == col) return liveHunk.row;
    liveHunk = {};
  }
  int64_t prev = -1;
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i].Right.Kind == diff::LineKind::Empty) continue;
    const int64_t at = shiftFullLine(full[i].Right.Num - 1);
    if (at == line) return static_cast<int64_t>(i);
    if (at > line) return prev < 0 ? 0 : prev;
    prev = static_cast<int64_t>(i);
  }
  return prev < 0 ? 0 : prev;
}

void DiffEditorWidget::goToLiveRow(const DiffHunk& hunk) {
  if (!liveDoc() || hunk.Row < 0 || hunk.Row >= static_cast<int64_t>(full.size())) return;
  // Syncing comes first because the shift below relies on fullChanges holding the latest edits.
  syncLive();
  buffer::Buffer* doc = liveDoc();
  if (!doc) return;
  liveHunk = {};
  focusLeft = false;
  const int64_t count = doc->LineCount();
  // Stays at count when no row from the hunk on has a document line, as when the removed lines
  // were the last; the cursor then takes the last line, or 0 in an empty document.
  int64_t target = count;
  for (size_t i = static_cast<size_t>(hunk.Row); i < full.size(); ++i) {
    if (full[i].Right.Kind == diff::LineKind::Empty) continue;
    target = std::clamp<int64_t>(shiftFullLine(full[i].Right.Num - 1), 0, count);
    break;
  }
  const int64_t line = std::max<int64_t>(target == count ? count - 1 : target, 0);
  live->Selection->Clear();
  live->Cursor->Line = static_cast<int>(line);
  live->Cursor->Col = 0;
  liveCursor = line;
  // Other hunks have document lines that liveCursorRow finds by scanning, so liveHunk stays empty
  // for them.
  if (hunk.Kind != "deleted") {
    live->scrollViewportTo(line, 0);
    return;
  }
  // The removed lines stand above the target: centre it rather than scroll it to an edge.
  liveHunk = {hunk.Row, line, 0, doc->Version()};
  ui::rowLayout& l = live->rowLayout(std::max<int64_t>(live->Viewport->Width, 1));
  const int64_t at = l.startRow(line), top = live->topRow(), h = live->Viewport->Height;
  if (!(at >= top && at < top + h)) live->setTopRow(std::max<int64_t>(at - h / 2, 0));
}

}  // namespace zuv::ui
