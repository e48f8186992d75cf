// Document synchronisation: resolution, root folders and the ordered notice chains.
#include <utility>

#include "app/lspsync/language_services.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "lsp/uri.h"

namespace zuv::app {

namespace {

// Puts a newline between lines and none after the last: "a" and "b" give "a\nb". No lines and one
// empty line both give an empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The workspace folder with the longest path that, followed by "/", prefixes the path.
std::optional<std::string> FolderForFile(const std::vector<std::string>& folders, const std::string& path) {
  std::optional<std::string> best;
  for (const auto& f : folders) {
    std::string prefix = f;
    // The slash makes the match end at a folder boundary; without it "/w/app" would also claim
    // "/w/apple/x.c".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    // For "/w/app/lib/x.c" both "/w/app" and "/w/app/lib" match, and the second wins with 10
    // characters against 6. Of equal lengths the first stays.
    if (!best || f.size() > best->size()) best = f;
  }
  return best;
}

}  // namespace

std::string LanguageServerDocsURL(std::string_view server) {
  return "https://zuv.dev/guides/lsp/#" + std::string(server);
}

LanguageServices::LanguageServices(Host& host, std::shared_ptr<lsp::Manager> manager,
                                   std::shared_ptr<const config::LSPSettings> settings, Options options)
    : host_(host),
      manager_(std::move(manager)),
      opts_(std::move(options)),
      settings_(std::move(settings)),
      outlet_(std::make_shared<Outlet>()),
      life_(std::make_shared<bool>(true)),
      sync_(std::make_shared<SyncState>()) {
  // Both defaults are filled in before the clock is handed to the pull task and the log flow
  // below.
  if (!opts_.Clock) opts_.Clock = asynctask::RealClock();
  if (!settings_) settings_ = std::make_shared<config::LSPSettings>();
  outlet_->host = &host_;
  asynctask::TaskOptions o;
  o.Delay = opts_.PullDelay;
  o.Clock = opts_.Clock;
  diagPull = std::make_unique<asynctask::Task<pulledDiagnostics>>(MakePost(), o);
  // The two kinds of post report in opposite ways: this one returns an error, the flow expects
  // true for success, hence the negation.
  logFlow_ = ServerLogFlow::Make(
      opts_.Clock, [post = MakePost()](std::function<void()> fn) { return !post(std::move(fn)); },
      [this](std::vector<ServerLogFlow::Line> lines) {
        for (const auto& l : lines) host_.LogOutputOnLoop("lsp:" + l.Server, l.Level, l.Text);
      },
      opts_.LogLimits);
}

// The order matters. Clearing host first makes later posts from workers fail, and dropping life_
// turns deliveries already queued into no-ops. The wait for the workers comes last and without
// outlet_->mu, since a worker may need that mutex to finish.
LanguageServices::~LanguageServices() {
  {
    std::lock_guard<std::mutex> lock(outlet_->mu);
    outlet_->host = nullptr;
  }
  life_.reset();
  if (hintTimer_) hintTimer_->Stop();
  diagPull->Close();
  for (auto& [_, t] : diagBackground) t->Close();
  workers_.Wait();
}

// Makes a post that may be called from any thread and may outlive this object. It is guarded
// twice: host is tested under the outlet's mutex when posting, and life when the delivery runs,
// because the object may be destroyed between the two.
asynctask::Post LanguageServices::MakePost() {
  std::weak_ptr<bool> life = life_;
  std::weak_ptr<Outlet> outlet = outlet_;
  return [life, outlet](std::function<void()> fn) -> base::Error {
    auto o = outlet.lock();
    if (!o) return base::Error::New("language services closed");
    std::lock_guard<std::mutex> lock(o->mu);
    if (!o->host) return base::Error::New("language services closed");
    return o->host->Post(LSPDelivery{[life, fn = std::move(fn)] {
      if (life.lock()) fn();
    }});
  };
}

void LanguageServices::PostDelivery(std::function<void()> fn) { (void)MakePost()(std::move(fn)); }

// Connects the manager to the UI loop. The log, refresh and state callbacks hold weak references,
// so one that comes after this object is gone does nothing.
void LanguageServices::InstallManagerCallbacks() {
  if (!manager_) return;
  std::weak_ptr<Outlet> weak = outlet_;
  auto with_host = [weak](const std::function<void(Host&)>& fn) {
    auto o = weak.lock();
    if (!o) return;
    std::lock_guard<std::mutex> lock(o->mu);
    if (o->host) fn(*o->host);
  };
  // A server's error stream can carry millions of lines: they reach the Output panel
  // in batches, one step of the UI loop at a time.
  manager_->OnLog = [flow = std::weak_ptr<ServerLogFlow>(logFlow_)](const std::string& server, const std::string& level,
                                                                    const std::string& message) {
    if (auto f = flow.lock()) f->Add(server, level, message);
  };
  // Keeps only the newest diagnostics for each server and path, and posts one step for all that
  // gather. Three reports for one file before the loop runs make one entry, with the last report's
  // content, and one post. The order list holds each key once, by first arrival.
  manager_->OnDiagnostics = [pending = pendingDiags_, post = MakePost(), this](const std::string& server,
                                                                             const lsp::PublishDiagnosticsParams& p) {
    std::string path = lsp::uriToPath(p.URI);
    base::LogDebug("lsp diagnostics", {{"path", path}, {"count", p.Diagnostics.size()}});
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(pending->mu);
      auto key = std::make_pair(server, std::move(path));
      auto [it, added] = pending->latest.insert_or_assign(key, p.Diagnostics);
      if (added) pending->order.push_back(std::move(key));
      first = !std::exchange(pending->posted, true);
    }
    // The step runs only while this object lives (the post checks).
    if (first && post([this] { deliverDiagnostics(); })) {
      // An error here means the step will not run. Clearing the flag lets the next report post
      // again; the entries stay pending until then.
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->posted = false;
    }
  };
  manager_->OnDiagnosticRefresh = [with_host](const std::string& server) {
    with_host([&](Host& h) { (void)h.Post(LSPDiagnosticRefresh{server}); });
  };
  manager_->OnStateChange = [with_host] {
    with_host([&](Host& h) { (void)h.Post(LSPStateChanged{}); });
  };
}

