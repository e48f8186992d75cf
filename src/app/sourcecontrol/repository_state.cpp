#include "app/sourcecontrol/repository_state.h"

#include <set>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/explorer_colors.h"
#include "app/sourcecontrol/repository_watch.h"
#include "base/filepath.h"
#include "base/timer.h"
#include "git/repository.h"
#include "watcher/tree_watch.h"

namespace zuv::app {

namespace {

class realTimer : public repositoryTimer {
 public:
  explicit realTimer(base::TimerHandle h) : h_(std::move(h)) {}
  bool Stop() override { return h_.Stop(); }

 private:
  base::TimerHandle h_;
};

class realScheduler : public repositoryScheduler {
 public:
  std::shared_ptr<repositoryTimer> AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) override {
    return std::make_shared<realTimer>(base::DefaultTimers().AfterFunc(d, std::move(fn)));
  }
};

// Drops a cancel handle without cancelling: the read it belongs to is over.
void dropCancel(std::optional<base::CancelHandle>& h) {
  if (h) h->Release();
  h.reset();
}

void cancelAndDrop(std::optional<base::CancelHandle>& h) {
  if (h) h->Cancel();
  h.reset();
}

}  // namespace

std::shared_ptr<repositoryScheduler> realRepositoryScheduler() { return std::make_shared<realScheduler>(); }

std::shared_ptr<RepositoryState> NewRepositoryState(std::shared_ptr<ChangesPanel> panel,
                                                    const std::vector<std::string>& dirs) {
  auto s = std::make_shared<RepositoryState>();
  s->provider = panel && panel->provider ? panel->provider : std::make_shared<git::Provider>();
  s->changes = std::move(panel);
  if (s->changes) {
    std::weak_ptr<RepositoryState> weak = s;
    s->changes->OnHistoryDeferred = [weak] {
      if (auto st = weak.lock()) st->boundBesideHold();
    };
  }
  s->dirs = dirs;
  s->scheduler = realRepositoryScheduler();
  std::shared_ptr<scm::Provider> provider = s->provider;
  s->readStatus = [provider](const base::Context& ctx, const std::vector<std::string>& d, uint64_t seq,
                             const statusHook& beforeStatus) {
    return RepositoryStatusResult{seq, scanRepositoryStatus(ctx, *provider, d, beforeStatus), {}};
  };
  s->readIdentity = [provider](const base::Context& ctx, const std::string& file, uint64_t seq) {
    return readRepositoryIdentity(ctx, *provider, file, seq);
  };
  s->readCurrentChanges = app::readCurrentChanges;
  s->workers = std::make_shared<base::WorkerGroup>();
  std::weak_ptr<base::WorkerGroup> weak = s->workers;
  s->goWorker = [weak](std::function<void()> fn) {
    if (auto w = weak.lock()) w->Go(std::move(fn));
  };
  return s;
}

namespace {

// What a group shows, so that a scan that found what is on screen rebuilds nothing.
void writeShown(base::SHA256& shown, const changesGroup& group, const base::SHA256Digest& identity) {
  shown.WriteField(group.Dir);
  shown.WriteField(group.Name);
  shown.WriteField(group.Repository ? "1" : "0");
  shown.WriteField(group.Err ? group.Err.message() : "");
  shown.WriteField(std::string_view(reinterpret_cast<const char*>(identity.data()), identity.size()));
}

// About what a changed file's colour takes of a thread's heap: its entry and its path.
constexpr size_t kStyleHeapBytes = 160;

// What the UI loop would make of a scan read whole, made beside it: the panel's rows and
// the explorer's colours of 20,000 changes cost it tens of milliseconds.
void prebuild(RepositoryStatusResult& r, const panelSnapshot& panel) {
  base::SHA256 shown;
  std::vector<changesGroup> groups;
  for (const auto& e : r.Entries) {
    if (e.RootErr || e.StatusErr || e.RevisionErr || !e.Identity) return;
    writeShown(shown, e.Group, *e.Identity);
    groups.push_back(e.Group);
  }
  const base::SHA256Digest digest = shown.Sum();
  if (panel.shown == digest) return;
  r.Shown = digest;
  const size_t threads = std::clamp<size_t>(base::UsableCPUs(), 1, 4);
  // The colours beside the rows: neither needs the other.
  base::WorkerGroup beside;
  if (panel.explorer)
    beside.GoOrRun([&] {
      size_t changes = 0;
      for (const auto& g : groups) changes += g.Changes.size();
      base::ReserveThreadHeap(changes * kStyleHeapBytes);
      r.Styles = std::make_shared<std::map<std::string, int64_t>>(explorerGitStyles(groups));
    });
  if (panel.present)
    for (const auto& g : groups)
      r.Built.push_back(std::make_shared<builtSections>(
          buildSections(g, sectionsOptionsFor(panel.fileView, panel.icons, g.Repository), threads)));
  beside.Wait();
}

}  // namespace

