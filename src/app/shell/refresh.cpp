// Bringing the window in line with the workspace folders and the diagnostics, and
// turning pointer movement over the editor into hover requests.
#include "app/shell/refresh.h"

#include "app/shell/app.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {

// Collects by path first and flattens afterwards, so files come out in path order and, within a
// file, sources in name order. If source A reports a.go and b.go and source B reports a.go, the
// rows are A's a.go, B's a.go, then b.go.
std::vector<ProblemItem> ProblemRows(const DiagnosticsBySource& diagnostics) {
  std::map<std::string, std::vector<ProblemItem>> byFile;
  for (const auto& [source, files] : diagnostics) {
    for (const auto& [path, diags] : files) {
      auto& rows = byFile[path];
      for (const auto& d : diags) rows.push_back({path, d.StartLine, d.StartCol, d.Severity, d.Message, d.Source});
    }
  }
  std::vector<ProblemItem> out;
  for (auto& [path, rows] : byFile) out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Columns matter only on the first and last line; lines between match at any column. For 3:4 to
// 5:2, 4:0 and 5:1 match but 5:2 does not. The result points into the given vector and lasts only
// as long as its elements stay put.
const ui::Diagnostic* diagnosticAt(const std::vector<ui::Diagnostic>& diagnostics, int64_t line, int64_t col) {
  for (const auto& d : diagnostics) {
    if (line < d.StartLine || line > d.EndLine) continue;
    if (line == d.StartLine && col < d.StartCol) continue;
    if (line == d.EndLine && col >= d.EndCol) continue;
    return &d;
  }
  return nullptr;
}

void App::refreshProblems() {
  if (!setProblems || !EditorGroup) return;
  setProblems(ProblemRows(EditorGroup->diagSources));
}

void App::checkMouseHover(int64_t x, int64_t y) {
  auto dismiss = [this] {
    if (DismissHover) DismissHover();
  };
  auto pane = EditorGroup ? EditorGroup->Editor : nullptr;
  // Only an explicit false turns hovers off; an unset setting counts as on.
  if (!pane || Settings.LSP.Hover == std::optional<bool>(false)) {
    dismiss();
    return;
  }
  auto [line, col, found] = pane->TextPosAt(x, y);
  if (!found) {
    dismiss();
    return;
  }
  HoverRequest req;
  req.Path = EditorGroup->ActiveFilePath();
  req.Language = EditorGroup->ActiveLanguage();
  req.Line = line;
  req.Col = col;
  req.X = x;
  req.Y = y;
  if (const auto* d = diagnosticAt(pane->Diagnostics, line, col)) req.Diagnostic = d->Message;
  if (scheduleHover) scheduleHover(req);
}

void App::refreshWorkspaceWidgets() {
  auto& h = workspaceHooks;
  std::vector<std::string> folders = h.Folders ? h.Folders() : std::vector<std::string>{};
  if (h.RememberRecentFolders) h.RememberRecentFolders();
  // Has to be read before SetExplorerRoots below: afterwards the count would include the new
  // folders and the first one would not be recognised.
  size_t shownBefore = h.ExplorerRootCount ? h.ExplorerRootCount() : h.lastFolderCount;
  h.lastFolderCount = folders.size();
  if (h.SetExplorerRoots) h.SetExplorerRoots(folders);

  bool blank = h.EditorIsBlank && h.EditorIsBlank();
  if (folders.empty() && (blank || welcomeIsEmptyState)) {
    if (h.ShowEmptyState) h.ShowEmptyState();
  } else if (folders.empty()) {
    // Documents are still open, so the welcome page is only noted as due.
    welcomeWhenEmpty = true;
  } else if (shownBefore == 0) {
    // The first folder has just been added: the welcome page gives way to it.
    welcomeWhenEmpty = false;
    welcomeIsEmptyState = false;
    if (EditorGroup) {
      EditorGroup->EmptyStateID.clear();
      EditorGroup->ClosePluginTab("welcome");
    }
    ShowSidebar();
  }

  // Runs on every path, with an empty list too, so removed folders are dropped.
  if (h.SetSearchDirs) h.SetSearchDirs(folders);
  if (h.SetRepositoryDirs) h.SetRepositoryDirs(folders);
}

}  // namespace zuv::app
