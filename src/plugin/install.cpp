// Installing, updating and removing plugins with git. Every name and subfolder that
// becomes a path element is checked first, every recursive delete is confined to the
// plugins folder or the temporary folder, and git never runs code the plugin planted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/exec.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/guard.h"
#include "plugin/fsutil.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/storage.h"

namespace zuv::plugin {
namespace {

// lstat looks at the link itself, so a dangling link still counts as a taken name. Every failure
// reads as absent, not only a missing entry.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string trimSpace(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  // Text of nothing but whitespace has no first character to keep and gives an empty string. For "
  // ok\n", b is 1 and e is 2, so 2 characters are kept.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// An empty result means the path could not be resolved, for instance because it is missing or a
// link dangles. Callers must treat that as a refusal, not as a path.
std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// Deletes target with everything in it, but only when it lies strictly inside root.
base::Error removeAllWithin(const std::string& root, const std::string& target) {
  if (root.empty() || !withinDir(root, target))
    return base::Errorf("refusing to delete {} outside {}", base::Quote(target), base::Quote(root));
  // The error_code form reports failure as a value instead of throwing. A target that does not
  // exist is no error, so cleanup may run even when a copy failed before creating it.
  std::error_code ec;
  std::filesystem::remove_all(target, ec);  // links are removed, never followed
  if (ec) return base::PathError("remove", target, ec.value());
  return {};
}

std::string systemTempDir() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return t && *t ? std::string(t) : std::string("/tmp");
}

// A fresh folder parent/prefixXXXXXX, deleted with its contents when dropped.
class TempFolder {
 public:
  static base::Result<TempFolder> Make(const std::string& parent, std::string_view prefix) {
    std::string tmpl = base::Join(parent, std::string(prefix) + "XXXXXX");
    // mkdtemp overwrites the six X in place, so it needs a writable buffer that ends in a zero
    // byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return base::Error::Wrap("create temp dir", base::PathError("mkdtemp", tmpl, errno));
    TempFolder t;
    t.root_ = parent;
    t.path_ = buf.data();
    return t;
  }
  TempFolder() = default;
  // Emptying the source's path leaves one owner. A moved-from string may keep its text, and then
  // dropping the local in Make would delete the folder just handed out.
  TempFolder(TempFolder&& o) noexcept : root_(std::move(o.root_)), path_(std::exchange(o.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    // A destructor has no caller to return an error to, so a failed delete is only logged.
    if (auto err = removeAllWithin(root_, path_)) base::LogError("remove temporary folder", {{"error", err}});
  }
  const std::string& path() const { return path_; }

 private:
  std::string root_;
  std::string path_;
};

// An empty err means git succeeded. The output holds both of git's streams, trimmed, since git
// explains its failures on stderr.
struct GitResult {
  base::Error err;
  std::string output;
};

// An ended ctx stops git with SIGTERM, which lets a clone delete what it wrote; its
// helpers share its process group.
GitResult runGit(const base::Context& ctx, std::vector<std::string> args,
                 std::vector<std::string> env = {"GIT_TERMINAL_PROMPT=0"}) {
  base::Command cmd;
  cmd.Program = "git";
  cmd.Args = std::move(args);
  // The default variable makes git fail instead of waiting for a password on the terminal. A
  // caller that passes its own list replaces the default rather than adding to it.
  cmd.EnvAdd = std::move(env);
  cmd.Mode = base::Capture::Combined;
  cmd.Ctx = ctx;
  cmd.OwnGroup = true;
  cmd.CancelSignal = SIGTERM;
  cmd.WaitDelay = std::chrono::seconds(5);
  auto r = base::Run(cmd);
  return {r.Err, trimSpace(r.Output)};
}

base::Error gitFailed(std::string_view what, const GitResult& r) {
  return base::Errorf("git {} failed: {}: {}", what, r.err.message(), r.output);
}

// A subfolder must stay below the clone: relative and without climbing out.
base::Error checkRepoPath(std::string_view sub) {
  // This looks at the text alone, before any clone exists: "../x", "/abs" and "a/../../x" are
  // refused. A zero byte is refused because system calls would end the path there. Links can only
  // be judged after the clone, in sourceIn.
  if (base::IsAbs(sub) || !base::IsLocal(sub) || sub.find('\0') != std::string_view::npos)
    return base::Errorf("invalid repository path {}", base::Quote(sub));
  return {};
}

// The clone's subfolder, refused when it (or a link on the way) leads out of the clone.
base::Result<std::string> sourceIn(const std::string& clone, std::string_view sub) {
  std::string src = base::Join(clone, sub);
  if (!exists(src)) return base::Errorf("path {} not found in repository", base::Quote(sub));
  // Both sides are resolved, since the temporary folder may itself be reached through a link and a
  // comparison with the unresolved clone path would then refuse good subfolders.
  std::string realClone = realPath(clone), realSrc = realPath(src);
  // The clone itself is allowed as a source, which withinDir alone would not accept. If either
  // path fails to resolve, the answer is a refusal.
  if (realClone.empty() || realSrc.empty() || (realSrc != realClone && !withinDir(realClone, realSrc)))
    return base::Errorf("invalid repository path {}", base::Quote(sub));
  return src;
}

base::Error prepare(const PrepareLanguageSourcesFunc& fn, const base::Context& ctx, const std::string& cacheBase,
                    const Manifest& m) {
  // No function set means there is nothing to prepare, which counts as success.
  if (!fn) return {};
  if (auto err = fn(ctx, cacheBase, m)) return base::Error::Wrap("prepare language source", err);
  return {};
}

// Fills in only what is known from the manifest and the install. No plugin code runs here, so the
// result is not a loaded plugin.
std::shared_ptr<Plugin> barePlugin(const Manifest& m, const std::string& dir, std::string_view repo,
                                   std::string_view repoPath) {
  auto p = std::make_shared<Plugin>();
  p->Name = m.Name;
  p->Dir = dir;
  p->Repo = std::string(repo);
  p->RepoPath = std::string(repoPath);
  p->Manifest = m;
  return p;
}

base::Error writeFile(const std::string& path, std::string_view data) {
  // O_NOFOLLOW makes the open fail when the last path element is a link, so the data cannot land
  // in the file it points to. New files get at most mode 0644: execute bits of the source are not
  // carried over.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return base::PathError("open", path, errno);
  if (auto err = base::WriteAll(fd.get(), data)) return base::PathError("write", path, base::Errno(err));
  // The descriptor is released first so that fd does not close it a second time. The result
  // matters because some file systems report a failed write only at close.
  if (::close(fd.release()) != 0) return base::PathError("close", path, errno);
  return {};
}

}  // namespace

// An accepted name is exactly one path element below the plugins folder. Empty and "." would mean
// that folder itself and ".." its parent, which matters most where the joined path is later
// deleted.
bool validPluginName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Read as unsigned, the bytes of UTF-8 names such as "日本" are 0x80 or more. As signed values
  // they would be negative and fail the control character test.
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Copies the tree at src into dst, turning links to files inside root into plain files. It stops
// at the first error and leaves what it has copied so far, so the caller has to delete dst.
base::Error copyDir(const std::string& src, const std::string& dst, const std::string& root) {
  std::string realRoot = realPath(root);
  // An explicit stack of folders still to copy: a deep tree cannot exhaust ours.
  std::vector<std::pair<std::string, std::string>> todo{{src, dst}};
  while (!todo.empty()) {
    // The pair is moved out before the pop, because popping and later pushes would invalidate a
    // reference into the vector.
    auto [from, to] = std::move(todo.back());
    todo.pop_back();
    if (auto err = mkdirAll(to)) return err;
    std::vector<std::string> names;
    std::error_code ec;
    // An error ends the loop just as the end of the folder does, so ec is checked afterwards to
    // tell a full listing from a broken one.
    for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    if (ec) return base::PathError("open", from, ec.value());
    // Folder listings come in no fixed order. Sorting fixes the copy order, and with it which
    // error is met first.
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, std::string>> subdirs;
    for (const auto& n : names) {
      std::string s = base::Join(from, n), d = base::Join(to, n);
      struct stat st;
      // lstat is needed to see a link as a link; stat would report the file or folder behind it.
      if (::lstat(s.c_str(), &st) != 0) return base::PathError("lstat", s, errno);
      if (S_ISDIR(st.st_mode)) {
        subdirs.emplace_back(s, d);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        // A link could reach the user's files; only what stays inside the clone is read.
        std::string target = realPath(s);
        // Links that dangle or lead outside are left out without an error, so one of them does not
        // fail the whole copy.
        if (realRoot.empty() || target.empty() || !withinDir(realRoot, target)) continue;
      }
      // A link that passed the test is read through, so the copy holds the target's content. A
      // link to a folder is not a regular file and fails the copy here.
      auto data = base::ReadRegularFile(s);
      if (!data.ok()) return data.error();
      if (auto err = writeFile(d, *data)) return err;
    }
    // Name order: the first subfolder is copied next.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) todo.push_back(std::move(*it));
  }
  return {};
}

// Members are initialized in the order the class declares them. storageDir is built from the
// member registryPath, which must therefore be declared before it, and registry must copy the
// argument before it is moved away. For /c/plugins.zuv.json the storage folder is
// /c/state/plugins.
Manager::Manager(std::string pluginsDir_, std::string registryPath_, std::vector<std::string> extraDirs_)
    : registry(registryPath_),
      pluginsDir(std::move(pluginsDir_)),
      registryPath(std::move(registryPath_)),
      storageDir(base::Join({base::Dir(registryPath), "state", "plugins"})),
      extraDirs(std::move(extraDirs_)) {
  Workers = std::make_shared<base::WorkerGroup>();
}

std::unique_ptr<Manager> NewManager(std::string pluginsDir, std::string registryPath,
                                    std::vector<std::string> extraDirs) {
  return std::make_unique<Manager>(std::move(pluginsDir), std::move(registryPath), std::move(extraDirs));
}

// A whole repository is cloned straight into the plugins folder and keeps its .git, which a later
// pull needs. A subfolder is cloned elsewhere and copied in.
base::Result<std::shared_ptr<Plugin>> Manager::Install(std::string_view url, std::string_view subfolder) {
  if (url.rfind("https://", 0) != 0) return base::Error::New("only https:// URLs are allowed for plugin install");
  if (!subfolder.empty()) return installSubfolder(url, subfolder);
  std::string_view last = url;
  while (!last.empty() && last.back() == '/') last.remove_suffix(1);
  last = last.substr(last.find_last_of('/') + 1);
  if (last.size() >= 4 && last.substr(last.size() - 4) == ".git") last.remove_suffix(4);
  if (!validPluginName(last)) return base::Error::New("invalid repository URL");
  std::string target = base::Join(pluginsDir, last);
  if (exists(target)) return base::Errorf("plugin {} already exists", base::Quote(last));
  auto git = runGit(background.first, {"clone", std::string(url), target});
  // This returns without fail: git itself deletes the folder it made when a clone fails.
  if (git.err) return gitFailed("clone", git);
  // target is captured by reference, so after the rename below a failure deletes the folder under
  // its new name.
  auto fail = [&](base::Error err) {
    if (auto rm = removeAllWithin(pluginsDir, target)) base::LogError("remove plugin directory", {{"error", rm}});
    return err;
  };
  auto m = LoadManifest(target);
  if (!m.ok()) return fail(base::Error::Wrap("invalid plugin", m.error()));
  if (!validPluginName(m->Name)) return fail(base::Errorf("invalid plugin name {}", base::Quote(m->Name)));
  if (m->Name != last) {
    // Every later step addresses the folder by the plugin's name.
    std::string named = base::Join(pluginsDir, m->Name);
    // Checked first because rename would silently replace an empty folder of that name. The
    // failure deletes the new clone, not the plugin that already holds the name.
    if (exists(named)) return fail(base::Errorf("plugin {} already exists", base::Quote(m->Name)));
    if (::rename(target.c_str(), named.c_str()) != 0) return fail(base::LinkError("rename", target, named, errno));
    target = named;
  }
  if (auto err = prepare(prepareLanguageSources, background.first, base::Dir(registryPath), *m)) return fail(err);
  // Reached only once nothing can fail any more, so a folder that gets deleted again is not
  // remembered.
  rememberInstalled(target);
  return barePlugin(*m, target, url, "");
}

base::Result<std::shared_ptr<Plugin>> Manager::installSubfolder(std::string_view url, std::string_view subfolder) {
  if (auto err = checkRepoPath(subfolder)) return err;
  auto tmp = TempFolder::Make(systemTempDir(), "zuv-plugin-");
  if (!tmp.ok()) return tmp.error();
  // git accepts the folder TempFolder made because it is empty. One commit is enough, as the clone
  // is thrown away after the copy.
  auto git = runGit(background.first, {"clone", "--depth", "1", std::string(url), tmp->path()});
  if (git.err) return gitFailed("clone", git);
  auto src = sourceIn(tmp->path(), subfolder);
  if (!src.ok()) return src.error();
  auto m = LoadManifest(*src);
  if (!m.ok()) return base::Error::Wrap("invalid plugin", m.error());
  if (!validPluginName(m->Name)) return base::Errorf("invalid plugin name {}", base::Quote(m->Name));
  std::string target = base::Join(pluginsDir, m->Name);
  // The name comes from the manifest, so this check has to wait for the clone. It returns directly
  // and not through fail, which would delete the plugin already installed there.
  if (exists(target)) return base::Errorf("plugin {} already exists", base::Quote(m->Name));
  auto fail = [&](base::Error err) {
    if (auto rm = removeAllWithin(pluginsDir, target)) base::LogError("remove plugin directory", {{"error", rm}});
    return err;
  };
  // From here on target may exist, at least in part, so each failure goes through fail.
  if (auto err = copyDir(*src, target, tmp->path())) return fail(base::Error::Wrap("copy plugin", err));
  if (auto err = prepare(prepareLanguageSources, background.first, base::Dir(registryPath), *m)) return fail(err);
  rememberInstalled(target);
  return barePlugin(*m, target, url, subfolder);
}

// Copies everything Fetch needs into the result, so that Fetch reads neither the manager nor its
// registry. The name is not checked here; Fetch does that before it uses the path.
PluginUpdate Manager::PrepareUpdate(std::string_view name) {
  PluginUpdate u;
  u.name = std::string(name);
  u.dir = base::Join(pluginsDir, name);
  u.sourceDir = base::Dir(registryPath);
  u.pluginsDir = pluginsDir;
  u.prepareLanguageSources = prepareLanguageSources;
  u.ctx = background.first;
  // A name without a registry entry leaves both fields empty, and Fetch then updates by pull.
  if (auto* e = registry.Find(name)) {
    u.repo = e->Repo;
    u.repoPath = e->Path;
  }
  return u;
}

// Pulls in place when there is no subfolder, and otherwise clones again and swaps the folder. The
// manifest field is set only on success.
base::Error PluginUpdate::Fetch() {
  if (!validPluginName(name)) return base::Errorf("invalid plugin name {}", base::Quote(name));
  if (!exists(dir)) return base::Errorf("plugin {} not found", base::Quote(name));
  if (repoPath.empty()) {
    // The folder is the plugin's own to write, its .git configuration too: the pull is
    // made safe like a git run of the plugin's.
    auto safe = git::PreparePluginRun(ctx, "git", {"-C", dir, "pull"}, {}, "");
    if (!safe.ok()) return gitFailed("pull", {safe.error(), ""});
    auto git = runGit(ctx, std::move(safe->Args), std::move(safe->Env));
    if (git.err) return gitFailed("pull", git);
    auto m = LoadManifest(dir);
    // The pull has already changed the folder and is not undone, unlike in the subfolder route.
    if (!m.ok()) return base::Error::Wrap("invalid manifest after update", m.error());
    if (auto err = prepare(prepareLanguageSources, ctx, sourceDir, *m)) return err;
    manifest = std::move(*m);
    return {};
  }
  // Only this route needs the address. A pull uses the remote stored in the folder's own git
  // configuration.
  if (repo.empty()) return base::Errorf("plugin {} has no repository URL", base::Quote(name));
  if (auto err = checkRepoPath(repoPath)) return err;
  auto tmp = TempFolder::Make(systemTempDir(), "zuv-plugin-update-");
  if (!tmp.ok()) return tmp.error();
  auto git = runGit(ctx, {"clone", "--depth", "1", repo, tmp->path()});
  if (git.err) return gitFailed("clone", git);
  auto src = sourceIn(tmp->path(), repoPath);
  if (!src.ok()) return base::Error::Wrap("invalid manifest after update", src.error());
  auto m = LoadManifest(*src);
  if (!m.ok()) return base::Error::Wrap("invalid manifest after update", m.error());
  // Done before the swap, so a failure here leaves the installed folder untouched.
  if (auto err = prepare(prepareLanguageSources, ctx, sourceDir, *m)) return err;
  // Copy beside the plugin first and swap by renames, so a failed copy leaves the old
  // folder as it was; the old one is deleted last.
  auto stage = TempFolder::Make(pluginsDir, ".zuv-update-");
  // The stage lies in the plugins folder because rename cannot cross file systems, and the
  // temporary folder may be on another one.
  if (!stage.ok()) return base::Error::Wrap("copy plugin", stage.error());
  std::string fresh = base::Join(stage->path(), "new"), old = base::Join(stage->path(), "old");
  if (auto err = copyDir(*src, fresh, tmp->path())) return base::Error::Wrap("copy plugin", err);
  // Between this rename and the next the plugin's folder does not exist under its name.
  if (::rename(dir.c_str(), old.c_str()) != 0) return base::Error::Wrap("copy plugin", base::LinkError("rename", dir, old, errno));
  if (::rename(fresh.c_str(), dir.c_str()) != 0) {
    // The error is built before the old folder is moved back, since that second rename may
    // overwrite errno.
    auto err = base::LinkError("rename", fresh, dir, errno);
    ::rename(old.c_str(), dir.c_str());
    return base::Error::Wrap("copy plugin", err);
  }
  // On return the stage is dropped, which deletes the old folder it now holds.
  manifest = std::move(*m);
  return {};
}

// Each step runs even if an earlier one failed, and failures are only logged. A folder that cannot
// be deleted therefore does not keep the plugin registered, and the caller gets success in every
// case.
base::Error Manager::Uninstall(std::string_view name) {
  removeLoaded(name);
  if (!validPluginName(name)) {
    base::LogError("remove plugin directory", {{"error", base::Errorf("invalid plugin name {}", base::Quote(name))}});
  } else if (auto err = removeAllWithin(pluginsDir, base::Join(pluginsDir, name))) {
    base::LogError("remove plugin directory", {{"error", err}});
  }
  if (auto path = storagePath(storageDir, name); path.ok()) {
    // A plugin that stored nothing has no file, so a missing one is not reported.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
      base::LogError("remove plugin storage", {{"error", base::PathError("remove", *path, errno)}});
  }
  registry.Remove(name);
  if (auto err = registry.Save()) base::LogError("save plugin registry", {{"error", err}});
  dropRegistrations(registrationID(name));
  return {};
}

}  // namespace zuv::plugin
