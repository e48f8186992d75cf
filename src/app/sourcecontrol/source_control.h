// Source control joined to the window: the repository state built from the workspace,
// the shell's seams filled, and the records it posts handled on the UI loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/app.h"
#include "app/sourcecontrol/active_file.h"
#include "app/sourcecontrol/diff_open.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"

namespace zuv::app {

// What the window keeps of source control: the state, and the workers every
// source-control read runs on (joined at shutdown).
struct SourceControl {
  std::shared_ptr<RepositoryState> state;
  std::shared_ptr<ChangesPanel> changes;
  std::shared_ptr<base::WorkerGroup> workers;
  // Repository tasks: the context only shutdown ends, how a task's worker starts and
  // how its result reaches the UI loop (unset: tasks run inline).
  base::Context tasks = base::Context::Background();
  base::CancelHandle cancelTasks;
  std::function<void(std::function<void()>)> goTask;
  repositoryPoster postTask;
  // The active document's gutter, inline diff and blame.
  activeFileState active;
  // The one pending diff open.
  diffOpenState diffOpen;
};

// Called right after the application is built and before Init: builds the state with
// the workspace folders, keeps it in App::Repository, App::Changes and
// App::sourceControl, fills the shell's source-control hooks, the invalidation entry
// points and the payload rows, and hands the explorer the colours of every scan.
std::shared_ptr<SourceControl> AttachSourceControl(App& app);
// Writes the history section's height to "state.json" when it changed.
void persistCommitHistoryHeight(App& app, ChangesPanel& panel);
// The Changes panel's callbacks into the window: commit, discard confirmation, errors
// and opening files (the widget-callback step of start-up).
void wireChangesPanel(App& app);

// The active tab's file (none for a virtual tab) to the state, its branch to the
// status bar's "branch" segment; gives the active repository root.
std::string SyncRepositoryBranch(App& app, RepositoryState& state);
// Source control is on screen while the sidebar shows the Changes panel.
void syncRepositoryObservation(App& app, RepositoryState& state);

}  // namespace zuv::app
