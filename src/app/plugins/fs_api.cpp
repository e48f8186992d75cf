#include "app/plugins/fs_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "app/shell/app.h"
#include "base/beneath.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/text.h"
#include "config/paths.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/registry.h"

namespace zuv::app {
namespace {

bool under(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

bool underAny(std::string_view path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return under(path, r); });
}

base::Error outside(const std::string& path) {
  return base::Errorf("access denied: path {} is outside allowed directories", base::Quote(path));
}

// Where a checked path leads (links resolved) and the root that allowed it. missing
// holds why the folder of a path that could not be resolved cannot be reached.
struct located {
  std::string real;
  std::string root;
  int missing = 0;
};

base::Result<located> locate(const fsRoots& roots, const std::string& path) {
  auto abs = base::Abs(path);
  if (!abs) return base::Error::Wrap("invalid path", abs.error());
  located at;
  if (auto r = base::RealPath(*abs)) {
    at.real = std::move(*r);
  } else {
    struct stat st;
    if (::lstat(abs->c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return base::Errorf("access denied: path {} is a dangling symlink", base::Quote(path));
    // Typically a file not made yet: its folder decides.
    if (auto parent = base::RealPath(base::Dir(*abs))) {
      at.real = base::Join(*parent, base::Base(*abs));
    } else {
      at.missing = errno ? errno : ENOENT;
      at.real = *abs;
    }
  }
  for (const auto& r : roots.dirs) {
    if (under(at.real, r)) {
      at.root = r;
      return at;
    }
  }
  return outside(path);
}

base::Error invalidPath(const std::string& path) {
  if (path.find('\0') == std::string::npos) return {};
  return base::Errorf("invalid path: {} contains NUL", base::Quote(path));
}

// The place is opened with no link in any element: the root and the rest were
// link-free when checked (a prefix of a resolved path is resolved), so a link found
// now was swapped in since.
base::Result<base::UniqueFd> openLocated(const located& at, int flags, mode_t mode = 0) {
  if (at.missing) return base::PathError("open", at.real, at.missing);
  base::UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return base::PathError("open", "/", errno);
  auto dir = base::OpenBeneath(top.get(), std::string_view(at.root).substr(1), O_PATH | O_DIRECTORY, 0, false);
  if (!dir) return dir.error();
  std::string_view rel = std::string_view(at.real).substr(at.root.size());
  while (!rel.empty() && rel[0] == '/') rel.remove_prefix(1);
  return base::OpenBeneath(dir->get(), rel, flags, mode, false);
}

base::Error systemError(std::string_view op, const std::string& path, const base::Error& err) {
  int code = base::Errno(err);
  return code ? base::PathError(op, path, code) : err;
}

// Whether the HEAD file names a ref or an object id, as git asks of a folder before it
// takes it as a git folder.
bool headNamesRef(const std::string& head) {
  struct stat st;
  if (::lstat(head.c_str(), &st) != 0) return false;
  char buf[256];
  ssize_t n = -1;
  if (S_ISLNK(st.st_mode)) {
    n = ::readlink(head.c_str(), buf, sizeof buf);
    return n >= 5 && std::string_view(buf, static_cast<size_t>(n)).starts_with("refs/");
  }
  if (!S_ISREG(st.st_mode)) return false;
  base::UniqueFd fd(::open(head.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return false;
  n = ::read(fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view text(buf, static_cast<size_t>(n));
  if (text.starts_with("ref:")) {
    text.remove_prefix(4);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text[0]))) text.remove_prefix(1);
    return text.starts_with("refs/");
  }
  // An object id: git reads the 40 (or 64) hex digits it starts with.
  size_t hex = 0;
  while (hex < text.size() && std::isxdigit(static_cast<unsigned char>(text[hex]))) ++hex;
  return hex >= 40;
}

// Whether git takes dir as a git folder once next (the element beneath it that a write
// would make) exists: a HEAD that names a ref or an id (one being written might), with
// objects and refs beside it or in the folder its commondir names (one being written
// may name any).
bool gitFolderOnce(const std::string& dir, std::string_view next) {
  if (next != "HEAD" && !headNamesRef(base::Join(dir, "HEAD"))) return false;
  if (next == "commondir") return true;
  std::string common = dir;
  if (auto named = base::ReadRegularFile(base::Join(dir, "commondir"), 4096); named.ok()) {
    std::string_view to = *named;
    while (!to.empty() && std::isspace(static_cast<unsigned char>(to.back()))) to.remove_suffix(1);
    if (!to.empty()) common = to[0] == '/' ? std::string(to) : base::Join(dir, to);
  }
  auto has = [&](std::string_view name) {
    return (next == name && common == dir) || ::access(base::Join(common, name).c_str(), X_OK) == 0;
  };
  return has("objects") && has("refs");
}

}  // namespace

bool TakenAsGitFolder(const std::string& dir) { return gitFolderOnce(dir, {}); }

namespace {

// True when path lies in a git folder, or writing it would make a folder one: git runs
// programs its configuration and hooks name, so a plugin writes none of them. A git
// folder is one named .git, or any git's own test takes as one (a bare repository, a
// worktree's folder, one put together by hand).
bool inGitFolder(std::string_view path) {
  std::string dir = "/";
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) continue;
    if (base::EqualFoldASCII(name, ".git") || gitFolderOnce(dir, name)) return true;
    dir = base::Join(dir, name);
  }
  return false;
}

// Writes data as the file name in dir by replacing it: a new file beside it, renamed
// over it. A link to another file (settings reached by a hard link) is never written
// through, and the new file is 0644 (before the umask) whatever the old one's mode was,
// so rewriting a program does not leave it runnable. A file with other names is
// refused: replacing one name would silently part it from the others. So is one the
// user may not write, or made read-only: the folder's write permission alone would let
// the rename replace it.
base::Error replaceFile(int dir, const std::string& name, std::string_view data, const std::string& path) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // The checked path had no link here: one was put in its place since.
    if (S_ISLNK(st.st_mode)) return base::PathError("open", path, ELOOP);
    if (!S_ISREG(st.st_mode))
      return base::Error::WithDetail(path + ": not a regular file", std::make_shared<base::NotRegularFileDetail>());
    if (st.st_nlink > 1) return base::Errorf("access denied: path {} has more than one link", base::Quote(path));
    if ((st.st_mode & 0222) == 0 || ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0)
      return base::PathError("open", path, EACCES);
  } else if (errno != ENOENT) {
    return base::PathError("stat", path, errno);
  }
  std::string tmp;
  base::UniqueFd fd;
  for (int attempt = 0; !fd; ++attempt) {
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      r ^= (static_cast<uint64_t>(::getpid()) << 20) | static_cast<uint64_t>(attempt);
    tmp = fmt::format(".zuv-write-{:016x}", r);
    fd.reset(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
    if (!fd && (errno != EEXIST || attempt >= 16)) return base::PathError("open", path, errno);
  }
  auto fail = [&](std::string_view op, int code) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return base::PathError(op, path, code);
  };
  if (auto err = base::WriteAll(fd.get(), data)) return fail("write", base::Errno(err));
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return fail("rename", errno);
  return {};
}

}  // namespace

