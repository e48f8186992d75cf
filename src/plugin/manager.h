// The plugin manager: owns the plugins folder, the registry and the storage folder of
// one program run, and installs, updates and removes plugins there. Runs on the UI
// loop, except Install and PluginUpdate::Fetch, which run on workers and touch only
// the folders and the update record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "plugin/manifest.h"
#include "plugin/registry.h"

namespace zuv::plugin {

class Plugin;

// Makes sure the English source catalogues a manifest's translations were made from
// are cached below cacheBase (the configuration directory).
using PrepareLanguageSourcesFunc = std::function<base::Error(const std::string& cacheBase, const Manifest& m)>;

// One pending update: made by PrepareUpdate on the UI loop, filled by Fetch on a
// worker, consumed by ApplyUpdate on the UI loop.
struct PluginUpdate {
  std::string name;
  std::string dir;  // pluginsDir joined with name
  std::string repo;
  std::string repoPath;
  plugin::Manifest manifest;  // set by a successful Fetch
  std::string sourceDir;      // the folder of the registry file
  std::string pluginsDir;
  PrepareLanguageSourcesFunc prepareLanguageSources;

  const std::string& Name() const { return name; }
  base::Error Fetch();
};

class Manager {
 public:
  Manager(std::string pluginsDir, std::string registryPath, std::vector<std::string> extraDirs);

  const std::string& PluginsDir() const { return pluginsDir; }
  const std::string& StorageDir() const { return storageDir; }
  plugin::Registry& Registry() { return registry; }

  // Clones the repository at url (https only) into the plugins folder, the whole of it
  // or only its subfolder, and returns the bare, unapproved plugin.
  base::Result<std::shared_ptr<Plugin>> Install(std::string_view url, std::string_view subfolder);
  // Never fails: the update of name with the registry's repository and subfolder.
  PluginUpdate PrepareUpdate(std::string_view name);
  // Removes the plugin's folder, storage file and registry entry; problems are only
  // logged.
  base::Error Uninstall(std::string_view name);

  // Given by the host; unset means there is nothing to prepare.
  PrepareLanguageSourcesFunc prepareLanguageSources;

  plugin::Registry registry;
  std::string pluginsDir;
  std::string registryPath;
  std::string storageDir;  // registryPath's folder, then "state", then "plugins"
  std::vector<std::string> extraDirs;

 private:
  base::Result<std::shared_ptr<Plugin>> installSubfolder(std::string_view url, std::string_view subfolder);
};

std::unique_ptr<Manager> NewManager(std::string pluginsDir, std::string registryPath,
                                    std::vector<std::string> extraDirs);

// Copies the folder src into dst (made with mode 0755): folders recursively in name
// order, every other entry read in full and written as a plain 0644 file, so execute
// bits and links are not kept. A link is followed only when it resolves inside root
// (the temporary clone); other links are skipped. A link to a folder fails the copy.
base::Error copyDir(const std::string& src, const std::string& dst, const std::string& root);

// A name usable as one path element: not empty, ".", "..", and without "/", NUL or
// control characters.
bool validPluginName(std::string_view name);

}  // namespace zuv::plugin
