// The explorer command family. A command acts on the row whose menu is open, else the
// selected row; the path commands on the active document.
#include "app/commands/explorer_commands.h"

#include <sys/stat.h>

#include <utility>

#include "app/commands/editor_commands.h"
#include "app/commands/save.h"
#include "app/shell/app.h"
#include "base/filepath.h"
#include "core/clipboard/clipboard.h"
#include "trash/trash.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "ui/workbench/sidebar_widget.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

// Gives "" both when there is no explorer and when no row is selected, so callers have one value
// to test for "nothing to act on".
std::string selectedPath(const App& a) {
  if (!a.Explorer) return "";
  auto n = a.Explorer->Tree->Selected();
  return n ? n->ID : std::string();
}

// The row the command is for; `forget` drops the remembered menu row.
std::string targetPath(App& a, bool forget) {
  // Commands that use the path within the same call pass true for `forget`. New file, new folder,
  // rename and delete pass false, and the remembered row is still set after they have opened their
  // dialog.
  if (a.ExplorerContextNode) {
    // The path is copied out before the pointer is cleared, because clearing it may drop the last
    // reference to the node.
    std::string id = a.ExplorerContextNode->ID;
    if (forget) a.ExplorerContextNode = nullptr;
    return id;
  }
  return selectedPath(a);
}

// The callback looks the panel up when it runs, not when it is made. Dialogs may answer much
// later, and by then the explorer may have been replaced or be gone. Only the App's address is
// kept, so the App must outlive the callback.
std::function<void()> reloadExplorer(App& a) {
  return [p = &a] {
    if (p->Explorer) p->Explorer->Reload();
  };
}

// Shows the explorer, also with the sidebar hidden, and opens its filter with the keys.
void explorerFind(App& a) {
  if (!a.Explorer || !a.Explorer->Search) return;
  // The panel is shown and focused before the filter opens, so the next key typed goes to the
  // filter through the panel's adapter.
  a.ShowPanel("explorer", a.Explorer->Adapter);
  a.Explorer->Search->ShowSearch();
}

// The exchange clears the remembered row on every path, even with no explorer, while `node` keeps
// the row alive until its activation has returned.
void explorerOpen(App& a) {
  auto node = std::exchange(a.ExplorerContextNode, nullptr);
  if (!a.Explorer) return;
  if (node) {
    // Activated by path and not through the selection, so a menu opened on an unselected row acts
    // on that row.
    a.Explorer->ActivatePath(node->ID);
    return;
  }
  a.Explorer->Tree->ActivateSelected();
}

void explorerDelete(App& a) {
  // This function is used only when the trash setting is on, and then from a background task, so
  // it takes all it needs as arguments and captures nothing.
  a.confirmFileDelete(targetPath(a, false), reloadExplorer(a), [](const base::Context& ctx, const std::string& p) {
    return trash::MoveContext(ctx, p);
  });
}

// Works on the active tab and ignores the tree. It asks activeFilePath, not revealableActiveFile,
// so copying still works while a read-only diff is active and gives the path of the file behind
// it.
void copyActivePath(App& a, bool relative) {
  std::string path = activeFilePath(a);
  if (path.empty()) {
    a.statusMessage(uiText("status.noFileOpen"), view::NotifyWarning);
    return;
  }
  clipboard::Set(relative ? relativePath(a, path) : path);
  a.statusMessage(uiText(relative ? "status.relativePathCopiedToClipboard" : "status.absolutePathCopiedToClipboard"),
                  view::NotifyInfo);
}

void openInTerminal(App& a) {
  // The menu row is forgotten here even if no terminal can be opened afterwards.
  std::string path = targetPath(a, true);
  if (path.empty()) {
    a.statusMessage(uiText("status.noFileSelected"), view::NotifyWarning);
    return;
  }
  // A path that cannot be examined is tried as the folder itself.
  struct stat st {};
  // Only an existing non-directory is replaced by its parent: "/w/a.txt" starts in "/w", while
  // "/w/sub" is used as it is. stat follows links, so a link to a directory counts as a directory.
  std::string cwd = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? base::Dir(path) : path;
  TerminalSpec spec;
  spec.Cwd = cwd;
  (void)a.SpawnTerminalSpec(spec);  // reports its own failure
}

