// Answers to the position requests: where a definition lies, every reference, and a
// rename's edit, on their way to the loop; and the References panel's rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lsp/protocol.h"
#include "ui/panels/list_items.h"

namespace zuv::app {

// Never empty when posted.
struct LocationResult {
  std::vector<lsp::Location> Locations;
};

struct ReferencesResult {
  std::vector<lsp::Location> Locations;
};

struct RenameResult {
  lsp::WorkspaceEdit Edit;
};

// A server's line as the editor takes it: at most 2^31 - 1, the protocol's largest, so
// the 1-based line shown or jumped to never overflows.
int64_t protocolLine(int64_t line);

// One row per location in the server's order: the file, the 0-based line and rune
// column, the line's text trimmed. linesOf is asked once per file.
std::vector<ui::ReferenceItem> referenceItems(const std::vector<lsp::Location>& locations,
                                              const std::function<std::vector<std::string>(const std::string&)>& linesOf);

}  // namespace zuv::app
