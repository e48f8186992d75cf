// The repository state's watches: every folder of each repository's work tree (its own
// folder left out) and, apart, git's folder with the index, HEAD and refs. A poll whose
// repositories saw no notice since their last scan began scans nothing; a notice in
// git's folder scans the repository at once (after the usual debounce), whether source
// control is on screen or not.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <vector>

#include "app/sourcecontrol/repository_state.h"
#include "base/filepath.h"
#include "git/runner.h"
#include "watcher/tree_watch.h"

namespace zuv::app {

namespace {

// The folder a ".git" file names: "gitdir: <path>", relative to the work tree's root.
std::optional<std::string> namedGitDir(const std::string& file, const std::string& root) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.rfind("gitdir: ", 0) != 0) return std::nullopt;
  std::string dir = git::TrimSpace(line.substr(8));
  if (dir.empty()) return std::nullopt;
  return base::Clean(dir[0] == '/' ? dir : base::Join(root, dir));
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a repository's status reads, as folders to watch; none where that cannot be told
// from its folders alone: git pointed elsewhere by the environment, submodules (whose
// heads live in folders of their own), a ".git" of another shape.
std::optional<watcher::TreeWatch::Spec> repositoryWatchSpec(const std::string& root) {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR"})
    if (::getenv(name)) return std::nullopt;
  struct stat st;
  if (::lstat(base::Join(root, ".gitmodules").c_str(), &st) == 0) return std::nullopt;
  const std::string dotGit = base::Join(root, ".git");
  if (::lstat(dotGit.c_str(), &st) != 0) return std::nullopt;
  std::string gitDir;
  if (S_ISDIR(st.st_mode)) {
    gitDir = dotGit;
  } else if (S_ISREG(st.st_mode)) {
    auto named = namedGitDir(dotGit, root);
    if (!named) return std::nullopt;
    gitDir = *named;
  } else {
    return std::nullopt;
  }
  if (!isDir(gitDir)) return std::nullopt;
  // A linked work tree keeps its index and HEAD here and shares the refs of the common one.
  std::string common = gitDir;
  if (std::ifstream in(base::Join(gitDir, "commondir")); in) {
    std::string rel;
    std::getline(in, rel);
    rel = git::TrimSpace(rel);
    if (!rel.empty()) common = base::Clean(rel[0] == '/' ? rel : base::Join(gitDir, rel));
    if (!isDir(common)) return std::nullopt;
  }
  watcher::TreeWatch::Spec spec;
  spec.SkipNames = {".git"};
  spec.Folders.push_back({root, true, false, ""});
  std::vector<std::string> gitDirs = {gitDir};
  if (common != gitDir) gitDirs.push_back(common);
  // git's own runs make lock files beside what they write: those change nothing.
  for (const std::string& dir : gitDirs) {
    spec.Folders.push_back({dir, false, true, ".lock"});
    spec.Folders.push_back({base::Join(dir, "info"), false, true, ".lock"});
    spec.Folders.push_back({base::Join(dir, "refs"), true, true, ".lock"});
  }
  return spec;
}

}  // namespace

void RepositoryState::syncWatches(const std::map<std::string, changesGroup>& groups) {
  if (!startTreeWatch || !poster || !goWorker || closed) return;
  if (!treeWatch && !treeWatchFailed) {
    repositoryPoster p = poster;
    auto started = startTreeWatch([p](uint64_t set) { (void)p(std::any(repositoryWatchNotice{set})); });
    if (started.ok())
      treeWatch = *started;
    else
      treeWatchFailed = true;  // polls scan as they always did
  }
  if (!treeWatch) return;
  for (auto it = rootWatches.begin(); it != rootWatches.end();) {
    if (groups.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second.set) treeWatch->Remove(it->second.set);
    cleanChanges.erase(it->first);
    it = rootWatches.erase(it);
  }
  for (const auto& [root, group] : groups) {
    if (!group.Repository || group.Err || rootWatches.count(root)) continue;
    rootWatches[root] = {};
    // A walk of every folder: on a worker, like every other read of the repository.
    goWorker([watch = treeWatch, root = root, p = poster] {
      repositoryWatchReady ready{root, 0, false};
      if (auto spec = repositoryWatchSpec(root)) {
        ready.Set = watch->Add(*spec);
        ready.Whole = watch->Changes(ready.Set).has_value();
        // Beyond the limit it would only hold watches others need.
        if (!ready.Whole) watch->Remove(ready.Set);
      }
      (void)p(std::any(ready));
    });
  }
}

void RepositoryState::HandleWatchReady(const repositoryWatchReady& ready) {
  auto it = rootWatches.find(ready.Root);
  if (closed || !treeWatch || it == rootWatches.end() || it->second.set) {
    if (treeWatch && ready.Whole) treeWatch->Remove(ready.Set);
    return;
  }
  // A watch that could not be whole stays recorded: the repository is not walked again.
  it->second.set = ready.Whole ? ready.Set : 0;
  it->second.ready = ready.Whole;
}

void RepositoryState::HandleWatchNotice(const repositoryWatchNotice& notice) {
  if (closed || !treeWatch) return;
  for (const auto& [root, w] : rootWatches)
    if (w.ready && w.set == notice.Set) {
      InvalidateAll(RepositoryResourceStatus);
      return;
    }
}

void RepositoryState::markScanStart() {
  scanStartChanges.clear();
  if (!treeWatch) return;
  for (const auto& [root, w] : rootWatches) {
    if (!w.ready) continue;
    // The scan answers what was noticed so far: the next notice calls back again.
    treeWatch->Acknowledge(w.set);
    if (auto n = treeWatch->Changes(w.set)) scanStartChanges[root] = *n;
  }
}

bool RepositoryState::pollCanRest() const {
  if (!treeWatch || lastGroups.empty() || (dirty & (RepositoryResourceStatus | RepositoryResourceCurrentChanges)))
    return false;
  for (const auto& [root, group] : lastGroups) {
    auto clean = cleanChanges.find(root);
    auto w = rootWatches.find(root);
    if (clean == cleanChanges.end() || w == rootWatches.end() || !w->second.ready) return false;
    auto now = treeWatch->Changes(w->second.set);
    if (!now || *now != clean->second) return false;
  }
  return true;
}

void RepositoryState::dropWatches() {
  if (treeWatch)
    for (const auto& [root, w] : rootWatches)
      if (w.set) treeWatch->Remove(w.set);
  rootWatches.clear();
  cleanChanges.clear();
  scanStartChanges.clear();
}

}  // namespace zuv::app
