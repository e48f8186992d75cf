// A selection stores only its fixed end, the anchor; the moving end is always the
// caret, which the owner keeps and passes to every operation. Lines and columns are
// 0-based; columns count code points.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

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
  std::string Text(std::span<const std::string> lines, int cur_line, int cur_col) const;
  std::string Text(std::span<const std::string_view> lines, int cur_line, int cur_col) const;

  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace zuv::selection
