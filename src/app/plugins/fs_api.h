// A plugin's file access, confined to the folders its fs.read and fs.write grants
// name. A path is checked with its links resolved and then opened beneath a handle of
// the folder that allowed it, so a link swapped in between cannot lead outside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "plugin/host.h"
#include "plugin/permissions.h"

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

struct fsRoots {
  std::vector<std::string> dirs;  // absolute and cleaned, then each one's resolved form
  bool all = false;               // every path
};

// Roots of dirs: each made absolute (skipped when that fails), cleaned, and followed
// by its resolved form when that differs.
fsRoots newFsRoots(const std::vector<std::string>& dirs, bool all);

// Places a plugin reaches under no grant but "*": files that start programs, hold the
// grants or other plugins' data.
struct PluginFileLimits {
  std::vector<std::string> hidden;         // neither read nor written (plugin storage)
  std::vector<std::string> locked;         // never written (registry, settings, key bindings)
  std::vector<std::string> pluginFolders;  // written only inside the plugin's own folder
};

// The limits of this application: its plugin manager's folders and files and the
// configuration files on the read path.
PluginFileLimits pluginFileLimits(App& a);

// True when no plugin writes path short of a grant of every path: it lies in a hidden,
// locked or plugin folder of the limits, or in a git folder; another name (a hard link)
// of a locked file counts as that file.
bool outsidePluginWrites(const PluginFileLimits& limits, const std::string& path);

// Whether git takes dir as a git folder (a bare repository, or one put together by hand).
bool TakenAsGitFolder(const std::string& dir);

class PluginFilesystemAPI : public plugin::FilesystemAPI {
 public:
  fsRoots read;
  fsRoots write;
  plugin::FsVars vars;
  // Told the expanded path after each successful write.
  std::function<void(const std::string& path)> onWrite;
  PluginFileLimits limits;
  std::vector<std::string> ownDirs;  // the plugin's folder: writable inside pluginFolders, but not its .git
  size_t maxRead = SIZE_MAX;
  // Test seam: runs between the check of a path and its open.
  std::function<void()> afterCheck;

  bool FileExists(const std::string& path) override;
  base::Result<std::vector<plugin::FileEntry>> ListDir(const std::string& path) override;
  base::Result<std::string> ReadFile(const std::string& path) override;
  base::Error WriteFile(const std::string& path, std::string_view data) override;
  base::Error CheckRead(const std::string& path) override;
  base::Error CheckWrite(const std::string& path) override;
};

// The file host of p: its grants resolved against the workspace folders (taken as given,
// their links already resolved: see workspaceFolderPaths), its own folder added to both,
// limits applied unless a grant is "*".
std::shared_ptr<PluginFilesystemAPI> NewPluginFilesystemAPIFor(const plugin::Plugin& p,
                                                               const std::vector<std::string>& workspace,
                                                               PluginFileLimits limits = {});

}  // namespace zuv::app