void revealActiveFile(App& a) {
  std::string path = revealableActiveFile(a);
  // Checked before the sidebar is touched, so a command with nothing to reveal leaves the layout
  // as it was.
  if (path.empty()) {
    a.statusMessage(uiText("status.noFileOpen"), view::NotifyWarning);
    return;
  }
  // The panel is switched first and the sidebar shown second, so a hidden sidebar comes up with
  // the explorer already in front.
  if (a.Sidebar) a.Sidebar->SetActivePanel("explorer");
  if (a.Sidebar && !a.Sidebar->Visible) a.ShowSidebar();
  // The explorer is in front by now, so the warning about a file it does not list appears beside
  // the tree in question.
  if (!a.Explorer || !a.Explorer->RevealPath(path))
    a.statusMessage(uiText("status.fileIsNotInTheExplorer"), view::NotifyWarning);
}

}  // namespace

std::string activeFilePath(App& app) {
  if (!app.EditorGroup) return "";
  auto* t = app.EditorGroup->activeTab();
  if (!t || t->Virtual) return "";
  std::string path = t->FilePath;
  constexpr std::string_view kDiff = " (diff)";
  // The size test comes first because the subtraction would wrap on a shorter name. "f.txt (diff)"
  // has 12 characters and the suffix 7, so the comparison starts at 5 and "f.txt" remains.
  if (path.size() >= kDiff.size() && path.compare(path.size() - kDiff.size(), kDiff.size(), kDiff) == 0)
    path.resize(path.size() - kDiff.size());
  // An empty path has to leave here, or it would go on to be joined with the workspace folder.
  if (path.empty() || path[0] == '/') return path;
  std::string first = app.Workspace.Primary();
  // With "/w" as the first folder "f.txt" becomes "/w/f.txt"; with no folder open it stays
  // relative.
  return first.empty() ? path : base::Join(first, path);
}

std::string revealableActiveFile(App& app) {
  if (app.EditorGroup) {
    auto dv = app.EditorGroup->ActiveDiffWidget();
    // A diff that can be edited falls through and is treated like an ordinary tab.
    if (dv && !dv->editable) return "";
  }
  return activeFilePath(app);
}

std::string relativePath(const App& app, const std::string& path) {
  // With folders "/w" and "/w/sub", "/w/sub/a.txt" reads "a.txt" in whichever order the folders
  // were added.
  if (auto f = app.Workspace.FolderForFile(path)) {
    if (auto rel = base::Rel(f->Path, path)) return *rel;
  }
  std::string first = app.Workspace.Primary();
  if (!first.empty()) {
    // Reached for files outside the workspace folders, so the result may climb: "/w/b.txt" seen
    // from "/w/sub" is "../b.txt".
    if (auto rel = base::Rel(first, path)) return *rel;
  }
  return path;
}

// The quiet counterpart of revealActiveFile: it neither switches panels nor shows the sidebar, and
// a file without a row is passed over without a message.
void autoRevealActiveFile(App& app) {
  if (!app.Settings.Explorer.AutoReveal || !app.Explorer) return;
  std::string path = revealableActiveFile(app);
  if (!path.empty()) app.Explorer->RevealPath(path);
}

