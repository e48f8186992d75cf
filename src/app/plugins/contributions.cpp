/*
 * Copies a plugin's theme files into the user configuration folder and swaps them in as one set.
 * The installer checks each theme and gathers the contents in memory first, so one bad theme stops
 * the install before that folder is touched. The replacer then writes the set to a fresh staging
 * folder, renames the old folder aside and the new one into place, and undoes the first rename if
 * the second fails. An empty set means removal, which is how uninstalling works. After either, the
 * settings are applied again if the active theme belongs to that plugin.
 */
#include "app/plugins/contributions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/display_languages.h"
#include "base/file.h"
#include "base/oserror.h"
#include "config/paths.h"
#include "config/text.h"
#include "config/theme.h"
#include "plugin/language_sources.h"
#include "plugin/manifest.h"
#include "plugin/plugin.h"
#include "workspace/fileops.h"

namespace zuv::app {

namespace {

// 2 << 20 is 2097152 bytes, the number spelled out in the error text of installPluginThemes;
// change both together.
inline constexpr size_t kMaxThemeFile = size_t{2} << 20;

// Process-wide slot for the test replacement of renameat; while it is empty, renameAt calls the
// system directly.
std::function<int(int, const char*, int, const char*)>& renameHook() {
  static std::function<int(int, const char*, int, const char*)> f;
  return f;
}

int renameAt(int from, const std::string& a, int to, const std::string& b) {
  if (auto& f = renameHook()) return f(from, a.c_str(), to, b.c_str());
  return ::renameat(from, a.c_str(), to, b.c_str());
}

// Makes dir below root (already there is fine) and checks it is a real folder.
base::Error ensureDir(int root, const std::string& dir) {
  // EEXIST also covers a link or a plain file of that name, so the type is checked afterwards,
  // without following a link.
  if (::mkdirat(root, dir.c_str(), 0755) != 0 && errno != EEXIST) return base::PathError("mkdir", dir, errno);
  struct stat st {};
  if (::fstatat(root, dir.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return base::PathError("lstat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return base::Error::New("contribution directory " + dir + " must not be a symlink");
  return {};
}

// O_EXCL and O_NOFOLLOW make the open fail if the name is already taken, so an existing file is
// not overwritten. The shown path is used only in error messages.
base::Error writeFileAt(int dir, const std::string& name, const std::string& data, const std::string& shown) {
  base::UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return base::PathError("open", shown, errno);
  if (auto err = base::WriteAll(fd.get(), data)) return err;
  // Closed by hand because the descriptor's destructor could not report a failure; release() gives
  // up ownership first, so it is not closed twice.
  if (::close(fd.release()) != 0) return base::PathError("close", shown, errno);
  return {};
}

// The whole of rel below the folder path, links removed themselves.
base::Error removeBelow(const std::string& root, const std::string& rel) {
  return workspace::RemoveTree(root + "/" + rel);
}

void themeLine(App& a, const std::string& text) { a.LogOutput("error", "themes", text); }

}  // namespace

void setContributionRenameForTesting(std::function<int(int, const char*, int, const char*)> f) {
  renameHook() = std::move(f);
}

base::Error replacePluginContributionFiles(const std::string& kind, const std::string& name,
                                           const ContributionFiles& files) {
  if (!isPlainName(name)) return base::Error::New("plugin name is not a valid folder name");
  const std::string plugins = kind + "/plugins";
  const std::string target = plugins + "/" + name;
  const std::string root = config::UserConfigDir();
  if (root.empty()) return base::Error::New("configuration directory unknown");
  if (files.empty()) {
    struct stat st {};
    // Removing a folder that does not exist succeeds here, before the parent folders below would
    // be created for nothing.
    if (::lstat((root + "/" + target).c_str(), &st) != 0 && errno == ENOENT) return {};
  } else {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return base::PathError("mkdir", root, ec.value());
  }
  base::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd) return base::PathError("open", root, errno);
  // The order matters: mkdirat makes one level at a time, so kind must exist before kind/plugins.
  for (const auto& d : {kind, plugins})
    if (auto err = ensureDir(rootFd.get(), d)) return err;
  if (files.empty()) return removeBelow(root, target);

  auto token = plugin::randomBase32Token();
  if (!token.ok()) return token.error();
  // The staging folder sits beside the target, so the swap renames within one parent folder, and
  // the random token keeps separate runs from sharing a stage.
  const std::string stage = plugins + "/.stage-" + *token;
  if (::mkdirat(rootFd.get(), stage.c_str(), 0755) != 0) return base::PathError("mkdir", stage, errno);
  bool keepStage = false;
  struct stageGuard {
    const std::string& root;
    const std::string& stage;
    bool& keep;
    ~stageGuard() {
      // Runs on each return after this point. Following a successful swap it also deletes the old
      // files, which by then lie in the stage as "previous".
      if (!keep) (void)removeBelow(root, stage);
    }
  } guard{root, stage, keepStage};

  const std::string next = stage + "/next";
  const std::string previous = stage + "/previous";
  if (::mkdirat(rootFd.get(), next.c_str(), 0755) != 0) return base::PathError("mkdir", next, errno);
  base::UniqueFd nextFd(::openat(rootFd.get(), next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!nextFd) return base::PathError("open", next, errno);
  for (const auto& [file, data] : files) {
    if (!isPlainName(file)) return base::Error::New("invalid contribution file name " + file);
    if (auto err = writeFileAt(nextFd.get(), file, data, next + "/" + file)) return err;
  }
  nextFd.reset();

  bool moved = true;
  // ENOENT means a first install: there is nothing to set aside, and so nothing to restore if the
  // next rename fails.
  if (renameAt(rootFd.get(), target, rootFd.get(), previous) != 0) {
    if (errno != ENOENT) return base::PathError("rename", target, errno);
    moved = false;
  }
  if (renameAt(rootFd.get(), next, rootFd.get(), target) == 0) return {};
  auto failed = base::PathError("rename", next, errno);
  if (!moved) return failed;
  // The old files are back in place, but the caller still gets the error because the new set was
  // not installed.
  if (renameAt(rootFd.get(), previous, rootFd.get(), target) == 0) return failed;
  auto restore = base::PathError("rename", previous, errno);
  // At this point the stage holds the only copy of the old files, so the guard must not delete it;
  // the joined error tells the user where they are.
  keepStage = true;
  return base::Error::Join(
      {failed, base::Error::WithCause("restore contributions from " + previous + ": " + restore.message(), restore)});
}

void installPluginThemes(App& a, const plugin::Plugin& p) {
  ContributionFiles files;
  for (const auto& theme : p.Manifest.Themes) {
    auto fail = [&](const base::Error& err) {
      themeLine(a, "install " + theme.Path + " from " + p.Name + ": " + err.message());
    };
    auto path = plugin::contributionFile(p.Dir, theme.Path);
    if (!path.ok()) return fail(path.error());
    // A FIFO or device planted in the plugin must not block the UI loop.
    auto data = base::ReadRegularFile(*path, kMaxThemeFile + 1);
    if (!data.ok()) return fail(data.error());
    // The read above asks for one byte more than the limit, so a file of exactly 2097152 bytes
    // passes while a longer one is seen as too large.
    if (data->size() > kMaxThemeFile) return fail(base::Error::New("theme file larger than 2097152 bytes"));
    if (config::TrimSpace(*data) == "null") return fail(base::Error::New("theme must be a JSON object"));
    config::ThemeConfig decoded = config::DefaultTheme();
    if (auto err = config::DecodeTheme(*data, decoded)) return fail(err);
    std::string id = theme.ID();
    if (!isPlainName(id)) return themeLine(a, "invalid theme name: " + id);
    // Keyed by theme id, so of two themes with the same id the later one in the manifest wins.
    files[id + ".json"] = std::move(*data);
  }
  if (auto err = replacePluginContributionFiles("themes", p.Name, files))
    return themeLine(a, "install themes from " + p.Name + ": " + err.message());
  refreshPluginTheme(a, p.Name);
}

void uninstallPluginThemes(App& a, const std::string& name) {
  if (auto err = replacePluginContributionFiles("themes", name, {}))
    return themeLine(a, "remove themes of " + name + ": " + err.message());
  refreshPluginTheme(a, name);
}

void refreshPluginTheme(App& a, const std::string& name) {
  // The trailing slash keeps plugin names apart: for demo, "plugins/demo/night" matches and
  // "plugins/demo2/night" does not.
  if (a.Settings.Theme.rfind("plugins/" + name + "/", 0) != 0) return;
  config::Settings next = a.Settings;
  // An empty theme name selects the default. A failed save is only logged, and the fallback is
  // still applied to the running window.
  if (config::LoadTheme(next.Theme).error) {
    next.Theme = "";
    if (auto err = a.saveSettings(next)) themeLine(a, "save " + err.message());
  }
  a.ApplySettings(next);
}

}  // namespace zuv::app
