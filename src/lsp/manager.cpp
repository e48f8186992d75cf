/*
 * Keeps at most one current start attempt per lower-cased server name and shares its client among
 * callers. ClientForLanguage enters the attempt in a map before launching the process, so later
 * callers wait for that result instead of starting a second server. The map entry is also the
 * proof of being current: Stop and Shutdown remove it first, and a start or exit that no longer
 * finds its own attempt there leaves the recorded state alone. Settings, attempts, states and
 * hooks share one mutex, which is released before a hook is called or a server is waited for.
 */
#include "lsp/manager.h"

#include <condition_variable>
#include <mutex>

#include "base/context.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timer.h"
#include "lsp/uri.h"

namespace zuv::lsp {

namespace {

// Changes ASCII letters only, whatever the locale, and leaves bytes of UTF-8 sequences as they
// are. Map keys and lookups must both go through it, or "Go" and "go" would become two servers.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A signal closed once; waitable with a limit.
struct Signal {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  // The flag stays set, so a wait that begins after Close returns at once. The waits test the flag
  // and not the wakeup, which makes spurious wakeups harmless.
  void Close() {
    std::lock_guard<std::mutex> lock(mu);
    closed = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return closed; });
  }
  // Returns false if the signal is still open when the time is up.
  bool WaitFor(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, d, [&] { return closed; });
  }
};

}  // namespace

// One start attempt of a server.
struct ServerStart {
  explicit ServerStart(std::pair<base::Context, base::CancelHandle> c)
      : ctx(std::move(c.first)), cancel(std::move(c.second)) {}
  // Closed on success and on failure alike, after client and err are set. Waiters then read those
  // two under the manager's mutex.
  Signal done;
  base::Context ctx;  // ends when the attempt is stopped
  base::CancelHandle cancel;
  std::shared_ptr<Client> client;
  base::Error err;
  // Set when the process ends, even before client is recorded, so that a start can notice a server
  // that died right after its handshake.
  bool exited = false;
};

// A copy of the manager's public hooks, taken by SyncHooks, so that threads serving a client read
// them under the mutex.
struct Hooks {
  std::function<void(const std::string&, const PublishDiagnosticsParams&)> OnDiagnostics;
  std::function<ApplyWorkspaceEditResult(const std::string&, const WorkspaceEdit&)> OnApplyEdit;
  std::function<void(const std::string&)> OnDiagnosticRefresh;
  std::function<void(const std::string&, const std::string&, const std::string&)> OnLog;
  std::function<void()> OnStateChange;
};

struct Manager::Shared : std::enable_shared_from_this<Manager::Shared> {
  mutable std::mutex mu;  // guards everything below
  std::shared_ptr<const config::LSPSettings> settings;
  // The last resolution under these settings: the editor asks for the active file from
  // several hooks on every key. Dropped with the settings.
  struct {
    bool valid = false;
    std::string path, language;
    std::optional<ResolvedServer> server;
  } lastResolve;
  // Counts the lookups that the remembered result could not answer.
  uint64_t resolveScans = 0;
  // A failed attempt stays here with its error, so later calls get the same error until Stop
  // removes it.
  std::map<std::string, std::shared_ptr<ServerStart>> servers;
  std::map<std::string, ServerState> states;
  bool closed = false;
  Hooks hooks;
  std::chrono::milliseconds request_timeout{10000};
  std::chrono::milliseconds shutdown_wait{3000};

  // Returns a copy so that the hook runs without mu and may call back into the manager without a
  // deadlock.
  Hooks GetHooks() const {
    std::lock_guard<std::mutex> lock(mu);
    return hooks;
  }
  void Log(const std::string& key, const std::string& level, const std::string& msg) const {
    auto h = GetHooks();
    if (h.OnLog) h.OnLog(key, level, msg);
  }
  void StateChanged() const {
    auto h = GetHooks();
    if (h.OnStateChange) h.OnStateChange();
  }
  // Under mu: sets the state, true when it changed.
  bool SetState(const std::string& key, ServerState s) {
    auto it = states.find(key);
    // A key never seen counts as stopped, so setting it to kStopped reports no change.
    ServerState old = it == states.end() ? ServerState::kStopped : it->second;
    states[key] = s;
    return old != s;
  }

