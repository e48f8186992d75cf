// What the window shows of the workspace folders, the diagnostics and the pointer
// over the editor, and the hooks of the panels that take part once they exist.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/panels/list_items.h"
#include "ui/surface/diagnostic.h"

namespace zuv::app {

// One row of the problems list.
using ProblemItem = ui::ProblemItem;

// Diagnostics by source name, then by file path, each list in the source's order.
using DiagnosticsBySource = std::map<std::string, std::map<std::string, std::vector<ui::Diagnostic>>>;

// One row per diagnostic, the rows of one file together whatever their source; a
// source's rows for a file keep its order.
std::vector<ProblemItem> ProblemRows(const DiagnosticsBySource& diagnostics);

// The first diagnostic whose range holds (line, col): from its start (inclusive) to
// its end column (exclusive) on the end line; null when none does.
const ui::Diagnostic* diagnosticAt(const std::vector<ui::Diagnostic>& diagnostics, int64_t line, int64_t col);

// A hover to ask the language server for: the document position under the pointer,
// the pointer's cell and the message of the diagnostic there (empty when none).
struct HoverRequest {
  std::string Path;
  std::string Language;
  int64_t Line = 0;
  int64_t Col = 0;
  int64_t X = 0;
  int64_t Y = 0;
  std::string Diagnostic;
};

// The query and options of the sidebar's search panel.
struct SearchPanelQuery {
  std::string Query;
  bool CaseSensitive = false;
  bool UseRegex = false;
};

// One file's unified diff in a pull request.
struct PullRequestDiff {
  std::string Path;
  std::string Diff;
};

// The parts of the window that follow the workspace folders. Each is optional: a part
// left unset is not in the window (yet).
struct WorkspaceHooks {
  std::function<std::vector<std::string>()> Folders;  // in workspace order
  std::function<void()> RememberRecentFolders;
  std::function<size_t()> ExplorerRootCount;
  std::function<void(const std::vector<std::string>&)> SetExplorerRoots;
  std::function<bool()> EditorIsBlank;
  std::function<void()> ShowEmptyState;  // the welcome page as the editor area's empty state
  std::function<void(const std::vector<std::string>&)> SetSearchDirs;
  std::function<void(const std::vector<std::string>&)> SetRepositoryDirs;
  // Without an explorer, the number of folders given at the previous refresh stands in
  // for its root count.
  size_t lastFolderCount = 0;
};

}  // namespace zuv::app
