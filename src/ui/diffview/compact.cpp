/*
 * Walks the hunks of a diff in order and turns them into display rows. forEachCompactDiffLine does
 * the walking: it works out each gap from the line numbers on either side, then passes its visitor
 * either one label row or the unchanged lines read from the contents. compactDiffLines collects
 * that stream and records where the gap rows landed, and DiffCombinedLines flattens the result
 * into text. A line number of 0 means a side has no line there, and the gap arithmetic depends on
 * it.
 */
#include "ui/diffview/compact.h"

#include <algorithm>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/pane/diff_overlay.h"

namespace zuv::ui {
namespace {

diff::DiffLine gapRow(const std::string& left, const std::string& right) {
  return {{0, left, kKindGap}, {0, right, kKindGap}};
}

int64_t lineCount(const buffer::LineList* l) { return l ? static_cast<int64_t>(l->size()) : 0; }

}  // namespace

// A side with no numbered row stays 0, as the old side does in a hunk made only of additions.
// Callers must treat that 0 as unknown, not as a position.
std::pair<int64_t, int64_t> hunkFirstNumbers(const diff::Hunk& h) {
  int64_t o = 0, n = 0;
  for (const auto& r : h.Lines) {
    if (o == 0 && r.Left.Num > 0) o = r.Left.Num;
    if (n == 0 && r.Right.Num > 0) n = r.Right.Num;
    if (o > 0 && n > 0) break;
  }
  return {o, n};
}

std::pair<int64_t, int64_t> hunkLastNumbers(const diff::Hunk& h) {
  int64_t o = 0, n = 0;
  for (const auto& r : h.Lines) {
    o = std::max<int64_t>(o, r.Left.Num);
    n = std::max<int64_t>(n, r.Right.Num);
  }
  return {o, n};
}

// A side without numbers gives a negative distance and borrows the other side's. With last numbers
// 10 and 10 and first numbers 0 and 15, the old side gives -11 and the new side 4, so both become
// 4. Touching hunks leave both at zero or less.
std::pair<int64_t, int64_t> hunkLineDistance(const diff::Hunk& prev, const diff::Hunk& h) {
  const auto [lastOld, lastNew] = hunkLastNumbers(prev);
  const auto [firstOld, firstNew] = hunkFirstNumbers(h);
  int64_t oldGap = firstOld - lastOld - 1;
  int64_t newGap = firstNew - lastNew - 1;
  if (oldGap <= 0) oldGap = newGap;
  if (newGap <= 0) newGap = oldGap;
  return {oldGap, newGap};
}

std::string lineAt(const buffer::LineList* lines, int64_t k) {
  if (!lines || k < 1 || k > static_cast<int64_t>(lines->size())) return {};
  return (*lines)[static_cast<size_t>(k - 1)].str();
}

std::vector<diff::DiffLine> unchangedRun(int64_t n, int64_t a, int64_t b, const buffer::LineList* oldLines,
                                         const buffer::LineList* newLines) {
  std::vector<diff::DiffLine> out;
  // A negative n cast to size_t would ask for an enormous reservation, so it is clamped first.
  out.reserve(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (int64_t k = 1; k <= n; ++k)
    out.push_back({{static_cast<int>(a + k), lineAt(oldLines, a + k), diff::LineKind::Context},
                   {static_cast<int>(b + k), lineAt(newLines, b + k), diff::LineKind::Context}});
  return out;
}

std::vector<diff::DiffLine> expandedHunkGap(const diff::Hunk& prev, const diff::Hunk& next,
                                            const buffer::LineList* oldLines, const buffer::LineList* newLines) {
  const auto [lastOld, lastNew] = hunkLastNumbers(prev);
  const auto [firstOld, firstNew] = hunkFirstNumbers(next);
  // Unlike hunkLineDistance, a side is clamped to 0 here and does not borrow the other's count, so
  // no line numbers are made up for a side that has none.
  const int64_t oldGap = std::max<int64_t>(firstOld - lastOld - 1, 0);
  const int64_t newGap = std::max<int64_t>(firstNew - lastNew - 1, 0);
  const int64_t n = std::max(oldGap, newGap);
  std::vector<diff::DiffLine> out;
  out.reserve(static_cast<size_t>(n));
  for (int64_t k = 1; k <= n; ++k) {
    diff::DiffLine r;
    if (k <= oldGap)
      r.Left = {static_cast<int>(lastOld + k), lineAt(oldLines, lastOld + k), diff::LineKind::Context};
    if (k <= newGap)
      r.Right = {static_cast<int>(lastNew + k), lineAt(newLines, lastNew + k), diff::LineKind::Context};
    out.push_back(std::move(r));
  }
  return out;
}

std::string collapsedDistanceLabel(int64_t n) {
  const std::string msg = i18n::Format(n == 1 ? "diff.collapsedLine" : "diff.collapsedLines", {{"count", n}});
  char32_t e = icons::Rune("ellipsis");
  // The icon lookup may yield 0, and the label then falls back to the midline ellipsis.
  if (e == 0) e = U'\u22EF';
  const std::string el = buffer::EncodeRune(e);
  return " " + el + " " + msg + " " + el;
}

compactRows compactDiffLines(const std::vector<diff::Hunk>& hunks, const buffer::LineList* oldLines,
                             const buffer::LineList* newLines, const std::set<int64_t>& expanded, bool edges) {
  compactRows out;
  forEachCompactDiffLine(hunks, oldLines, newLines, expanded, edges, [&](const diff::DiffLine& row, int64_t gap) {
    // The key is the row count before the push, which is the index the gap row is about to take.
    // Recording it after the push would point one row too far.
    if (gap >= 0) out.gaps[static_cast<int64_t>(out.rows.size())] = gap;
    out.rows.push_back(row);
  });
  return out;
}

void forEachCompactDiffLine(const std::vector<diff::Hunk>& hunks, const buffer::LineList* oldLines,
                            const buffer::LineList* newLines, const std::set<int64_t>& expanded, bool edges,
                            const std::function<void(const diff::DiffLine& row, int64_t gap)>& visit) {
  if (hunks.empty()) return;
  const auto h = static_cast<int64_t>(hunks.size());
  const bool contents = oldLines != nullptr || newLines != nullptr;
  auto addGap = [&](int64_t g, int64_t n, int64_t a, int64_t b) {
    if (n <= 0) return;
    if (contents && expanded.count(g) != 0) {
      // a and b are the last lines before the gap, so the first row shown is a + 1 beside b + 1.
      for (const diff::DiffLine& row : unchangedRun(n, a, b, oldLines, newLines)) visit(row, -1);
      return;
    }
    const std::string label = collapsedDistanceLabel(n);
    visit(gapRow(label, label), g);
  };
  if (edges) {
    const auto [firstOld, firstNew] = hunkFirstNumbers(hunks.front());
    addGap(h - 1, std::max<int64_t>({firstOld - 1, firstNew - 1, 0}), 0, 0);
  }
  for (int64_t i = 0; i < h; ++i) {
    const diff::Hunk& cur = hunks[static_cast<size_t>(i)];
    if (i >= 1) {
      const diff::Hunk& prev = hunks[static_cast<size_t>(i - 1)];
      const auto [oldGap, newGap] = hunkLineDistance(prev, cur);
      // After the borrowing in hunkLineDistance both counts are positive or neither is, so
      // touching hunks get no row between them.
      if (oldGap > 0 || newGap > 0) {
        if (contents && expanded.count(i - 1) != 0) {
          for (const diff::DiffLine& row : expandedHunkGap(prev, cur, oldLines, newLines)) visit(row, -1);
        } else {
          // This gap bypasses addGap because the two sides may carry different counts.
          visit(gapRow(collapsedDistanceLabel(oldGap), collapsedDistanceLabel(newGap)), i - 1);
        }
      }
    }
    for (const diff::DiffLine& row : cur.Lines) visit(row, -1);
  }
  if (edges && contents) {
    const auto [l, r] = hunkLastNumbers(hunks.back());
    const int64_t oldRest = lineCount(oldLines) - l;
    const int64_t newRest = lineCount(newLines) - r;
    int64_t count = std::max(oldRest, newRest);
    // A side the last hunk never numbered would count its whole file as remaining, so only the
    // numbered side decides.
    if (l == 0 && r > 0) {
      count = newRest;
    } else if (r == 0 && l > 0) {
      count = oldRest;
    }
    addGap(h, count, lineCount(oldLines) - count, lineCount(newLines) - count);
  }
}

std::vector<std::string> combinedLines(const std::vector<diff::DiffLine>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  // A gap row with equal labels on both sides therefore yields its label once.
  for (const auto& r : rows) out.push_back(r.Left.Text == r.Right.Text ? r.Left.Text : r.Left.Text + " " + r.Right.Text);
  return out;
}

std::vector<std::string> DiffCombinedLines(const diff::FileDiff& fd) {
  return combinedLines(compactDiffLinesWithEdges(fd.Hunks, nullptr, nullptr, {}).rows);
}

}  // namespace zuv::ui