  // The client comes back with a handshake failure too (the caller closes it).
  base::Error StartClient(const std::string& key, const std::string& name, const config::LSPServerConfig& cfg,
                          const std::string& dir, const std::shared_ptr<ServerStart>& attempt,
                          std::shared_ptr<Client>& client);
  void OnServerExit(const std::string& key, const std::weak_ptr<ServerStart>& attempt);
  void StopAttempt(const std::string& key, const std::shared_ptr<ServerStart>& attempt);
  void StopClient(const std::string& key, const std::shared_ptr<Client>& client);
};

Manager::Manager(std::shared_ptr<const config::LSPSettings> settings) : st_(std::make_shared<Shared>()) {
  st_->settings = settings ? std::move(settings) : std::make_shared<const config::LSPSettings>();
}

Manager::~Manager() { Shutdown(); }

// Servers already started keep the configuration they were launched with; the new settings apply
// to later lookups and starts. Null means default settings, so readers need no null check.
void Manager::SetSettings(std::shared_ptr<const config::LSPSettings> settings) {
  std::lock_guard<std::mutex> lock(st_->mu);
  st_->settings = settings ? std::move(settings) : std::make_shared<const config::LSPSettings>();
  st_->lastResolve.valid = false;
}

namespace {

std::optional<ResolvedServer> resolveIn(const config::LSPSettings& s, std::string_view path,
                                        std::string_view editor_language) {
  std::string ext;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot inside a folder name is no extension: in "/a.b/Makefile" the last dot is at 2 and the
  // last slash at 4, so ext stays empty. "x.tar.GZ" gives ".gz".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) ext = Lower(path.substr(dot));
  if (!ext.empty()) {
    // The extension goes before the editor's language. If several servers list it, the first in
    // iteration order wins.
    for (const auto& [name, cfg] : s.Servers) {
      auto it = cfg.Languages.find(ext);
      if (it != cfg.Languages.end()) return ResolvedServer{name, it->second};
    }
  }
  std::string lang = Lower(editor_language);
  // Here the language must itself be the name of a server, and it serves as both parts of the
  // result.
  if (!lang.empty() && s.Servers.count(lang)) return ResolvedServer{lang, lang};
  return std::nullopt;
}

}  // namespace

// A lookup without a match is remembered as well, so a file that has no server does not cause a
// scan on every call.
std::optional<ResolvedServer> Manager::ResolveLanguage(std::string_view path, std::string_view editor_language) const {
  std::lock_guard<std::mutex> lock(st_->mu);
  auto& last = st_->lastResolve;
  if (last.valid && last.path == path && last.language == editor_language) return last.server;
  st_->resolveScans++;
  last.server = resolveIn(*st_->settings, path, editor_language);
  last.path = path;
  last.language = editor_language;
  last.valid = true;
  return last.server;
}

uint64_t Manager::ResolveScans() const {
  std::lock_guard<std::mutex> lock(st_->mu);
  return st_->resolveScans;
}

std::optional<config::LSPServerConfig> Manager::ServerConfig(std::string_view name) const {
  std::lock_guard<std::mutex> lock(st_->mu);
  auto it = st_->settings->Servers.find(Lower(name));
  if (it == st_->settings->Servers.end()) return std::nullopt;
  return it->second;
}

// Runs at the start of ClientForLanguage, Stop and Shutdown. A hook or limit assigned later has no
// effect until one of these is called again.
void Manager::SyncHooks() {
  std::lock_guard<std::mutex> lock(st_->mu);
  st_->hooks = Hooks{OnDiagnostics, OnApplyEdit, OnDiagnosticRefresh, OnLog, OnStateChange};
  st_->request_timeout = RequestTimeout;
  st_->shutdown_wait = ShutdownWait;
}

