#include "app/plugins/host_objects.h"

#include <sys/stat.h>

#include "app/plugins/exec_path_dialog.h"
#include "app/plugins/fs_api.h"
#include "app/plugins/net_api.h"
#include "app/plugins/rpc_dial.h"
#include "app/plugins/settings_api.h"
#include "app/plugins/system_api.h"
#include "app/plugins/terminal_api.h"
#include "app/shell/app.h"
#include "app/shell/repository_resource.h"
#include "base/filepath.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/rpc_conn.h"

namespace zuv::app {

std::vector<std::string> workspaceFolderPaths(const App& a) {
  std::vector<std::string> out;
  // Where each folder led when it joined: one swapped for a link since (a plugin's git
  // can make links) would take a grant of the workspace wherever the link points. A
  // folder missing then is resolved now, unless it is itself a link.
  for (const auto& f : a.Workspace.Folders) {
    if (!f.Real.empty()) {
      out.push_back(f.Real);
      continue;
    }
    struct stat st {};
    const bool link = ::lstat(f.Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    out.push_back(link ? f.Path : base::RealPath(f.Path).value_or(f.Path));
  }
  return out;
}

namespace {

// A file host whose writes tell the repositories the path may have changed.
std::shared_ptr<PluginFilesystemAPI> newFilesystem(App& a, const plugin::Plugin& p) {
  App* ap = &a;
  auto fs = NewPluginFilesystemAPIFor(p, workspaceFolderPaths(a), pluginFileLimits(a));
  fs->onWrite = [ap](const std::string& path) {
    if (ap->postRepositoryInvalidation) ap->postRepositoryInvalidation(path, RepositoryResourceStatus);
  };
  return fs;
}

std::shared_ptr<PluginSystemAPI> newSystem(App& a) {
  App* ap = &a;
  auto sys = std::make_shared<PluginSystemAPI>();
  // Runs may commit, check out or fetch: every repository's status and history may change.
  sys->onExec = [ap] {
    if (ap->postRepositoryInvalidation) ap->postRepositoryInvalidation("", RepositoryResourceStatus | RepositoryResourceHistory);
  };
  return sys;
}

}  // namespace

void SetPluginHostObjects(App& a, plugin::Manager& m) {
  App* ap = &a;
  m.SetFilesystemAPI([ap](plugin::Plugin& p) -> std::shared_ptr<plugin::FilesystemAPI> { return newFilesystem(*ap, p); });
  m.SetSystemAPI(newSystem(a));
  m.SetNetworkAPI(std::make_shared<PluginNetworkAPI>());
  m.SetSettingsAPI(std::make_shared<PluginSettingsAPI>(a));
}

void WirePluginHostObjects(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  auto fs = newFilesystem(a, *p);
  std::weak_ptr<plugin::Plugin> w = p;
  p->DialRPC = [vars = fs->vars, w](const base::Context& ctx, const std::string& endpoint) {
    auto q = w.lock();
    return dialPluginRPC(ctx, endpoint, vars, q && q->Granted.NetworkRPC.All);
  };
  p->Filesystem = std::move(fs);
  p->System = newSystem(a);
  p->Network = plugin::NetworkForPlugin(std::make_shared<PluginNetworkAPI>(), *p);
  p->Settings = std::make_shared<PluginSettingsAPI>(a);
  p->Terminal = std::make_shared<PluginTerminalAPI>(a);
  p->RequestExecPath = [ap, w](const std::string& path, std::function<void(bool)> answer) {
    auto q = w.lock();
    if (!q) return base::Error::New("plugin unloaded");
    return ShowExecPathApproval(*ap, q, path, std::move(answer));
  };
}

}  // namespace zuv::app