void RepositoryState::post(std::any record) const {
  if (poster) (void)poster(std::move(record));
}

void RepositoryState::SetPoster(repositoryPoster p) {
  if (!closed) poster = std::move(p);
}

void RepositoryState::Start() {
  if (started || closed) return;
  started = true;
  dirty |= RepositoryResourceHistory;
  historyReadStarted = false;
  RefreshNow(RepositoryResourceStatus);
}

void RepositoryState::HandleHistory(const base::Error& err) {
  if (closed) return;
  historyReadStarted = false;
  if (err)
    dirty |= RepositoryResourceHistory;
  else
    dirty &= static_cast<RepositoryResource>(~RepositoryResourceHistory);
}

void RepositoryState::refreshHistory() {
  historyReadStarted = true;
  if (changes) changes->RefreshHistory();
}

void RepositoryState::requestResources(RepositoryResource resources, bool debounced) {
  dirty |= resources;
  if (resources & RepositoryResourceHistory) historyReadStarted = false;
  if (resources & RepositoryResourceStatus) {
    markCurrentChangesDirty();
    if (debounced && poster) {
      scheduleIdentityDebounce();
    } else {
      stopIdentityDebounce();
      refreshActiveIdentity();
    }
  }
  if ((resources & RepositoryResourceHistory) && visible) refreshHistory();
}

void RepositoryState::RefreshNow(RepositoryResource resources) {
  if (closed || !resources) return;
  requestResources(resources, false);
  if (!(resources & RepositoryResourceStatus)) return;
  ++requested;
  stopDebounce();
  if (inFlight)
    refreshAgain = true;
  else
    startStatus();
}

void RepositoryState::InvalidateAll(RepositoryResource resources) {
  if (closed || !resources) return;
  requestResources(resources, true);
  if (!(resources & RepositoryResourceStatus)) return;
  ++requested;
  if (inFlight) refreshAgain = true;
  if (poster)
    scheduleDebounce();
  else if (!inFlight)
    startStatus();
}

void RepositoryState::InvalidatePath(const std::string& path, RepositoryResource resources) {
  if (closed || path.empty() || !resources) return;
  auto resolved = resolvePathIdentity(path);
  if (!resolved.ok()) return;
  for (const auto& root : repositoryIdentityRoots()) {
    if (pathWithin(root, *resolved)) {
      InvalidateAll(resources);
      return;
    }
  }
}

void RepositoryState::scheduleDebounce() {
  if (!poster || closed) return;
  if (debounceTimer) debounceTimer->Stop();
  uint64_t gen = ++debounceGen;
  repositoryPoster p = poster;
  debounceTimer = scheduler->AfterFunc(debounceWait, [p, gen] { (void)p(std::any(repositoryDebounceTick{gen})); });
}

void RepositoryState::stopDebounce() {
  if (debounceTimer) debounceTimer->Stop();
  debounceTimer.reset();
  ++debounceGen;
}

void RepositoryState::HandleDebounce(const repositoryDebounceTick& tick) {
  if (closed || tick.Gen != debounceGen) return;
  debounceTimer.reset();
  if (!inFlight && (dirty & RepositoryResourceStatus)) startStatus();
}

void RepositoryState::armPoll() {
  if (!poster || !visible || pollTimer || closed) return;
  uint64_t gen = ++pollGen;
  repositoryPoster p = poster;
  const unsigned failures = std::min(std::max(failedScans, failedReads), kMaxPollBackoff);
  pollTimer = scheduler->AfterFunc(pollWait * (1u << failures), [p, gen] { (void)p(std::any(repositoryPollTick{gen})); });
}

void RepositoryState::stopPoll() {
  if (pollTimer) pollTimer->Stop();
  pollTimer.reset();
  ++pollGen;
}

void RepositoryState::HandlePoll(const repositoryPollTick& tick) {
  if (closed || tick.Gen != pollGen || !visible) return;
  pollTimer.reset();
  // The interval stays; what it would read again is only read when something changed.
  if (pollCanRest()) {
    ++restedPolls;
    armPoll();
    return;
  }
  RefreshNow(RepositoryResourceStatus);
}

