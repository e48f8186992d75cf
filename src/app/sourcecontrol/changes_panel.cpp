#include "app/sourcecontrol/changes_panel.h"

namespace zuv::app {

std::shared_ptr<scm::Repository> ChangesPanel::repository(const std::string& dir) const {
  for (const auto& g : groups)
    if (g.Dir == dir) return g.Repository;
  return nullptr;
}

void ChangesPanel::RefreshHistory() {
  lastLogDir.clear();
  refreshCommitLog();
}

}  // namespace zuv::app
