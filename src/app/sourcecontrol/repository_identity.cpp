// The active file's repository and the path helpers of the repository state.
#include <set>

#include "app/sourcecontrol/repository_state.h"
#include "base/filepath.h"
#include "base/timer.h"

namespace zuv::app {

// An injected pathIdentity takes precedence over the file system lookup.
base::Result<std::string> RepositoryState::resolvePathIdentity(const std::string& path) const {
  if (pathIdentity) return pathIdentity(path);
  return resolveRepositoryPathIdentity(path);
}

// Cancelling cannot take back a result that was already posted. Both callers therefore raise
// identitySeq right afterwards, which makes HandleIdentity drop it.
void RepositoryState::cancelIdentityRead() {
  if (identityCancel) identityCancel->Cancel();
  identityCancel.reset();
}

void RepositoryState::SetActiveFile(const std::string& path) {
  if (closed) return;
  // Asked on every key: an absolute path given again cleans to the same file (a relative
  // one follows the working folder).
  if (path == activeFileGiven && base::IsAbs(path)) return;
  std::string clean = cleanAbsolutePath(path);
  // Counts only the calls that got past the comparison of the raw path above.
  activeFileCleanings++;
  activeFileGiven = path;
  // Another spelling of the same file, such as /a/./b for /a/b, keeps the label and any read in
  // flight.
  if (clean == activeFile) return;
  stopIdentityDebounce();
  cancelIdentityRead();
  // Raised here as well as in refreshActiveIdentity, because an empty path returns before that
  // call and a late result for the former file must still be refused.
  ++identitySeq;
  activeFile = clean;
  activeRoot.clear();
  activeLabel.clear();
  if (clean.empty()) return;
  // The cached branch shows at once; the read confirms it.
  if (auto cached = repositoryForPath(clean)) {
    activeRoot = cached->Root;
    activeLabel = cached->Label;
  }
  refreshActiveIdentity();
}

// Starts a read for the active file that replaces any earlier one. With a poster and a worker it
// runs in the background and its result comes back as a record; without either it runs here and
// blocks until done or timed out.
void RepositoryState::refreshActiveIdentity() {
  if (closed || activeFile.empty()) return;
  // While held no read starts; identityDue records that one is still owed.
  if (besideHeld) {
    boundBesideHold();
    identityDue = true;
    return;
  }
  cancelIdentityRead();
  uint64_t seq = ++identitySeq;
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), statusWait);
  identityCancel.emplace(std::move(cancel));
  if (poster && goWorker) {
    // Everything is captured by copy and not through this, so the worker touches no field that the
    // UI loop may change meanwhile.
    goWorker([read = readIdentity, p = poster, c = ctx, file = activeFile, seq] {
      // The branch label is decoration beside whatever the user waits for.
      base::LowerThreadPriority();
      RepositoryIdentityResult r = read(c, file, seq);
      (void)p(std::any(std::move(r)));
    });
    return;
  }
  HandleIdentity(readIdentity(ctx, activeFile, seq));
}

// Accepts only the answer to the latest read, for the file still active. An error or an empty root
// leaves the root and label as they were, so a cached branch stays visible when its confirmation
// fails.
void RepositoryState::HandleIdentity(const RepositoryIdentityResult& result) {
  if (closed || result.Seq != identitySeq || result.FilePath != activeFile) return;
  if (identityCancel) identityCancel->Release();
  identityCancel.reset();
  if (result.Err) return;
  std::string root = cleanAbsolutePath(result.Identity.Root);
  if (root.empty()) return;
  // Remembered by root, so the next file under it gets its label from repositoryForPath before its
  // own read ends.
  identities[root] = scm::Identity{root, result.Identity.Label};
  if (result.Repository) repositories[root] = result.Repository;
  activeRoot = root;
  activeLabel = result.Identity.Label;
}

// Each call restarts the wait, so a burst of calls leads to one read. Stopping the timer does not
// recall a tick already posted; that one carries an older generation and is ignored.
void RepositoryState::scheduleIdentityDebounce() {
  if (!poster || closed || activeFile.empty()) return;
  if (identityDebounceTimer) identityDebounceTimer->Stop();
  uint64_t gen = ++identityDebounceGen;
  repositoryPoster p = poster;
  identityDebounceTimer =
      scheduler->AfterFunc(debounceWait, [p, gen] { (void)p(std::any(repositoryIdentityDebounceTick{gen})); });
}

