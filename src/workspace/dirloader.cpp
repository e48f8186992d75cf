#include "workspace/dirloader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>

#include "base/context.h"
#include "base/filepath.h"
#include "git/discover.h"
#include "git/runner.h"
#include "git/status.h"

namespace zuv::workspace {
namespace {

// Every git run of one listing together; the explorer lists on the UI loop.
constexpr std::chrono::seconds kGitDeadline{5};

struct rawEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

struct dirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Every entry but "." and ".."; false when the read failed at any point.
bool readFolder(const std::string& path, std::vector<rawEntry>& out) {
  std::unique_ptr<DIR, dirCloser> dir(opendir(path.c_str()));
  if (!dir) return false;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir.get());
    if (!e) return errno == 0;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back({std::string(name), e->d_type});
  }
}

// path lies below folder (not folder itself).
bool inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The repository holding each folder, with git asked once per repository: a folder
// below a root found before shares it unless a repository (a ".git") starts between
// them. The same holds for a folder that git found in no repository.
class rootFinder {
 public:
  explicit rootFinder(const base::Context& ctx) : ctx_(ctx) {}

  // "" for none or a failed query.
  std::string Find(const std::string& folder) {
    for (const known& k : known_)
      if (shares(folder, k.anchor)) return k.root;
    // A folder holding a ".git" stands for its repository without asking: git run there
    // finds the repository the root would name (or none), and the paths it is given
    // are whole.
    if (exists(base::Join(folder, ".git"))) {
      known_.push_back({folder, folder});
      return folder;
    }
    // Nothing that makes a repository lies at or above it: git would find none.
    if (git::NoRepositoryAbove(folder)) {
      known_.push_back({folder, ""});
      return "";
    }
    auto got = git::RepoRootWithErrorContext(ctx_, folder);
    std::string root = got.ok() ? *got : "";
    // git gives the root with links resolved; a folder reached through a link asks
    // again rather than guess.
    known_.push_back({root.empty() || !(root == folder || inside(folder, root)) ? folder : root, root});
    return root;
  }

 private:
  struct known {
    std::string anchor;  // the root, or the folder asked when there was none
    std::string root;
  };

  static bool shares(const std::string& folder, const std::string& anchor) {
    if (folder == anchor) return true;
    if (!inside(folder, anchor)) return false;
    for (std::string p = folder; p != anchor; p = base::Dir(p))
      if (base::Base(p) == ".git" || exists(base::Join(p, ".git"))) return false;
    return true;
  }

  const base::Context& ctx_;
  std::vector<known> known_;
};

struct folderRead {
  std::string path;
  std::vector<rawEntry> entries;
};

// Marks what git ignores among the folders' entries: one run per repository.
std::map<std::string, bool> ignoredSet(const std::vector<folderRead>& folders) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kGitDeadline);
  rootFinder roots(ctx);
  std::map<std::string, std::vector<std::string>> byRoot;
  for (const folderRead& f : folders) {
    if (f.entries.empty()) continue;
    std::string root = roots.Find(f.path);
    if (root.empty()) continue;
    std::vector<std::string>& candidates = byRoot[root];
    for (const rawEntry& e : f.entries) candidates.push_back(base::Join(f.path, e.name));
  }
  std::map<std::string, bool> ignored;
  for (const auto& [root, candidates] : byRoot) ignored.merge(git::IgnoredFilesContext(ctx, root, candidates));
  return ignored;
}

bool isFolder(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return true;
  struct stat st;
  if (type == DT_UNKNOWN) {
    // Some file systems do not fill in the type: ask without following a link first.
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISLNK(st.st_mode)) return false;
  } else if (type != DT_LNK) {
    return false;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool byName(const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; }

}  // namespace

std::vector<DirEntry> LoadDirEntries(const std::string& path, const config::ExplorerSettings& settings) {
  auto got = LoadDirEntriesBatch({path}, settings);
  return std::move(got[path]);
}

std::map<std::string, std::vector<DirEntry>> LoadDirEntriesBatch(const std::vector<std::string>& paths,
                                                                 const config::ExplorerSettings& settings) {
  std::vector<folderRead> folders;
  folders.reserve(paths.size());
  for (const std::string& path : paths) {
    folderRead f{path, {}};
    // A folder that cannot be read lists nothing, not what was read before the failure.
    if (!readFolder(path, f.entries)) f.entries.clear();
    folders.push_back(std::move(f));
  }
  const std::map<std::string, bool> ignored = ignoredSet(folders);

  std::map<std::string, std::vector<DirEntry>> out;
  for (const folderRead& f : folders) {
    std::vector<DirEntry> dirs, files;
    for (const rawEntry& e : f.entries) {
      if (!settings.ShowHidden && !e.name.empty() && e.name[0] == '.') continue;
      DirEntry d;
      d.Name = e.name;
      d.Path = base::Join(f.path, e.name);
      d.GitIgnored = ignored.count(d.Path) > 0;
      if (!settings.ShowGitIgnored && d.GitIgnored) continue;
      d.IsDir = isFolder(d.Path, e.type);
      (d.IsDir ? dirs : files).push_back(std::move(d));
    }
    // std::string compares as unsigned bytes: upper case before lower, "10" before "2".
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    dirs.insert(dirs.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    out[f.path] = std::move(dirs);
  }
  return out;
}

}  // namespace zuv::workspace
