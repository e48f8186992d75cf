// The plugin manager: owns the plugins folder, the registry and the storage folder of
// one program run, and installs, updates and removes plugins there. Runs on the UI
// loop, except Install and PluginUpdate::Fetch, which run on workers and touch only
// the folders and the update record.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "plugin/host.h"
#include "plugin/manifest.h"
#include "plugin/plugin.h"
#include "plugin/registry.h"

namespace zuv::base {
class WorkerGroup;
}

namespace zuv::plugin {

class Plugin;
class PanelFactory;
class PluginPanelWidget;
class LuaRef;
struct PanelIcon;

struct SidebarRegistration {
  std::string ID;
  std::string Title;
  std::string IconPlain, IconNerd;
  std::shared_ptr<PluginPanelWidget> Widget;
};

struct FileHandlerMatch {
  std::shared_ptr<Plugin> plugin;
  FileHandler handler;
};

struct BottomRegistration {
  std::string ID;
  std::string Title;
  std::shared_ptr<PluginPanelWidget> Widget;
};

// A value an event carries to plugins; other kinds are left out when delivered.
using EventValue = std::variant<std::monostate, bool, int64_t, std::string>;

using FilesystemFactory = std::function<std::shared_ptr<FilesystemAPI>(Plugin&)>;

// The plugin's own view of api when it can hand one out (bound to the plugin's grant,
// read at every request), else api itself.
std::shared_ptr<NetworkAPI> NetworkForPlugin(const std::shared_ptr<NetworkAPI>& api, Plugin& p);
using LogFunc = std::function<void(std::string_view level, std::string_view message)>;
using LogFactory = std::function<LogFunc(const std::string& name)>;

// Makes sure the English source catalogues a manifest's translations were made from
// are cached below cacheBase (the configuration directory); the end of ctx stops a
// download at once.
using PrepareLanguageSourcesFunc =
    std::function<base::Error(const base::Context& ctx, const std::string& cacheBase, const Manifest& m)>;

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
  base::Context ctx = base::Context::Background();  // ends the git runs of Fetch

  const std::string& Name() const { return name; }
  base::Error Fetch();
};

class Manager {
 public:
  Manager(std::string pluginsDir, std::string registryPath, std::vector<std::string> extraDirs);
  ~Manager();

  // Scans the plugin folders, loads what the registry allows and returns the plugins
  // waiting for the user's approval, in the order found.
  std::vector<std::shared_ptr<Plugin>> LoadAll();
  base::Error ApproveAndLoad(const std::shared_ptr<Plugin>& p);
  base::Error DenyPlugin(const std::shared_ptr<Plugin>& p);
  base::Result<std::shared_ptr<Plugin>> SetEnabled(std::string_view name, bool enabled);
  base::Result<std::shared_ptr<Plugin>> Reload(std::string_view name);
  base::Error GrantExecPath(Plugin& p, std::string_view path);
  // p was initialised from source by the host's debug runner.
  void RegisterDebugPlugin(const std::shared_ptr<Plugin>& p);
  // Destroys every plugin, then waits for their background jobs.
  void Shutdown();

  const std::vector<std::shared_ptr<Plugin>>& Plugins() const { return plugins; }
  size_t PluginCount() const { return plugins.size(); }
  std::shared_ptr<Plugin> FindPlugin(std::string_view name) const;
  std::vector<std::string> InstalledPluginNames() const;

  // Updates: the plugin, whether it needs approval, or an error.
  struct Applied {
    std::shared_ptr<Plugin> plugin;
    bool needsApproval = false;
  };
  base::Result<Applied> ApplyUpdate(const PluginUpdate& u);
  base::Error RunUninstallHook(std::string_view name);

