// Unified diff text: written from two line lists, read back into hunks of rows.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diff/diff.h"

namespace zuv::diff {

struct Hunk {
  std::string Header;  // the whole "@@" line as read
  std::vector<DiffLine> Lines;
};

struct FileDiff {
  std::vector<Hunk> Hunks;

  // (rows with an added right side, rows with a removed left side).
  std::pair<int, int> Stats() const;
};

// Unified diff of old against new with 3 lines of context, headed "--- a/<path>" and
// "+++ b/<path>"; the empty text when both are equal. A cancellation returns the
// context's error.
base::Result<std::string> GenerateContext(const base::Context& ctx, LineViews old_lines, LineViews new_lines,
                                          std::string_view path);
std::string Generate(LineViews old_lines, LineViews new_lines, std::string_view path);
// The same from a matching of the two already made (computeMatchesContext).
base::Result<std::string> GenerateContext(const base::Context& ctx, const Matches& matches, LineViews old_lines,
                                          LineViews new_lines, std::string_view path);

// The hunks of that text as Parse reads them back, made without the text: no path is
// written, so none can be read back as lines of the diff.
base::Result<FileDiff> HunksContext(const base::Context& ctx, const Matches& matches, LineViews old_lines,
                                    LineViews new_lines);
FileDiff Hunks(LineViews old_lines, LineViews new_lines);
// Every old line replaced by the new ones in one hunk, its rows paired by index, as a
// whole-file patch reads.
base::Result<FileDiff> ReplacementContext(const base::Context& ctx, LineViews old_lines, LineViews new_lines);

template <class A, base::LinesPairedWith<A> B>
base::Result<std::string> GenerateContext(const base::Context& ctx, const A& old_lines, const B& new_lines,
                                          std::string_view path) {
  auto a = ViewsOf(old_lines), b = ViewsOf(new_lines);
  return GenerateContext(ctx, LineViews(a), LineViews(b), path);
}

template <class A, base::LinesPairedWith<A> B>
std::string Generate(const A& old_lines, const B& new_lines, std::string_view path) {
  auto a = ViewsOf(old_lines), b = ViewsOf(new_lines);
  return Generate(LineViews(a), LineViews(b), path);
}

// Reads the hunks of one file's diff; never fails (text that is no diff gives no hunks).
FileDiff Parse(std::string_view text);

// The old and new start of a "@@" line; 0 for what cannot be read.
std::pair<int, int> parseHunkHeader(std::string_view line);
// The start of a header field such as "-12,3" for sign '-'; 0 when unreadable.
int hunkRangeStart(std::string_view field, char sign);
// The line count of such a field: 1 when it has no count, 0 when unreadable.
int hunkRangeCount(std::string_view field, char sign);

}  // namespace zuv::diff