fsRoots newFsRoots(const std::vector<std::string>& dirs, bool all) {
  fsRoots r;
  r.all = all;
  for (const auto& d : dirs) {
    auto abs = base::Abs(d);
    if (!abs) continue;
    r.dirs.push_back(*abs);
    if (auto real = base::RealPath(*abs); real && *real != *abs) r.dirs.push_back(std::move(*real));
  }
  return r;
}

PluginFileLimits pluginFileLimits(App& a) {
  PluginFileLimits l;
  if (auto& m = a.PluginManager) {
    l.hidden.push_back(m->StorageDir());
    l.locked.push_back(m->registryPath);
    l.pluginFolders.push_back(m->PluginsDir());
    l.pluginFolders.insert(l.pluginFolders.end(), m->extraDirs.begin(), m->extraDirs.end());
  }
  // Settings and key bindings start programs and bind commands.
  for (const auto& dir : config::ConfigPaths()) {
    for (const char* name : {"settings.json", "keybindings.json"}) l.locked.push_back(base::Join(dir, name));
    l.locked.push_back(base::Join(dir, plugin::kRegistryFile));
  }
  if (!a.settingsFile.empty()) l.locked.push_back(a.settingsFile);
  return l;
}

bool outsidePluginWrites(const PluginFileLimits& limits, const std::string& path) {
  auto abs = base::Abs(path);
  if (!abs) return false;
  std::string real = base::RealPath(*abs).value_or("");
  if (real.empty()) {
    auto parent = base::RealPath(base::Dir(*abs));
    real = parent ? base::Join(*parent, base::Base(*abs)) : *abs;
  }
  auto within = [&](const std::vector<std::string>& dirs) { return underAny(real, newFsRoots(dirs, false).dirs); };
  if (within(limits.locked) || within(limits.hidden) || within(limits.pluginFolders) || inGitFolder(real)) return true;
  struct stat st, other;
  if (::stat(real.c_str(), &st) != 0 || st.st_nlink < 2) return false;
  return std::any_of(limits.locked.begin(), limits.locked.end(), [&](const std::string& l) {
    return ::stat(l.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
  });
}

std::shared_ptr<PluginFilesystemAPI> NewPluginFilesystemAPIFor(const plugin::Plugin& p,
                                                               const std::vector<std::string>& workspace,
                                                               PluginFileLimits limits) {
  auto h = std::make_shared<PluginFilesystemAPI>();
  h->vars.Workspace = workspace;
  h->vars.Config = config::UserConfigDir();
  h->vars.Home = config::HomeDir();
  auto roots = [&](const plugin::FsAccess& grant) {
    // The workspace's folders are taken as given, their links not followed again: a
    // folder that has become a link since it joined leads the grant nowhere new.
    plugin::FsVars others = h->vars;
    others.Workspace.clear();
    plugin::FsRoots r = grant.Resolve(others);
    if (!p.Dir.empty()) r.Roots.push_back(p.Dir);
    fsRoots out = newFsRoots(r.Roots, r.All);
    if (!r.All && grant.Covers("{workspace}"))
      for (const auto& w : h->vars.Workspace)
        if (auto abs = base::Abs(w)) out.dirs.push_back(*abs);
    return out;
  };
  h->read = roots(p.Granted.FsRead);
  h->write = roots(p.Granted.FsWrite);
  h->limits.hidden = newFsRoots(limits.hidden, false).dirs;
  h->limits.locked = newFsRoots(limits.locked, false).dirs;
  h->limits.pluginFolders = newFsRoots(limits.pluginFolders, false).dirs;
  if (!p.Dir.empty()) {
    // Its own folder is writable, but a pull of an update would obey its .git.
    h->ownDirs = newFsRoots({p.Dir}, false).dirs;
    for (const auto& d : h->ownDirs) h->limits.locked.push_back(base::Join(d, ".git"));
  }
  h->maxRead = p.MemoryLimit;
  return h;
}

namespace {

// The check of path for a read or a write: its place, or none under "*".
base::Result<std::optional<located>> checked(const PluginFilesystemAPI& h, const std::string& path, bool writing) {
  if (auto err = invalidPath(path)) return err;
  const fsRoots& roots = writing ? h.write : h.read;
  if (roots.all) return std::optional<located>{};
  auto at = locate(roots, path);
  if (!at) return at.error();
  const auto& l = h.limits;
  bool refused = underAny(at->real, l.hidden);
  if (writing && !refused) {
    refused = underAny(at->real, l.locked) || inGitFolder(at->real) ||
              (!underAny(at->real, h.ownDirs) && underAny(at->real, l.pluginFolders));
  }
  if (refused) return outside(path);
  return std::optional<located>(std::move(*at));
}

}  // namespace

base::Error PluginFilesystemAPI::CheckRead(const std::string& path) {
  auto at = checked(*this, vars.Expand(path), false);
  return at ? base::Error{} : at.error();
}

base::Error PluginFilesystemAPI::CheckWrite(const std::string& path) {
  auto at = checked(*this, vars.Expand(path), true);
  return at ? base::Error{} : at.error();
}

bool PluginFilesystemAPI::FileExists(const std::string& raw) {
  std::string path = vars.Expand(raw);
  auto at = checked(*this, path, false);
  if (!at) return false;
  if (!*at) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  if (afterCheck) afterCheck();
  return openLocated(**at, O_PATH).ok();
}

base::Result<std::vector<plugin::FileEntry>> PluginFilesystemAPI::ListDir(const std::string& raw) {
  std::string path = vars.Expand(raw);
  auto at = checked(*this, path, false);
  if (!at) return at.error();
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
  base::UniqueFd fd;
  if (*at) {
    if (afterCheck) afterCheck();
    auto opened = openLocated(**at, flags);
    if (!opened) return systemError("open", path, opened.error());
    fd = std::move(*opened);
  } else {
    fd.reset(::open(path.c_str(), flags));
    if (!fd) return base::PathError("open", path, errno);
  }
  DIR* d = ::fdopendir(fd.get());
  if (!d) return base::PathError("readdirent", path, errno);
  int dirFd = fd.release();
  std::vector<plugin::FileEntry> out;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(name), isDir});
  }
  int code = errno;
  ::closedir(d);
  if (code) return base::PathError("readdirent", path, code);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