// Takes everything pending in one swap and handles it without the lock, so servers can go on
// reporting meanwhile. posted is cleared under the same lock as the swap: a report that comes
// later finds it false and posts a step of its own.
void LanguageServices::deliverDiagnostics() {
  std::map<std::pair<std::string, std::string>, std::vector<lsp::Diagnostic>> latest;
  std::vector<std::pair<std::string, std::string>> order;
  {
    std::lock_guard<std::mutex> lock(pendingDiags_->mu);
    latest.swap(pendingDiags_->latest);
    order.swap(pendingDiags_->order);
    pendingDiags_->posted = false;
  }
  for (auto& key : order) {
    auto it = latest.find(key);
    if (it != latest.end()) handleDiagnostics(DiagnosticsResult{key.first, key.second, std::move(it->second)});
  }
}

// Null becomes default settings, here as in the constructor, so callers of Settings can use the
// result without a test. The object is replaced and not changed, and a reader that already holds
// the old one keeps it intact.
void LanguageServices::SetSettings(std::shared_ptr<const config::LSPSettings> settings) {
  if (!settings) settings = std::make_shared<config::LSPSettings>();
  std::lock_guard<std::mutex> lock(settings_mu_);
  settings_ = std::move(settings);
}

std::shared_ptr<const config::LSPSettings> LanguageServices::Settings() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return settings_;
}

bool LanguageServices::lspEnabled() const {
  if (!manager_) return false;
  auto s = Settings();
  // An unset value counts as enabled; only an explicit false turns the servers off.
  return !(s->Enabled.has_value() && !*s->Enabled);
}

// Sends each record to its handler by type. There is no final else, so a record type without a
// branch here compiles and is ignored.
void LanguageServices::HandleRecord(LanguageRecord record) {
  std::visit(
      [this](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, DiagnosticsResult>) {
          handleDiagnostics(r);
        } else if constexpr (std::is_same_v<R, LSPDiagnosticRefresh>) {
          handleDiagnosticRefresh(r.Server);
        } else if constexpr (std::is_same_v<R, LSPStateChanged>) {
          host_.ServerStateChanged();
        } else if constexpr (std::is_same_v<R, LSPServerStopped>) {
          handleLSPServerStopped(r);
        } else if constexpr (std::is_same_v<R, LSPServerRestarted>) {
          handleLSPServerRestarted(r);
        } else if constexpr (std::is_same_v<R, LSPDelivery>) {
          if (r.Fn) r.Fn();
        }
      },
      record);
}

// lspEnabled is false without a manager, so a caller that gets a server back may use manager_
// without testing it.
std::optional<lsp::ResolvedServer> LanguageServices::lspResolve(const std::string& path,
                                                                const std::string& language) const {
  if (!lspEnabled()) return std::nullopt;
  return manager_->ResolveLanguage(path, language);
}

