// Server states, their icons and labels, the server log command and restarts.
#include "app/lspsync/language_services.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "lsp/uri.h"

namespace zuv::app {

std::string lspStateLabel(lsp::ServerState state, bool installed) {
  switch (state) {
    case lsp::ServerState::kStarting:
      return std::string(i18n::Text("lsp.starting"));
    case lsp::ServerState::kReady:
      return std::string(i18n::Text("lsp.running"));
    case lsp::ServerState::kFailed:
      return std::string(i18n::Text("lsp.failed"));
    case lsp::ServerState::kStopped:
      break;
  }
  return std::string(i18n::Text(installed ? "lsp.notStarted" : "lsp.notInstalled"));
}

std::string lspStatusMessage(const base::Error& err) {
  std::string msg = err ? err.message() : "";
  if (msg.size() > 60) msg = msg.substr(0, 60) + "…";
  return i18n::Format("lsp.lsp", {{"msg", msg}});
}

// The flag tells whether the server's program can be found. The search path is asked only for a
// stopped server with a command; having no manager or no command counts as installed, so that
// neither is shown as a missing program.
std::pair<lsp::ServerState, bool> LanguageServices::lspServerState(const std::string& server) const {
  if (!manager_) return {lsp::ServerState::kStopped, true};
  lsp::ServerState st = manager_->State(server);
  if (st != lsp::ServerState::kStopped) return {st, true};
  auto cfg = manager_->ServerConfig(server);
  if (!cfg || cfg->Command.empty()) return {st, true};
  return {st, base::LookPath(cfg->Command.front()).ok()};
}

// A file that resolves to no server gets an empty icon.
StatusIcon LanguageServices::lspStatusIcon(const std::string& path, const std::string& language) const {
  auto res = lspResolve(path, language);
  if (!res) return {};
  auto [st, installed] = lspServerState(res->Name);
  return lspIcon(st, installed);
}

StatusIcon lspIcon(lsp::ServerState st, bool installed) {
  switch (st) {
    case lsp::ServerState::kStarting:
      return {"◌", false};
    case lsp::ServerState::kReady:
      return {"◉", false};
    case lsp::ServerState::kFailed:
      return {"⚠", true};
    case lsp::ServerState::kStopped:
      break;
  }
  return installed ? StatusIcon{"◌", false} : StatusIcon{"⚠", true};
}

bool LanguageServices::ShowLSPServerLog() {
  ActiveDocument active = host_.Active();
  auto res = active.Path.empty() ? std::nullopt : lspResolve(active.Path, active.Language);
  if (!res) {
    host_.StatusMessage(std::string(i18n::Text("status.noLanguageServerForThisFile")), StatusLevel::Info);
    return false;
  }
  auto [st, installed] = lspServerState(res->Name);
  host_.StatusMessage(res->Name + ": " + lspStateLabel(st, installed), StatusLevel::Info);
  return true;
}

// Restarts in three stages so that the UI loop never waits for a process. A worker stops the
// server and posts LSPServerStopped; handleLSPServerStopped then re-opens the documents from
// another worker, which posts LSPServerRestarted with the outcome.
void LanguageServices::RestartLSPServer() {
  ActiveDocument active = host_.Active();
  auto res = active.Path.empty() ? std::nullopt : lspResolve(active.Path, active.Language);
  if (!res) {
    host_.StatusMessage(std::string(i18n::Text("status.noLanguageServerForTheActiveFile")), StatusLevel::Warning);
    return;
  }
  std::string dir = lspWorkDir(active.Path);
  {
    // Raised before the stop is queued: a change still waiting in its chain holds the old epoch,
    // finds a different one when its turn comes and is not sent. Its text is not lost, because the
    // re-open sends the whole document.
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    sync_->lspEpochs[res->Name]++;
  }
  host_.StatusMessage(i18n::Format("status.restarting", {{"serverKey", res->Name}}), StatusLevel::Info);
  std::weak_ptr<Outlet> weak = outlet_;
  workers_.Go([m = manager_, weak, name = res->Name, dir] {
    m->Stop(name);
    auto o = weak.lock();
    if (!o) return;
    // Held through the Post, because the destructor clears host under the same mutex and so cannot
    // get in between the test and the call.
    std::lock_guard<std::mutex> lock(o->mu);
    if (o->host) (void)o->host->Post(LSPServerStopped{name, dir});
  });
}

void LanguageServices::handleLSPServerStopped(const LSPServerStopped& r) {
  host_.ClearDiagnosticsSource(lspDiagnosticsSource(r.Server));
  host_.ClearDiagnosticsSource(lspPullDiagnosticsSource(r.Server));
  DoneSignal done = DoneSignal::Make();
  std::vector<std::pair<OpenDocument, lsp::ResolvedServer>> mine;
  for (auto& d : host_.OpenDocuments()) {
    auto res = lspResolve(d.Path, d.Language);
    if (res && res->Name == r.Server) mine.emplace_back(std::move(d), *res);
  }
  std::vector<openDoc> docs;
  {
    std::lock_guard<std::mutex> lock(sync_->DocVersionsMu);
    for (auto& [d, res] : mine) {
      openDoc od{lsp::FileURI(d.Path), res.LanguageID, d.Text, {}};
      // The notice last queued for the document. The worker waits for it before the re-open, so
      // older notices are finished by then.
      if (auto it = sync_->lspSent.find(d.Path); it != sync_->lspSent.end()) od.inFlight = it->second;
      // The new process knows nothing of earlier versions, so counting starts again at 1 and the
      // next edit is sent as 2.
      sync_->DocVersions[d.Path] = 1;
      // One signal stands for the whole re-open; an edit made from here on waits until all these
      // documents have been opened.
      sync_->lspSent[d.Path] = done;
      docs.push_back(std::move(od));
    }
  }
  std::weak_ptr<Outlet> weak = outlet_;
  workers_.Go([m = manager_, weak, name = r.Server, dir = r.WorkDir, docs = std::move(docs), done] {
    for (const auto& d : docs) d.inFlight.Wait();
    base::Error err;
    auto c = m->ClientForLanguage(name, dir);
    if (c.ok()) {
      for (const auto& d : docs) (void)(*c)->DidOpen(d.uri, d.langID, d.text);
    } else {
      err = c.error();
    }
    // Closed after a failure too, or later notices for these documents would wait forever.
    done.Close();
    auto o = weak.lock();
    if (!o) return;
    std::lock_guard<std::mutex> lock(o->mu);
    if (o->host) (void)o->host->Post(LSPServerRestarted{name, err});
  });
}

// Runs the host's follow-up and a new diagnostic pull only when the server came back; a failure
// ends with a warning.
void LanguageServices::handleLSPServerRestarted(const LSPServerRestarted& r) {
  if (r.Err) {
    host_.StatusMessage(i18n::Format("status.failedToRestart", {{"server", r.Server}, {"err", r.Err}}),
                        StatusLevel::Warning);
    return;
  }
  host_.StatusMessage(i18n::Format("status.restarted", {{"server", r.Server}}), StatusLevel::Info);
  host_.AfterRestart(r.Server);
  ScheduleDiagnosticPull(true);
}

}  // namespace zuv::app
