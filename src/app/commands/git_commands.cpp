/*
 * Fills the command palette with the source-control commands and holds the small actions behind
 * them. A handler keeps a pointer to the App and looks up the Changes panel or the editor group
 * when it runs, so either may be missing at that point. Staging goes through the panel, pull, push
 * and sync become a RepoTask given to RunRepoTask, navigation turns the panel's groups into one
 * list of paths, and the permalink asks git directly.
 */
#include "app/commands/git_commands.h"

#include <filesystem>
#include <set>

#include "app/commands/editor_commands.h"
#include "app/commands/options_commands.h"
#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/pr_review.h"
#include "app/sourcecontrol/repo_task.h"
#include "app/sourcecontrol/repository_state.h"
#include "core/clipboard/clipboard.h"
#include "git/revision.h"
#include "git/status.h"
#include "git/runner.h"
#include "i18n/i18n.h"
#include "ui/commitview/changes_group.h"
#include "ui/group/editor_group.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// The selected working-tree file staged (or unstaged) when it is on the other side.
void stageSelected(App& app, bool unstage) {
  auto p = app.Changes;
  // Context 0 means the working tree was the last one in use; after the history tree had the
  // focus, this command must not stage anything.
  if (!p || p->commandContext != 0) return;
  auto sel = p->selectedRow();
  if (!sel) return;
  auto file = p->workFile(sel->ID);
  if (!file || file->Kind != "file") return;
  // The left side tells whether the file is staged already. Staging (unstage false) a staged file
  // stops here, and so does unstaging one that is not staged.
  if ((file->Status.Group == scm::kStaged) != unstage) return;
  const std::string dir = file->Dir, path = file->Status.Path;
  p->applied(p->stagePaths(dir, unstage, {path}));
}

// One wrapper for the folder commands: op names the panel method. The row is passed on even if
// nothing is selected, so an op used here must cope with a null row.
std::function<void()> onPanel(App& app, void (ChangesPanel::*op)(const widgets::TreeNodePtr&)) {
  return [a = &app, op] {
    if (auto p = a->Changes) (p.get()->*op)(p->selectedRow());
  };
}

// The same ten seconds staging gets: a hanging git must not freeze the window.
constexpr std::chrono::seconds kRepoRootWait{10};

}  // namespace

std::vector<RepoOp> pullOps() { return {OpPull()}; }
std::vector<RepoOp> pushOps() { return {OpPush()}; }
// The pull comes first because git refuses a push while the remote branch has commits that the
// local one lacks.
std::vector<RepoOp> syncOps() { return {OpPull(), OpPush()}; }

std::function<void()> repoTaskCommand(App& app, std::string_view progressKey, std::string_view doneKey,
                                      std::vector<RepoOp> (*ops)(), std::vector<std::string> dirs) {
  // The texts are stored as strings because the returned function runs long after this call. They
  // are translated once, here, so a later change of language does not reach a command already
  // built.
  return [a = &app, progress = std::string(i18n::Text(progressKey)), done = std::string(i18n::Text(doneKey)), ops,
          dirs = std::move(dirs)] {
    RepoTask task;
    task.Progress = progress;
    task.Done = done;
    task.Dirs = dirs;
    // An empty list stands for the folders the panel has at this moment, so folders added after
    // registration are included. Without a panel it stays empty.
    if (task.Dirs.empty() && a->Changes) task.Dirs = a->Changes->Dirs;
    task.Ops = ops();
    RunRepoTask(*a, std::move(task));
  };
}

void RefreshChanges(App& app) {
  if (app.Repository) {
    app.Repository->RefreshNow(RepositoryResourceStatus | RepositoryResourceHistory);
    return;
  }
  if (app.Changes) app.Changes->Refresh();
}

std::vector<std::string> changedFilePaths(App& app) {
  std::vector<std::string> out;
  if (!app.Changes) return out;
  // Only for finding duplicates: the order of the result comes from out, since a set would sort
  // the paths.
  std::set<std::string> seen;
  for (const ui::ChangesGroup& g : app.Changes->Groups()) {
    // A pull request's pseudo folder is no folder: the editor could not open its entries.
    if (g.IsPR) continue;
    for (const auto* files : {&g.Staged, &g.Unstaged})
      for (const git::FileStatus& f : *files) {
        // Joined and normalized as text, without touching the disk, so that "/r" with "a/../b.txt"
        // gives "/r/b.txt". changesNavFile compares these strings with the active path exactly, so
        // both need the same form.
        std::string p = (std::filesystem::path(g.Dir) / f.Path).lexically_normal().string();
        if (seen.insert(p).second) out.push_back(std::move(p));
      }
  }
  return out;
}

