// The one object that knows the source-control state of the workspace: it finds the
// repositories of the workspace folders, scans their status in the background, hands
// the result to the Changes panel and the explorer, keeps the active file's branch, and
// decides when to scan again (a debounce after invalidations, a poll while source
// control is on screen, at once on demand). Every method runs on the UI loop; workers
// only run the readers on copies and post results, timers only post ticks, and each
// result or tick carries a number that tells whether it is still current.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sourcecontrol/repository_paths.h"
#include "app/sourcecontrol/repository_records.h"
#include "app/sourcecontrol/repository_source.h"
#include "base/context.h"
#include "base/timer.h"
#include "scm/scm.h"
#include "term/style.h"

namespace zuv::watcher {
class TreeWatch;
}

namespace zuv::app {

class ChangesPanel;
struct CurrentChangesResult;
using readCurrentChangesFunc = std::function<CurrentChangesResult(
    const base::Context& ctx, const repositorySource& src, const std::string& revision, const std::string& tabID,
    uint64_t epoch, uint64_t request, const std::vector<scm::Change>& changes)>;

// What a scan's worker takes of the panel to build its rows as the panel would.
struct panelSnapshot {
  bool present = false;
  std::string fileView, icons;
  std::optional<base::SHA256Digest> shown;
  bool explorer = false;
};

// Posts a record to the UI loop; the error is ignored.
using repositoryPoster = std::function<base::Error(std::any record)>;

class repositoryTimer {
 public:
  virtual ~repositoryTimer() = default;
  // True when the timer was still pending.
  virtual bool Stop() = 0;
};

class repositoryScheduler {
 public:
  virtual ~repositoryScheduler() = default;
  // Runs fn on a timer thread once d has passed.
  virtual std::shared_ptr<repositoryTimer> AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) = 0;
};

// The process-wide timer service.
std::shared_ptr<repositoryScheduler> realRepositoryScheduler();

// beforeStatus, when set, runs on the scan's thread once a repository's root is found
// and before its status is read (the repository's watch is placed or read there).
using statusHook = std::function<void(const std::string& root)>;
using readStatusFunc = std::function<RepositoryStatusResult(const base::Context&, const std::vector<std::string>& dirs,
                                                            uint64_t seq, const statusHook& beforeStatus)>;
using readIdentityFunc =
    std::function<RepositoryIdentityResult(const base::Context&, const std::string& file, uint64_t seq)>;
// Takes the table by value: the explorer keeps it, and a copy of 20,000 paths is no small thing.
using explorerStatusFunc = std::function<void(std::map<std::string, term::Style>)>;

class RepositoryState {
 public:
  // Injected pieces; NewRepositoryState sets the real ones.
  std::shared_ptr<scm::Provider> provider;
  std::map<std::string, std::shared_ptr<scm::Repository>> repositories;  // by root, from scans and identity reads
  std::shared_ptr<ChangesPanel> changes;                                 // may be null
  explorerStatusFunc explorer;                                           // may be unset
  std::vector<std::string> dirs;
  repositoryPoster poster;  // unset: everything runs synchronously
  std::shared_ptr<repositoryScheduler> scheduler;
  readStatusFunc readStatus;
  readIdentityFunc readIdentity;
  std::function<base::Result<std::string>(const std::string&)> pathIdentity;  // unset: the system resolver
  // Runs a reader off the UI loop; set by NewRepositoryState to its worker group.
  std::function<void(std::function<void()>)> goWorker;
  std::shared_ptr<base::WorkerGroup> workers;
  std::chrono::nanoseconds debounceWait = std::chrono::milliseconds(150);
  std::chrono::nanoseconds pollWait = std::chrono::seconds(2);
  // The poll after failures waits pollWait doubled per failure, at most this many times.
  static constexpr unsigned kMaxPollBackoff = 4;
  std::chrono::nanoseconds statusWait = std::chrono::seconds(10);
  std::chrono::nanoseconds currentChangesWait = std::chrono::seconds(30);
  // How long the reads beside the document wait for its read at most: a git that hangs
  // must not keep the branch and the history away.
  std::chrono::nanoseconds besideWait = std::chrono::seconds(1);
  readCurrentChangesFunc readCurrentChanges;
  // Receives the results to show, and may take their files; the window sets
  // ApplyCurrentChanges.
  std::function<void(CurrentChangesResult&)> currentChangesHandler;

