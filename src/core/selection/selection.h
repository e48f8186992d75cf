// A selection stores only its fixed end, the anchor; the moving end is always the
// caret, which the owner keeps and passes to every operation. Lines and columns are
// 0-based; columns count code points.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lineviews.h"

namespace zuv::selection {

struct Position {
  int Line = 0;
  int Col = 0;

  friend bool operator==(const Position&, const Position&) = default;
  friend auto operator<=>(const Position&, const Position&) = default;  // line, then column
};

struct Selection {
  bool Active = false;
  Position Anchor;

  // Active, anchored at (line, col).
  void Start(int line, int col) {
    Active = true;
    Anchor = {line, col};
  }
  // Inactive; the anchor keeps its value.
  void Clear() { Active = false; }

  // The anchor and the caret in position order.
  std::pair<Position, Position> Range(int cur_line, int cur_col) const;

  // Whether (line, col) lies in [start, end). A negative column asks about the line as
  // a whole: true from the start line up to the line before the end line.
  bool Contains(int line, int col, int cur_line, int cur_col) const;

  // The selected text, lines joined by "\n"; empty when inactive or when an end lies on
  // no line. Columns past a line's end stop at it; columns must not be negative.
  std::string Text(std::span<const std::string_view> lines, int cur_line, int cur_col) const;
  template <base::OtherLineRange L>
  std::string Text(const L& lines, int cur_line, int cur_col) const;

  friend bool operator==(const Selection&, const Selection&) = default;
};

// The text from start to end of `part`, whose first line is the start line.
std::string JoinRange(std::span<const std::string_view> part, int start_col, int end_col);

template <base::OtherLineRange L>
std::string Selection::Text(const L& lines, int cur_line, int cur_col) const {
  if (!Active) return {};
  auto [start, end] = Range(cur_line, cur_col);
  const auto count = static_cast<long long>(std::ranges::size(lines));
  if (start.Line < 0 || start.Line >= count || end.Line < 0 || end.Line >= count) return {};
  // Only the selected lines are looked at, however long the document.
  std::vector<std::string_view> part;
  part.reserve(end.Line - start.Line + 1);
  for (int l = start.Line; l <= end.Line; ++l) part.emplace_back(lines[l]);
  return JoinRange(part, start.Col, end.Col);
}

}  // namespace zuv::selection
