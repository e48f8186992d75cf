// The repository state's watches: every folder of each repository's work tree (its own
// folder left out) and, apart, git's folder with the index, HEAD and refs. A poll whose
// repositories saw no notice since their last scan began scans nothing; a notice in
// git's folder scans the repository at once (after the usual debounce), whether source
// control is on screen or not.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "app/sourcecontrol/repository_watch.h"

#include "app/sourcecontrol/repository_state.h"
#include "base/filepath.h"
#include "base/timer.h"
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
std::optional<watcher::TreeWatch::Plan> repositoryWatchPlan(const std::string& root, bool lateTree) {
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
  watcher::TreeWatch::Plan plan;
  plan.SkipNames = {".git"};
  plan.Folders.push_back({root, true, false, "", lateTree});
  std::vector<std::string> gitDirs = {gitDir};
  if (common != gitDir) gitDirs.push_back(common);
  // git's own runs make lock files beside what they write: those change nothing.
  for (const std::string& dir : gitDirs) {
    plan.Folders.push_back({dir, false, true, ".lock"});
    plan.Folders.push_back({base::Join(dir, "info"), false, true, ".lock"});
    plan.Folders.push_back({base::Join(dir, "refs"), true, true, ".lock"});
  }
  return plan;
}

}  // namespace

scanWatches::scanWatches(std::shared_ptr<watcher::TreeWatch> watch, std::map<std::string, uint64_t> known,
                         const std::vector<std::string>& dirs, std::chrono::system_clock::time_point since)
    : watch_(std::move(watch)), known_(std::move(known)), since_(since) {
  if (!watch_) return;
  // A folder that holds its ".git" is, most likely, the root discovery will name: its
  // git folders are watched beside the discovery instead of after it.
  for (const auto& dir : dirs) {
    const std::string root = cleanAbsolutePath(dir);
    struct stat st;
    if (!root.empty() && !known_.count(root) && ::lstat(base::Join(root, ".git").c_str(), &st) == 0)
      speculative_[root] = {};
  }
  // Started once the map stands: each walk fills its own slot.
  for (auto& [root, slot] : speculative_) walks_.GoOrRun([this, r = root, s = &slot] { *s = place(r, true); });
}

scanWatches::~scanWatches() { walks_.Wait(); }

scannedWatch scanWatches::place(const std::string& root, bool late) const {
  scannedWatch w;
  auto plan = repositoryWatchPlan(root, late);
  if (!plan) return w;
  if (late) plan->LateSince = since_;
  w.Placed = true;
  w.Set = watch_->Add(*plan);
  // A late work tree is not watched yet: counted from the set's start, before the status
  // was read; what changed before its watches stood is added by PlaceLate.
  w.Count = late ? (watch_->Whole(w.Set) ? std::optional<uint64_t>(0) : std::nullopt) : watch_->Changes(w.Set);
  return w;
}

void scanWatches::beforeStatus(const std::string& root) {
  if (!watch_ || found_.count(root)) return;
  scannedWatch w;
  if (auto k = known_.find(root); k != known_.end()) {
    w.Set = k->second;
    if (w.Set) {
      // The scan answers what was noticed so far: the next notice calls back again.
      watch_->Acknowledge(w.Set);
      w.Count = watch_->Changes(w.Set);
    }
  } else if (speculative_.count(root)) {
    walks_.Wait();
    w = speculative_[root];
    if (w.Placed && w.Count) late_.push_back(w.Set);
  } else {
    w = place(root, false);
  }
  found_[root] = w;
}

std::map<std::string, scannedWatch> scanWatches::take() {
  walks_.Wait();
  // Walks of folders that were not roots after all go with the scan.
  for (auto& [root, w] : speculative_)
    if (w.Placed && !found_.count(root)) watch_->Remove(w.Set);
  speculative_.clear();
  return std::move(found_);
}

std::vector<uint64_t> scanWatches::takeLate() { return std::exchange(late_, {}); }

void RepositoryState::ensureTreeWatch() {
  if (treeWatch || treeWatchFailed || !startTreeWatch || !poster || !goWorker || closed) return;
  repositoryPoster p = poster;
  auto started = startTreeWatch([p](uint64_t set) { (void)p(std::any(repositoryWatchNotice{set})); });
  if (started.ok())
    treeWatch = *started;
  else
    treeWatchFailed = true;  // polls scan as they always did
}

std::map<std::string, uint64_t> RepositoryState::knownWatches() const {
  std::map<std::string, uint64_t> known;
  for (const auto& [root, w] : rootWatches) known[root] = w.ready ? w.set : 0;
  return known;
}

void RepositoryState::applyWatches(const RepositoryStatusResult& result, bool current) {
  if (!treeWatch) return;
  for (const auto& [root, w] : result.Watches) {
    if (!w.Placed) continue;
    const bool keep = current && !closed && !rootWatches.count(root) && w.Count;
    if (!keep && w.Set) treeWatch->Remove(w.Set);
    // Not whole: recorded, so the repository is not walked again.
    if (current && !rootWatches.count(root)) rootWatches[root] = {keep ? w.Set : 0, keep};
  }
}

void RepositoryState::syncWatches(const std::map<std::string, changesGroup>& groups) {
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
}

void RepositoryState::HandleWatchNotice(const repositoryWatchNotice& notice) {
  if (closed || !treeWatch) return;
  for (const auto& [root, w] : rootWatches)
    if (w.ready && w.set == notice.Set) {
      InvalidateAll(RepositoryResourceStatus);
      return;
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

void RepositoryState::placeLateWatches() {
  if (closed || !treeWatch || !goWorker) {
    lateWatches.clear();
    return;
  }
  if (lateWatches.empty() || CurrentInFlight()) return;
  std::vector<uint64_t> sets = std::exchange(lateWatches, {});
  // No thread to spare: the next scan's end or read's end tries again. Callers run
  // this from destructors, so nothing may leave it.
  if (base::TryGoWith(goWorker, [watch = treeWatch, sets] {
        base::LowerThreadPriority();
        for (uint64_t set : sets) watch->PlaceLate(set);
      }))
    lateWatches = std::move(sets);
}

void RepositoryState::dropWatches() {
  if (treeWatch)
    for (const auto& [root, w] : rootWatches)
      if (w.set) treeWatch->Remove(w.set);
  rootWatches.clear();
  cleanChanges.clear();
}

}  // namespace zuv::app
