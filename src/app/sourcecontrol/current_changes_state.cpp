// The repository state's half of the current-changes document: which root the open tab
// shows, when its read starts, and which results reach the view.
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"
#include "base/timer.h"

#include <optional>

namespace zuv::app {

void RepositoryState::SetCurrentChangesHandler(std::function<void(CurrentChangesResult&)> h) {
  if (!closed) currentChangesHandler = std::move(h);
}

void RepositoryState::markCurrentChangesDirty() {
  if (currentRoot.empty()) return;
  dirty |= RepositoryResourceCurrentChanges;
  currentInputReady = false;
}

void RepositoryState::dropCurrentRead() {
  if (currentCancel) currentCancel->Cancel();
  currentCancel.reset();
  currentInFlightRequest = 0;
  currentInFlightIdentity = {};
  currentRefreshAgain = false;
  releaseBesideCurrent();
}

void RepositoryState::holdBesideCurrent() {
  if (besideHeld) return;
  besideHeld = true;
  if (changes) changes->holdHistory();
}

void RepositoryState::boundBesideHold() {
  if (!besideHeld || besideTimer || !poster || !scheduler || closed) return;
  const uint64_t gen = ++besideGen;
  repositoryPoster p = poster;
  besideTimer = scheduler->AfterFunc(besideWait, [p, gen] { (void)p(std::any(repositoryBesideTick{gen})); });
}

void RepositoryState::HandleBesideTick(const repositoryBesideTick& tick) {
  if (tick.Gen == besideGen) releaseBesideCurrent();
}

void RepositoryState::releaseBesideCurrent() {
  if (!besideHeld) return;
  besideHeld = false;
  ++besideGen;
  if (besideTimer) besideTimer->Stop();
  besideTimer.reset();
  if (changes) changes->releaseHistory(!closed);
  if (identityDue && !closed) {
    identityDue = false;
    refreshActiveIdentity();
  }
}

uint64_t RepositoryState::SetCurrentChangesRoot(const std::string& root, const std::string& tabID) {
  if (closed) return 0;
  if (root == currentRoot && tabID == currentTabID) return currentEpoch;
  stopCurrentChanges();
  if (root.empty() || tabID.empty()) return 0;
  currentRoot = root;
  currentTabID = tabID;
  ++currentEpoch;
  currentInputReady = currentInputs.count(root) > 0;
  dirty |= RepositoryResourceCurrentChanges;
  ++currentRequest;
  return currentEpoch;
}

void RepositoryState::EnsureCurrentChanges() {
  if (closed || currentRoot.empty() || CurrentInFlight() || !currentChangesDirty()) return;
  if (currentInputReady) {
    startCurrentChanges();
    return;
  }
  // What failed is retried by the poll, never at once: this runs after every event, and
  // each answer is one.
  if (auto err = scanErrors.find(currentRoot); err != scanErrors.end()) {
    if (currentErrorReported != currentEpoch) reportCurrentChangesStatusError(err->second);
    return;
  }
  if (!currentReadFailed) RefreshUnlessScanning();
}

void RepositoryState::requestCurrentChanges() {
  if (closed || currentRoot.empty() || !currentInputReady) return;
  dirty |= RepositoryResourceCurrentChanges;
  if (CurrentInFlight()) {
    currentRefreshAgain = true;
    auto in = currentInputs.find(currentRoot);
    if (in != currentInputs.end() && in->second.identity != currentInFlightIdentity &&
        currentInFlightRequest == currentRequest)
      ++currentRequest;
    // A read that is no longer the newest request only costs time.
    if (currentInFlightRequest != currentRequest && currentCancel) currentCancel->Cancel();
    return;
  }
  ++currentRequest;
  startCurrentChanges();
}

void RepositoryState::startCurrentChanges() {
  if (closed || CurrentInFlight() || currentRoot.empty() || !currentChangesDirty()) return;
  auto in = currentInputs.find(currentRoot);
  if (in == currentInputs.end()) return;
  app::repositorySource src = repositorySource(currentRoot);
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), currentChangesWait);
  currentCancel.emplace(std::move(cancel));
  currentInFlightRequest = currentRequest;
  currentInFlightIdentity = in->second.identity;
  currentRefreshAgain = false;
  holdBesideCurrent();
  readCurrentChangesFunc read = readCurrentChanges ? readCurrentChanges : app::readCurrentChanges;
  // Nothing is read again while the stamp of the document on screen still holds: the
  // poll would otherwise read every changed file every two seconds. The result is
  // handed on before the grammars are made or their thread joined; a notice follows,
  // for any view drawn plain meanwhile (this one, or another diff of such files).
  auto job = [read, ctx = ctx, src = std::move(src), input = in->second, tab = currentTabID, epoch = currentEpoch,
              request = currentInFlightRequest,
              shown = currentAppliedStamp](const std::function<void(CurrentChangesResult)>& hand,
                                           const std::function<void()>& coloured) {
    const base::SHA256Digest stamp = currentChangesStamp(src.root, input.identity, input.changes);
    CurrentChangesResult r;
    std::optional<currentChangesWarming> warming;
    if (shown && *shown == stamp) {
      r.Dir = src.root;
      r.TabID = tab;
      r.Epoch = epoch;
      r.Request = request;
      r.Unchanged = true;
    } else {
      warming.emplace(input.changes, base::UsableCPUs() >= currentChangesWarming::kBesideCPUs);
      r = read(ctx, src, input.revision, tab, epoch, request, input.changes);
    }
    r.Stamp = stamp;
    hand(std::move(r));
    if (!warming) return;
    warming->Wait();
    if (coloured) coloured();
  };
  if (poster && goWorker) {
    // The handle stays with the state: the result's arrival releases it.
    base::Error err = base::TryGoWith(goWorker, [job = std::move(job), p = poster] {
      job([&p](CurrentChangesResult r) { (void)p(std::any(std::move(r))); },
          [&p] { (void)p(std::any(currentChangesColoured{})); });
    });
    // Said in the tab, not read for good: the next scan asks again.
    if (err) reportCurrentChangesStatusError(err);
    return;
  }
  job([this](CurrentChangesResult r) { HandleCurrentChanges(std::move(r)); }, nullptr);
}

