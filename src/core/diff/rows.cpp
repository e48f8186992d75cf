/*
 * Turns the matcher's index pairs into side-by-side rows or into one gutter mark per new line.
 * Both walk the pairs in order and treat the lines between two pairs as a gap, where removed and
 * added lines are set beside each other by position. The end of both texts acts as one more pair,
 * so the last gap needs no code of its own. The pairs must rise on both sides, or a gap would get
 * a negative size.
 */
#include <algorithm>

#include "core/diff/diff.h"

namespace zuv::diff {
namespace {

SideLine Side(LineViews lines, int index, LineKind kind) {
  return SideLine{index + 1, std::string(lines[index]), kind};
}

}  // namespace

std::vector<DiffLine> RowsOf(const Matches& m, LineViews old_lines, LineViews new_lines) {
  const int old_count = static_cast<int>(old_lines.size());
  const int new_count = static_cast<int>(new_lines.size());
  // Pairs plus, per gap, the larger of its two sides.
  size_t total = m.Old.size();
  // A first pass only for the size, so that the rows are allocated once.
  for (size_t p = 0, i = 0, j = 0; p <= m.Old.size(); ++p) {
    int oi = p < m.Old.size() ? m.Old[p] : old_count;
    int nj = p < m.New.size() ? m.New[p] : new_count;
    total += std::max<size_t>(oi - i, nj - j);
    i = oi + 1;
    j = nj + 1;
  }
  std::vector<DiffLine> rows;
  rows.reserve(total);
  int i = 0, j = 0;
  for (size_t p = 0; p <= m.Old.size(); ++p) {
    const bool sentinel = p == m.Old.size();
    const int oi = sentinel ? old_count : m.Old[p];
    const int nj = sentinel ? new_count : m.New[p];
    // For a, b, c, d against a, x, d the pairs are (0, 0) and (3, 2). The gap between them has 2
    // removed lines and 1 added, which gives the rows b|x and c|.
    const int removed = oi - i, added = nj - j;
    for (int r = 0; r < std::max(removed, added); ++r) {
      DiffLine row;
      if (r < removed) row.Left = Side(old_lines, i + r, LineKind::Removed);
      if (r < added) row.Right = Side(new_lines, j + r, LineKind::Added);
      rows.push_back(std::move(row));
    }
    // The end of the texts has no line to show.
    if (!sentinel)
      rows.push_back({Side(old_lines, oi, LineKind::Context), Side(new_lines, nj, LineKind::Context)});
    i = oi + 1;
    j = nj + 1;
  }
  return rows;
}

// Marks as the rows would give them: a gap's paired lines are modified, its extra added
// lines added; extra removed lines leave a deletion marker on the next unchanged line
// (or on the last line when the removal is at the end).
std::vector<LineChangeKind> MarksOf(const Matches& m, int old_count, int new_count) {
  // One mark per new line, so old lines without a partner can only show on a neighbour.
  std::vector<LineChangeKind> marks(new_count, LineChangeKind::None);
  int i = 0, j = 0;
  bool pending = false;
  for (size_t p = 0; p <= m.Old.size(); ++p) {
    const bool sentinel = p == m.Old.size();
    const int oi = sentinel ? old_count : m.Old[p];
    const int nj = sentinel ? new_count : m.New[p];
    const int removed = oi - i, added = nj - j;
    for (int r = 0; r < added; ++r)
      marks[j + r] = r < removed ? LineChangeKind::Modified : LineChangeKind::Added;
    if (removed > 0 || added > 0) pending = removed > added;
    if (!sentinel) {
      // For x, a against a, the gap before a has one removed line and none added, so a carries the
      // marker.
      if (pending && marks[nj] == LineChangeKind::None) marks[nj] = LineChangeKind::Deleted;
      pending = false;
    }
    i = oi + 1;
    j = nj + 1;
  }
  // Only a gap at the end can still be pending here. From a, b to a the marker goes on a; from a,
  // b, c to a, x the last line is already modified and keeps that mark.
  if (pending && new_count > 0 && marks[new_count - 1] == LineChangeKind::None)
    marks[new_count - 1] = LineChangeKind::Deleted;
  return marks;
}

base::Result<std::vector<DiffLine>> FullDiffLinesContext(const base::Context& ctx, LineViews old_lines,
                                                         LineViews new_lines) {
  auto m = computeMatchesContext(ctx, old_lines, new_lines);
  if (!m) return m.error();
  return RowsOf(*m, old_lines, new_lines);
}

std::vector<DiffLine> FullDiffLines(LineViews old_lines, LineViews new_lines) {
  return *FullDiffLinesContext(base::Context::Background(), old_lines, new_lines);
}

base::Result<std::vector<LineChangeKind>> ComputeGutterChangesContext(const base::Context& ctx,
                                                                      LineViews old_lines,
                                                                      LineViews new_lines) {
  // An empty new text has no line to mark, so this succeeds without asking the context, even a
  // cancelled one.
  if (new_lines.empty()) return std::vector<LineChangeKind>{};
  auto m = computeMatchesContext(ctx, old_lines, new_lines);
  if (!m) return m.error();
  return MarksOf(*m, static_cast<int>(old_lines.size()), static_cast<int>(new_lines.size()));
}

}  // namespace zuv::diff