void changesNavFile(App& app, int step) {
  const std::vector<std::string> paths = changedFilePaths(app);
  if (paths.empty()) {
    app.statusMessage(std::string(i18n::Text("status.noChangedFiles")), view::NotifyInfo);
    return;
  }
  if (!app.EditorGroup) return;
  const std::string cur = app.EditorGroup->ActiveFilePath();
  const auto n = static_cast<int64_t>(paths.size());
  // Stays 0 when the active file is not in the list, so both directions then open the first entry.
  int64_t target = 0;
  for (int64_t i = 0; i < n; ++i)
    if (paths[static_cast<size_t>(i)] == cur) {
      // In C++ the remainder keeps the sign of the left side, so n is added before a second
      // remainder. With n = 3, i = 0 and step = -1: -1 % 3 is -1, plus 3 is 2, the last file. This
      // needs signed numbers, hence the casts.
      target = ((i + step) % n + n) % n;
      break;
    }
  (void)app.EditorGroup->OpenFile(paths[static_cast<size_t>(target)]);  // the group reports a failure
  if (app.Settings.Editor.FocusOnOpen) app.focusEditor();
}

void ExpandAllChangesFiles(App& app) {
  if (app.Changes) app.Changes->ExpandAll();
}

void CollapseAllChangesFiles(App& app) {
  if (app.Changes) app.Changes->CollapseAll();
}

void CopyPermalink(App& app) {
  auto g = app.EditorGroup;
  const std::string file = g ? g->ActiveFilePath() : "";
  // A null group has left file empty, so the first test ends the condition before g is used.
  if (file.empty() || g->IsActiveVirtual()) {
    app.statusMessage(std::string(i18n::Text("status.noFileOpen")), view::NotifyWarning);
    return;
  }
  // The call below blocks its caller, so the wait has an upper limit; an error ends in the same
  // message as a folder outside git.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kRepoRootWait);
  auto root = git::RepoRootWithErrorContext(ctx, std::filesystem::path(file).parent_path().string());
  cancel.Cancel();
  if (!root.ok() || root->empty()) {
    app.statusMessage(std::string(i18n::Text("status.notAGitRepository")), view::NotifyWarning);
    return;
  }
  // Counted from zero, and 0 also when no text editor is active, so that the link then points to
  // the first line.
  int line = 0;
  if (g->IsEditorActive())
    if (auto c = g->ActiveCursor()) line = static_cast<int>(c->Line);
  const std::string link = git::Permalink(*root, file, line);
  // An empty link is how Permalink reports failure; the clipboard then keeps what it had.
  if (link.empty()) {
    app.statusMessage(std::string(i18n::Text("status.couldNotGeneratePermalinkNoRemoteFound")), view::NotifyWarning);
    return;
  }
  clipboard::Set(link);
  app.statusMessage(std::string(i18n::Text("status.permalinkCopiedToClipboard")), view::NotifyInfo);
}