void RepositoryState::stopIdentityDebounce() {
  if (identityDebounceTimer) identityDebounceTimer->Stop();
  identityDebounceTimer.reset();
  // Raised even without a timer, since a tick may be posted but not yet handled.
  ++identityDebounceGen;
}

void RepositoryState::HandleIdentityDebounce(const repositoryIdentityDebounceTick& tick) {
  if (closed || tick.Gen != identityDebounceGen) return;
  identityDebounceTimer.reset();
  refreshActiveIdentity();
}

namespace {

// The longest root wins, so nested repositories resolve to the inner one: with /a and /a/b known,
// /a/b/c belongs to /a/b. The pointer leads into the map and holds only while that entry exists;
// callers copy from it.
const scm::Identity* holding(const std::map<std::string, scm::Identity>& identities, const std::string& resolved) {
  const scm::Identity* best = nullptr;
  for (const auto& [root, id] : identities)
    if (pathWithin(root, resolved) && (!best || root.size() > best->Root.size())) best = &id;
  return best;
}

std::optional<std::string> relativeTo(const std::string& root, const std::string& resolved) {
  if (root.empty() || !pathWithin(root, resolved)) return std::nullopt;
  auto rel = base::Rel(cleanAbsolutePath(root), resolved);
  if (!rel.ok()) return std::nullopt;
  return *rel;
}

}  // namespace

std::optional<scm::Identity> RepositoryState::repositoryForPath(const std::string& path) const {
  // Resolving costs system calls, and the git gutter asks on every key.
  if (path.empty() || identities.empty()) return std::nullopt;
  auto resolved = resolvePathIdentity(path);
  if (!resolved.ok()) return std::nullopt;
  const scm::Identity* best = holding(identities, *resolved);
  if (!best) return std::nullopt;
  return *best;
}

// Resolves once and uses that path for both the search and the relative part. If /ws links to the
// root /real, /ws/a.txt gives /real and a.txt.
std::optional<std::pair<std::string, std::string>> RepositoryState::repositoryPathFor(const std::string& path) const {
  if (path.empty() || identities.empty()) return std::nullopt;
  auto resolved = resolvePathIdentity(path);
  if (!resolved.ok()) return std::nullopt;
  const scm::Identity* best = holding(identities, *resolved);
  if (!best) return std::nullopt;
  auto rel = relativeTo(best->Root, *resolved);
  if (!rel) return std::nullopt;
  return std::pair{best->Root, std::move(*rel)};
}

scm::Identity RepositoryState::RepositoryForPath(const std::string& path) const {
  return repositoryForPath(path).value_or(scm::Identity{});
}

// Measures against the given root instead of searching for one. Only path has its links resolved,
// so root must already be free of them or the file counts as outside.
std::optional<std::string> RepositoryState::gitRelativePath(const std::string& root, const std::string& path) const {
  if (root.empty() || path.empty()) return std::nullopt;
  auto resolved = resolvePathIdentity(path);
  if (!resolved.ok()) return std::nullopt;
  return relativeTo(root, *resolved);
}

// Collects roots from four sources and keeps the first occurrence. Duplicates are judged after
// resolving, so a linked folder and its real one give one entry; paths that cannot be resolved are
// left out.
std::vector<std::string> RepositoryState::repositoryIdentityRoots() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (p.empty()) return;
    auto r = resolvePathIdentity(p);
    if (!r.ok() || r->empty() || !seen.insert(*r).second) return;
    out.push_back(*r);
  };
  for (const auto& [root, g] : lastGroups) add(root);
  for (const auto& [src, root] : lastRoots) add(root);
  for (const auto& d : dirs) add(d);
  for (const auto& [root, id] : identities) add(root);
  return out;
}

// An exact entry from the last run wins. Otherwise the longest group root containing the source is
// taken, with the source compared as given if it cannot be resolved; the result is empty when none
// contains it.
std::string RepositoryState::previousRootForSource(const std::string& source) const {
  auto it = lastRoots.find(source);
  if (it != lastRoots.end()) return it->second;
  auto r = resolveRepositoryPathIdentity(source);
  std::string resolved = r.ok() ? *r : source;
  std::string best;
  for (const auto& [root, g] : lastGroups)
    if (pathWithin(root, resolved) && root.size() > best.size()) best = root;
  return best;
}

}  // namespace zuv::app