// Blocks until the server is ready or has failed. work_dir counts only for the call that starts
// the server; a later caller naming another folder gets the same client.
base::Result<std::shared_ptr<Client>> Manager::ClientForLanguage(const std::string& name, const std::string& work_dir) {
  SyncHooks();
  auto st = st_;
  std::string key = Lower(name);
  std::unique_lock<std::mutex> lock(st->mu);
  if (st->closed) return base::Error::New("language server manager is closed");
  if (auto it = st->servers.find(key); it != st->servers.end()) {
    auto attempt = it->second;
    // The starting thread needs mu to store its result, so waiting with the lock held would
    // deadlock.
    lock.unlock();
    attempt->done.Wait();
    lock.lock();
    auto now = st->servers.find(key);
    base::Result<std::shared_ptr<Client>> out = base::ErrCanceled();
    // If the attempt was stopped or replaced during the wait, the result stays canceled, even if a
    // newer attempt is ready.
    if (now != st->servers.end() && now->second == attempt) {
      if (attempt->err)
        out = attempt->err;
      else
        out = attempt->client;
    }
    // A stopped attempt may hold the last reference to its client, whose end waits for
    // hooks that take mu: let it go after the unlock.
    lock.unlock();
    attempt.reset();
    return out;
  }
  auto cfg_it = st->settings->Servers.find(key);
  if (cfg_it == st->settings->Servers.end() || cfg_it->second.Command.empty())
    return base::Errorf("no LSP server command configured for {}", base::Quote(name));
  config::LSPServerConfig cfg = cfg_it->second;
  auto attempt = std::make_shared<ServerStart>(base::WithCancel(base::Context::Background()));
  // Entered before the unlock, so a second caller finds this attempt and waits for it. The
  // configuration was copied above because the settings may be replaced once mu is free.
  st->servers[key] = attempt;
  bool changed = st->SetState(key, ServerState::kStarting);
  lock.unlock();
  if (changed) st->StateChanged();

  std::shared_ptr<Client> client;
  base::Error err = st->StartClient(key, name, cfg, work_dir, attempt, client);

  lock.lock();
  auto now = st->servers.find(key);
  // While mu was free, Stop or Shutdown may have removed the attempt, and Stop may have made room
  // for a new one. Comparing the pointers tells these apart, where the key alone would not.
  bool current = now != st->servers.end() && now->second == attempt;
  if (!current || st->closed)
    err = base::ErrCanceled();
  else if (!err && attempt->exited)
    err = base::Error::New("LSP server exited during initialization");
  if (err && client) {
    lock.unlock();
    client->Close();
    client->Done().Wait(st->shutdown_wait);
    // Not under mu: the client waits for its hooks, which take mu.
    client.reset();
    lock.lock();
  }
  attempt->client = client;
  attempt->err = err;
  changed = false;
  // An attempt that is no longer current must not overwrite the state set by Stop or by its
  // successor.
  if (current) changed = st->SetState(key, err ? ServerState::kFailed : ServerState::kReady);
  // Comes after both fields are set, since waiters take whatever they find there as final.
  attempt->done.Close();
  lock.unlock();
  attempt->cancel();
  if (changed) st->StateChanged();
  if (err) return err;
  return client;
}

