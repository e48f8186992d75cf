// The registry of language servers: which configured server serves a document, one
// start per server name (other callers wait for it), a state per server, stopping one
// server or all of them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/settings.h"
#include "lsp/client.h"

namespace zuv::lsp {

enum class ServerState : int { kStopped = 0, kStarting = 1, kReady = 2, kFailed = 3 };

struct ResolvedServer {
  std::string Name;        // as configured
  std::string LanguageID;  // sent with the document
};

class Manager {
 public:
  // Reads the given snapshot of the `lsp` settings until SetSettings replaces it.
  explicit Manager(std::shared_ptr<const config::LSPSettings> settings);
  // Shuts every server down.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Callbacks; install before the first ClientForLanguage. They run on whichever
  // thread caused them, never under the manager's lock.
  std::function<void(const std::string& server, const PublishDiagnosticsParams&)> OnDiagnostics;
  std::function<ApplyWorkspaceEditResult(const std::string& server, const WorkspaceEdit&)> OnApplyEdit;
  std::function<void(const std::string& server)> OnDiagnosticRefresh;
  std::function<void(const std::string& server, const std::string& level, const std::string& message)> OnLog;
  std::function<void()> OnStateChange;
  // The request time-out of the clients and the waits of a stop (tests shorten them).
  std::chrono::milliseconds RequestTimeout{10000};
  std::chrono::milliseconds ShutdownWait{3000};

  // Replaces the settings snapshot (any thread).
  void SetSettings(std::shared_ptr<const config::LSPSettings> settings);

  // The server of a document by its extension (lower-cased), else a server configured
  // under the editor language's name.
  std::optional<ResolvedServer> ResolveLanguage(std::string_view path, std::string_view editor_language) const;
  // How many resolutions looked at the settings rather than the last one's answer (tests).
  uint64_t ResolveScans() const;
  std::optional<config::LSPServerConfig> ServerConfig(std::string_view name) const;

  // The ready client, starting the server on first use (on the caller's thread).
  base::Result<std::shared_ptr<Client>> ClientForLanguage(const std::string& name, const std::string& work_dir);
  // The ready client or null; never starts anything.
  std::shared_ptr<Client> ReadyClient(std::string_view name) const;
  ServerState State(std::string_view name) const;
  std::vector<std::string> CompletionTriggerCharacters(std::string_view name) const;
  // A ready server without signature triggers gives "(" and ",".
  std::vector<std::string> SignatureHelpTriggerCharacters(std::string_view name) const;

  // Stops one server; false when there was no entry for it.
  bool Stop(std::string_view name);
  // Stops every server in parallel; later ClientForLanguage calls fail for good.
  void Shutdown();

 private:
  // Hands the callback fields and waits to the shared state that workers read.
  void SyncHooks();
  struct Shared;
  std::shared_ptr<Shared> st_;
};

}  // namespace zuv::lsp
