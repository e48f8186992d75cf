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
#include "git/runner.h"
#include "git/status.h"

namespace zuv::workspace {
namespace {

// Both git runs of one listing together; the listing runs on the UI loop.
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

std::map<std::string, bool> ignoredSet(const std::string& folder, const std::vector<rawEntry>& entries) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kGitDeadline);
  auto root = git::RepoRootWithErrorContext(ctx, folder);
  if (!root.ok() || root->empty() || entries.empty()) return {};
  std::vector<std::string> candidates;
  candidates.reserve(entries.size());
  for (const rawEntry& e : entries) candidates.push_back(base::Join(folder, e.name));
  return git::IgnoredFilesContext(ctx, *root, candidates);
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
  std::vector<rawEntry> entries;
  if (!readFolder(path, entries)) return {};
  const std::map<std::string, bool> ignored = ignoredSet(path, entries);

  std::vector<DirEntry> folders, files;
  for (const rawEntry& e : entries) {
    if (!settings.ShowHidden && !e.name.empty() && e.name[0] == '.') continue;
    DirEntry d;
    d.Name = e.name;
    d.Path = base::Join(path, e.name);
    d.GitIgnored = ignored.count(d.Path) > 0;
    if (!settings.ShowGitIgnored && d.GitIgnored) continue;
    d.IsDir = isFolder(d.Path, e.type);
    (d.IsDir ? folders : files).push_back(std::move(d));
  }
  // std::string compares as unsigned bytes: upper case before lower, "10" before "2".
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  return folders;
}

}  // namespace zuv::workspace
