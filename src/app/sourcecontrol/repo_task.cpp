/*
 * Runs git steps over a list of folders as one task and reports the outcome in the status line.
 * Callers put a RepoTask together from the Op functions and pass it to RunRepoTask, which checks
 * permissions, marks the app busy and runs the steps on a worker, or in place if there is none.
 * The result goes to HandleRepoOpResult, which lifts the mark, invalidates the repository state
 * and reports. One mark, app.runningRepoOp, serves all tasks, so only one runs at a time.
 * Discarding changes does not use tasks: it goes to the panel after a question.
 */
#include "app/sourcecontrol/repo_task.h"

#include <algorithm>

#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"
#include "app/sourcecontrol/source_control.h"
#include "git/commit.h"
#include "git/runner.h"
#include "i18n/i18n.h"
#include "ui/commitview/changes_group.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

// One fixed ID, so the empty text set at the end reaches the same segment as the progress text set
// at the start.
constexpr const char* kProgressSegment = "repoop";

// The root queries of the new-branch dialog run on the UI loop: a hanging git counts
// as no repository after this long.
constexpr auto kRootQueryWait = std::chrono::seconds(10);

void setProgress(App& app, const std::string& t) {
  view::StatusSegment seg;
  seg.ID = kProgressSegment;
  seg.Side = "left";
  seg.Priority = 150;
  seg.Text = t;
  app.Status.SetSegment(seg);
}

}  // namespace

// The name prefixes errors and is compared in HandleRepoOpResult, so both places must change
// together. The last list is not passed to the run; it is what RunRepoTask checks permission for.
// The message is captured by copy because the step runs later.
RepoOp OpCommit(const std::string& message) {
  return {"commit", [message](const base::Context&, const std::string& dir) { return git::Commit(dir, message); },
          {"commit"}};
}

// The permission asked for is checkout, the command that makes the branch, while the name stays
// "branch" for the result handler.
RepoOp OpCreateBranch(const std::string& name) {
  return {"branch",
          [name](const base::Context&, const std::string& dir) { return git::CheckoutNewBranch(dir, name); },
          {"checkout"}};
}

RepoOp OpPull() { return {"pull", git::PullContext, {"pull"}}; }

// Not among the names that invalidate the history: after a push only the status is read anew.
RepoOp OpPush() { return {"push", git::PushContext, {"push"}}; }

// Finishes one folder before the next: commit and push over a and b run as a commit, a push, b
// commit, b push. The first error ends the whole task, so a failed push in a leaves b untouched,
// and nothing already done is undone. A step without a function counts as done.
base::Error runRepoTaskSteps(const base::Context& ctx, const RepoTask& task) {
  for (const auto& dir : task.Dirs)
    for (const auto& op : task.Ops) {
      base::Error err = op.Run ? op.Run(ctx, dir) : base::Error{};
      if (err) return base::Error::Wrap(op.Name, std::move(err));
    }
  return {};
}

void RunRepoTask(App& app, RepoTask task) {
  // Each task runs git, as syncing does: a commit, a clone, a branch typed by a plugin;
  // and each step in each folder only where the plugin's own git run of it could go.
  if (!app.mayRun("git.sync")) return;
  // Filled across all the checks and then handed to the watch, which is therefore set up before
  // the first step runs.
  std::vector<std::string> trees;
  for (const auto& dir : task.Dirs)
    for (const auto& op : task.Ops)
      if (!app.mayRunGit("git.sync", dir, op.Args, &trees)) return;
  // A second task is refused with a warning, not queued.
  if (!app.runningRepoOp.empty()) {
    app.statusMessage(i18n::Format("status.isAlreadyRunning", {{"runningRepoOp", app.runningRepoOp}}),
                      view::NotifyWarning);
    return;
  }
  // Has to come before the busy mark is set, since nothing would run to lift it.
  if (task.Dirs.empty() || task.Ops.empty()) return;
  // A plugin's task may write only what its own git could: no git folder put together
  // in the files a pull or a clone wrote.
  auto finish = [afterwards = app.gitPlantWatch(std::move(trees))](base::Error err) {
    // The check runs even after a failed step, but that step's error is the one reported; a
    // finding here only turns a success into a failure.
    if (base::Error planted = afterwards ? afterwards() : base::Error{}; planted && !err) err = std::move(planted);
    return err;
  };
  // This text is also the busy mark, so a task's Progress must not be empty or a second task could
  // start beside it. It is set before the worker starts and lifted in HandleRepoOpResult.
  app.runningRepoOp = task.Progress;
  setProgress(app, task.Progress + "\u2026");

  auto sc = app.sourceControl;
  if (!sc || !sc->goTask || !sc->postTask) {
    // Headless: the task runs here and now.
    base::Error err = finish(runRepoTaskSteps(base::Context::Background(), task));
    HandleRepoOpResult(app, RepoOpResult{std::move(task), std::move(err)});
    return;
  }
  // The worker gets no reference to the app and changes its state only through the posted result.
  // The lambda is mutable so that the task can be moved into that result once the steps have used
  // it.
  sc->goTask([ctx = sc->tasks, post = sc->postTask, task = std::move(task), finish = std::move(finish)]() mutable {
    base::Error err = finish(runRepoTaskSteps(ctx, task));
    // Shutdown ended it: nobody is left to tell.
    if (ctx.Done()) return;
    (void)post(std::any(RepoOpResult{std::move(task), std::move(err)}));
  });
}

