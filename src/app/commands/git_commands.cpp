#include "app/commands/git_commands.h"

#include "app/commands/editor_commands.h"
#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/repo_task.h"
#include "i18n/i18n.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// The selected working-tree file staged (or unstaged) when it is on the other side.
void stageSelected(App& app, bool unstage) {
  auto p = app.Changes;
  if (!p || p->commandContext != 0) return;
  auto sel = p->selectedRow();
  if (!sel) return;
  auto it = p->workFiles.find(sel->ID);
  if (it == p->workFiles.end() || it->second.Kind != "file") return;
  if ((it->second.Status.Group == scm::kStaged) != unstage) return;
  const std::string dir = it->second.Dir, path = it->second.Status.Path;
  p->applied(p->stagePaths(dir, unstage, {path}));
}

// Titles and the task's texts are translated once, now.
std::function<void()> repoTask(App& app, std::string_view progress, std::string_view done,
                               std::vector<RepoOp> (*ops)()) {
  return [a = &app, progress = std::string(i18n::Text(progress)), done = std::string(i18n::Text(done)), ops] {
    RepoTask task;
    task.Progress = progress;
    task.Done = done;
    if (a->Changes) task.Dirs = a->Changes->Dirs;
    task.Ops = ops();
    RunRepoTask(*a, std::move(task));
  };
}

std::function<void()> onPanel(App& app, void (ChangesPanel::*op)(const widgets::TreeNodePtr&)) {
  return [a = &app, op] {
    if (auto p = a->Changes) (p.get()->*op)(p->selectedRow());
  };
}

}  // namespace

void registerGitCommands(App& app) {
  App* a = &app;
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
  addCommand(app, "git.pull", "command.gitPull", {"git", "fetch", "download"},
             repoTask(app, "git.pulling", "git.pulledSuccessfully", [] { return std::vector<RepoOp>{OpPull()}; }));
  addCommand(app, "git.push", "command.gitPush", {"git", "upload", "publish"},
             repoTask(app, "git.pushing", "git.pushedSuccessfully", [] { return std::vector<RepoOp>{OpPush()}; }));
  addCommand(app, "git.sync", "command.gitSync", {"git", "fetch", "upload"},
             repoTask(app, "git.syncing", "git.syncedSuccessfully",
                      [] { return std::vector<RepoOp>{OpPull(), OpPush()}; }));
  addCommand(app, "git.newBranch", "command.gitNewBranch", {"git", "branch", "create"}, [a] { NewBranchDialog(*a); });
}

}  // namespace zuv::app
