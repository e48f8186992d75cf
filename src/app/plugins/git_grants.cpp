#include "app/plugins/git_grants.h"

#include <algorithm>
#include <memory>

#include "app/plugins/fs_api.h"
#include "base/text.h"
#include "plugin/permissions.h"

namespace zuv::app {
namespace {

base::Error outsideGrant(const std::string& path) {
  return base::Errorf("access denied: path {} is outside allowed directories", base::Quote(path));
}

bool within(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// git reads or writes anywhere beneath a work tree or a git folder, so none of the
// places a plugin's file access keeps it from may lie there.
base::Error treeCheck(const PluginFilesystemAPI& h, const std::string& dir, bool writing) {
  if (writing ? h.write.all : h.read.all) return {};
  auto holds = [&](const std::vector<std::string>& places) {
    return std::any_of(places.begin(), places.end(), [&](const std::string& p) { return within(p, dir); });
  };
  bool refused = holds(h.limits.hidden);
  if (writing && !refused) refused = holds(h.limits.locked) || holds(h.limits.pluginFolders);
  if (!refused) return {};
  return base::Errorf("access denied: path {} holds places outside allowed directories", base::Quote(dir));
}

}  // namespace

git::PluginGrants gitGrants(const plugin::RunGrants* grants) {
  git::PluginGrants g;
  std::shared_ptr<plugin::FilesystemAPI> files = grants ? grants->Files : nullptr;
  auto host = std::dynamic_pointer_cast<PluginFilesystemAPI>(files);
  g.Read = [files](const std::string& p) { return files ? files->CheckRead(p) : outsideGrant(p); };
  g.Write = [files](const std::string& p) { return files ? files->CheckWrite(p) : outsideGrant(p); };
  g.ReadTree = [files, host](const std::string& p) {
    if (!files) return outsideGrant(p);
    return host ? treeCheck(*host, p, false) : base::Error{};
  };
  g.WriteTree = [files, host](const std::string& p) {
    if (!files) return outsideGrant(p);
    return host ? treeCheck(*host, p, true) : base::Error{};
  };
  auto check = grants ? grants->CheckURL : nullptr;
  g.Reach = [check](const git::RemoteHost& h) -> base::Error {
    if (!check) return base::Errorf("permission denied: network.http does not list {}", base::Quote(h.HostPart));
    plugin::ParsedURL url;
    url.Scheme = h.Scheme;
    url.Host = h.Host;
    url.Port = h.Port;
    url.HostPart = h.HostPart;
    return check(url);
  };
  return g;
}

}  // namespace zuv::app
