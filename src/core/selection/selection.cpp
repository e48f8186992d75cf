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
    i += static_cast<size_t>(std::max(len, 1));
  }
  return std::min(i, line.size());
}

template <class Line>
std::string TextOf(const Selection& sel, std::span<const Line> lines, int cur_line, int cur_col) {
  if (!sel.Active) return {};
  auto [start, end] = sel.Range(cur_line, cur_col);
  const int count = static_cast<int>(lines.size());
  if (start.Line < 0 || start.Line >= count || end.Line < 0 || end.Line >= count) return {};
  std::string_view first = lines[start.Line];
  if (start.Line == end.Line) {
    size_t from = ByteOffset(first, start.Col), to = ByteOffset(first, end.Col);
    return from < to ? std::string(first.substr(from, to - from)) : std::string();
  }
  std::string out(first.substr(ByteOffset(first, start.Col)));
  out += '\n';
  for (int l = start.Line + 1; l < end.Line; ++l) {
    out += std::string_view(lines[l]);
    out += '\n';
  }
  std::string_view last = lines[end.Line];
  out += last.substr(0, ByteOffset(last, end.Col));
  return out;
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

std::string Selection::Text(std::span<const std::string> lines, int cur_line, int cur_col) const {
  return TextOf(*this, lines, cur_line, cur_col);
}

std::string Selection::Text(std::span<const std::string_view> lines, int cur_line, int cur_col) const {
  return TextOf(*this, lines, cur_line, cur_col);
}

}  // namespace zuv::selection