void RepositoryState::startStatus() {
  if (closed || inFlight) return;
  inFlight = true;
  refreshAgain = false;
  ensureTreeWatch();
  std::vector<std::string> d = dirs;
  uint64_t seq = requested;
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), statusWait);
  statusCancel.emplace(std::move(cancel));
  if (poster && goWorker) {
    panelSnapshot panel;
    panel.present = changes != nullptr;
    if (changes) {
      panel.fileView = changes->FileView();
      panel.icons = changes->Icons();
      panel.shown = changes->ShownDigest();
    }
    panel.explorer = static_cast<bool>(explorer);
    base::Error err = base::TryGoWith(goWorker, [read = readStatus, p = poster, c = ctx, d = std::move(d), seq, watch = treeWatch,
                                                 known = knownWatches(), panel = std::move(panel),
                                                 lateMargin = lateWatchMargin] {
      scanWatches watches(watch, known, d, std::chrono::system_clock::now() - lateMargin);
      RepositoryStatusResult r = read(c, d, seq, [&watches](const std::string& root) { watches.beforeStatus(root); });
      r.Watches = watches.take();
      r.LateWatches = watches.takeLate();
      prebuild(r, panel);
      (void)p(std::any(std::move(r)));
    });
    if (err) {
      // Nothing is in flight: the next poll scans again, and an open current-changes
      // tab waiting for this scan says why instead of loading for good (a document read
      // under way still answers).
      inFlight = false;
      dropCancel(statusCancel);
      ++failedScans;
      if (!CurrentInFlight()) reportCurrentChangesStatusError(err);
      armPoll();
    }
    return;
  }
  HandleStatus(readStatus(ctx, d, seq, {}));
}

void RepositoryState::HandleStatus(const RepositoryStatusResult& result) {
  if (closed) return;
  inFlight = false;
  dropCancel(statusCancel);
  applyWatches(result, result.Seq == requested);
  // A stale scan's sets were just removed: nothing of them is walked.
  if (result.Seq == requested)
    lateWatches.insert(lateWatches.end(), result.LateWatches.begin(), result.LateWatches.end());
  // Last: the current-changes read this may start goes before the walk.
  struct placeAtEnd {
    RepositoryState* s;
    ~placeAtEnd() { s->placeLateWatches(); }
  } place{this};
  if (result.Seq != requested) {
    stopDebounce();
    if (refreshAgain && (dirty & RepositoryResourceStatus)) startStatus();
    return;
  }

  std::string selected = changes ? changes->selectedGroupDir() : "";
  if (selected.empty() && changes && !result.Entries.empty()) selected = result.Entries.front().Group.Dir;

  bool degraded = false, historyChanged = false, wantCurrent = false;
  base::Error currentErr;
  // What the groups show, so that a scan that found what is on screen rebuilds nothing.
  base::SHA256 shown;
  std::vector<changesGroup> groups;
  std::map<std::string, changesGroup> newGroups;
  std::map<std::string, std::string> newRevisions;
  std::map<std::string, base::Error> newErrors;
  for (const auto& entry : result.Entries) {
    changesGroup group = entry.Group;
    std::string source = cleanAbsolutePath(entry.SourceDir);
    if (source.empty()) source = cleanAbsolutePath(group.Dir);
    // A folder in no repository is an answer: only a failed read is retried.
    const bool failed = !entry.NoRepository;
    if (entry.RootErr) {
      std::string prev = previousRootForSource(source);
      if (!prev.empty()) {
        group.Dir = prev;
        group.Name = base::Base(prev);
      }
      degraded = degraded || failed;
    } else if (!source.empty()) {
      lastRoots[source] = group.Dir;
    }
    if (entry.StatusErr) {
      auto it = lastGroups.find(group.Dir);
      if (it != lastGroups.end()) group = it->second;
      degraded = degraded || failed;
    }
    std::string revision = entry.Revision;
    if (entry.RevisionErr) {
      auto it = lastRevisions.find(group.Dir);
      revision = it != lastRevisions.end() ? it->second : "";
      degraded = degraded || failed;
    }
    // What is shown of a repository that could not be read is no longer its state.
    group.Err = failed && (entry.RootErr || entry.StatusErr) ? (entry.RootErr ? entry.RootErr : entry.StatusErr)
                                                             : base::Error{};
    if (newGroups.count(group.Dir)) continue;
    // Reads of this repository reuse the scan's discovery instead of asking git again.
    if (group.Repository && !entry.RootErr) repositories[group.Dir] = group.Repository;
    newGroups[group.Dir] = group;
    auto prev = lastRevisions.find(group.Dir);
    if (prev != lastRevisions.end() && group.Dir == selected && prev->second != revision) historyChanged = true;
    newRevisions[group.Dir] = revision;
    // The scan hashes only what both its reads gave; else the previous group or revision stands in.
    const base::SHA256Digest identity =
        entry.Identity ? *entry.Identity : currentChangesIdentity(revision, group.Changes, entry.Staged);
    writeShown(shown, group, identity);
    base::Error joined = base::Error::Join({entry.RootErr, entry.StatusErr, entry.RevisionErr});
    if (joined) newErrors[group.Dir] = joined;
    // Read whole: until the watch counts another notice, a poll finds the same.
    if (auto w = result.Watches.find(group.Dir); !joined && w != result.Watches.end() && w->second.Count)
      cleanChanges[group.Dir] = *w->second.Count;
    else
      cleanChanges.erase(group.Dir);
    if (group.Dir == currentRoot) currentErr = joined;
    // The current-changes document takes its input from here.
    if (!joined) {
      auto in = currentInputs.find(group.Dir);
      if (in == currentInputs.end() || in->second.identity != identity)
        currentInputs[group.Dir] = currentChangesInput{revision, group.Changes, identity};
      if (group.Dir == currentRoot) {
        currentInputReady = true;
        wantCurrent = true;
      }
    }
    groups.push_back(std::move(group));
  }
  lastGroups = std::move(newGroups);
  lastRevisions = std::move(newRevisions);
  scanErrors = std::move(newErrors);
  failedScans = degraded ? failedScans + 1 : 0;
  syncWatches(lastGroups);

  if (historyChanged) {
    dirty |= RepositoryResourceHistory;
    historyReadStarted = false;
  }
  // A read started since the history went stale is the one read. Otherwise invalidated
  // before the rows change: a selection they restore starts the read, and the call
  // below finds it running.
  const bool reread = visible && (dirty & RepositoryResourceHistory) && !historyReadStarted;
  if (reread && changes) changes->InvalidateHistory();
  const base::SHA256Digest digest = shown.Sum();
  const bool recolour = explorer && explorerDigest != digest;
  // What the worker made is taken when the groups are what it made it from.
  const bool prebuilt = result.Shown == digest;
  std::map<std::string, term::Style> styles;
  if (recolour) styles = prebuilt && result.Styles ? std::move(*result.Styles) : explorerGitStyles(groups);
  // Clean before the panel hears of the groups: what its callbacks start (opening the
  // current-changes tab shows the state) must find this scan's answer, not ask again.
  if (!degraded) dirty &= static_cast<RepositoryResource>(~RepositoryResourceStatus);
  // The document's read starts below: the history read the rows' selection may ask for
  // waits for it.
  if (wantCurrent && !currentErr) holdBesideCurrent();
  if (changes)
    changes->applyWorkingTree(std::move(groups), digest,
                              prebuilt ? result.Built : std::vector<std::shared_ptr<builtSections>>{});
  if (recolour) {
    explorerDigest = digest;
    explorer(std::move(styles));
  }
  if (currentErr)
    reportCurrentChangesStatusError(currentErr);
  else if (wantCurrent)
    requestCurrentChanges();
  if (wantCurrent && !CurrentInFlight()) releaseBesideCurrent();
  if (visible) {
    if (changes) changes->refreshCommitLog();
    if (reread) historyReadStarted = true;
    armPoll();
  }
}