  void SetPoster(repositoryPoster p);
  void SetExplorer(explorerStatusFunc e) {
    explorer = std::move(e);
    explorerDigest.reset();
  }
  void Start();
  void Close();
  bool Closed() const { return closed; }
  void HandleHistory(const base::Error& err);
  void SetDirs(const std::vector<std::string>& d);
  void SetVisible(bool v);
  void InvalidateAll(RepositoryResource resources);
  void InvalidatePath(const std::string& path, RepositoryResource resources);
  void RefreshNow(RepositoryResource resources);
  // A status scan for someone who only needs one to end: a running one is joined.
  void RefreshUnlessScanning();
  void HandleStatus(const RepositoryStatusResult& result);
  void HandleDebounce(const repositoryDebounceTick& tick);
  void HandlePoll(const repositoryPollTick& tick);
  void HandleBesideTick(const repositoryBesideTick& tick);
  // A read waits on the hold of the reads beside the document: besideWait from now, it
  // starts whether the document's read ended or not.
  void boundBesideHold();
  // The watches of the repositories' folders (repository_watch.cpp): a poll rests while
  // nothing below a repository changed since its last scan began, and a change in its
  // own folder (a commit made elsewhere) scans it, on screen or not.
  void HandleWatchNotice(const repositoryWatchNotice& notice);
  // Starts the watch; unset: nothing is watched and every poll scans.
  std::function<base::Result<std::shared_ptr<watcher::TreeWatch>>(std::function<void(uint64_t set)> onLoud)>
      startTreeWatch;
  // A work tree watched beside its first status is looked over for changes since this
  // long before the scan began: longer than the coarsest file times of the usual file
  // systems, so a change that slipped between the status and the watch is never missed.
  std::chrono::nanoseconds lateWatchMargin = std::chrono::seconds(2);
  // Polls that found nothing to scan; for tests.
  uint64_t RestedPolls() const { return restedPolls; }
  // Nothing a poll's scan reads can have changed since the last scan (tests wait on it
  // for the kernel's notice).
  bool pollCanRest() const;

  // The active file's repository (repository_identity.cpp).
  void SetActiveFile(const std::string& path);
  void HandleIdentity(const RepositoryIdentityResult& result);
  void HandleIdentityDebounce(const repositoryIdentityDebounceTick& tick);
  // The active root and branch label; both empty until a root is known.
  std::pair<std::string, std::string> ActiveRepository() const { return {activeRoot, activeLabel}; }
  // The active file, cleaned, and how many times a given path was cleaned; for tests.
  const std::string& ActiveFile() const { return activeFile; }
  uint64_t ActiveFileCleanings() const { return activeFileCleanings; }
  // The cached identity whose root holds the path (the longest, so a nested repository
  // wins); an empty identity when none does.
  scm::Identity RepositoryForPath(const std::string& path) const;
  std::optional<scm::Identity> repositoryForPath(const std::string& path) const;
  // The path relative to root ("." for the root), resolved first; none when outside.
  std::optional<std::string> gitRelativePath(const std::string& root, const std::string& path) const;
  // Both of the above from one resolution of the path: the repository's root and the
  // path within it (the git gutter asks on every key).
  std::optional<std::pair<std::string, std::string>> repositoryPathFor(const std::string& path) const;
  std::vector<std::string> repositoryIdentityRoots() const;
  std::string previousRootForSource(const std::string& source) const;
  base::Result<std::string> resolvePathIdentity(const std::string& path) const;
  // What a reader's worker takes for dir: the provider and the repository known for it
  // (the Changes panel's group first). Once closed, only the root: every operation then
  // fails with "unsupported operation".
  app::repositorySource repositorySource(const std::string& dir) const;

  RepositoryResource Dirty() const { return dirty; }
  bool Visible() const { return visible; }
  bool InFlight() const { return inFlight; }
  uint64_t Requested() const { return requested; }
  const std::map<std::string, changesGroup>& LastGroups() const { return lastGroups; }
  // The newest scan input per repository root.
  const std::map<std::string, currentChangesInput>& CurrentInputs() const { return currentInputs; }

  // The current-changes document (current_changes_state.cpp).
  void SetCurrentChangesHandler(std::function<void(CurrentChangesResult&)> h);
  // The active current-changes tab (two empty texts: none); gives the document's epoch.
  uint64_t SetCurrentChangesRoot(const std::string& root, const std::string& tabID);
  void EnsureCurrentChanges();
  void requestCurrentChanges();
  void startCurrentChanges();
  void stopCurrentChanges();
  void reportCurrentChangesStatusError(const base::Error& err);
  // True when the result was handed to the handler.
  bool HandleCurrentChanges(CurrentChangesResult result);
  void CloseCurrentChangesTab(const std::string& tabID);
  const std::string& CurrentRoot() const { return currentRoot; }
  uint64_t CurrentEpoch() const { return currentEpoch; }
  bool CurrentInFlight() const { return currentInFlightRequest != 0; }

 private:
  void post(std::any record) const;
  void startStatus();
  void scheduleDebounce();
  void stopDebounce();
  void scheduleIdentityDebounce();
  void stopIdentityDebounce();
  void armPoll();
  void stopPoll();
  void refreshHistory();
  void refreshActiveIdentity();
  void cancelIdentityRead();
  void ensureTreeWatch();
  // The watched roots, as a scan's worker takes them (0: a root not to walk again).
  std::map<std::string, uint64_t> knownWatches() const;
  // Keeps what a scan placed when its result is current; undoes it otherwise.
  void applyWatches(const RepositoryStatusResult& result, bool current);
  // Drops the watches of repositories the applied groups no longer hold.
  void syncWatches(const std::map<std::string, changesGroup>& groups);
  void dropWatches();
  // Walks the work trees of lateWatches on a worker, once no current-changes read is
  // under way: on two processors the walk took the time of the read's first frame.
  // Throws nothing.
  void placeLateWatches();
  std::vector<uint64_t> lateWatches;
  // A status request: the identity re-read (debounced or at once) and history.
  void requestResources(RepositoryResource resources, bool debounced);

