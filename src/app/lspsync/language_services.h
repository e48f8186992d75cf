// Keeping open documents in step with their language servers: ordered open, change,
// save and close notices, pushed and pulled diagnostics, server states and restarts.
// Everything here runs on the UI loop unless a comment says otherwise; the program
// reaches it through LanguageServices, and it reaches the program only through Host.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/lspsync/done_signal.h"
#include "app/lspsync/log_flow.h"
#include "asynctask/clock.h"
#include "asynctask/task.h"
#include "base/error.h"
#include "base/timer.h"
#include "config/settings.h"
#include "lsp/manager.h"
#include "lsp/protocol.h"
#include "ui/surface/diagnostic.h"

namespace zuv::app {

// Records posted to the UI loop; the loop hands each to LanguageServices::HandleRecord.
struct DiagnosticsResult {
  std::string Server;
  std::string Path;
  std::vector<lsp::Diagnostic> Diagnostics;
};
struct LSPDiagnosticRefresh {
  std::string Server;
};
struct LSPStateChanged {};
struct LSPServerStopped {
  std::string Server;
  std::string WorkDir;
};
struct LSPServerRestarted {
  std::string Server;
  base::Error Err;
};
// Nothing to do but redraw (an expired notification leaves the screen).
struct LSPWakeUp {};
// A background result that applies itself.
struct LSPDelivery {
  std::function<void()> Fn;
};
using LanguageRecord = std::variant<DiagnosticsResult, LSPDiagnosticRefresh, LSPStateChanged, LSPServerStopped,
                                    LSPServerRestarted, LSPWakeUp, LSPDelivery>;

enum class StatusLevel : int { Info = 0, Warning = 1, Error = 2 };

// The diagnostic sources of a server's pushed and pulled diagnostics.
std::string lspDiagnosticsSource(std::string_view server);
std::string lspPullDiagnosticsSource(std::string_view server);

// One editor diagnostic per server diagnostic, in order, columns in runes on `lines`.
std::vector<ui::Diagnostic> LspToUIDiagnostics(const std::vector<lsp::Diagnostic>& diags,
                                               const std::vector<std::string>& lines);
// A copy of the edits with rune columns.
std::vector<lsp::TextEdit> runeTextEdits(const std::vector<std::string>& lines, const std::vector<lsp::TextEdit>& edits);
// Rewrites the ranges of every symbol and all its descendants to rune columns.
void runeSymbols(const std::vector<std::string>& lines, std::vector<lsp::DocumentSymbol>& symbols);

// The status-bar icon of a server.
struct StatusIcon {
  std::string Text;
  bool Danger = false;  // the theme's danger style
};
StatusIcon lspIcon(lsp::ServerState state, bool installed);
// The translated label of a server state.
std::string lspStateLabel(lsp::ServerState state, bool installed);
// "LSP: " and the error's text, cut to 60 bytes and "…" when longer.
std::string lspStatusMessage(const base::Error& err);

// The fixed address of the language-server guide for one server.
std::string LanguageServerDocsURL(std::string_view server);

// Identity of one pulled state of a document.
struct pullKey {
  std::string path;
  int64_t version = 0;
  int64_t epoch = 0;
  friend bool operator==(const pullKey&, const pullKey&) = default;
};
struct pulledDiagnostics {
  std::vector<lsp::Diagnostic> diags;
  bool replace = false;  // a full report
};
struct backgroundPull {
  pullKey key;
  pulledDiagnostics res;
  base::Error err;
};
struct backgroundOutcome {
  std::vector<backgroundPull> results;
  base::Error err;  // the job's own failure; the results so far still count
};

class LanguageServices {
 public:
  struct ActiveDocument {
    std::string Path;
    std::string Language;  // the detected language; empty for other tabs
    bool IsFileDocument = false;  // false for content tabs
    bool Virtual = false;
  };
  struct OpenDocument {
    std::string Path;
    std::string Language;
    std::string Text;  // lines joined with "\n"
  };
  struct OpenFile {
    std::string Path;
    std::string Language;
  };

