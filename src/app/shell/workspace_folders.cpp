/*
 * Turns a list of paths into workspace folders: each is made absolute, then checked to be an
 * existing directory that the workspace does not refuse. The accepted ones are added in one call
 * and the failures come back joined, so a bad path does not block the rest.
 */
#include <sys/stat.h>

#include "app/shell/app.h"
#include "base/filepath.h"

namespace zuv::app {

base::Error App::addWorkspaceFolders(const std::vector<std::string>& paths) {
  const size_t before = Workspace.Folders.size();
  std::vector<base::Error> errs;
  std::vector<std::string> dirs;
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
    if (auto err = workspaceRefusal({*abs})) {
      errs.push_back(std::move(err));
      continue;
    }
    dirs.push_back(std::move(*abs));
  }
  Workspace.AddFolders(dirs);
  if (Workspace.Folders.size() != before) refreshWorkspaceWidgets();
  return base::Error::Join(std::move(errs));
}

}  // namespace zuv::app
