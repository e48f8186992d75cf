// Search matches of the two sides mapped onto the panes of the current layout, the
// active match, and hunk navigation.
#include <algorithm>

#include "ui/diffview/diff_editor.h"

namespace zuv::ui {
namespace {

// One match on its way to a pane.
struct searchEntry {
  FindMatch m;
  bool right = false;
  diffPaneID pane = diffPaneID::None;
  int64_t line = 0;  // in the pane
};

// A side with no line on a row gives an empty string instead of being skipped, so index i of the
// result is always row i and a match found in it carries a diff row in Line.
std::vector<std::string> sideTexts(const std::vector<diff::DiffLine>& rows, diff::SideLine diff::DiffLine::*side) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    const diff::SideLine& s = r.*side;
    out.push_back(s.Kind == diff::LineKind::Empty ? std::string() : s.Text);
  }
  return out;
}

}  // namespace

// Matches, active index and per-line index go together; an active index left behind would point
// into an emptied list. A null pane is accepted.
void clearPaneSearch(EditorPaneWidget* p) {
  if (!p) return;
  p->SearchMatches.clear();
  p->SearchActive = -1;
  p->searchByLine.clear();
}

// The indices are rows of whichever list was read: full for an editable view, Lines otherwise.
std::vector<std::string> DiffEditorWidget::LeftLines() const {
  return sideTexts(editable ? full : Lines, &diff::DiffLine::Left);
}

std::vector<std::string> DiffEditorWidget::RightLines() const {
  return sideTexts(editable ? full : Lines, &diff::DiffLine::Right);
}

void DiffEditorWidget::ApplySearchHighlight(const std::string& query, bool caseSensitive, bool regex) {
  // An empty query keeps the current matches; ClearSearch is what removes them.
  if (query.empty()) return;
  const SearchOptions opts{caseSensitive, regex};
  auto l = FindInLines(LeftLines(), query, opts);
  auto r = FindInLines(RightLines(), query, opts);
  // A pattern that does not compile finds nothing and says nothing.
  SetSearchMatches(l ? std::move(*l) : std::vector<FindMatch>{}, r ? std::move(*r) : std::vector<FindMatch>{});
}

EditorPaneWidget* DiffEditorWidget::paneOf(diffPaneID id) const {
  switch (id) {
    case diffPaneID::Unified: return unified.get();
    case diffPaneID::Left: return left.get();
    case diffPaneID::Right: return right.get();
    default: return nullptr;
  }
}

// Takes matches whose Line is a diff row and returns the ones that have a place in a pane, in
// navigation order. searchRefs is filled in the same order, so an index into the result is the
// index SetActiveMatch expects. The unfiltered lists stay in the members, which lets
// applyStoredSearch map them again for another layout.
std::vector<FindMatch> DiffEditorWidget::SetSearchMatches(std::vector<FindMatch> leftM, std::vector<FindMatch> rightM) {
  if (editable) return setLiveSearch(std::move(leftM), std::move(rightM));
  ensurePanes();
  SearchMatchesLeft = std::move(leftM);
  SearchMatchesRight = std::move(rightM);

  std::vector<searchEntry> entries;
  entries.reserve(SearchMatchesLeft.size() + SearchMatchesRight.size());
  const bool uni = IsUnified();
  auto add = [&](const FindMatch& m, bool right) {
    // Line -1 means no pane line was found; such an entry is dropped below.
    searchEntry e{m, right, diffPaneID::None, -1};
    if (uni) {
      e.pane = diffPaneID::Unified;
      e.line = unifiedIndex(m.Line, right);
    } else {
      e.pane = right ? diffPaneID::Right : diffPaneID::Left;
      const auto& rows = right ? rightRows : leftRows;
      auto it = std::lower_bound(rows.begin(), rows.end(), m.Line);
      if (it != rows.end() && *it == m.Line) e.line = it - rows.begin();
    }
    if (e.line >= 0) entries.push_back(e);
  };
  for (const auto& m : SearchMatchesLeft) add(m, false);
  for (const auto& m : SearchMatchesRight) add(m, true);

  if (uni) {
    std::stable_sort(entries.begin(), entries.end(), [](const searchEntry& a, const searchEntry& b) {
      return a.line != b.line ? a.line < b.line : a.m.Col < b.m.Col;
    });
  } else {
    // Side by side, both halves of a row are visited before the next row, left first, then by
    // column.
    std::stable_sort(entries.begin(), entries.end(), [](const searchEntry& a, const searchEntry& b) {
      if (a.m.Line != b.m.Line) return a.m.Line < b.m.Line;
      if (a.right != b.right) return !a.right;
      return a.m.Col < b.m.Col;
    });
  }

  for (EditorPaneWidget* p : panes()) clearPaneSearch(p);
  std::vector<FindMatch> out;
  out.reserve(entries.size());
  searchRefs.clear();
  searchRefs.reserve(entries.size());
  for (const auto& e : entries) {
    EditorPaneWidget* p = paneOf(e.pane);
    out.push_back(e.m);
    // The size is read before the push below, so it is the index this match is about to get in its
    // pane.
    searchRefs.push_back({e.right, e.pane, static_cast<int64_t>(p->SearchMatches.size())});
    p->SearchMatches.push_back({e.line, e.m.Col, e.m.Len});
  }
  for (EditorPaneWidget* p : panes()) p->buildSearchIndex();
  return out;
}