  bool started = false;
  bool closed = false;
  bool visible = false;
  RepositoryResource dirty = 0;
  bool historyReadStarted = false;  // since the history last went stale
  uint64_t requested = 0;
  bool inFlight = false;
  bool refreshAgain = false;
  std::optional<base::CancelHandle> statusCancel;
  std::shared_ptr<repositoryTimer> debounceTimer;
  uint64_t debounceGen = 0;
  std::shared_ptr<repositoryTimer> identityDebounceTimer;
  uint64_t identityDebounceGen = 0;
  std::shared_ptr<repositoryTimer> pollTimer;
  uint64_t pollGen = 0;
  std::map<std::string, changesGroup> lastGroups;
  std::map<std::string, std::string> lastRevisions;
  std::map<std::string, std::string> lastRoots;  // source folder → root
  // What the last applied scan could not read, by root: nothing asks again at once.
  std::map<std::string, base::Error> scanErrors;
  // Scans in a row that could not read everything, and current-changes reads in a row
  // that failed: the poll waits longer after each (pollWait doubled, up to kMaxPollBackoff).
  unsigned failedScans = 0, failedReads = 0;
  struct rootWatch {
    uint64_t set = 0;
    bool ready = false;  // every folder watched (else set is 0: not watched)
  };
  std::shared_ptr<watcher::TreeWatch> treeWatch;
  bool treeWatchFailed = false;
  std::map<std::string, rootWatch> rootWatches;
  std::map<std::string, uint64_t> cleanChanges;      // of the last scan that read a root whole
  uint64_t restedPolls = 0;
  std::optional<base::SHA256Digest> explorerDigest;  // of the groups the colours came from

  std::map<std::string, scm::Identity> identities;
  std::string activeFile, activeRoot, activeLabel;
  std::string activeFileGiven;  // the path activeFile was cleaned from
  uint64_t activeFileCleanings = 0;
  uint64_t identitySeq = 0;
  std::optional<base::CancelHandle> identityCancel;

  std::map<std::string, currentChangesInput> currentInputs;

  std::string currentRoot, currentTabID;
  uint64_t currentEpoch = 0;
  uint64_t currentRequest = 0;
  uint64_t currentInFlightRequest = 0;  // 0: no read in flight (requests count from 1)
  base::SHA256Digest currentInFlightIdentity{};
  bool currentRefreshAgain = false;
  bool currentChangesDirty() const { return dirty & RepositoryResourceCurrentChanges; }
  std::optional<base::CancelHandle> currentCancel;
  std::string currentAppliedFingerprint;
  std::optional<base::SHA256Digest> currentAppliedStamp;  // of the input the document was read from
  bool currentInputReady = false;
  bool currentReadFailed = false;      // the last read failed: the next poll's scan retries
  uint64_t currentErrorReported = 0;   // the epoch whose tab was told of the root's scan error
  void markCurrentChangesDirty();
  void dropCurrentRead();
  // The reads beside the document (history, the active file's identity) wait while its
  // read runs, and start when it ends.
  bool besideHeld = false, identityDue = false;
  std::shared_ptr<repositoryTimer> besideTimer;
  uint64_t besideGen = 0;
  void holdBesideCurrent();
  void releaseBesideCurrent();
};

// Not started and hidden; the provider is the panel's (git's without a panel).
std::shared_ptr<RepositoryState> NewRepositoryState(std::shared_ptr<ChangesPanel> panel,
                                                    const std::vector<std::string>& dirs);

// Every folder expanded (a folder in no repository stands for the repositories directly
// below it), then one entry per repository root in folder order.
std::vector<repositoryStatusEntry> scanRepositoryStatus(const base::Context& ctx, const scm::Provider& provider,
                                                        const std::vector<std::string>& dirs,
                                                        const statusHook& beforeStatus = {});
// The git configuration the first scan of each of these folders that holds its ".git"
// reads, started now for the first kPrefetchedScanConfigs of them: the editor's start
// runs beside it.
inline constexpr size_t kPrefetchedScanConfigs = 4;
void prefetchScanConfig(const std::vector<std::string>& dirs);
std::vector<std::string> expandRepositoryDirs(const base::Context& ctx, const scm::Provider& provider,
                                              const std::vector<std::string>& dirs);
RepositoryIdentityResult readRepositoryIdentity(const base::Context& ctx, const scm::Provider& provider,
                                                const std::string& file, uint64_t seq);

}  // namespace zuv::app
