// Compact diffs: the hunks of a unified diff with every run of unchanged lines between,
// before and after them shown as one labelled gap row, expanded from the complete
// contents on demand. Gap numbers for H hunks: i between hunk i and i+1, H−1 before
// the first, H after the last.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer/line.h"
#include "core/diff/diff.h"
#include "core/diff/unified.h"

namespace zuv::ui {

// The first (old, new) numbers of a hunk: of its first rows whose number is positive.
std::pair<int64_t, int64_t> hunkFirstNumbers(const diff::Hunk& h);
// The largest (old, new) numbers of a hunk.
std::pair<int64_t, int64_t> hunkLastNumbers(const diff::Hunk& h);
// Unchanged (old, new) lines between two hunks; a side that is not positive takes the
// other's count.
std::pair<int64_t, int64_t> hunkLineDistance(const diff::Hunk& prev, const diff::Hunk& h);
// Line k (from 1) of lines; empty outside them or without lines.
std::string lineAt(const buffer::LineList* lines, int64_t k);

// n unchanged rows after old line a and new line b.
std::vector<diff::DiffLine> unchangedRun(int64_t n, int64_t a, int64_t b, const buffer::LineList* oldLines,
                                         const buffer::LineList* newLines);
// The rows between two hunks, a side left empty past its own count.
std::vector<diff::DiffLine> expandedHunkGap(const diff::Hunk& prev, const diff::Hunk& next,
                                            const buffer::LineList* oldLines, const buffer::LineList* newLines);
// " ⋯ 12 lines ⋯" in the current language and glyph set.
std::string collapsedDistanceLabel(int64_t n);

struct compactRows {
  std::vector<diff::DiffLine> rows;
  std::map<int64_t, int64_t> gaps;  // diff row → gap number
};
// The rows of the hunks with collapsed gaps, those in expanded shown in full when the
// contents are known (either list given). With edges, gaps before the first hunk and,
// with contents, after the last one.
compactRows compactDiffLines(const std::vector<diff::Hunk>& hunks, const buffer::LineList* oldLines,
                             const buffer::LineList* newLines, const std::set<int64_t>& expanded, bool edges);
// The same rows one at a time, with the gap number of a gap row (-1 for others), for a
// caller that only measures them.
void forEachCompactDiffLine(const std::vector<diff::Hunk>& hunks, const buffer::LineList* oldLines,
                            const buffer::LineList* newLines, const std::set<int64_t>& expanded, bool edges,
                            const std::function<void(const diff::DiffLine& row, int64_t gap)>& visit);
inline compactRows compactDiffLinesWithEdges(const std::vector<diff::Hunk>& hunks, const buffer::LineList* oldLines,
                                             const buffer::LineList* newLines, const std::set<int64_t>& expanded) {
  return compactDiffLines(hunks, oldLines, newLines, expanded, true);
}

// One searchable text per row: the left text when both sides read the same, else the
// left text, a space and the right text.
std::vector<std::string> combinedLines(const std::vector<diff::DiffLine>& rows);
// The searchable texts of a diff known only by its hunks.
std::vector<std::string> DiffCombinedLines(const diff::FileDiff& fd);

}  // namespace zuv::ui