// The setter takes its lists by value, so it works on copies and can overwrite the members they
// came from.
void DiffEditorWidget::applyStoredSearch() {
  if (SearchMatchesLeft.empty() && SearchMatchesRight.empty()) return;
  SetSearchMatches(SearchMatchesLeft, SearchMatchesRight);
}

// The index refers to the list SetSearchMatches returned. An index outside it, such as -1, just
// leaves no match active.
void DiffEditorWidget::SetActiveMatch(int64_t i) {
  if (editable) {
    setLiveActive(i);
    return;
  }
  for (EditorPaneWidget* p : panes()) p->SearchActive = -1;
  searchActiveRight = false;
  if (i < 0 || i >= static_cast<int64_t>(searchRefs.size())) return;
  const diffSearchRef& ref = searchRefs[static_cast<size_t>(i)];
  if (EditorPaneWidget* p = paneOf(ref.pane)) p->SearchActive = ref.idx;
  searchActiveRight = ref.right;
  // The pane holding the match takes the focus, so the keys that follow act there.
  if (!IsUnified()) focusLeft = ref.pane == diffPaneID::Left;
}

void DiffEditorWidget::ScrollToLine(int64_t row) {
  if (editable) {
    scrollToLiveHit(row);
    return;
  }
  // The side comes from the last SetActiveMatch, so that call has to precede this one.
  scrollToDiffRow(row, searchActiveRight ? 2 : 1, false);
}

void DiffEditorWidget::ClearSearch() {
  if (editable) clearLiveSearch();
  SearchMatchesLeft.clear();
  SearchMatchesRight.clear();
  searchRefs.clear();
  searchActiveRight = false;
  for (EditorPaneWidget* p : panes()) clearPaneSearch(p);
}

// Counts the hunks that start at or before the row, which relies on Hunks() being in row order.
// With starts at 5 and 12, row 3 gives 0 and row 8 gives 1, even if the first hunk has already
// ended.
int64_t DiffEditorWidget::HunkAt(int64_t row) const {
  int64_t n = 0;
  for (const DiffHunk& h : Hunks()) {
    if (h.Row > row) break;
    ++n;
  }
  return n;
}

int64_t DiffEditorWidget::CursorRow() {
  if (Loading) return 0;
  if (editable) return liveCursorRow();
  ensurePanes();
  EditorPaneWidget* p = lead();
  if (!p) return static_cast<int64_t>(Lines.size());
  return diffRowForBufLine(p, p->Cursor->Line);
}

base::Error DiffEditorWidget::GoToHunk(int64_t n) {
  const std::vector<DiffHunk> hunks = Hunks();
  const auto h = static_cast<int64_t>(hunks.size());
  // Hunks are numbered from 1, so with no hunks every n is refused.
  if (n <= 0 || n > h)
    return base::Error::New("hunk " + std::to_string(n) + " out of range (1-" + std::to_string(h) + ")");
  const DiffHunk& hunk = hunks[static_cast<size_t>(n - 1)];
  if (editable) {
    goToLiveRow(hunk);
    return {};
  }
  // Removed lines exist only on the left, so that pane must lead for a deleted hunk; other kinds
  // lead on the right.
  if (!IsUnified()) focusLeft = hunk.Kind == "deleted";
  scrollToDiffRow(hunk.Row, 0, false);
  return {};
}

}  // namespace zuv::ui
