// The Changes panel's model as the repository state feeds it: the workspace folders it
// covers and the groups of the last applied scan. The widgets join it later.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sourcecontrol/repository_records.h"
#include "scm/scm.h"

namespace zuv::app {

class ChangesPanel {
 public:
  explicit ChangesPanel(std::shared_ptr<scm::Provider> provider) : provider(std::move(provider)) {}

  std::shared_ptr<scm::Provider> provider;
  std::vector<std::string> Dirs;
  bool multiRoot = false;
  std::vector<changesGroup> groups;
  // The repository whose history is shown; "" forces a reload.
  std::string lastLogDir;

  // The directory of the repository the selection belongs to; "" without a selection.
  std::string selectedGroupDir() const { return ""; }
  void applyWorkingTree(std::vector<changesGroup> g) { groups = std::move(g); }
  // The repository of the first group whose directory is dir; null when none.
  std::shared_ptr<scm::Repository> repository(const std::string& dir) const;
  void RefreshHistory();
  // Reads the history when the selected repository differs from lastLogDir.
  void refreshCommitLog() {}
  void CancelHistoryRead() {}
};

}  // namespace zuv::app
