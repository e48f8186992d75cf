// Any bytes as Go source, and split into lines as Markdown. Every symbol has a name
// and, unless a line directive moved it, a line inside the text and a character inside
// that line; nesting never goes deeper than the input's brackets allow.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/lspfeatures/outline.h"

namespace {

using namespace zuv;

void check(const std::vector<lsp::DocumentSymbol>& list, const std::vector<std::string>& lines, bool moved,
           int depth, int maxDepth) {
  if (!list.empty() && depth > maxDepth) std::abort();
  for (const auto& s : list) {
    if (s.Name.empty()) std::abort();
    const auto& p = s.Range.Start;
    if (p.Character < 0 || p.Line < 0) std::abort();
    if (!moved) {
      if (p.Line >= static_cast<int64_t>(lines.size())) std::abort();
      if (p.Character > static_cast<int64_t>(lines[static_cast<size_t>(p.Line)].size())) std::abort();
    }
    check(s.Children, lines, moved, depth + 1, maxDepth);
  }
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    out.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

int bracketDepth(std::string_view text) {
  int depth = 0, most = 0;
  for (char c : text) {
    if (c == '{' || c == '(' || c == '[') most = std::max(most, ++depth);
    if (c == '}' || c == ')' || c == ']') depth = std::max(0, depth - 1);
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = splitLines(text);
  const bool moved = text.find("line ") != std::string_view::npos;
  // A declaration and its members: one level below the top, and only inside braces.
  check(app::goSymbols(text), lines, moved, 0, std::min(1, bracketDepth(text)));
  // Headings nest by level, at most six deep.
  check(app::markdownSymbols(lines), lines, false, 0, 5);
  return 0;
}