base::Error Manager::Shared::StartClient(const std::string& key, const std::string& name,
                                         const config::LSPServerConfig& cfg, const std::string& dir,
                                         const std::shared_ptr<ServerStart>& attempt, std::shared_ptr<Client>& client) {
  std::string joined;
  // The joined text is for the logs; the process gets the command as separate parts.
  for (const auto& part : cfg.Command) joined += (joined.empty() ? "" : " ") + part;
  base::LogInfo("lsp starting server", {{"language", name}, {"command", joined}});
  Log(key, "info", "starting " + joined);

  // The shared state owns the attempt, which owns the client, which holds these callbacks. Strong
  // pointers here would close a cycle and none of them would be freed.
  std::weak_ptr<Shared> weak = weak_from_this();
  std::weak_ptr<ServerStart> weak_attempt = attempt;
  ClientHooks hooks;
  hooks.OnLog = [weak, key](const std::string& level, const std::string& msg) {
    if (auto s = weak.lock()) s->Log(key, level, msg);
  };
  hooks.OnExit = [weak, key, weak_attempt] {
    if (auto s = weak.lock()) s->OnServerExit(key, weak_attempt);
  };
  std::chrono::milliseconds timeout;
  {
    std::lock_guard<std::mutex> lock(mu);
    timeout = request_timeout;
  }
  auto made = Client::NewClient(cfg.Command, dir, std::move(hooks), timeout);
  if (!made.ok()) {
    Log(key, "error", made.error().message());
    return base::Error::Wrap("start LSP for " + name, made.error());
  }
  client = *made;
  Client::Callbacks cb;
  cb.OnDiagnostics = [weak, key](const PublishDiagnosticsParams& p) {
    if (auto s = weak.lock()) {
      auto h = s->GetHooks();
      if (h.OnDiagnostics) h.OnDiagnostics(key, p);
    }
  };
  cb.OnDiagnosticRefresh = [weak, key] {
    if (auto s = weak.lock()) {
      auto h = s->GetHooks();
      if (h.OnDiagnosticRefresh) h.OnDiagnosticRefresh(key);
    }
  };
  // The server gets an answer even if no hook is set or the manager is gone: the edit is reported
  // as not applied, with a reason.
  cb.OnApplyEdit = [weak, key](const WorkspaceEdit& e) {
    if (auto s = weak.lock()) {
      auto h = s->GetHooks();
      if (h.OnApplyEdit) return h.OnApplyEdit(key, e);
    }
    return ApplyWorkspaceEditResult{false, "workspace edits are not supported"};
  };
  // Set before the handshake so that messages the server sends during it already find their
  // callbacks.
  client->SetCallbacks(std::move(cb));
  // The attempt's context lets StopAttempt break off a handshake that is still running.
  if (auto err = client->initialize(attempt->ctx, FileURI(dir))) {
    Log(key, "error", "initialize failed: " + err.message());
    return base::Error::Wrap("initialize LSP for " + name, err);
  }
  Log(key, "info", "ready");
  return {};
}

// The outcome depends on how far the attempt got. A removed or replaced one is ignored. One
// without a recorded client is only marked, and ClientForLanguage turns that into an error. A
// ready one loses its client and becomes failed.
void Manager::Shared::OnServerExit(const std::string& key, const std::weak_ptr<ServerStart>& weak_attempt) {
  auto attempt = weak_attempt.lock();
  if (!attempt) return;
  std::shared_ptr<Client> dropped;
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = servers.find(key);
    if (it == servers.end() || it->second != attempt) return;
    attempt->exited = true;
    if (attempt->client) {
      // Moved out so that closing the client, and perhaps releasing its last reference, happens
      // after mu is free.
      dropped = std::move(attempt->client);
      attempt->err = base::Errorf("LSP server {} exited; restart it to retry", key);
      changed = SetState(key, ServerState::kFailed);
    }
  }
  // A server that wrote something unreadable may still run: end it too.
  if (dropped) dropped->Close();
  if (changed) StateChanged();
}

// Asks politely first and closes by force after the limit. The limit applies twice, to the
// shutdown and then to the end of the client, so the default of 3000 ms allows 6 seconds before
// the worker is joined.
void Manager::Shared::StopClient(const std::string& key, const std::shared_ptr<Client>& client) {
  std::chrono::milliseconds wait;
  {
    std::lock_guard<std::mutex> lock(mu);
    wait = shutdown_wait;
  }
  auto finished = std::make_shared<Signal>();
  base::WorkerGroup worker;
  // Without a thread to spare the server is ended at once: a polite shutdown run here
  // could wait on it past the limit.
  if (worker.TryGo([client, key, finished] {
        if (auto err = client->Shutdown()) {
          base::LogDebug("lsp shutdown error", {{"language", key}, {"err", err}});
          client->Close();
        }
        finished->Close();
      })) {
    client->Close();
    finished->Close();
  }
  if (!finished->WaitFor(wait)) {
    base::LogDebug("lsp shutdown timeout, killing", {{"language", key}});
    client->Close();
  }
  client->Done().Wait(wait);
  worker.Wait();
}