void RepositoryState::stopCurrentChanges() {
  dropCurrentRead();
  currentRoot.clear();
  currentTabID.clear();
  ++currentEpoch;
  ++currentRequest;
  currentInputReady = false;
  currentReadFailed = false;
  failedReads = 0;
  currentAppliedFingerprint.clear();
  currentAppliedStamp.reset();
  dirty &= static_cast<RepositoryResource>(~RepositoryResourceCurrentChanges);
}

void RepositoryState::reportCurrentChangesStatusError(const base::Error& err) {
  if (closed || currentRoot.empty()) return;
  currentErrorReported = currentEpoch;
  dropCurrentRead();
  ++currentRequest;
  currentInputReady = false;
  currentAppliedFingerprint.clear();
  currentAppliedStamp.reset();
  dirty |= RepositoryResourceCurrentChanges;
  CurrentChangesResult r;
  r.Dir = currentRoot;
  r.TabID = currentTabID;
  r.Epoch = currentEpoch;
  r.Request = currentRequest;
  r.Err = err;
  if (currentChangesHandler) currentChangesHandler(r);
}

bool RepositoryState::HandleCurrentChanges(CurrentChangesResult result) {
  if (closed) return false;
  const bool ended = CurrentInFlight() && result.Request == currentInFlightRequest;
  if (ended) {
    currentInFlightRequest = 0;
    currentInFlightIdentity = {};
    if (currentCancel) currentCancel->Release();
    currentCancel.reset();
  }
  // After the handler: what it shows is drawn before the reads beside it start.
  struct releaseAtEnd {
    RepositoryState* s;
    bool on;
    ~releaseAtEnd() {
      if (on && !s->CurrentInFlight()) s->releaseBesideCurrent();
      s->placeLateWatches();
    }
  } release{this, ended};
  if (result.Epoch != currentEpoch || result.Dir != currentRoot || result.TabID != currentTabID ||
      result.Request != currentRequest) {
    if (!CurrentInFlight() && currentRefreshAgain) startCurrentChanges();
    return false;
  }
  if (result.Canceled || (result.Err && result.Err.Is(base::ErrCanceled()))) {
    if (currentRefreshAgain) startCurrentChanges();
    return false;
  }
  const bool again = currentRefreshAgain;
  currentRefreshAgain = false;
  if (result.Err) {
    currentReadFailed = true;
    ++failedReads;
    currentInputReady = false;
    dirty |= RepositoryResourceCurrentChanges;
    currentAppliedFingerprint.clear();
    currentAppliedStamp.reset();
    if (currentChangesHandler) currentChangesHandler(result);
    return true;
  }
  if (result.Unchanged && currentAppliedStamp != result.Stamp) {
    // The document on screen changed since the read began (an error): read it whole.
    currentAppliedStamp.reset();
    dirty |= RepositoryResourceCurrentChanges;
    ++currentRequest;
    startCurrentChanges();
    return false;
  }
  dirty &= static_cast<RepositoryResource>(~RepositoryResourceCurrentChanges);
  currentReadFailed = false;
  failedReads = 0;
  currentAppliedStamp = result.Stamp;
  bool handed = false;
  if (!result.Unchanged && result.Fingerprint != currentAppliedFingerprint) {
    currentAppliedFingerprint = result.Fingerprint;
    if (currentChangesHandler) currentChangesHandler(result);
    handed = true;
  }
  if (again && currentInputReady) {
    dirty |= RepositoryResourceCurrentChanges;
    ++currentRequest;
    startCurrentChanges();
  }
  return handed;
}

void RepositoryState::CloseCurrentChangesTab(const std::string& tabID) {
  if (closed || tabID.empty() || tabID != currentTabID) return;
  stopCurrentChanges();
  placeLateWatches();
}

}  // namespace zuv::app