  // Host objects: stored, and handed to the loaded plugins and every later one.
  void SetEditorAPI(std::shared_ptr<EditorAPI> api);
  void SetSettingsAPI(std::shared_ptr<SettingsAPI> api);
  void SetSystemAPI(std::shared_ptr<SystemAPI> api);
  void SetNetworkAPI(std::shared_ptr<NetworkAPI> api);
  void SetFilesystemAPI(FilesystemFactory factory);
  void SetLogFactory(LogFactory factory);
  void SetAppVersion(std::string version);
  // The panel layer that makes the registrations' widgets; none means no panels.
  void SetPanelFactory(std::shared_ptr<PanelFactory> panels);
  const std::shared_ptr<PanelFactory>& Panels() const { return panels; }
  void wireAPIs(Plugin& p);
  std::shared_ptr<NetworkAPI> networkFor(Plugin& p);

  void collectRegistrations(const std::shared_ptr<Plugin>& p);
  static std::string registrationID(std::string_view name);
  void dropRegistrations(std::string_view id);
  std::vector<SidebarRegistration> SidebarPanels;
  std::vector<BottomRegistration> BottomPanels;

  // The handler for a file: the first magic match of an enabled, loaded plugin, else
  // the first extension match.
  std::optional<FileHandlerMatch> MatchFileHandler(std::string_view path, std::string_view head) const;
  bool HasEventListeners(std::string_view name) const;
  void DispatchEvent(std::string_view name, const std::vector<EventValue>& values = {});
  // Offers a key to the "key.press" listeners in list order; toLua makes the key
  // table for one plugin (null skips it). True when a plugin consumed the key.
  bool DispatchKeyEvent(const std::function<std::shared_ptr<LuaRef>(Plugin&)>& toLua);

  // Every plugin's background jobs run here.
  std::shared_ptr<base::WorkerGroup> Workers;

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
  // Ends what installs, update fetches and other background downloads still run, so
  // shutdown never waits on the network; they fail with the cancellation.
  void StopBackground() { background.second.Cancel(); }
  const base::Context& BackgroundContext() const { return background.first; }

  // Given by the host; unset means there is nothing to prepare.
  PrepareLanguageSourcesFunc prepareLanguageSources;

  plugin::Registry registry;
  // Why LoadAll could not read the registry file (it is set aside at the next save).
  base::Error registryError;
  std::string pluginsDir;
  std::string registryPath;
  std::string storageDir;  // registryPath's folder, then "state", then "plugins"
  std::vector<std::string> extraDirs;

 private:
  base::Result<std::shared_ptr<Plugin>> installSubfolder(std::string_view url, std::string_view subfolder);
  // Folders this run's Install created (any thread); only those may be deleted on denial.
  void rememberInstalled(const std::string& dir);
  bool installedThisRun(const std::string& dir);
  base::Result<PermissionSet> grant(RegistryEntry& e, const PermissionSet& requested);
  // Sets storage, limits and workers, attaches the host objects unless bare, and runs Init.
  base::Error initialise(Plugin& p, bool wire = true);
  // Whether the entry's approval covers a plugin found in dir.
  bool entryCovers(const RegistryEntry& e, const std::string& dir) const;
  void removeLoaded(std::string_view name, bool destroy = true);
  base::Error revertApproval(Plugin& p, const RegistryEntry* previous);
  std::shared_ptr<Plugin> newPlugin(const Manifest& m, const std::string& dir, const RegistryEntry* e);

  std::vector<std::shared_ptr<Plugin>> plugins;
  std::shared_ptr<EditorAPI> editorAPI;
  std::shared_ptr<SettingsAPI> settingsAPI;
  std::shared_ptr<NetworkAPI> networkAPI;
  std::shared_ptr<SystemAPI> systemAPI;
  FilesystemFactory fsFactory;
  LogFactory logFactory;
  std::string appVersion;
  std::shared_ptr<PanelFactory> panels;
  std::mutex installedMu;
  std::set<std::string> installed;
  std::pair<base::Context, base::CancelHandle> background = base::WithCancel(base::Context::Background());

 public:
  // The state limits every plugin gets; lowered in tests, and the processor and wall
  // time lifted where a test moves tens of MiB through a sanitizer build.
  size_t MemoryLimit = size_t{256} << 20;
  int64_t InstructionLimit = int64_t{1} << 30;
  std::chrono::nanoseconds CallTimeLimit = kCallTimeLimit;
  std::chrono::nanoseconds CallWallLimit = kCallWallLimit;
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