  // What the rest of the program offers. Post and LogOutput are called from any
  // thread; everything else on the UI loop.
  class Host {
   public:
    virtual ~Host() = default;
    virtual ActiveDocument Active() = 0;
    // File documents in tab order.
    virtual std::vector<OpenDocument> OpenDocuments() = 0;
    // File tabs with a buffer, a language and a path that are not virtual, in tab order.
    virtual std::vector<OpenFile> OpenFiles() = 0;
    // The lines of the first tab showing exactly this path with a buffer.
    virtual std::optional<std::vector<std::string>> TabLines(const std::string& path) = 0;
    virtual std::vector<std::string> WorkspaceFolders() = 0;
    virtual void SetDiagnosticsSource(const std::string& source, const std::string& path,
                                      std::vector<ui::Diagnostic> diags) = 0;
    virtual void ClearDiagnosticsSource(const std::string& source) = 0;
    // Hands a record to the UI loop without blocking; an error means it never arrives.
    virtual base::Error Post(LanguageRecord record) = 0;
    // A translated text shown in the status bar for 5 s and kept in the Output panel.
    virtual void StatusMessage(const std::string& text, StatusLevel level) = 0;
    virtual void ShowNotificationWithAction(const std::string& text, StatusLevel level,
                                            std::chrono::milliseconds duration, const std::string& label,
                                            std::function<void()> action, const std::string& secondary_label,
                                            std::function<void()> secondary_action) = 0;
    virtual void OpenURL(const std::string& address) = 0;
    // Changes the live `lsp` settings and saves the settings file.
    virtual void persistSettings(const std::function<void(config::LSPSettings&)>& change) = 0;
    // One line of the Output panel.
    virtual void LogOutput(const std::string& source, const std::string& level, const std::string& text) = 0;
    // The same on the UI loop, where the line needs no trip through the queue.
    virtual void LogOutputOnLoop(const std::string& source, const std::string& level, const std::string& text) {
      LogOutput(source, level, text);
    }
    // A server's state changed (the status segments follow it).
    virtual void ServerStateChanged() = 0;
    // A restart succeeded (status segments and outline refresh).
    virtual void AfterRestart(const std::string& server) = 0;
  };

  struct Options {
    std::shared_ptr<asynctask::Clock> Clock;  // nullptr: the real clock
    asynctask::Duration PullDelay = std::chrono::milliseconds(500);
    asynctask::Duration HintDuration = std::chrono::seconds(10);
    ServerLogFlow::Limits LogLimits;
  };

  // A null manager means language services are off.
  LanguageServices(Host& host, std::shared_ptr<lsp::Manager> manager,
                   std::shared_ptr<const config::LSPSettings> settings, Options options);
  // Stops the pull tasks and joins every notice and restart worker.
  ~LanguageServices();
  LanguageServices(const LanguageServices&) = delete;
  LanguageServices& operator=(const LanguageServices&) = delete;

  // Installs the manager's OnLog, OnDiagnostics, OnDiagnosticRefresh and OnStateChange.
  void InstallManagerCallbacks();
  void SetSettings(std::shared_ptr<const config::LSPSettings> settings);
  // Dispatches one posted record.
  void HandleRecord(LanguageRecord record);

  // Document synchronisation.
  std::optional<lsp::ResolvedServer> lspResolve(const std::string& path, const std::string& language) const;
  std::string lspWorkDir(const std::string& path);
  void NotifyLSPOpen(const std::string& path, const std::string& language, const std::vector<std::string>& lines);
  DoneSignal NotifyLSPChange(const std::string& path, const std::string& language,
                             const std::vector<std::string>& lines);
  // The same with the lines asked for only when a server takes the file: reading them
  // walks every line, and the change notice comes on every key.
  DoneSignal NotifyLSPChange(const std::string& path, const std::string& language,
                             const std::function<std::vector<std::string>()>& linesOf);
  void NotifyLSPSave(const std::string& path, const std::string& language, const std::vector<std::string>& lines);
  void NotifyLSPClose(const std::string& path, const std::string& language);
  void EnsureLSPOpen(const std::string& path);
  // Opens every file tab no server has yet at the server now responsible for it (one
  // the settings just added or switched on), without waiting for an edit.
  void OpenUnsyncedDocuments();

