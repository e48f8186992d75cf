/*
 * Turns the locations of a references answer into panel rows. Each URI becomes a path, the path's
 * lines come from the caller's linesOf, and the server's UTF-16 column is converted against the
 * untrimmed line.
 */
#include "app/lspfeatures/navigation.h"

#include <algorithm>
#include <limits>
#include <map>

#include "config/text.h"
#include "lsp/positions.h"
#include "lsp/uri.h"

namespace zuv::app {


// Only the upper end is clamped; a negative line passes through.
int64_t protocolLine(int64_t line) { return std::min<int64_t>(line, std::numeric_limits<int32_t>::max()); }

std::vector<ui::ReferenceItem> referenceItems(
    const std::vector<lsp::Location>& locations,
    const std::function<std::vector<std::string>(const std::string&)>& linesOf) {
  std::map<std::string, std::vector<std::string>> files;
  std::vector<ui::ReferenceItem> out;
  out.reserve(locations.size());
  for (const auto& loc : locations) {
    const std::string path = lsp::uriToPath(loc.URI);
    auto it = files.find(path);
    // An empty answer is stored too, so a file without lines is not asked for again.
    if (it == files.end()) it = files.emplace(path, linesOf(path)).first;
    const auto& lines = it->second;
    const int64_t line = protocolLine(loc.Range.Start.Line);
    const std::string_view text =
        line >= 0 && line < static_cast<int64_t>(lines.size()) ? std::string_view(lines[static_cast<size_t>(line)]) : "";
    out.push_back({path, line, lsp::UTF16ToRuneColumn(text, loc.Range.Start.Character),
                   std::string(config::TrimSpace(text))});
  }
  return out;
}

}  // namespace zuv::app
