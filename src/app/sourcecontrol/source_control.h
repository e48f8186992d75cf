// Source control joined to the window: the repository state built from the workspace,
// the shell's seams filled, and the records it posts handled on the UI loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"

namespace zuv::app {

// What the window keeps of source control: the state, the workers every source-control
// read runs on (joined at shutdown) and the application's invalidation entry points.
struct SourceControl {
  std::shared_ptr<RepositoryState> state;
  std::shared_ptr<ChangesPanel> changes;
  std::shared_ptr<base::WorkerGroup> workers;
  // Mark a path's repository, or every repository, out of date. UI loop.
  std::function<void(const std::string& path, RepositoryResource resources)> invalidateRepositoryPath;
  std::function<void(RepositoryResource resources)> invalidateAllRepositories;
  // The same from any thread: posted to the UI loop ("" means every repository).
  std::function<void(const std::string& path, RepositoryResource resources)> postRepositoryInvalidation;
};

// Called right after the application is built and before Init: builds the state with
// the workspace folders, fills the shell's source-control hooks and the payload rows.
// The hooks hold what it returns for the life of the application.
std::shared_ptr<SourceControl> AttachSourceControl(App& app);

// The active tab's file (none for a virtual tab) to the state, its branch to the
// status bar's "branch" segment; gives the active repository root.
std::string SyncRepositoryBranch(App& app, RepositoryState& state);
// Source control is on screen while the sidebar shows the Changes panel.
void syncRepositoryObservation(App& app, RepositoryState& state);

}  // namespace zuv::app
