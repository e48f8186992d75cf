// Repository tasks: commit, pull, push, sync and branch creation as named steps run
// over folders on a source-control worker, one task at a time, with a progress segment
// while they run and one message at the end. Also the commit and new-branch entry
// points and the discard confirmation. UI loop unless said otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::app {

class App;

// One step, run in one folder. Local steps ignore ctx and always finish; network steps
// end with it (only shutdown ends it).
struct RepoOp {
  std::string Name;  // "pull", "push", "commit", "branch", "clone"
  std::function<base::Error(const base::Context& ctx, const std::string& dir)> Run;
  // The git line it amounts to in its folder, held as a plugin's own run of it would be
  // when a plugin sets the task off.
  std::vector<std::string> Args;
};

struct RepoTask {
  std::string Progress;  // translated, e.g. "Pulling"; names the running task
  std::string Done;      // translated success message
  std::vector<std::string> Dirs;
  std::vector<RepoOp> Ops;
  std::function<void()> OnDone;  // after a successful task
};

// Posted once when a task ends.
struct RepoOpResult {
  RepoTask Task;
  base::Error Err;
};

RepoOp OpCommit(const std::string& message);
RepoOp OpCreateBranch(const std::string& name);
RepoOp OpPull();
RepoOp OpPush();

// Every step in every folder, in order; the first failure ends the task as
// "<step>: <error>". Any thread.
base::Error runRepoTaskSteps(const base::Context& ctx, const RepoTask& task);

// Starts the task unless another one runs ("… is already running") or it has nothing
// to do (silently).
void RunRepoTask(App& app, RepoTask task);
void HandleRepoOpResult(App& app, const RepoOpResult& result);

// The commit field's submit: commits in dir; the field is cleared once it succeeded.
void CommitChanges(App& app, const std::string& dir, const std::string& message);
// Asks for a name and creates the branch in every repository of the Changes panel.
void NewBranchDialog(App& app);
// The selected working-tree file (or folder) discarded after a confirmation.
void DiscardSelected(App& app);
// The confirmation every discard asks; action runs after the dialog closed on Discard.
void ConfirmDiscard(App& app, const std::string& message, std::function<void()> action);

}  // namespace zuv::app
