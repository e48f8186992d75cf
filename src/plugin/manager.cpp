// Discovery, approval and loading, the host objects every plugin gets, panel
// registrations and event delivery. All on the UI loop.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/text.h"
#include "base/timer.h"
#include "plugin/fsutil.h"
#include "plugin/manager.h"
#include "plugin/panel_host.h"
#include "plugin/plugin.h"
#include "plugin/storage.h"

namespace zuv::plugin {
namespace {

// Returns an empty string when the path can't be resolved, for instance because it doesn't exist.
// Callers must test for that, or two unresolvable paths would compare as equal.
std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// Whether the entry at path is a plugin folder to read: a folder, or a link to a
// folder lying outside the scanned one (a link back inside would load it twice).
bool acceptEntry(const std::string& scanned, const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link is still seen as a link here; stat would report the
  // folder behind it and the check below would never run.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  struct stat target;
  // stat follows the link, so a dangling link or a link to a plain file is turned away.
  if (::stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return false;
  std::string real = realPath(path);
  if (real.empty()) return true;
  std::string base = realPath(scanned);
  if (base.empty()) {
    auto abs = base::Abs(scanned);
    base = abs ? *abs : scanned;
  }
  // With /p scanned, a link /p/a to /src/a is accepted. A link to /p/b is refused because /p/b is
  // an entry of its own, and so is a link to /p itself.
  return real != base && !withinDir(base, real);
}

// Directory iteration has no fixed order, so the names are sorted to make the load order, and
// which of two plugins with one name wins, repeatable. A folder that is missing or fails midway
// gives an empty list, not a partial one.
std::vector<std::string> sortedNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return {};
  std::sort(names.begin(), names.end());
  return names;
}

// A target that doesn't exist is not an error. When the target is itself a link, remove_all
// deletes the link and leaves the folder behind it alone.
base::Error removeTree(const std::string& target) {
  std::error_code ec;
  std::filesystem::remove_all(target, ec);
  if (ec) return base::PathError("remove", target, ec.value());
  return {};
}

void removeStorage(const std::string& storageDir, std::string_view name) {
  auto path = storagePath(storageDir, name);
  if (!path.ok()) return;
  // A plugin that never stored anything has no file, so ENOENT is not logged.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT)
    base::LogError("remove plugin storage", {{"error", base::PathError("remove", *path, errno)}});
}

}  // namespace

Manager::~Manager() { Shutdown(); }

// Stores the resolved path, or dir as given when it can't be resolved. installedThisRun builds its
// key the same way, and the two must stay in step or a folder installed in this run would not be
// recognised. The path is resolved before the lock is taken, which keeps file access out of the
// critical section.
void Manager::rememberInstalled(const std::string& dir) {
  std::string real = realPath(dir);
  std::lock_guard lock(installedMu);
  installed.insert(real.empty() ? dir : real);
}

// Ask while the folder still exists: once it is deleted the path no longer resolves, and the key
// may differ from the one remembered.
bool Manager::installedThisRun(const std::string& dir) {
  std::string real = realPath(dir);
  std::lock_guard lock(installedMu);
  return installed.count(real.empty() ? dir : real) > 0;
}

bool Manager::entryCovers(const RegistryEntry& e, const std::string& dir) const {
  // The recorded folder is a resolved path, so dir is resolved before comparing. An approval
  // therefore doesn't carry over to a plugin of the same name in another folder, and a dir that
  // can't be resolved is not covered.
  if (!e.Dir.empty()) return realPath(dir) == e.Dir;
  // Entries written before folders were recorded approve the main folder only.
  return withinDir(pluginsDir, dir);
}

std::shared_ptr<Plugin> Manager::FindPlugin(std::string_view name) const {
  for (const auto& p : plugins)
    if (p->Name == name) return p;
  return nullptr;
}

std::vector<std::string> Manager::InstalledPluginNames() const {
  std::vector<std::string> out;
  for (const auto& e : registry.Entries) out.push_back(e.Name);
  return out;
}

// Leaves the registry alone; only the loaded instance and its panels go. A name that isn't loaded
// is no error. The plugin is off the list and its panels are dropped before Destroy, so code run
// by Destroy can't find it there.
void Manager::removeLoaded(std::string_view name, bool destroy) {
  auto it = std::find_if(plugins.begin(), plugins.end(), [&](const auto& p) { return p->Name == name; });
  if (it == plugins.end()) return;
  auto p = *it;  // Destroy may run host code that looks at the list
  plugins.erase(it);
  dropRegistrations(registrationID(name));
  if (destroy) p->Destroy();
}

// The result is bare: no grant, no host objects, and Init not run. A null e leaves Repo and
// RepoPath empty for the caller to fill in.
std::shared_ptr<Plugin> Manager::newPlugin(const Manifest& m, const std::string& dir, const RegistryEntry* e) {
  auto p = std::make_shared<Plugin>();
  p->Name = m.Name;
  p->Dir = dir;
  p->Manifest = m;
  if (e) {
    p->Repo = e->Repo;
    p->RepoPath = e->Path;
  }
  return p;
}

// Cuts the stored approval down to what the manifest still requests. If the entry holds A and B
// and the manifest asks for A, the entry is saved with A alone, so a later version that wants B
// again must be approved again. Nothing is written when nothing shrank.
base::Result<PermissionSet> Manager::grant(RegistryEntry& e, const PermissionSet& requested) {
  PermissionSet g = IntersectPermissions(e.Permissions, requested);
  std::vector<std::string> x = execPathsFor(e.ExecPaths, g.SystemExec);
  if (!(g == e.Permissions) || x.size() < e.ExecPaths.size()) {
    PermissionSet oldPerms = e.Permissions;
    std::vector<std::string> oldPaths = e.ExecPaths;
    e.Permissions = g;
    e.ExecPaths = x;
    // On a failed save the entry gets its old values back, so memory and file stay in agreement
    // and the caller gets no grant.
    if (auto err = registry.Save()) {
      e.Permissions = std::move(oldPerms);
      e.ExecPaths = std::move(oldPaths);
      return base::Error::Wrap(fmt::format("persist reduced permissions for {}", base::Quote(e.Name)), err);
    }
  }
  // The individually approved paths join the returned grant only. The entry keeps them in
  // ExecPaths, apart from the permissions that are compared with the manifest.
  g.SystemExec.insert(g.SystemExec.end(), x.begin(), x.end());
  return g;
}

// Limits, storage and host objects must be in place before Init, the last step, since they can't
// affect what it has already run. The caller sets Granted beforehand and afterwards adds the
// plugin to the list and collects its panels.
base::Error Manager::initialise(Plugin& p, bool wire) {
  p.StorageDir = storageDir;
  p.Workers = Workers;
  p.MemoryLimit = MemoryLimit;
  p.InstructionLimit = InstructionLimit;
  p.CallTimeLimit = CallTimeLimit;
  p.CallWallLimit = CallWallLimit;
  if (panels) p.Panels = panels;
  if (wire) {
    wireAPIs(p);
    p.AppVersion = appVersion;
  }
  return p.Init();
}

std::vector<std::shared_ptr<Plugin>> Manager::LoadAll() {
  (void)mkdirAll(pluginsDir);
  auto reg = LoadRegistry(registryPath);
  registryError = {};
  if (reg.ok()) {
    registry = std::move(*reg);
  } else {
    base::LogError("load plugin registry", {{"error", reg.error()}});
    registryError = base::Wrapf(reg.error(), "{}", registryPath);
    // Loading goes on with a substitute registry, and registryError keeps the reason for the host
    // to show.
    registry = Registry::AfterLoadError(registryPath);
  }
  std::vector<std::shared_ptr<Plugin>> waiting;
  std::set<std::string, std::less<>> seen;
  // The main folder comes first, so its plugins win over those of the same name in the extra
  // folders.
  std::vector<std::string> folders{pluginsDir};
  folders.insert(folders.end(), extraDirs.begin(), extraDirs.end());
  for (const auto& folder : folders) {
    for (const auto& entry : sortedNames(folder)) {
      std::string path = base::Join(folder, entry);
      if (!acceptEntry(folder, path)) continue;
      auto m = LoadManifest(path);
      if (m.ok() && !validPluginName(m->Name))
        m = base::Result<Manifest>(base::Errorf("invalid plugin name {}", base::Quote(m->Name)));
      if (!m.ok()) {
        base::LogWarn("skip plugin", {{"dir", path}, {"error", m.error()}});
        continue;
      }
      // The first folder to claim a name keeps it, even if that plugin then turns out to be
      // disabled, waiting or failing. A second copy is never tried in its place.
      if (!seen.insert(m->Name).second) continue;
      RegistryEntry* e = registry.Find(m->Name);
      auto p = newPlugin(*m, path, e);
      if (!e || !entryCovers(*e, path)) {
        // newPlugin copied the repository from an entry that belongs to another folder. It is
        // cleared so that approving this plugin doesn't record a source it didn't come from.
        if (e && !entryCovers(*e, path)) p->Repo = p->RepoPath = "";
        waiting.push_back(p);
        continue;
      }
      if (!e->Enabled) continue;
      // A manifest that asks for more than was approved sends the whole plugin back to the user;
      // it is not run with the smaller grant.
      if (!DiffPermissions(e->Permissions, m->Permissions).empty()) {
        waiting.push_back(p);
        continue;
      }
      auto g = grant(*e, m->Permissions);
      if (!g.ok()) {
        base::LogError("persist plugin permissions", {{"plugin", m->Name}, {"error", g.error()}});
        continue;
      }
      p->Granted = std::move(*g);
      // An error converts to true, so a plugin whose initialisation failed is left out of the list
      // and gets no panels.
      if (initialise(*p)) continue;
      plugins.push_back(p);
      collectRegistrations(p);
    }
  }
  return waiting;
}

base::Error Manager::ApproveAndLoad(const std::shared_ptr<Plugin>& p) {
  if (!p) return {};
  std::string name = p->Manifest.Name.empty() ? p->Name : p->Manifest.Name;
  if (!validPluginName(name)) return base::Errorf("invalid plugin name {}", base::Quote(name));
  // The plugin may have been disabled while its approval was pending, and a late yes must not
  // switch it back on.
  if (auto* e = registry.Find(name); e && !e->Enabled)
    return base::Errorf("plugin {} is disabled: approval is stale", base::Quote(name));
  p->Granted = p->Manifest.Permissions;
  // A copy, not a pointer, because AddOrUpdate rewrites the entry. revertApproval restores from
  // it, and an empty value means the plugin had no entry before.
  std::optional<RegistryEntry> previous;
  if (auto* e = registry.Find(name)) previous = *e;
  registry.AddOrUpdate(name, p->Manifest.DisplayName, p->Repo, p->RepoPath, p->Manifest.Version,
                       p->Manifest.Permissions);
  // Looked up again because AddOrUpdate may have created the entry.
  RegistryEntry* e = registry.Find(name);
  e->Dir = realPath(p->Dir);
  e->ExecPaths = execPathsFor(e->ExecPaths, p->Manifest.Permissions.SystemExec);
  p->Granted.SystemExec.insert(p->Granted.SystemExec.end(), e->ExecPaths.begin(), e->ExecPaths.end());
  // A failed save is only logged: the plugin still runs now, but the approval may be missing at
  // the next start.
  if (auto err = registry.Save()) base::LogError("save plugin registry", {{"error", err}});
  if (auto err = initialise(*p)) return err;
  if (auto err = p->CallOnInstall()) {
    // The plugin is shut down before the undo, which may delete its folder and storage file. It
    // hasn't joined the list yet, so there is nothing to take out of it.
    p->Destroy();
    std::vector<base::Error> errs{base::Error::Wrap("on_install", err)};
    if (auto undo = revertApproval(*p, previous ? &*previous : nullptr)) errs.push_back(undo);
    return base::Error::Join(std::move(errs));
  }
  plugins.push_back(p);
  collectRegistrations(p);
  return {};
}

base::Error Manager::revertApproval(Plugin& p, const RegistryEntry* previous) {
  std::string name = p.Manifest.Name.empty() ? p.Name : p.Manifest.Name;
  // With an earlier entry, only that entry is put back, and the folder and storage stay because
  // they belong to a plugin the user already had. Without one, every trace of the first approval
  // goes.
  if (previous) {
    if (auto* e = registry.Find(name)) *e = *previous;
  } else {
    registry.Remove(name);
    // Only a folder this run installed is ours to delete: anything else the user put there.
    if (withinDir(pluginsDir, p.Dir) && installedThisRun(p.Dir)) {
      if (auto err = removeTree(p.Dir)) base::LogError("remove plugin directory", {{"error", err}});
    }
    removeStorage(storageDir, name);
  }
  if (auto err = registry.Save()) return base::Error::Wrap("undo approval", err);
  return {};
}

base::Error Manager::DenyPlugin(const std::shared_ptr<Plugin>& p) {
  if (!p) return {};
  std::string name = p->Manifest.Name.empty() ? p->Name : p->Manifest.Name;
  if (!validPluginName(name)) return {};  // never a registry key, a file or a folder
  RegistryEntry* e = registry.Find(name);
  // With no entry and a folder made by this run's Install, denial deletes the folder and records
  // nothing. In the other cases the refusal is stored as a disabled entry, so LoadAll skips the
  // plugin and doesn't ask again.
  if (!e && withinDir(pluginsDir, p->Dir) && installedThisRun(p->Dir)) {
    if (auto err = removeTree(p->Dir)) return base::Error::Wrap("remove denied plugin", err);
    return {};
  }
  // Denying never widens an entry: a known plugin keeps at most what it already had and still
  // requests, an unknown one gets an empty set.
  PermissionSet g = e ? IntersectPermissions(e->Permissions, p->Manifest.Permissions) : PermissionSet{};
  registry.AddOrUpdate(name, p->Manifest.DisplayName, p->Repo, p->RepoPath, p->Manifest.Version, g);
  e = registry.Find(name);
  e->Dir = realPath(p->Dir);
  e->Enabled = false;
  return registry.Save();
}

// A null plugin with no error means disabled. When enabling, the result may be either loaded or
// still waiting for approval, so the caller must tell the two apart.
base::Result<std::shared_ptr<Plugin>> Manager::SetEnabled(std::string_view name, bool enabled) {
  registry.SetEnabled(name, enabled);
  if (auto err = registry.Save()) return err;
  if (!enabled) {
    removeLoaded(name);
    return std::shared_ptr<Plugin>();
  }
  if (!validPluginName(name)) return base::Errorf("invalid plugin name {}", base::Quote(name));
  std::string dir = base::Join(pluginsDir, name);
  auto m = LoadManifest(dir);
  if (!m.ok()) {
    for (const auto& extra : extraDirs) {
      std::string d = base::Join(extra, name);
      auto mm = LoadManifest(d);
      if (mm.ok()) {
        m = std::move(mm);
        dir = d;
        break;
      }
    }
  }
  if (!m.ok()) return m.error();
  RegistryEntry* e = registry.Find(name);
  if (!e) return base::Errorf("plugin {} not in registry", base::Quote(name));
  // Checked before grant, which may rewrite the entry: a manifest from a folder the approval
  // doesn't cover must not shrink it.
  bool covered = entryCovers(*e, dir);
  PermissionSet g;
  if (covered) {
    auto gg = grant(*e, m->Permissions);
    if (!gg.ok()) return gg.error();
    g = std::move(*gg);
  }
  auto p = newPlugin(*m, dir, e);
  p->Granted = g;
  // The running instance goes before the new one is initialised, so the two never run side by
  // side. If Init then fails, no instance is left loaded.
  removeLoaded(name);
  if (!covered || !DiffPermissions(e->Permissions, m->Permissions).empty()) return p;
  if (auto err = initialise(*p)) return err;
  plugins.push_back(p);
  collectRegistrations(p);
  return p;
}

base::Result<std::shared_ptr<Plugin>> Manager::Reload(std::string_view name) {
  // This shared pointer keeps the old instance alive to the end, even after it leaves the list;
  // name may be a view into its Name.
  auto old = FindPlugin(name);
  if (!old) return base::Errorf("plugin {} not loaded", base::Quote(name));
  std::string dir = old->Dir, repo = old->Repo, repoPath = old->RepoPath;
  PermissionSet g = old->Granted;
  auto log = old->Log;
  // The old instance is destroyed before the new manifest is read, so there is no way back. Each
  // failure below calls drop, which removes the dead instance and its panels.
  old->Destroy();
  auto drop = [&] {
    auto it = std::find(plugins.begin(), plugins.end(), old);
    if (it != plugins.end()) plugins.erase(it);
    dropRegistrations(registrationID(name));
  };
  auto m = LoadManifest(dir);
  if (!m.ok()) {
    drop();
    return base::Error::Wrap("reload manifest", m.error());
  }
  auto p = newPlugin(*m, dir, nullptr);
  p->Repo = repo;
  p->RepoPath = repoPath;
  // A plugin without an entry, such as one added by RegisterDebugPlugin, keeps the grant it had.
  if (RegistryEntry* e = registry.Find(name)) {
    if (!entryCovers(*e, dir)) {
      drop();
      return p;  // not approved for this folder: back to waiting
    }
    // Unlike LoadAll, a request for more doesn't send the plugin back to waiting. With A approved
    // and A and B requested, it runs with A alone.
    auto gg = grant(*e, m->Permissions);
    if (!gg.ok()) {
      drop();
      return gg.error();
    }
    g = std::move(*gg);
  }
  p->Granted = std::move(g);
  // Carries the old log function over; initialise replaces it when a log factory is set.
  p->Log = log;
  if (auto err = initialise(*p)) {
    drop();
    return base::Error::Wrap("reload init", err);
  }
  // Taking over the old slot keeps the plugin's place in the order in which events and keys are
  // delivered. The slot is searched for again because Init may have changed the list.
  auto it = std::find(plugins.begin(), plugins.end(), old);
  if (it != plugins.end()) {
    *it = p;
  } else {
    plugins.push_back(p);
  }
  collectRegistrations(p);
  return p;
}

// The path is saved in the registry first and added to the running grant only then, so a plugin
// never gains a path that couldn't be stored. Asking again for a stored path writes nothing.
base::Error Manager::GrantExecPath(Plugin& p, std::string_view path) {
  if (auto err = p.Granted.CheckExecPathRequest(path)) return err;
  RegistryEntry* e = registry.Find(p.Name);
  if (!e) return base::Errorf("plugin {} is not installed", base::Quote(p.Name));
  if (std::find(e->ExecPaths.begin(), e->ExecPaths.end(), path) == e->ExecPaths.end()) {
    e->ExecPaths.emplace_back(path);
    if (auto err = registry.Save()) {
      e->ExecPaths.pop_back();
      return base::Error::Wrap(fmt::format("persist system.exec path for {}", base::Quote(p.Name)), err);
    }
  }
  // CheckExec returns an error when the path isn't allowed yet, so this adds it just once.
  if (p.Granted.CheckExec(path)) p.Granted.SystemExec.emplace_back(path);
  return {};
}

void Manager::RegisterDebugPlugin(const std::shared_ptr<Plugin>& p) {
  if (!p) return;
  auto it = std::find_if(plugins.begin(), plugins.end(), [&](const auto& q) { return q->Name == p->Name; });
  if (it != plugins.end()) {
    // The new instance takes the slot before the old one is destroyed, so code run by Destroy
    // already finds the new one under that name.
    auto old = *it;
    *it = p;
    old->Destroy();
  } else {
    plugins.push_back(p);
  }
  collectRegistrations(p);
}

void Manager::Shutdown() {
  // Destroy may run code that changes the list, so the loop walks a copy. Waiting comes last, when
  // no plugin is left to start further jobs.
  auto list = plugins;
  for (const auto& p : list) p->Destroy();
  if (Workers) Workers->Wait();
}

base::Result<Manager::Applied> Manager::ApplyUpdate(const PluginUpdate& u) {
  auto bare = [&](std::string_view name) {
    auto p = newPlugin(u.manifest, u.dir, nullptr);
    p->Name = std::string(name);
    p->Repo = u.repo;
    p->RepoPath = u.repoPath;
    return p;
  };
  RegistryEntry* e = registry.Find(u.name);
  if (!e) return Applied{bare(u.manifest.Name), true};
  // The new version wants more than was approved, so the old one is unloaded and the new one is
  // handed back for approval. The registry entry isn't touched.
  if (!DiffPermissions(e->Permissions, u.manifest.Permissions).empty()) {
    removeLoaded(u.name);
    return Applied{bare(u.manifest.Name), true};
  }
  // Done before the old instance is touched, so a failed save leaves it running.
  auto g = grant(*e, u.manifest.Permissions);
  if (!g.ok()) return g.error();
  auto old = FindPlugin(u.name);
  // Nothing is running, for instance because the plugin is disabled, so only the new version
  // number is recorded and the returned plugin is not initialised.
  if (!old) {
    std::string was = e->Version;
    e->Version = u.manifest.Version;
    if (auto err = registry.Save()) {
      e->Version = was;
      return err;
    }
    return Applied{bare(u.name), false};
  }
  old->Destroy();
  auto next = newPlugin(u.manifest, old->Dir, nullptr);
  next->Name = old->Name;
  next->Repo = old->Repo;
  next->RepoPath = old->RepoPath;
  next->Granted = std::move(*g);
  auto it = std::find(plugins.begin(), plugins.end(), old);
  if (it != plugins.end()) *it = next;
  if (auto err = initialise(*next)) {
    dropRegistrations(registrationID(next->Name));
    return err;
  }
  collectRegistrations(next);
  // Looked up afresh because plugin code has run since the first lookup and may have changed the
  // registry. The version is recorded only once the new code has initialised.
  e = registry.Find(u.name);
  if (e) {
    e->Version = u.manifest.Version;
    (void)registry.Save();
  }
  return Applied{next, false};
}

// A plugin that isn't loaded has no state to run the hook in, which counts as success.
base::Error Manager::RunUninstallHook(std::string_view name) {
  auto p = FindPlugin(name);
  if (!p) return {};
  return hookError(p->CallLuaFunc(p->UninstallFunc));
}

void Manager::SetEditorAPI(std::shared_ptr<EditorAPI> api) {
  editorAPI = std::move(api);
  for (const auto& p : plugins) p->Editor = editorAPI;
}

void Manager::SetSettingsAPI(std::shared_ptr<SettingsAPI> api) {
  settingsAPI = std::move(api);
  for (const auto& p : plugins) p->Settings = settingsAPI;
}

void Manager::SetSystemAPI(std::shared_ptr<SystemAPI> api) {
  systemAPI = std::move(api);
  for (const auto& p : plugins) p->System = systemAPI;
}

void Manager::SetNetworkAPI(std::shared_ptr<NetworkAPI> api) {
  networkAPI = std::move(api);
  for (const auto& p : plugins) p->Network = networkFor(*p);
}

void Manager::SetFilesystemAPI(FilesystemFactory factory) {
  fsFactory = std::move(factory);
  // Clearing the factory leaves loaded plugins with the filesystem object they have; only later
  // ones go without.
  if (!fsFactory) return;
  for (const auto& p : plugins) p->Filesystem = fsFactory(*p);
}

void Manager::SetLogFactory(LogFactory factory) {
  logFactory = std::move(factory);
  if (!logFactory) return;
  for (const auto& p : plugins) p->Log = logFactory(p->Name);
}

void Manager::SetAppVersion(std::string version) {
  appVersion = std::move(version);
  for (const auto& p : plugins) p->AppVersion = appVersion;
}

// Unlike the other setters, this doesn't reach loaded plugins. Their panel host and widgets are
// set by initialise and collectRegistrations, so the factory has to be set before plugins are
// loaded.
void Manager::SetPanelFactory(std::shared_ptr<PanelFactory> factory) { panels = std::move(factory); }

void Manager::wireAPIs(Plugin& p) {
  if (editorAPI) p.Editor = editorAPI;
  if (settingsAPI) p.Settings = settingsAPI;
  if (networkAPI) p.Network = networkFor(p);
  if (systemAPI) p.System = systemAPI;
  if (fsFactory) p.Filesystem = fsFactory(p);
  if (logFactory) p.Log = logFactory(p.Name);
}

std::shared_ptr<NetworkAPI> Manager::networkFor(Plugin& p) { return NetworkForPlugin(networkAPI, p); }

std::shared_ptr<NetworkAPI> NetworkForPlugin(const std::shared_ptr<NetworkAPI>& api, Plugin& p) {
  if (!api) return nullptr;
  auto* scoped = dynamic_cast<PluginScopedNetwork*>(api.get());
  if (!scoped) return api;
  // The grant is read at each check, so a later narrowing applies to this object too.
  std::weak_ptr<Plugin> w = p.weak_from_this();
  return scoped->ForPlugin(
      [w](const ParsedURL& url) -> base::Error {
        auto q = w.lock();
        if (!q) return base::Error::New("plugin is gone");
        return q->Granted.CheckURL(url);
      },
      [w] {
        auto q = w.lock();
        return q && q->Granted.NetworkHTTP.All;
      });
}

std::string Manager::registrationID(std::string_view name) { return "plugin." + std::string(name); }

// Takes the full id, not the plugin name: "plugin.foo" for foo, as registrationID builds it.
void Manager::dropRegistrations(std::string_view id) {
  std::erase_if(SidebarPanels, [&](const auto& r) { return r.ID == id; });
  std::erase_if(BottomPanels, [&](const auto& r) { return r.ID == id; });
}

void Manager::collectRegistrations(const std::shared_ptr<Plugin>& p) {
  std::string id = registrationID(p->Name);
  // Removing the old entries first lets this be called again for the same plugin without listing
  // its panels twice. The fresh ones go to the end.
  dropRegistrations(id);
  auto widget = [&](const std::shared_ptr<LuaRef>& render, const std::shared_ptr<LuaRef>& event) {
    // Without a panel factory the registration is still added, with a null Widget.
    return panels ? panels->NewPanelWidget(p, render, event) : nullptr;
  };
  if (!p->SidebarTitle.empty() && p->RenderFunc)
    SidebarPanels.push_back({id, p->SidebarTitle, p->SidebarIcon.Plain, p->SidebarIcon.Nerd,
                             widget(p->RenderFunc, p->EventFunc)});
  if (!p->BottomTitle.empty() && p->BottomRenderFunc)
    BottomPanels.push_back({id, p->BottomTitle, widget(p->BottomRenderFunc, p->BottomEventFunc)});
}

bool Manager::HasEventListeners(std::string_view name) const {
  for (const auto& p : plugins) {
    if (!p->Loaded()) continue;
    auto it = p->EventListeners.find(name);
    // A name that is present with an empty listener list counts as no listener, the same test
    // DispatchEvent makes.
    if (it != p->EventListeners.end() && !it->second.empty()) return true;
  }
  return false;
}

void Manager::DispatchEvent(std::string_view name, const std::vector<EventValue>& values) {
  // Values of the empty kind add no argument, so later ones move up: true, empty, "x" reaches the
  // listeners as two arguments, true and "x".
  std::vector<LuaValue> args;
  for (const auto& v : values) {
    if (auto* b = std::get_if<bool>(&v)) args.emplace_back(*b);
    if (auto* i = std::get_if<int64_t>(&v)) args.emplace_back(*i);
    if (auto* s = std::get_if<std::string>(&v)) args.emplace_back(*s);
  }
  auto list = plugins;  // a listener may destroy, reload or add plugins
  for (const auto& p : list) {
    // Tested at each turn, since an earlier listener may have unloaded a plugin that is still in
    // the copied list.
    if (!p->Loaded()) continue;
    auto it = p->EventListeners.find(name);
    if (it == p->EventListeners.end() || it->second.empty()) continue;
    p->DispatchEvent(name, args);
  }
}

bool Manager::DispatchKeyEvent(const std::function<std::shared_ptr<LuaRef>(Plugin&)>& toLua) {
  auto list = plugins;
  for (const auto& p : list) {
    if (!p->Loaded()) continue;
    auto it = p->EventListeners.find(std::string_view("key.press"));
    if (it == p->EventListeners.end() || it->second.empty()) continue;
    // The table is made separately for each plugin, and only for those that listen.
    auto table = toLua(*p);
    if (!table) continue;
    // The first plugin to consume the key ends the round, so plugins later in the list never see
    // it.
    if (p->DispatchKeyEvent(table)) return true;
  }
  return false;
}

}  // namespace zuv::plugin