  // Positions.
  std::vector<std::string> lspLines(const std::string& path);
  int64_t lspColumn(const std::string& path, int64_t line, int64_t rune_col);

  // Diagnostics.
  void handleDiagnostics(const DiagnosticsResult& r);
  void ScheduleDiagnosticPull(bool immediate);
  void applyPulledDiagnostics(const std::string& server, const pullKey& key, const pulledDiagnostics& res,
                              const base::Error& err);
  bool setPulledDiagnostics(const std::string& server, const pullKey& key, const pulledDiagnostics& res);
  void pullOpenDocuments(const std::string& server, const std::string& skip_path, bool immediate);
  asynctask::Task<backgroundOutcome>* backgroundPullTask(const std::string& server);
  void cancelBackgroundPull(const std::string& path, const std::string& language);
  void handleDiagnosticRefresh(const std::string& server);

  // Server state and restart.
  std::pair<lsp::ServerState, bool> lspServerState(const std::string& server) const;
  StatusIcon lspStatusIcon(const std::string& path, const std::string& language) const;
  // Shows the server's state; true when the Output panel should be shown.
  bool ShowLSPServerLog();
  void RestartLSPServer();
  void handleLSPServerStopped(const LSPServerStopped& r);
  void handleLSPServerRestarted(const LSPServerRestarted& r);

  // For tests and the status segments: the version of a document's latest notice.
  std::optional<int64_t> DocVersion(const std::string& path) const;

 private:
  struct openDoc {
    std::string uri, langID, text;
    DoneSignal inFlight;
  };
  // Reaches the host from manager callbacks until this object is gone.
  struct Outlet {
    std::mutex mu;
    Host* host = nullptr;
  };

  std::shared_ptr<const config::LSPSettings> Settings() const;
  bool lspEnabled() const;
  void showAvailabilityHint(const std::string& server, const std::string& language);
  void PostDelivery(std::function<void()> fn);
  asynctask::Post MakePost();

  Host& host_;
  std::shared_ptr<lsp::Manager> manager_;
  Options opts_;
  mutable std::mutex settings_mu_;
  std::shared_ptr<const config::LSPSettings> settings_;
  std::shared_ptr<Outlet> outlet_;
  std::shared_ptr<bool> life_;
  std::shared_ptr<ServerLogFlow> logFlow_;
  // Pushed diagnostics waiting for the UI loop: the latest list per server and path,
  // handed over in one step, so a server that pushes a million lists costs the loop one
  // step per frame and the memory of the paths it names.
  struct PendingDiagnostics {
    std::mutex mu;
    std::map<std::pair<std::string, std::string>, std::vector<lsp::Diagnostic>> latest;
    std::vector<std::pair<std::string, std::string>> order;  // as first pushed
    bool posted = false;
  };
  std::shared_ptr<PendingDiagnostics> pendingDiags_ = std::make_shared<PendingDiagnostics>();
  void deliverDiagnostics();

  // Shared with the pull jobs, which may outlive this object on the program's workers.
  struct SyncState {
    std::mutex DocVersionsMu;
    std::map<std::string, int64_t> DocVersions;
    std::map<std::string, DoneSignal> lspSent;
    std::map<std::string, int64_t> lspEpochs;
    int64_t Epoch(const std::string& server) const {
      auto it = lspEpochs.find(server);
      return it == lspEpochs.end() ? 0 : it->second;
    }
  };
  std::shared_ptr<SyncState> sync_;
  std::map<std::string, bool> LspNotified;  // UI loop only
  std::map<std::string, pullKey> lastPulled;  // UI loop only
  std::unique_ptr<asynctask::Task<pulledDiagnostics>> diagPull;
  std::map<std::string, std::unique_ptr<asynctask::Task<backgroundOutcome>>> diagBackground;
  std::shared_ptr<asynctask::Timer> hintTimer_;

  // Last member: joined first, while the state above is still alive.
  base::WorkerGroup workers_;
};

}  // namespace zuv::app