void RepositoryState::SetDirs(const std::vector<std::string>& d) {
  if (closed) return;
  bool identityPending = identityDebounceTimer != nullptr;
  stopIdentityDebounce();
  dirs = d;
  stopCurrentChanges();
  if (changes) {
    changes->Dirs = d;
    changes->multiRoot = d.size() > 1;
    changes->CancelHistoryRead();
    changes->applyWorkingTree({});
    changes->ShowScanning();
    changes->RefreshHistory();
  }
  explorerDigest.reset();
  lastGroups.clear();
  lastRevisions.clear();
  lastRoots.clear();
  scanErrors.clear();
  failedScans = failedReads = 0;
  dropWatches();
  currentInputs.clear();
  dirty |= RepositoryResourceStatus | RepositoryResourceHistory | RepositoryResourceCurrentChanges;
  historyReadStarted = false;
  stopDebounce();
  stopPoll();
  ++requested;
  if (inFlight) {
    refreshAgain = true;
    if (statusCancel) statusCancel->Cancel();
  } else if (started) {
    startStatus();
  }
  if (identityPending) scheduleIdentityDebounce();
}

void RepositoryState::SetVisible(bool v) {
  if (closed || v == visible) return;
  visible = v;
  if (!v) {
    stopPoll();
    return;
  }
  if (dirty & RepositoryResourceHistory) refreshHistory();
  if (!(dirty & RepositoryResourceStatus))
    armPoll();
  else if (!inFlight)
    RefreshNow(RepositoryResourceStatus);
  // else the running scan (the start-up one, say) answers: a second one would only
  // make it stale and read everything again.
}

void RepositoryState::RefreshUnlessScanning() {
  if (inFlight) return;
  RefreshNow(RepositoryResourceStatus);
}

void RepositoryState::Close() {
  if (closed) return;
  closed = true;
  stopCurrentChanges();
  stopDebounce();
  stopIdentityDebounce();
  stopPoll();
  ++requested;
  cancelAndDrop(statusCancel);
  cancelIdentityRead();
  if (changes) changes->CancelHistoryRead();
  dropWatches();
  if (treeWatch) treeWatch->Close();
  treeWatch.reset();
}

}  // namespace zuv::app
