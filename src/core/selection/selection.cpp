/*
 * Puts a stored anchor and the caller's caret in order, then answers containment and text queries
 * on that range. Because Range does the ordering, the other methods work the same whichever end
 * the caret is on. Text checks the lines and hands the selected ones to JoinRange, which turns
 * code point columns into byte offsets on the first and last line and copies those between whole.
 */
#include "core/selection/selection.h"

#include <algorithm>

#include "base/text.h"

namespace zuv::selection {
namespace {

// Byte offset of code point `col` in `line` (its length when the line is shorter).
// An invalid byte counts as one code point.
size_t ByteOffset(std::string_view line, int col) {
  size_t i = 0;
  for (int n = 0; n < col && i < line.size(); ++n) {
    int len = 1;
    base::DecodeRune(line, i, &len);
    // At least one byte is stepped over, so the loop always advances.
    i += static_cast<size_t>(std::max(len, 1));
  }
  return std::min(i, line.size());
}

}  // namespace

std::pair<Position, Position> Selection::Range(int cur_line, int cur_col) const {
  Position cur{cur_line, cur_col};
  if (Anchor <= cur) return {Anchor, cur};
  return {cur, Anchor};
}

bool Selection::Contains(int line, int col, int cur_line, int cur_col) const {
  if (!Active) return false;
  auto [start, end] = Range(cur_line, cur_col);
  if (line < start.Line || line > end.Line) return false;
  if (col < 0) return line < end.Line;
  if (line == start.Line && col < start.Col) return false;
  if (line == end.Line && col >= end.Col) return false;
  return true;
}

std::string JoinRange(std::span<const std::string_view> part, int start_col, int end_col) {
  if (part.empty()) return {};
  std::string_view first = part.front();
  if (part.size() == 1) {
    size_t from = ByteOffset(first, start_col), to = ByteOffset(first, end_col);
    // Two columns past the line's end give equal offsets and so an empty string.
    return from < to ? std::string(first.substr(from, to - from)) : std::string();
  }
  std::string out(first.substr(ByteOffset(first, start_col)));
  out += '\n';
  for (size_t l = 1; l + 1 < part.size(); ++l) {
    out += part[l];
    out += '\n';
  }
  std::string_view last = part.back();
  out += last.substr(0, ByteOffset(last, end_col));
  return out;
}

std::string Selection::Text(std::span<const std::string_view> lines, int cur_line, int cur_col) const {
  if (!Active) return {};
  auto [start, end] = Range(cur_line, cur_col);
  const int count = static_cast<int>(lines.size());
  // Must come before subspan, whose offset and count have to lie within the lines.
  if (start.Line < 0 || start.Line >= count || end.Line < 0 || end.Line >= count) return {};
  return JoinRange(lines.subspan(start.Line, end.Line - start.Line + 1), start.Col, end.Col);
}

}  // namespace zuv::selection
