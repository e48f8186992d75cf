#include "app/plugins/git_grants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/plugins/fs_api.h"
#include "base/beneath.h"
#include "base/file.h"
#include "base/oserror.h"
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

bool later(const timespec& t, const timespec& since) {
  if (t.tv_sec != since.tv_sec) return t.tv_sec > since.tv_sec;
  // A file system keeping whole seconds: the same second may be after the start.
  return t.tv_nsec >= since.tv_nsec || t.tv_nsec == 0;
}

// Whether the folder, or any entry git's test looks at, changed since: made, removed,
// renamed in, rewritten or given another mode.
bool changedSince(const std::string& dir, const std::string& head, const timespec& since) {
  for (const std::string& name :
       {std::string(), head, std::string("objects"), std::string("refs"), std::string("commondir")}) {
    struct stat st;
    if (::lstat((name.empty() ? dir : dir + "/" + name).c_str(), &st) == 0 && later(st.st_ctim, since))
      return true;
  }
  return false;
}

}  // namespace

PlantWatch WatchForPlantedRepositories(std::vector<std::string> trees) {
  PlantWatch w;
  w.trees = std::move(trees);
  // The clock file times are taken from, so nothing written after reads earlier.
  ::clock_gettime(CLOCK_REALTIME_COARSE, &w.since);
  return w;
}

base::Error UndoPlantedRepositories(const PlantWatch& watch) {
  std::vector<std::string> planted;
  base::Error failed;
  for (const std::string& root : watch.trees) {
    base::UniqueFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top) continue;
    // Opened beneath the root with no link followed: a folder swapped for a link while
    // git runs leads nowhere else.
    std::vector<std::string> todo = {"."};
    while (!todo.empty()) {
      std::string rel = std::move(todo.back());
      todo.pop_back();
      auto fd = base::OpenBeneath(top.get(), rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, false);
      if (!fd) continue;
      std::string dir = rel == "." ? root : root + "/" + rel;
      DIR* d = ::fdopendir(::dup(fd->get()));
      if (!d) continue;
      std::string head;
      while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // A folder named .git is the repository itself; git writes none in a tree.
        if (base::EqualFoldASCII(name, ".git")) continue;
        // Matched in any case: a folder of a file system that folds case finds HEAD so.
        if (base::EqualFoldASCII(name, "HEAD")) head = name;
        if (base::IsFolderEntry(fd->get(), *e)) todo.push_back(rel == "." ? std::string(name) : rel + "/" + std::string(name));
      }
      ::closedir(d);
      if (head.empty() || !TakenAsGitFolder(dir) || !changedSince(dir, head, watch.since)) continue;
      planted.push_back(dir);
      if (::unlinkat(fd->get(), head.c_str(), 0) != 0 && errno != ENOENT && !failed)
        failed = base::PathError("remove", dir + "/" + head, errno);
    }
  }
  if (planted.empty()) return {};
  std::string names;
  for (const auto& p : planted) names += (names.empty() ? "" : ", ") + base::Quote(p);
  if (failed)
    return base::Error::Wrap(
        fmt::format("git: the run put together a repository in {}, which a plugin may not make", names),
        failed);
  return base::Errorf(
      "git: the run put together a repository in {}, which a plugin may not make; its HEAD was removed",
      names);
}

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
