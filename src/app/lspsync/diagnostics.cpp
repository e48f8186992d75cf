// Pushed and pulled diagnostics.
#include "app/lspsync/language_services.h"
#include "base/log.h"
#include "lsp/uri.h"

namespace zuv::app {

void LanguageServices::handleDiagnostics(const DiagnosticsResult& r) {
  std::vector<ui::Diagnostic> diags;
  // The lines may have to be read from disk, so they are fetched only when there is something to
  // convert. An empty list still goes to the host, which replaces this server's earlier
  // diagnostics for the path.
  if (!r.Diagnostics.empty()) diags = LspToUIDiagnostics(r.Diagnostics, lspLines(r.Path));
  host_.SetDiagnosticsSource(lspDiagnosticsSource(r.Server), r.Path, std::move(diags));
}

// Asks the server for the active document's diagnostics. The key records path, version and epoch
// at this moment, and setPulledDiagnostics later compares them with the current ones to drop an
// outdated reply.
void LanguageServices::ScheduleDiagnosticPull(bool immediate) {
  ActiveDocument active = host_.Active();
  if (active.Path.empty() || !diagPull) return;
  auto res = lspResolve(active.Path, active.Language);
  if (!res) return;
  pullKey key{active.Path, 0, 0};
  DoneSignal tail;
  {
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    auto it = sync_->DocVersions.find(active.Path);
    // Without a version entry there is nothing to match a reply against, so no request is made.
    if (it == sync_->DocVersions.end()) return;
    key.version = it->second;
    if (auto s = sync_->lspSent.find(active.Path); s != sync_->lspSent.end()) tail = s->second;
    // Read under the same lock as the version, so that the two belong to one moment.
    key.epoch = sync_->Epoch(res->Name);
  }
  std::string dir = lspWorkDir(active.Path);
  std::string server = res->Name;
  // The work gets copies and the shared manager; only the completion callback uses this object.
  diagPull->ScheduleKey(
      key,
      [m = manager_, server, dir, uri = lsp::FileURI(active.Path), tail](
          const base::Context& ctx) -> base::Result<pulledDiagnostics> {
        // Waits for the document's latest recorded send, so the server is not asked about text it
        // has yet to receive.
        if (auto err = tail.Wait(ctx)) return err;
        auto c = m->ClientForLanguage(server, dir);
        if (!c.ok()) return c.error();
        if (!(*c)->SupportsPullDiagnostics()) return pulledDiagnostics{};
        auto r = (*c)->Diagnostic(ctx, uri);
        if (!r.ok()) return r.error();
        return pulledDiagnostics{std::move(r->first), r->second};
      },
      [this, server, key](pulledDiagnostics res, base::Error err) { applyPulledDiagnostics(server, key, res, err); });
  if (immediate) diagPull->Flush();
}

void LanguageServices::applyPulledDiagnostics(const std::string& server, const pullKey& key,
                                              const pulledDiagnostics& res, const base::Error& err) {
  if (err) {
    base::LogDebug("lsp diagnostic pull failed", {{"server", server}, {"path", key.path}, {"err", err}});
    // Comes before the new schedule, which carries an equal key if the document and the epoch have
    // not changed.
    diagPull->Invalidate();
    // Other errors wait for the next schedule. This retry is not flushed, so a server that keeps
    // asking for one is not called again at once.
    if (err.Is(lsp::ErrDiagnosticRetrigger())) ScheduleDiagnosticPull(false);
    return;
  }
  // An accepted result for the active document leads to pulls for the server's other open files.
  // Their results go straight to setPulledDiagnostics, so they do not set off another round.
  if (setPulledDiagnostics(server, key, res)) pullOpenDocuments(server, key.path, true);
}

// Stores a result and returns true, or returns false and changes nothing when the result replaces
// nothing, the document has no version any more, or its version or the server's epoch has moved
// on. A reply for version 3 that arrives at version 4 is dropped.
bool LanguageServices::setPulledDiagnostics(const std::string& server, const pullKey& key,
                                            const pulledDiagnostics& res) {
  if (!res.replace) return false;
  {
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    auto it = sync_->DocVersions.find(key.path);
    if (it == sync_->DocVersions.end() || it->second != key.version) return false;
    if (sync_->Epoch(server) != key.epoch) return false;
  }
  // Recorded only for accepted results, because pullOpenDocuments takes an equal key as proof that
  // the file was already pulled.
  lastPulled[key.path] = key;
  host_.SetDiagnosticsSource(lspPullDiagnosticsSource(server), key.path, LspToUIDiagnostics(res.diags, lspLines(key.path)));
  return true;
}

// One task per server, made on first use and then kept, so that stopping one server's pulls leaves
// the others running.
asynctask::Task<backgroundOutcome>* LanguageServices::backgroundPullTask(const std::string& server) {
  auto& t = diagBackground[server];
  if (!t) {
    asynctask::TaskOptions o;
    o.Delay = opts_.PullDelay;
    o.Clock = opts_.Clock;
    t = std::make_unique<asynctask::Task<backgroundOutcome>>(MakePost(), o);
  }
  return t.get();
}

void LanguageServices::pullOpenDocuments(const std::string& server, const std::string& skip_path, bool immediate) {
  auto* task = backgroundPullTask(server);
  if (!task) return;
  struct pullCandidate {
    pullKey key;
    DoneSignal sent;
    bool unchanged = false;
  };
  std::vector<pullCandidate> candidates;
  std::string dir;
  std::vector<std::string> paths;
  // Files are matched to the server before the lock is taken, which leaves only map lookups inside
  // it.
  for (const auto& f : host_.OpenFiles()) {
    if (f.Path == skip_path) continue;
    auto res = lspResolve(f.Path, f.Language);
    if (res && res->Name == server) paths.push_back(f.Path);
  }
  int64_t epoch = 0;
  {
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    epoch = sync_->Epoch(server);
    for (const auto& path : paths) {
      auto it = sync_->DocVersions.find(path);
      if (it == sync_->DocVersions.end()) continue;
      pullCandidate c;
      c.key = {path, it->second, epoch};
      if (auto s = sync_->lspSent.find(path); s != sync_->lspSent.end()) c.sent = s->second;
      auto lp = lastPulled.find(path);
      // True when path, version and epoch all equal those of the last accepted pull; an edit from
      // version 3 to 4 makes it false.
      c.unchanged = lp != lastPulled.end() && lp->second == c.key;
      candidates.push_back(std::move(c));
    }
  }
  if (candidates.empty()) return;
  // The first candidate's directory selects the client for the whole batch.
  dir = lspWorkDir(candidates.front().key.path);
  task->Schedule(
      [m = manager_, sync = sync_, server, dir, epoch, candidates](
          const base::Context& ctx) -> base::Result<backgroundOutcome> {
        backgroundOutcome out;
        {
          std::lock_guard<std::mutex> lock(sync->DocVersionsMu);
          // The epoch may have moved between scheduling and this point; the versions gathered for
          // the old one are then useless.
          if (sync->Epoch(server) != epoch) return out;
        }
        auto c = m->ClientForLanguage(server, dir);
        if (!c.ok()) {
          out.err = c.error();
          return out;
        }
        if (!(*c)->SupportsPullDiagnostics()) return out;
        bool inter = (*c)->InterFileDependencies();
        for (const auto& cand : candidates) {
          // An unchanged file is still asked for when the server says that its diagnostics can
          // depend on other files.
          if (cand.unchanged && !inter) continue;
          if (auto err = cand.sent.Wait(ctx)) {
            // Returned inside the outcome and not as the task's error, so the results gathered so
            // far still reach the callback.
            out.err = err;
            return out;
          }
          // A failure is kept with its file, and the loop goes on to the next one.
          backgroundPull p{cand.key, {}, {}};
          auto r = (*c)->Diagnostic(ctx, lsp::FileURI(cand.key.path));
          if (r.ok())
            p.res = {std::move(r->first), r->second};
          else
            p.err = r.error();
          out.results.push_back(std::move(p));
          if (ctx.Done()) {
            out.err = ctx.Err();
            return out;
          }
        }
        return out;
      },
      [this, server, skip_path](backgroundOutcome out, base::Error err) {
        if (!err) err = out.err;
        if (err) base::LogDebug("lsp background diagnostic pull failed", {{"server", server}, {"err", err}});
        bool retrigger = false;
        // Runs even after an error, since the outcome may hold results from before it. Each is
        // checked again against the current version and epoch.
        for (const auto& r : out.results) {
          if (r.err) {
            base::LogDebug("lsp diagnostic pull failed", {{"server", server}, {"path", r.key.path}, {"err", r.err}});
            if (r.err.Is(lsp::ErrDiagnosticRetrigger())) retrigger = true;
            continue;
          }
          (void)setPulledDiagnostics(server, r.key, r.res);
        }
        // One retry for the batch, however many files asked for it. Files whose results were just
        // stored count as unchanged in it unless they depend on others.
        if (retrigger) pullOpenDocuments(server, skip_path, false);
      });
  if (immediate) task->Flush();
}

void LanguageServices::cancelBackgroundPull(const std::string& path, const std::string& language) {
  auto res = lspResolve(path, language);
  if (!res) return;
  auto it = diagBackground.find(res->Name);
  // Stops the server's whole background batch, not just the part for this path. Using find avoids
  // creating a task merely to stop it.
  if (it != diagBackground.end()) it->second->Stop();
}

void LanguageServices::handleDiagnosticRefresh(const std::string& server) {
  for (const auto& f : host_.OpenFiles()) {
    auto res = lspResolve(f.Path, f.Language);
    // Forgetting the last pull makes the file count as changed, so it is asked for again even at
    // the same version.
    if (res && res->Name == server) lastPulled.erase(f.Path);
  }
  ActiveDocument active = host_.Active();
  // A pull under way for the active document began before the refresh, so it is stopped if this
  // server handles that document.
  if (auto res = lspResolve(active.Path, active.Language); res && res->Name == server) diagPull->Stop();
  pullOpenDocuments(server, "", true);
}

}  // namespace zuv::app
