#include <algorithm>
#include <limits>

#include "core/fold/fold.h"

namespace zuv::fold {
namespace {

bool Blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

int Indent(std::string_view line) {
  int n = 0;
  for (char c : line) {
    if (n > std::numeric_limits<int>::max() - 4) break;  // deeper than any real text
    if (c == ' ') {
      n += 1;
    } else if (c == '\t') {
      n += 4;
    } else {
      break;
    }
  }
  return n;
}

}  // namespace

// One pass with a stack of open headers: a non-blank line closes every open header
// indented at least as deep, each ending at the last non-blank line before it. Linear
// however deep the nesting.
std::vector<Range> ComputeIndentRanges(std::span<const std::string_view> lines) {
  return computeIndentRangesOf(base::LinesRef(lines));
}

std::vector<Range> computeIndentRangesOf(base::LinesRef lines) {
  struct Open {
    int line, indent;
  };
  std::vector<Open> open;
  std::vector<Range> out;
  int last_non_blank = -1;
  auto close_until = [&](int indent) {
    while (!open.empty() && open.back().indent >= indent) {
      if (last_non_blank > open.back().line) out.push_back({open.back().line, last_non_blank});
      open.pop_back();
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (Blank(line)) continue;
    const int indent = Indent(line);
    close_until(indent);
    open.push_back({static_cast<int>(i), indent});
    last_non_blank = static_cast<int>(i);
  }
  close_until(-1);
  std::sort(out.begin(), out.end(), [](const Range& a, const Range& b) { return a.StartLine < b.StartLine; });
  return out;
}

}  // namespace zuv::fold