void registerGitCommands(App& app) {
  // The handlers capture this pointer by value and outlive the call, so the App must live as long
  // as its commands. The panel is not captured, so it may be created or replaced after
  // registration.
  App* a = &app;
  addCommand(app, "changes.nextFile", "command.gitNextChangedFile", {"git", "changes", "file", "navigate", "next"},
             [a] { changesNavFile(*a, 1); });
  addCommand(app, "changes.prevFile", "command.gitPreviousChangedFile",
             {"git", "changes", "file", "navigate", "previous"}, [a] { changesNavFile(*a, -1); });
  addCommand(app, "changes.openDiff", "command.gitOpenChanges", {"git", "changes", "diff", "compare"}, [a] {
    if (a->Changes) a->Changes->OpenSelectedDiff(false);
  });
  addCommand(app, "changes.openExtendedDiff", "command.gitOpenFullDiff", {"git", "changes", "diff", "compare"}, [a] {
    if (a->Changes) a->Changes->OpenSelectedDiff(true);
  });
  addCommand(app, "changes.openFile", "command.gitOpenFile", {"git", "changes"}, [a] {
    if (a->Changes) a->Changes->ActivateSelected();
  });
  addCommand(app, "changes.viewAll", "command.gitOpenCurrentChanges", {"git", "changes", "diff", "all", "working tree"},
             [a] { OpenCurrentChanges(*a); });
  addCommand(app, "changes.refresh", "command.gitRefreshChanges", {"git", "changes", "reload"},
             [a] { RefreshChanges(*a); });
  addCommand(app, "changes.expandAll", "command.gitExpandAllFileTrees",
             {"git", "changes", "history", "detail", "tree", "folder", "expand"}, [a] { ExpandAllGitFiles(*a); });
  addCommand(app, "changes.collapseAll", "command.gitCollapseAllFileTrees",
             {"git", "changes", "history", "detail", "tree", "folder", "collapse"}, [a] { CollapseAllGitFiles(*a); });
  addCommand(app, "changes.expandAllWorkingTree", "command.gitExpandAllChangesFiles",
             {"git", "changes", "working", "tree", "folder", "expand"}, [a] { ExpandAllChangesFiles(*a); });
  addCommand(app, "changes.collapseAllWorkingTree", "command.gitCollapseAllChangesFiles",
             {"git", "changes", "working", "tree", "folder", "collapse"}, [a] { CollapseAllChangesFiles(*a); });
  addCommand(app, "changes.expandAllCommitDetail", "command.gitExpandAllCommitDetailFiles",
             {"git", "commit", "detail", "file", "expand"}, [a] { ExpandAllCommitDetailFiles(*a); });
  addCommand(app, "changes.collapseAllCommitDetail", "command.gitCollapseAllCommitDetailFiles",
             {"git", "commit", "detail", "file", "collapse"}, [a] { CollapseAllCommitDetailFiles(*a); });
  addCommand(app, "changes.stage", "command.gitStageFile", {"git", "changes", "add"}, [a] { stageSelected(*a, false); });
  addCommand(app, "changes.unstage", "command.gitUnstageFile", {"git", "changes", "remove"},
             [a] { stageSelected(*a, true); });
  addCommand(app, "changes.discard", "command.gitDiscardChanges", {"git", "changes", "revert", "undo"},
             [a] { DiscardSelected(*a); });
  addCommand(app, "changes.stageFolder", "command.gitStageFolder", {"git", "changes", "add", "folder", "directory"},
             onPanel(app, &ChangesPanel::stageFolder));
  addCommand(app, "changes.unstageFolder", "command.gitUnstageFolder",
             {"git", "changes", "remove", "folder", "directory"}, onPanel(app, &ChangesPanel::unstageFolder));
  addCommand(app, "changes.discardFolder", "command.gitDiscardFolderChanges",
             {"git", "changes", "revert", "undo", "folder", "directory"},
             onPanel(app, &ChangesPanel::confirmDiscardFolder));
  // No folders are passed for pull, push and sync, so each run takes the panel's folders.
  addCommand(app, "git.pull", "command.gitPull", {"git", "fetch", "download"},
             repoTaskCommand(app, "git.pulling", "git.pulledSuccessfully", pullOps));
  addCommand(app, "git.push", "command.gitPush", {"git", "upload", "publish"},
             repoTaskCommand(app, "git.pushing", "git.pushedSuccessfully", pushOps));
  addCommand(app, "git.sync", "command.gitSync", {"git", "fetch", "upload"},
             repoTaskCommand(app, "git.syncing", "git.syncedSuccessfully", syncOps));
  addCommand(app, "git.newBranch", "command.gitNewBranch", {"git", "branch", "create"}, [a] { NewBranchDialog(*a); });
  addCommand(app, "git.copyPermalink", "command.gitCopyGitHubPermalink",
             {"git", "github", "link", "url", "permalink", "copy"}, [a] { CopyPermalink(*a); });
}

void registerPRCommands(App& app) {
  App* a = &app;
  addCommand(app, "pr.openDiff", "command.gitOpenPRDiff", {"git", "pull request", "github"},
             [a] { OpenPullRequestDialog(*a); });
  addCommand(app, "pr.close", "command.gitClosePR", {"git", "pull request", "github"}, [a] { ClosePRGroups(*a); });
}

}  // namespace zuv::app