base::Result<std::string> PluginFilesystemAPI::ReadFile(const std::string& raw) {
  std::string path = vars.Expand(raw);
  auto at = checked(*this, path, false);
  if (!at) return at.error();
  auto open = [&]() -> base::Result<base::RegularFile> {
    if (!*at) return base::OpenRegularFile(path);
    if (afterCheck) afterCheck();
    auto opened = openLocated(**at, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened) return systemError("open", path, opened.error());
    return base::RegularFileFrom(std::move(*opened), path);
  };
  auto f = open();
  if (!f) return f.error();
  auto tooLarge = [&] { return base::Errorf("file {} is larger than the plugin memory limit", base::Quote(path)); };
  if (static_cast<uint64_t>(f->info.st_size) > maxRead) return tooLarge();
  auto data = base::ReadAllFrom(*f, path, maxRead == SIZE_MAX ? maxRead : maxRead + 1);
  if (data && data->size() > maxRead) return tooLarge();
  return data;
}

base::Error PluginFilesystemAPI::WriteFile(const std::string& raw, std::string_view data) {
  std::string path = vars.Expand(raw);
  auto at = checked(*this, path, true);
  if (!at) return at.error();
  base::UniqueFd dir;
  std::string name;
  if (*at) {
    const located& file = **at;
    if (file.missing) return base::PathError("open", path, file.missing);
    if (file.real == file.root) return base::PathError("open", path, EISDIR);
    if (afterCheck) afterCheck();
    located folder = file;
    folder.real = base::Dir(file.real);
    auto opened = openLocated(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!opened) return systemError("open", path, opened.error());
    dir = std::move(*opened);
    name = base::Base(file.real);
  } else {
    // Every path is granted: a link at the path is followed, as a write through it would.
    auto abs = base::Abs(path);
    if (!abs) return base::Error::Wrap("invalid path", abs.error());
    std::string real = base::RealPath(*abs).value_or(*abs);
    dir.reset(::open(base::Dir(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return base::PathError("open", path, errno);
    name = base::Base(real);
  }
  if (auto err = replaceFile(dir.get(), name, data, path)) return err;
  if (onWrite) onWrite(path);
  return {};
}

}  // namespace zuv::app
