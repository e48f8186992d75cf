// How a hunk's lines become rows, shared by the reader of diff text and the writer that
// makes hunks without it, so both give the same rows.
#pragma once

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diff/diff.h"

namespace zuv::diff {

// Line numbers stop at the largest int rather than overflow on a hostile header.
inline int nextLineNumber(int& n) { return n < std::numeric_limits<int>::max() ? n++ : n; }

// An unchanged line as a row, numbered on both sides.
inline DiffLine contextRow(int& oldNum, int& newNum, std::string_view text) {
  return {SideLine{nextLineNumber(oldNum), std::string(text), LineKind::Context},
          SideLine{nextLineNumber(newNum), std::string(text), LineKind::Context}};
}

// A run of removed and added lines as rows side by side, the first removed beside the
// first added; both runs are emptied.
template <class S>
void flushChangedRun(std::vector<DiffLine>& rows, int& oldNum, int& newNum, std::vector<S>& removed,
                     std::vector<S>& added) {
  const size_t n = std::max(removed.size(), added.size());
  for (size_t r = 0; r < n; ++r) {
    DiffLine row;
    if (r < removed.size()) row.Left = {nextLineNumber(oldNum), std::string(std::move(removed[r])), LineKind::Removed};
    if (r < added.size()) row.Right = {nextLineNumber(newNum), std::string(std::move(added[r])), LineKind::Added};
    rows.push_back(std::move(row));
  }
  removed.clear();
  added.clear();
}

}  // namespace zuv::diff