// The mark is lifted first, so that OnDone may start another task without being refused.
void HandleRepoOpResult(App& app, const RepoOpResult& result) {
  app.runningRepoOp.clear();
  setProgress(app, "");
  RepositoryResource res = RepositoryResourceStatus;
  for (const auto& op : result.Task.Ops)
    if (op.Name == "commit" || op.Name == "pull" || op.Name == "branch") res |= RepositoryResourceHistory;
  // Done on failure too: with two folders, the first may have changed before the second failed.
  if (app.Repository) app.Repository->InvalidateAll(res);
  if (result.Err) {
    app.statusMessage(i18n::Format("status.failed", {{"progress", result.Task.Progress}, {"err", result.Err.message()}}),
                      view::NotifyError);
    return;
  }
  // Runs only on success and before the final message, which thus stays the last one shown.
  if (result.Task.OnDone) result.Task.OnDone();
  app.statusMessage(result.Task.Done, view::NotifyInfo);
}

// The message is cleared only by OnDone, so after a failed commit it is still there for another
// try. The panel is held weakly and the folder looked up again, as either may be gone by then.
void CommitChanges(App& app, const std::string& dir, const std::string& message) {
  RepoTask task;
  task.Progress = i18n::TextString("git.committing");
  task.Done = i18n::Format("git.committed", {{"message", message}});
  task.Dirs = {dir};
  task.Ops = {OpCommit(message)};
  std::weak_ptr<ChangesPanel> weak = app.Changes;
  task.OnDone = [weak, dir, message] {
    auto p = weak.lock();
    if (!p) return;
    for (const auto& g : p->groups)
      if (g.Dir == dir) {
        // Text typed while the commit ran is kept.
        p->clearCommitMessage(message);
        return;
      }
  };
  RunRepoTask(app, std::move(task));
}

// Makes the branch once in each distinct repository. Groups /r/a and /r/b inside one repository /r
// give /r a single time; a second run there would fail because the branch exists, and end the
// task.
void NewBranchDialog(App& app) {
  std::vector<std::string> roots;
  if (app.Changes)
    for (const auto& g : app.Changes->Groups()) {
      if (g.IsPR) continue;
      // The time limit is renewed for each group, so it bounds one query and not the whole loop.
      auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kRootQueryWait);
      auto root = git::RepoRootWithErrorContext(ctx, g.Dir);
      if (!root.ok() || root->empty()) continue;
      if (std::find(roots.begin(), roots.end(), *root) == roots.end()) roots.push_back(*root);
    }
  if (roots.empty()) {
    app.statusMessage(i18n::TextString("status.noGitRepositoriesInChangesPanel"), view::NotifyWarning);
    return;
  }
  App* a = &app;
  app.ShowInputDialogEx(i18n::TextString("git.newBranch"), i18n::TextString("git.branchName"), "", i18n::TextString("general.create"),
                        [a, roots](const std::string& name) {
                          RepoTask task;
                          task.Progress = i18n::TextString("git.creatingBranch");
                          task.Done = i18n::Format("git.createdBranch", {{"name", name}});
                          task.Dirs = roots;
                          task.Ops = {OpCreateBranch(name)};
                          RunRepoTask(*a, std::move(task));
                        });
}

// Acts on the selected row: a folder goes to the panel's own question, a file is handled here, and
// a staged file is left alone.
void DiscardSelected(App& app) {
  auto p = app.Changes;
  if (!p || p->commandContext == 1) return;
  widgets::TreeNodePtr sel = p->selectedRow();
  if (!sel) return;
  if (auto ref = p->workNode(sel->ID); ref && ref->Kind == "folder") {
    p->confirmDiscardFolder(sel);
    return;
  }
  auto file = p->workFile(sel->ID);
  if (!file || file->Kind != "file" || file->Status.Group == scm::kStaged) return;
  const std::string key = file->Status.Kind == scm::kUntracked ? "git.deleteUntrackedFileThisIsIrreversible"
                                                               : "git.discardChangesToThisIsIrreversible";
  const std::string dir = file->Dir;
  // Asked before the dialog opens, so nobody confirms something that is then refused.
  if (!app.mayRunGit("changes.discard", dir, {"checkout"})) return;
  // Copied, so the confirmed action concerns the file named in the question even if the selection
  // or the tree changes meanwhile.
  const scm::Change change = file->Status;
  std::weak_ptr<ChangesPanel> weak = p;
  ConfirmDiscard(app, i18n::Format(key, {{"path", change.Path}}), [weak, dir, change] {
    if (auto panel = weak.lock()) panel->applied(panel->discardChanges(dir, {change}));
  });
}

// Labels and handlers are paired by position: cancel first, discard second. The dialog is closed
// before the action runs, and an empty action just closes it.
void ConfirmDiscard(App& app, const std::string& message, std::function<void()> action) {
  App* a = &app;
  app.ShowUserQuestion(i18n::TextString("dialog.discardChanges"), message,
                       {i18n::TextString("general.cancel"), i18n::TextString("general.discard")},
                       {[a] { a->DismissDialog(); },
                        [a, action = std::move(action)] {
                          // Closing the dialog destroys this handler: keep what runs after.
                          auto run = action;
                          App* app = a;
                          app->DismissDialog();
                          if (run) run();
                        }});
}

}  // namespace zuv::app