// Picks the server's root: the longest workspace folder that holds the file, else the first
// folder, else the file's own directory. A file outside every folder thus still shares the first
// folder's root.
std::string LanguageServices::lspWorkDir(const std::string& path) {
  auto folders = host_.WorkspaceFolders();
  if (auto f = FolderForFile(folders, path)) return *f;
  if (!folders.empty() && !folders.front().empty()) return folders.front();
  if (path.empty()) return "";
  return base::Dir(path);
}

// No value means the document has not been announced to a server. EnsureLSPOpen and
// OpenUnsyncedDocuments look for the same missing entry to find what is left to open.
std::optional<int64_t> LanguageServices::DocVersion(const std::string& path) const {
  std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
  auto it = sync_->DocVersions.find(path);
  if (it == sync_->DocVersions.end()) return std::nullopt;
  return it->second;
}

void LanguageServices::NotifyLSPOpen(const std::string& path, const std::string& language,
                                     const std::vector<std::string>& lines) {
  auto res = lspResolve(path, language);
  if (!res) return;
  if (auto cfg = manager_->ServerConfig(res->Name); cfg && !cfg->Command.empty()) {
    if (!base::LookPath(cfg->Command.front()).ok()) {
      // Returns before a version is recorded, so the document still counts as unsynced and can be
      // tried again later.
      showAvailabilityHint(res->Name, language);
      return;
    }
  }
  std::string text = JoinLines(lines);
  std::string dir = lspWorkDir(path);
  DoneSignal done = DoneSignal::Make();
  {
    // Recorded before the worker starts: an edit made right after the open then finds this signal
    // and waits for it, and is numbered 2.
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    sync_->DocVersions[path] = 1;
    sync_->lspSent[path] = done;
  }
  base::LogDebug("lsp didOpen", {{"path", path}, {"language", res->LanguageID}});
  workers_.Go([m = manager_, name = res->Name, lang = res->LanguageID, dir, uri = lsp::FileURI(path),
               text = std::move(text), done] {
    if (auto c = m->ClientForLanguage(name, dir); c.ok()) (void)(*c)->DidOpen(uri, lang, text);
    done.Close();
  });
}

// Shows the hint at most once for each server while this object lives, and not at all once the
// user has turned it off.
void LanguageServices::showAvailabilityHint(const std::string& server, const std::string& language) {
  if (LspNotified[server] || !Settings()->ShouldNotifyAvailability()) return;
  LspNotified[server] = true;
  std::string url = LanguageServerDocsURL(server);
  Host* host = &host_;
  std::weak_ptr<bool> life = life_;
  host_.ShowNotificationWithAction(
      i18n::Format("lsp.installServerHint", {{"lang", language}}), StatusLevel::Warning,
      std::chrono::duration_cast<std::chrono::milliseconds>(opts_.HintDuration), std::string(i18n::Text("status.docs")),
      [host, life, url] {
        if (life.lock()) host->OpenURL(url);
      },
      std::string(i18n::Text("lsp.donTShowAgain")),
      [this, life] {
        if (!life.lock()) return;
        host_.persistSettings([](config::LSPSettings& s) { s.NotifyAvailability = false; });
        // The current settings are shared as const, so a changed copy is put in their place.
        auto next = std::make_shared<config::LSPSettings>(*Settings());
        next->NotifyAvailability = false;
        SetSettings(std::move(next));
      });
  // Only the newest hint keeps a timer. When its time is over a record is posted to wake the loop,
  // if the host is still there.
  if (hintTimer_) hintTimer_->Stop();
  std::weak_ptr<Outlet> weak = outlet_;
  hintTimer_ = opts_.Clock->AfterFunc(opts_.HintDuration, [weak] {
    auto o = weak.lock();
    if (!o) return;
    std::lock_guard<std::mutex> lock(o->mu);
    if (o->host) (void)o->host->Post(LSPWakeUp{});
  });
}

DoneSignal LanguageServices::NotifyLSPChange(const std::string& path, const std::string& language,
                                             const std::vector<std::string>& lines) {
  // Capturing by reference works because the other overload calls linesOf before it returns and
  // never from a worker.
  return NotifyLSPChange(path, language, [&lines] { return lines; });
}

