#include <sys/stat.h>

#include "app/shell/app.h"
#include "base/filepath.h"

namespace zuv::app {

base::Error App::addWorkspaceFolders(const std::vector<std::string>& paths) {
  const size_t before = Workspace.Folders.size();
  std::vector<base::Error> errs;
  for (const auto& p : paths) {
    auto abs = base::Abs(workspace::ExpandPath(p));
    if (!abs) {
      errs.push_back(abs.error());
      continue;
    }
    struct stat st;
    if (stat(abs->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      errs.push_back(base::Errorf("not a directory: {}", *abs));
      continue;
    }
    Workspace.AddFolder(*abs);
  }
  if (Workspace.Folders.size() != before) refreshWorkspaceWidgets();
  return base::Error::Join(std::move(errs));
}

}  // namespace zuv::app