// Call it without mu and after removing the attempt from the map. A start in progress then sees
// that it is not current, closes its own client and leaves none here; a finished one leaves its
// client to be stopped.
void Manager::Shared::StopAttempt(const std::string& key, const std::shared_ptr<ServerStart>& attempt) {
  attempt->cancel();
  attempt->done.Wait();
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(mu);
    client = attempt->client;
  }
  if (client) StopClient(key, client);
}

// Returns false if there is no attempt under that name. A failed attempt counts as one, and
// stopping it clears the stored error so that the next ClientForLanguage tries again.
bool Manager::Stop(std::string_view name) {
  SyncHooks();
  auto st = st_;
  std::string key = Lower(name);
  std::shared_ptr<ServerStart> attempt;
  ServerState old;
  {
    std::lock_guard<std::mutex> lock(st->mu);
    auto it = st->servers.find(key);
    auto si = st->states.find(key);
    old = si == st->states.end() ? ServerState::kStopped : si->second;
    if (it == st->servers.end()) return false;
    attempt = it->second;
    // Removed before the slow part, so a new start under the same name need not wait for the old
    // server to end.
    st->servers.erase(it);
    st->states[key] = ServerState::kStopped;
  }
  st->StopAttempt(key, attempt);
  if (old != ServerState::kStopped) st->StateChanged();
  st->Log(key, "info", "stopped");
  return true;
}

void Manager::Shutdown() {
  SyncHooks();
  auto st = st_;
  std::map<std::string, std::shared_ptr<ServerStart>> taken;
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(st->mu);
    // Set together with emptying the map, so no start can slip in between. It is not reset: later
    // starts are refused, and a second call, such as the destructor's, finds nothing to stop.
    st->closed = true;
    taken.swap(st->servers);
    for (const auto& [key, attempt] : taken) changed |= st->SetState(key, ServerState::kStopped);
  }
  {
    base::WorkerGroup stoppers;
    // The init captures give each task its own key and reference to the attempt; capturing
    // structured bindings by plain name needs C++20.
    for (const auto& [key, attempt] : taken) stoppers.GoOrRun([st, key = key, attempt = attempt] { st->StopAttempt(key, attempt); });
  }
  if (changed) st->StateChanged();
}

// Neither waits nor starts anything: a server that is starting, failed or stopped gives null. The
// returned pointer keeps the client object alive, but Stop may still end its server.
std::shared_ptr<Client> Manager::ReadyClient(std::string_view name) const {
  std::lock_guard<std::mutex> lock(st_->mu);
  std::string key = Lower(name);
  auto si = st_->states.find(key);
  if (si == st_->states.end() || si->second != ServerState::kReady) return nullptr;
  auto it = st_->servers.find(key);
  if (it == st_->servers.end()) return nullptr;
  return it->second->client;
}

ServerState Manager::State(std::string_view name) const {
  std::lock_guard<std::mutex> lock(st_->mu);
  auto it = st_->states.find(Lower(name));
  return it == st_->states.end() ? ServerState::kStopped : it->second;
}

std::vector<std::string> Manager::CompletionTriggerCharacters(std::string_view name) const {
  auto c = ReadyClient(name);
  return c ? c->CompletionTriggerCharacters() : std::vector<std::string>{};
}

std::vector<std::string> Manager::SignatureHelpTriggerCharacters(std::string_view name) const {
  auto c = ReadyClient(name);
  if (!c) return {};
  auto t = c->SignatureHelpTriggerCharacters();
  // The fallback is for a ready server that names no characters. Without a ready server the list
  // is empty.
  if (t.empty()) return {"(", ","};
  return t;
}

}  // namespace zuv::lsp