// Queues a change behind the document's earlier notices and returns a signal that closes when its
// turn is over, sent or not. linesOf runs only when a server takes the file, so other files cost
// no copy of their lines.
DoneSignal LanguageServices::NotifyLSPChange(const std::string& path, const std::string& language,
                                             const std::function<std::vector<std::string>()>& linesOf) {
  auto res = lspResolve(path, language);
  // Every key asks; a file no server serves gets the shared closed signal.
  if (!res) return DoneSignal::AlreadyClosed();
  DoneSignal done = DoneSignal::Make();
  std::string text = JoinLines(linesOf());
  std::string dir = lspWorkDir(path);
  int64_t version = 0, epoch = 0;
  DoneSignal prev;
  {
    // Version, epoch and place in the chain are taken under one lock. Each notice takes the
    // previous signal and leaves its own, so for one path the versions go out in the order they
    // were numbered.
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    version = ++sync_->DocVersions[path];
    epoch = sync_->Epoch(res->Name);
    auto it = sync_->lspSent.find(path);
    if (it != sync_->lspSent.end()) prev = it->second;
    sync_->lspSent[path] = done;
  }
  workers_.Go([m = manager_, sync = sync_, name = res->Name, dir, uri = lsp::FileURI(path), text = std::move(text),
               version, epoch, prev, done] {
    prev.Wait();
    bool current;
    {
      // Compared after the wait, because a restart may have come during it. A change from an older
      // epoch is skipped, as its text is already part of the re-open.
      std::lock_guard<std::mutex> lock(sync->DocVersionsMu);
      current = sync->Epoch(name) == epoch;
    }
    if (current) {
      if (auto c = m->ClientForLanguage(name, dir); c.ok()) (void)(*c)->DidChange(uri, text, version);
    }
    // Closed on every path, since the next notice for this document waits for it.
    done.Close();
  });
  return done;
}

// Joins the same chain as the changes, so the save follows the edits queued before it. It leaves
// the version alone, as the text has not changed.
void LanguageServices::NotifyLSPSave(const std::string& path, const std::string& language,
                                     const std::vector<std::string>& lines) {
  auto res = lspResolve(path, language);
  if (!res) return;
  std::string text = JoinLines(lines);
  std::string dir = lspWorkDir(path);
  DoneSignal done = DoneSignal::Make();
  DoneSignal prev;
  {
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    auto it = sync_->lspSent.find(path);
    if (it != sync_->lspSent.end()) prev = it->second;
    sync_->lspSent[path] = done;
  }
  workers_.Go([m = manager_, name = res->Name, dir, uri = lsp::FileURI(path), text = std::move(text), prev, done] {
    prev.Wait();
    if (auto c = m->ClientForLanguage(name, dir); c.ok()) (void)(*c)->DidSave(uri, text);
    done.Close();
  });
}

void LanguageServices::NotifyLSPClose(const std::string& path, const std::string& language) {
  auto res = lspResolve(path, language);
  if (!res) return;
  std::string dir = lspWorkDir(path);
  {
    // Both entries go at once, so the document counts as unsynced and a later open starts at
    // version 1 with a new chain.
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    sync_->DocVersions.erase(path);
    sync_->lspSent.erase(path);
  }
  lastPulled.erase(path);
  workers_.Go([m = manager_, name = res->Name, dir, uri = lsp::FileURI(path)] {
    if (auto c = m->ClientForLanguage(name, dir); c.ok()) (void)(*c)->DidClose(uri);
  });
}

// Opens the document if no server has been told of it yet. The flags and the language come from
// the active document, so path has to be the active one's.
void LanguageServices::EnsureLSPOpen(const std::string& path) {
  if (path.empty()) return;
  ActiveDocument active = host_.Active();
  if (!active.IsFileDocument || active.Virtual) return;
  {
    // Held only for the look-up: NotifyLSPOpen locks the same mutex, which cannot be taken twice
    // by one thread.
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    if (sync_->DocVersions.count(path)) return;
  }
  // The lines are copied only for a document a server serves.
  if (!lspResolve(path, active.Language)) return;
  auto lines = host_.TabLines(path);
  if (!lines) return;
  NotifyLSPOpen(path, active.Language, *lines);
}

// Can be called repeatedly: files that already have a version are passed over, so only those
// without one are announced.
void LanguageServices::OpenUnsyncedDocuments() {
  for (const OpenFile& f : host_.OpenFiles()) {
    {
      std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
      if (sync_->DocVersions.count(f.Path)) continue;
    }
    if (!lspResolve(f.Path, f.Language)) continue;
    if (auto lines = host_.TabLines(f.Path)) NotifyLSPOpen(f.Path, f.Language, *lines);
  }
  // The list leaves out files without a detected language; a server may still take the
  // active one by its extension.
  EnsureLSPOpen(host_.Active().Path);
}

}  // namespace zuv::app
