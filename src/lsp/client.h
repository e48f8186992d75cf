// One running language server: its process, the JSON-RPC connection over its standard
// input and output, the handshake, one typed operation per request or notification,
// the answers to the server's own requests, and shutting it down.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "lsp/protocol.h"

namespace zuv::lsp {

struct ClientHooks {
  // One line for the server log; level "info" or "error".
  std::function<void(const std::string& level, const std::string& message)> OnLog;
  // The connection ended without the client having shut the server down.
  std::function<void()> OnExit;
};

// "server asked to retrigger the diagnostic pull".
const base::Error& ErrDiagnosticRetrigger();

class Client : public std::enable_shared_from_this<Client> {
 public:
  // What the client calls when the server pushes or asks something; set right after
  // NewClient. Diagnostics arrive on the read worker (must not block); the others on
  // request workers.
  struct Callbacks {
    std::function<void(const PublishDiagnosticsParams&)> OnDiagnostics;
    std::function<void()> OnDiagnosticRefresh;
    std::function<ApplyWorkspaceEditResult(const WorkspaceEdit&)> OnApplyEdit;
  };

  // Starts the server process (program found on the absolute PATH entries) in `dir`
  // and its connection; does not initialise. `timeout` bounds every request.
  static base::Result<std::shared_ptr<Client>> NewClient(const std::vector<std::string>& command,
                                                         const std::string& dir, ClientHooks hooks,
                                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Ends the server and waits until no hook or callback runs: never destroy a client
  // while holding a lock its callbacks take.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void SetCallbacks(Callbacks cb);

  // The handshake: "initialize" with the fixed capabilities, then "initialized".
  base::Error initialize(const base::Context& ctx, const std::string& root_uri);

  base::Error DidOpen(const std::string& uri, const std::string& language_id, const std::string& text);
  base::Error DidChange(const std::string& uri, const std::string& text, int64_t version);
  base::Error DidSave(const std::string& uri, const std::string& text);
  base::Error DidClose(const std::string& uri);

  // Pulled diagnostics and whether they replace the previous ones.
  base::Result<std::pair<std::vector<lsp::Diagnostic>, bool>> Diagnostic(const base::Context& ctx,
                                                                         const std::string& uri);
  base::Result<std::vector<CompletionItem>> Completion(const base::Context& ctx, const CompletionParams& params);
  base::Result<CompletionItem> ResolveCompletion(const CompletionItem& item);
  base::Result<std::optional<lsp::SignatureHelp>> SignatureHelp(const base::Context& ctx, const std::string& uri,
                                                                int64_t line, int64_t character);
  base::Result<std::optional<HoverResult>> HoverContext(const base::Context& ctx, const std::string& uri,
                                                        int64_t line, int64_t character);
  base::Result<std::vector<Location>> Definition(const std::string& uri, int64_t line, int64_t character);
  base::Result<std::vector<Location>> TypeDefinition(const std::string& uri, int64_t line, int64_t character);
  base::Result<std::vector<Location>> Implementation(const std::string& uri, int64_t line, int64_t character);
  base::Result<std::vector<CodeAction>> CodeActionWithDiagnostics(const std::string& uri, const lsp::Range& range,
                                                                  const std::vector<std::string>& only,
                                                                  const std::vector<lsp::Diagnostic>& diagnostics);
  base::Error ExecuteCommand(const std::string& command, const std::vector<RawMessage>& arguments);
  base::Result<std::optional<WorkspaceEdit>> Rename(const std::string& uri, int64_t line, int64_t character,
                                                     const std::string& new_name);
  base::Result<std::vector<Location>> References(const std::string& uri, int64_t line, int64_t character,
                                                 bool include_declaration);
  base::Result<std::vector<DocumentSymbol>> DocumentSymbols(const base::Context& ctx, const std::string& uri);
  base::Result<std::vector<TextEdit>> Formatting(const std::string& uri, int64_t tab_size, bool insert_spaces);
  base::Result<std::vector<TextEdit>> RangeFormatting(const std::string& uri, const lsp::Range& range,
                                                      int64_t tab_size, bool insert_spaces);

  std::vector<std::string> CompletionTriggerCharacters() const;
  std::vector<std::string> SignatureHelpTriggerCharacters() const;
  std::vector<std::string> SignatureHelpRetriggerCharacters() const;
  bool SupportsPullDiagnostics() const;
  bool InterFileDependencies() const;

  // "shutdown" then "exit" and a wait for the process; a failed request is returned at
  // once and leaves the process running.
  base::Error Shutdown();
  // Kills the process (SIGKILL, the process alone) and waits for it.
  void Close();
  // Done once the connection's read loop has ended.
  base::Context Done() const;
  pid_t Pid() const;

 private:
  struct Impl;
  Client() = default;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zuv::lsp
