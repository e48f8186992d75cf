#include "app/plugins/host_objects.h"

#include "app/plugins/exec_path_dialog.h"
#include "app/plugins/fs_api.h"
#include "app/plugins/net_api.h"
#include "app/plugins/system_api.h"
#include "app/shell/app.h"
#include "app/shell/repository_resource.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"

namespace zuv::app {

std::vector<std::string> workspaceFolderPaths(const App& a) {
  std::vector<std::string> out;
  for (const auto& f : a.Workspace.Folders) out.push_back(f.Path);
  return out;
}

void SetPluginHostObjects(App& a, plugin::Manager& m) {
  App* ap = &a;
  m.SetFilesystemAPI([ap](plugin::Plugin& p) -> std::shared_ptr<plugin::FilesystemAPI> {
    return NewPluginFilesystemAPIFor(p, workspaceFolderPaths(*ap), pluginFileLimits(*ap));
  });
  m.SetSystemAPI(std::make_shared<PluginSystemAPI>());
  m.SetNetworkAPI(std::make_shared<PluginNetworkAPI>());
}

void WirePluginHostObjects(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  auto fs = NewPluginFilesystemAPIFor(*p, workspaceFolderPaths(a), pluginFileLimits(a));
  fs->onWrite = [ap](const std::string& path) {
    if (ap->postRepositoryInvalidation) ap->postRepositoryInvalidation(path, RepositoryResourceStatus);
  };
  p->Filesystem = std::move(fs);
  auto sys = std::make_shared<PluginSystemAPI>();
  // Runs may commit, check out or fetch: every repository's status and history may change.
  sys->onExec = [ap] {
    if (ap->postRepositoryInvalidation) ap->postRepositoryInvalidation("", RepositoryResourceStatus | RepositoryResourceHistory);
  };
  p->System = std::move(sys);
  std::weak_ptr<plugin::Plugin> w = p;
  // Each plugin's own view, held to its grant as it is at every request.
  p->Network = std::make_shared<PluginNetworkAPI>()->ForPlugin(
      [w](const plugin::ParsedURL& url) -> base::Error {
        auto q = w.lock();
        return q ? q->Granted.CheckURL(url) : base::Error::New("plugin is gone");
      },
      [w] {
        auto q = w.lock();
        return q && q->Granted.NetworkHTTP.All;
      });
  p->RequestExecPath = [ap, w](const std::string& path, std::function<void(bool)> answer) {
    auto q = w.lock();
    if (!q) return base::Error::New("plugin unloaded");
    return ShowExecPathApproval(*ap, q, path, std::move(answer));
  };
}

}  // namespace zuv::app