// Most of the handlers keep the App's address, so the App must outlive the registered commands.
// The order of the calls is the order of registration, which the tests compare.
void registerExplorerCommands(App& app) {
  App* a = &app;
  addCommand(app, "explorer.find", "command.explorerFind", {"explorer", "search", "filter", "folder", "find"},
             [a] { explorerFind(*a); });
  addCommand(app, "explorer.refresh", "command.explorerRefresh", {"view", "file", "reload"}, [a] {
    if (a->Explorer) a->Explorer->Reload();
  });
  // Bound to the panel that exists now.
  std::weak_ptr<ui::NavigationPanel> ex = app.Explorer;
  // Refresh looks the panel up on each run, but these two hold a weak pointer taken at
  // registration. The panel must therefore exist before this function is called, and once it is
  // destroyed both commands do nothing.
  addCommand(app, "explorer.expandAll", "command.explorerExpandAll", {"view", "file", "tree", "folder", "expand"},
             [ex] {
               if (auto p = ex.lock()) p->ExpandAll();
             });
  addCommand(app, "explorer.collapseAll", "command.explorerCollapseAll",
             {"view", "file", "tree", "folder", "collapse"}, [ex] {
               if (auto p = ex.lock()) p->CollapseAll();
             });
  addCommand(app, "explorer.open", "command.explorerToggleNode", {"view", "file"}, [a] { explorerOpen(*a); });
  // The target is fixed when the command runs; the reload callback runs only after the name is
  // entered and the file is made.
  addCommand(app, "explorer.newFile", "command.explorerNewFile", {"view", "file", "create"},
             [a] { a->FileOpNewFile(targetPath(*a, false), reloadExplorer(*a)); });
  addCommand(app, "explorer.newFolder", "command.explorerNewFolder", {"view", "file", "create", "directory"},
             [a] { a->FileOpNewFolder(targetPath(*a, false), reloadExplorer(*a)); });
  addCommand(app, "explorer.rename", "command.explorerRename", {"view", "file"},
             [a] { a->FileOpRename(targetPath(*a, false), reloadExplorer(*a)); });
  addCommand(app, "explorer.delete", "command.explorerDelete", {"view", "file", "remove"}, [a] { explorerDelete(*a); });
  addCommand(app, "file.copyAbsolutePath", "command.fileCopyAbsolutePath",
             {"file", "path", "copy", "clipboard", "absolute"}, [a] { copyActivePath(*a, false); });
  addCommand(app, "file.copyRelativePath", "command.fileCopyRelativePath",
             {"file", "path", "copy", "clipboard", "relative"}, [a] { copyActivePath(*a, true); });
  addCommand(app, "explorer.reveal", "command.explorerRevealInFileManager",
             {"explorer", "file", "reveal", "manager", "folder", "finder", "open"},
             [a] { a->FileOpReveal(targetPath(*a, true)); });
  addCommand(app, "explorer.revealActiveFile", "command.explorerRevealActiveFile",
             {"explorer", "file", "reveal", "locate", "sync", "tree", "select"}, [a] { revealActiveFile(*a); });
  addCommand(app, "explorer.copyAbsolutePath", "command.explorerCopyAbsolutePath",
             {"explorer", "file", "path", "copy", "clipboard", "absolute"},
             [a] { a->FileOpCopyAbsolutePath(targetPath(*a, true)); });
  addCommand(app, "explorer.openInTerminal", "command.explorerOpenInTerminal",
             {"explorer", "folder", "terminal", "shell", "cd", "open"}, [a] { openInTerminal(*a); });
  addCommand(app, "explorer.copyRelativePath", "command.explorerCopyRelativePath",
             {"explorer", "file", "path", "copy", "clipboard", "relative"},
             [a] { a->FileOpCopyRelativePath(targetPath(*a, true)); });
  addCommand(app, "explorer.removeRoot", "command.explorerRemoveFolderFromWorkspace",
             {"explorer", "workspace", "folder", "remove"}, [a] { a->FileOpRemoveRoot(targetPath(*a, true)); });

  // The path passed to the hook is ignored. The active tab is read instead, so diff names and
  // relative paths are resolved just as they are for the command.
  app.hooks.autoRevealActiveFile = [a](const std::string&) { autoRevealActiveFile(*a); };
  app.viewHooks.copyAbsolutePath = [a](const std::string& path) { a->FileOpCopyAbsolutePath(path); };
}

}  // namespace zuv::app
