/*
 * Runs a language server as a child process and turns typed calls into JSON-RPC traffic. A request
 * is marshalled, sent through Impl::CallContext, which bounds the wait, and its raw answer goes to
 * a parser; document notifications go straight to the connection. In the other direction the
 * connection calls Impl through weak pointers, and follow-up work that may block moves to a worker
 * group. One mutex guards the callbacks and the capabilities learnt in initialize, another decides
 * whether the process may still be signalled. NewClient comes first, then initialize; the
 * destructor kills, reaps and joins.
 */
#include "lsp/client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "base/exec.h"
#include "base/log.h"
#include "base/timer.h"
#include "jsonrpc/conn.h"
#include "lsp/results.h"
#include "lsp/wire.h"

namespace zuv::lsp {

// Built on first use, which C++ makes thread-safe for a local static. Diagnostic joins this same
// value into its error, so callers can test for it with Is.
const base::Error& ErrDiagnosticRetrigger() {
  static const base::Error e = base::Error::New("server asked to retrigger the diagnostic pull");
  return e;
}

namespace {

// Bounds the memory DrainErrors holds for one line. A line of exactly 1048576 bytes is still
// logged, one byte more drops it.
constexpr size_t kMaxLogLine = 1048576;
// One message from a server is read whole and decoded several times over; past this
// it is read past and dropped, the server goes on.
constexpr int64_t kMaxServerMessage = int64_t{32} << 20;

// Returns a copy, so the result stays valid when the source buffer is cleared. Input of blanks
// alone gives an empty string, which DrainErrors uses to leave blank lines out of the log.
std::string Trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

TextDocumentIdentifier Doc(const std::string& uri) { return {uri}; }

// Reads the error stream line by line into the log until it ends or is closed; a line
// over 1 MiB is skipped to its end and reading goes on.
void DrainErrors(jsonrpc::FdStream& stream, const std::function<void(const std::string&, const std::string&)>& log) {
  // Both variables outlive a single read: "err" at the end of one chunk and "or\n" at the start of
  // the next are logged as one line.
  std::string line;
  bool skipping = false;
  auto emit = [&] {
    std::string t = Trim(line);
    if (!t.empty() && log) log("info", t);
  };
  std::vector<char> buf(65536);
  for (;;) {
    auto n = stream.Read(buf.data(), buf.size());
    // The loop has no other exit, so the end of the stream has to arrive as a failed read. Closing
    // the stream from ~Client ends the worker here too.
    if (!n.ok()) break;
    std::string_view chunk(buf.data(), *n);
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      // Without a newline nl is npos and the part is the whole rest. For "ab\ncd" the first pass
      // logs "ab", the second keeps "cd" for the next read.
      std::string_view part = chunk.substr(0, nl);
      if (!skipping) {
        // Tested before the append, so the buffer never grows past the limit. What was collected
        // is dropped too: an overlong line is not logged in part.
        if (line.size() + part.size() > kMaxLogLine) {
          skipping = true;
          line.clear();
        } else {
          line.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      if (!skipping) emit();
      line.clear();
      skipping = false;
      chunk.remove_prefix(nl + 1);
    }
  }
  // A last line without a newline is still logged, unless it was being skipped.
  if (!skipping) emit();
}

}  // namespace

// The state behind a Client. It lives in a shared_ptr because the connection's handlers and the
// workers take weak pointers to it and lock them only for the length of a call.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  base::Process proc;
  pid_t pid = -1;
  std::unique_ptr<jsonrpc::Conn> conn;
  std::shared_ptr<jsonrpc::FdStream> err_stream;
  ClientHooks hooks;
  std::chrono::milliseconds timeout{10000};
  // Set by Shutdown and Close before they end the server, so that OnClose can tell a wanted end
  // from a crash.
  std::atomic<bool> closing{false};

  // The process is reaped exactly once; `reaped` keeps signals off a reused pid.
  std::once_flag wait_once;
  // Makes the test of `reaped` and the kill one step, so WaitProcess cannot free the pid between
  // them.
  std::mutex proc_mu;
  bool reaped = false;

  mutable std::mutex mu;  // guards the capability lists and the callbacks
  std::vector<std::string> completion_triggers, signature_triggers, signature_retriggers;
  // Empty until initialize has stored an answer that offers pull diagnostics.
  std::optional<DiagnosticOptions> diagnostic_provider;
  Callbacks callbacks;

  // Runs the error stream drain, the cancel notices and the reaping after a lost connection.
  base::WorkerGroup workers;

  void Log(const std::string& level, const std::string& msg) {
    if (hooks.OnLog) hooks.OnLog(level, msg);
  }

  // Waits for the process but does not end it, so a caller that cannot rely on the server leaving
  // must Kill first. Several threads may call it: call_once holds the later ones until the first
  // is through, so each returns only after the wait is over.
  void WaitProcess() {
    std::call_once(wait_once, [&] {
      siginfo_t info{};
      // Wait without reaping, so the pid stays ours until nobody can signal it.
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      {
        // Once the flag is set under the lock no Kill is halfway through, and later ones see it.
        // Only then may proc.Wait() give up the pid.
        std::lock_guard<std::mutex> lock(proc_mu);
        reaped = true;
      }
      (void)proc.Wait();
    });
  }

  // Sends the signal and returns without waiting. After the process is reaped it does nothing,
  // which lets Close run more than once.
  void Kill() {
    std::lock_guard<std::mutex> lock(proc_mu);
    if (!reaped) ::kill(pid, SIGKILL);
  }

  // Sends one request and waits for the answer, the caller's cancellation or the client's time
  // limit, whichever comes first. A null `caller` leaves only the time limit.
  base::Result<RawMessage> CallContext(const base::Context* caller, std::string_view method, const RawMessage& params) {
    auto [ctx, cancel] = base::WithTimeout(caller ? *caller : base::Context::Background(), timeout);
    auto r = conn->Call(ctx, method, params);
    if (r.ok()) return r;
    // Must come before the time-out test: a cancellation or deadline of the caller's own is handed
    // back unchanged. Only when the caller is not done does a deadline error mean this client's
    // limit, and it then gets the "timed out" text.
    if (caller && caller->Done()) return r.error();
    if (r.error().Is(base::ErrDeadlineExceeded()) || r.error().Is(base::ErrCanceled()))
      return base::Errorf("LSP request {} timed out", method);
    return r.error();
  }

  void OnNotification(const std::string& method, const RawMessage& params) {
    base::LogDebug("lsp notification", {{"method", method}});
    if (method != "textDocument/publishDiagnostics") return;
    PublishDiagnosticsParams p;
    if (wire::Unmarshal(params.data, p)) return;
    // Done before the callback is called, so a listener only gets texts already cut to the limits.
    CutDiagnosticTexts(p.Diagnostics);
    // Copied under the lock but called outside it. A callback that calls SetCallbacks or a
    // capability getter would otherwise deadlock on `mu`, which is not recursive.
    std::function<void(const PublishDiagnosticsParams&)> cb;
    {
      std::lock_guard<std::mutex> lock(mu);
      cb = callbacks.OnDiagnostics;
    }
    if (cb) cb(p);
  }

  // The returned value becomes the reply to the server; an error becomes an error reply. The
  // callbacks are copied first, for the same reason as in OnNotification.
  base::Result<RawMessage> OnRequest(const std::string& method, const RawMessage& params) {
    base::LogDebug("lsp server request", {{"method", method}});
    Callbacks cb;
    {
      std::lock_guard<std::mutex> lock(mu);
      cb = callbacks;
    }
    if (method == "workspace/configuration") {
      ConfigurationParams p;
      // Unreadable parameters are answered with an empty list, not an error, unlike
      // workspace/applyEdit below.
      if (wire::Unmarshal(params.data, p)) return RawMessage("[]");
      wire::Writer w;
      w.BeginArray();
      // The server matches answers to its items by position, so each item needs one entry: three
      // items give [null,null,null].
      for (size_t i = 0; i < p.Items.size(); i++) w.Null();
      w.EndArray();
      return w.TakeRaw();
    }
    if (method == "workspace/applyEdit") {
      ApplyWorkspaceEditParams p;
      if (auto err = wire::Unmarshal(params.data, p)) return base::Error::Wrap("parse workspace/applyEdit params", err);
      // This refusal stands when no OnApplyEdit is set; otherwise the callback's result replaces
      // it.
      ApplyWorkspaceEditResult res{false, "workspace edits are not supported"};
      if (cb.OnApplyEdit) res = cb.OnApplyEdit(p.Edit);
      return wire::Marshal(res);
    }
    if (method == "workspace/diagnostic/refresh") {
      if (cb.OnDiagnosticRefresh) cb.OnDiagnosticRefresh();
      return RawMessage("null");
    }
    // Acknowledged but not recorded: a registration changes nothing in the stored capabilities.
    if (method == "client/registerCapability" || method == "client/unregisterCapability") return RawMessage("null");
    return jsonrpc::Error(jsonrpc::kMethodNotFound, "method not supported: " + method).AsError();
  }

  // Sends the notice from a worker, so the thread that reports the cancellation does not wait for
  // the write. The weak pointer lets a late notice lapse once the client's state is gone.
  void OnCancel(int64_t id) {
    std::weak_ptr<Impl> weak = weak_from_this();
    workers.Go([weak, id] {
      auto self = weak.lock();
      // The handlers are handed to the connection before NewClient has stored it in `conn`, so it
      // can still be null.
      if (!self || !self->conn) return;
      wire::Writer w;
      w.BeginObject().Key("id").Int(id).EndObject();
      (void)self->conn->Notify("$/cancelRequest", w.TakeRaw());
    });
  }

  void OnClose(const base::Error& err) {
    if (!closing) {
      // The log line goes out before OnExit, so an exit handler already finds the reason in the
      // log.
      Log("error", "server exited unexpectedly: " + err.message());
      if (hooks.OnExit) hooks.OnExit();
    }
    // Reap the process once it has gone, so no zombie stays; a server still running
    // is reaped when its owner closes it.
    std::weak_ptr<Impl> weak = weak_from_this();
    // The wait can last as long as the server lives, so it must not hold up the thread that
    // reports the close.
    workers.Go([weak] {
      if (auto self = weak.lock()) self->WaitProcess();
    });
  }
};

// Starts the process, takes over its pipes, then builds the connection and the error drain. Every
// failure after the start kills and reaps the child before it returns, so none is left running.
base::Result<std::shared_ptr<Client>> Client::NewClient(const std::vector<std::string>& command, const std::string& dir,
                                                        ClientHooks hooks, std::chrono::milliseconds timeout) {
  // Guards command[0] and begin() + 1 below.
  if (command.empty()) return base::Error::New("empty command");
  base::Command cmd;
  cmd.Program = command[0];
  cmd.Args.assign(command.begin() + 1, command.end());
  cmd.Dir = dir;
  cmd.In = base::Stdin::Pipe;
  cmd.Mode = base::Capture::Stream;
  // Kept apart from standard output, which carries the protocol: log text mixed into it would
  // break the message framing.
  cmd.StderrPipe = true;
  auto proc = base::Process::Start(cmd);
  if (!proc.ok()) return base::Error::Wrap("start " + command[0], proc.error());

  auto impl = std::make_shared<Impl>();
  // The pid and the three descriptors are taken while `proc` still owns the process; it is moved
  // into Impl right after.
  impl->pid = proc->Pid();
  int in = proc->TakeStdin(), out = proc->TakeStdout(), err = proc->TakeStderr();
  impl->proc = std::move(*proc);
  impl->hooks = std::move(hooks);
  impl->timeout = timeout;
  auto io = jsonrpc::FdStream::Make(out, in);
  if (!io.ok()) {
    // At this point the descriptor is still a bare number with no stream to own it, so it is
    // closed by hand.
    if (err >= 0) ::close(err);
    impl->Kill();
    impl->WaitProcess();
    return base::Error::Wrap("stdout pipe", io.error());
  }
  auto errs = jsonrpc::FdStream::Make(err, -1);
  if (!errs.ok()) {
    impl->Kill();
    impl->WaitProcess();
    return base::Error::Wrap("stderr pipe", errs.error());
  }
  impl->err_stream = *errs;

  // The handlers must not hold a shared_ptr: Impl owns the connection and the connection owns the
  // handlers, so the cycle would keep all of them alive for good.
  std::weak_ptr<Impl> weak = impl;
  jsonrpc::Options o;
  o.OnNotification = [weak](const std::string& m, const RawMessage& p) {
    if (auto s = weak.lock()) s->OnNotification(m, p);
  };
  o.OnRequest = [weak](const std::string& m, const RawMessage& p) -> base::Result<RawMessage> {
    auto s = weak.lock();
    if (!s) return base::Error::New("client closed");
    return s->OnRequest(m, p);
  };
  o.OnCancel = [weak](int64_t id) {
    if (auto s = weak.lock()) s->OnCancel(id);
  };
  o.OnClose = [weak](const base::Error& e) {
    if (auto s = weak.lock()) s->OnClose(e);
  };
  o.MaxMessageSize = kMaxServerMessage;
  o.OnOversized = [weak](const base::Error& e) {
    if (auto s = weak.lock()) s->Log("error", "message dropped: " + e.message());
  };
  // Without a thread for the reader or the drain the server is no use, and a start
  // left half done would keep every caller waiting for it.
  try {
    // From here on handlers may run on other threads, so the hooks, the time limit and the pid
    // have to be set before this line.
    impl->conn = jsonrpc::Conn::New(*io, *io, std::move(o));
    // Captures the stream and a copy of the log hook, not Impl, so a running drain does not keep
    // the client's state alive.
    impl->workers.Go([stream = impl->err_stream, log = impl->hooks.OnLog] { DrainErrors(*stream, log); });
  } catch (const std::exception& e) {
    // Killed before the wait, since a healthy server would otherwise keep WaitProcess blocked.
    impl->Kill();
    impl->WaitProcess();
    impl->err_stream->Close();
    // Null when creating the connection was itself what threw.
    if (impl->conn) impl->conn->Stop();
    return base::Errorf("start {}: cannot start a worker: {}", command[0], e.what());
  }
  std::shared_ptr<Client> c(new Client());
  c->impl_ = std::move(impl);
  return c;
}

// The order matters. Close lets a worker stuck in WaitProcess finish. Closing the error stream
// ends the drain even when a child of the server still holds the pipe open. The connection stops
// before the join because its handlers can still add workers.
Client::~Client() {
  if (!impl_) return;
  Close();
  impl_->err_stream->Close();
  // The hooks belong to the owner: none may run once it is gone, even when a handler
  // on the connection's thread still holds the client's state.
  impl_->conn->Stop();
  impl_->workers.Wait();
}

// Replaces the whole set, so a member left empty switches that callback off. A handler that has
// already copied the old set may still call it after this returns.
void Client::SetCallbacks(Callbacks cb) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->callbacks = std::move(cb);
}

// Stores the capabilities only after the answer has been parsed. On a failure the getters keep
// what they had and "initialized" is not sent.
base::Error Client::initialize(const base::Context& ctx, const std::string& root_uri) {
  InitializeParams p;
  p.ProcessID = ::getpid();
  p.RootURI = root_uri;
  TextDocumentClientCapabilities td;
  td.Completion = CompletionClientCapabilities{
      CompletionItemClientCapabilities{false, CompletionItemResolveSupport{{"additionalTextEdits"}}}};
  td.PublishDiagnostics = PublishDiagnosticsClientCapabilities{};
  td.DocumentSymbol = DocumentSymbolClientCapabilities{true};
  td.CodeAction = CodeActionClientCapabilities{CodeActionLiteralSupport{CodeActionKindCapabilities{
      {"", "quickfix", "refactor", "refactor.extract", "refactor.inline", "refactor.rewrite", "source",
       "source.organizeImports", "source.fixAll"}}}};
  // No dynamic registration is offered, in line with OnRequest, which merely acknowledges
  // client/registerCapability.
  td.Diagnostic = DiagnosticClientCapabilities{false, false};
  WorkspaceClientCapabilities ws;
  ws.ApplyEdit = true;
  ws.ExecuteCommand = ExecuteCommandClientCapabilities{};
  // Announces refresh support, which OnRequest serves under workspace/diagnostic/refresh.
  ws.Diagnostics = DiagnosticWorkspaceClientCapabilities{true};
  p.Capabilities.TextDocument = td;
  p.Capabilities.Workspace = ws;

  auto r = impl_->CallContext(&ctx, "initialize", wire::Marshal(p));
  if (!r.ok()) return base::Error::Wrap("initialize", r.error());
  auto res = ParseInitializeResult(*r);
  if (!res.ok()) return res.error();
  base::LogDebug("lsp initialized", {{"capabilities", r->data}});
  const ServerCapabilities& caps = res->Capabilities;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (caps.CompletionProvider) impl_->completion_triggers = caps.CompletionProvider->TriggerCharacters;
    if (caps.SignatureHelpProvider) {
      impl_->signature_triggers = caps.SignatureHelpProvider->TriggerCharacters;
      impl_->signature_retriggers = caps.SignatureHelpProvider->RetriggerCharacters;
    }
    impl_->diagnostic_provider = caps.DiagnosticProvider;
  }
  // Sent last, as LSP wants it after the initialize answer; whatever the server starts in response
  // finds the capabilities already stored.
  return impl_->conn->Notify("initialized", RawMessage("{}"));
}

// Opens at version 1, so the versions given to DidChange have to go on from there: LSP expects
// them to increase.
base::Error Client::DidOpen(const std::string& uri, const std::string& language_id, const std::string& text) {
  return impl_->conn->Notify("textDocument/didOpen", wire::Marshal(DidOpenTextDocumentParams{{uri, language_id, 1, text}}));
}

base::Error Client::DidChange(const std::string& uri, const std::string& text, int64_t version) {
  DidChangeTextDocumentParams p;
  p.TextDocument = {uri, version};
  // A single change without a range, which in LSP replaces the whole document; `text` must be the
  // full content, not a fragment.
  p.ContentChanges = {{text}};
  return impl_->conn->Notify("textDocument/didChange", wire::Marshal(p));
}

base::Error Client::DidSave(const std::string& uri, const std::string& text) {
  return impl_->conn->Notify("textDocument/didSave", wire::Marshal(DidSaveTextDocumentParams{Doc(uri), text}));
}

base::Error Client::DidClose(const std::string& uri) {
  return impl_->conn->Notify("textDocument/didClose", wire::Marshal(DidCloseTextDocumentParams{Doc(uri)}));
}

base::Result<std::pair<std::vector<lsp::Diagnostic>, bool>> Client::Diagnostic(const base::Context& ctx,
                                                                               const std::string& uri) {
  DocumentDiagnosticParams p;
  p.TextDocument = Doc(uri);
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // The server's own identifier goes back with each pull; without a stored provider the field
    // keeps its default.
    if (impl_->diagnostic_provider) p.Identifier = impl_->diagnostic_provider->Identifier;
  }
  auto r = impl_->CallContext(&ctx, "textDocument/diagnostic", wire::Marshal(p));
  if (!r.ok()) {
    // Only this code together with data can ask for a retrigger; other failures fall through and
    // are returned as they came.
    if (const auto* rpc = jsonrpc::AsRPCError(r.error()); rpc && rpc->Code == -32802 && !rpc->Data.empty()) {
      struct Retrigger {
        bool RetriggerRequest = false;
      } data;
      auto doc = jsonrpc::json::Doc::Parse(rpc->Data.data);
      if (doc.ok() && (*doc)->Root().kind() == jsonrpc::json::Kind::kObject) {
        auto v = (*doc)->Root().Get("retriggerRequest");
        // Only the JSON literal true counts. A missing key, the string "true" or the number 1
        // leaves the flag false.
        data.RetriggerRequest = v.present() && v.kind() == jsonrpc::json::Kind::kTrue;
      }
      // Joins both errors as the cause, so a caller can test for ErrDiagnosticRetrigger with Is
      // and still reach the RPC error through AsRPCError.
      if (data.RetriggerRequest)
        return base::Error::WithCause(ErrDiagnosticRetrigger().message() + ": " + r.error().message(),
                                      base::Error::Join({ErrDiagnosticRetrigger(), r.error()}));
    }
    return r.error();
  }
  return ParseDiagnosticReport(*r);
}

base::Result<std::vector<CompletionItem>> Client::Completion(const base::Context& ctx, const CompletionParams& params) {
  auto r = impl_->CallContext(&ctx, "textDocument/completion", wire::Marshal(params));
  if (!r.ok()) return r.error();
  return ParseCompletionResult(*r);
}

base::Result<CompletionItem> Client::ResolveCompletion(const CompletionItem& item) {
  // Takes no context from the caller, so nothing but the client's time limit can cut the wait
  // short.
  auto r = impl_->CallContext(nullptr, "completionItem/resolve", wire::Marshal(item));
  if (!r.ok()) return r.error();
  return ParseResolveResult(*r);
}

base::Result<std::optional<lsp::SignatureHelp>> Client::SignatureHelp(const base::Context& ctx, const std::string& uri,
                                                                      int64_t line, int64_t character) {
  auto r = impl_->CallContext(&ctx, "textDocument/signatureHelp",
                              wire::Marshal(SignatureHelpParams{Doc(uri), {line, character}}));
  if (!r.ok()) return r.error();
  return ParseSignatureHelp(*r);
}

base::Result<std::optional<HoverResult>> Client::HoverContext(const base::Context& ctx, const std::string& uri,
                                                              int64_t line, int64_t character) {
  auto r = impl_->CallContext(&ctx, "textDocument/hover",
                              wire::Marshal(TextDocumentPositionParams{Doc(uri), {line, character}}));
  if (!r.ok()) return r.error();
  return ParseHover(*r);
}

namespace {

// The body shared by the three location lookups. It is a free function without access to impl_, so
// the request itself comes in as `call`; the lambdas capture by reference, which holds because
// they run before it returns.
base::Result<std::vector<Location>> LocationRequest(Client* c, std::string_view method, const std::string& uri,
                                                    int64_t line, int64_t character,
                                                    const std::function<base::Result<RawMessage>(std::string_view,
                                                                                                 const RawMessage&)>& call) {
  (void)c;
  auto r = call(method, wire::Marshal(TextDocumentPositionParams{Doc(uri), {line, character}}));
  if (!r.ok()) return r.error();
  return ParseLocations(method, *r);
}

}  // namespace

base::Result<std::vector<Location>> Client::Definition(const std::string& uri, int64_t line, int64_t character) {
  return LocationRequest(this, "textDocument/definition", uri, line, character,
                         [&](std::string_view m, const RawMessage& p) { return impl_->CallContext(nullptr, m, p); });
}

base::Result<std::vector<Location>> Client::TypeDefinition(const std::string& uri, int64_t line, int64_t character) {
  return LocationRequest(this, "textDocument/typeDefinition", uri, line, character,
                         [&](std::string_view m, const RawMessage& p) { return impl_->CallContext(nullptr, m, p); });
}

base::Result<std::vector<Location>> Client::Implementation(const std::string& uri, int64_t line, int64_t character) {
  return LocationRequest(this, "textDocument/implementation", uri, line, character,
                         [&](std::string_view m, const RawMessage& p) { return impl_->CallContext(nullptr, m, p); });
}

base::Result<std::vector<CodeAction>> Client::CodeActionWithDiagnostics(const std::string& uri, const lsp::Range& range,
                                                                        const std::vector<std::string>& only,
                                                                        const std::vector<lsp::Diagnostic>& diagnostics) {
  CodeActionParams p;
  p.TextDocument = Doc(uri);
  p.Range = range;
  // Sent along so the server can tie the fixes it offers to these diagnostics.
  p.Context.Diagnostics = diagnostics;
  p.Context.Only = only;
  p.Context.TriggerKind = 1;
  auto r = impl_->CallContext(nullptr, "textDocument/codeAction", wire::Marshal(p));
  if (!r.ok()) return r.error();
  return ParseCodeActions(*r);
}

// Only success or failure comes back, the command's result is dropped. Edits the command causes
// arrive as separate workspace/applyEdit requests, possibly while this call is still waiting.
base::Error Client::ExecuteCommand(const std::string& command, const std::vector<RawMessage>& arguments) {
  auto r = impl_->CallContext(nullptr, "workspace/executeCommand", wire::Marshal(ExecuteCommandParams{command, arguments}));
  return r.ok() ? base::Error() : r.error();
}

base::Result<std::optional<WorkspaceEdit>> Client::Rename(const std::string& uri, int64_t line, int64_t character,
                                                           const std::string& new_name) {
  auto r = impl_->CallContext(nullptr, "textDocument/rename",
                              wire::Marshal(RenameParams{Doc(uri), {line, character}, new_name}));
  if (!r.ok()) return r.error();
  return ParseRename(*r);
}

base::Result<std::vector<Location>> Client::References(const std::string& uri, int64_t line, int64_t character,
                                                       bool include_declaration) {
  auto r = impl_->CallContext(nullptr, "textDocument/references",
                              wire::Marshal(ReferenceParams{Doc(uri), {line, character}, {include_declaration}}));
  if (!r.ok()) return r.error();
  return ParseReferences(*r);
}

base::Result<std::vector<DocumentSymbol>> Client::DocumentSymbols(const base::Context& ctx, const std::string& uri) {
  auto r = impl_->CallContext(&ctx, "textDocument/documentSymbol", wire::Marshal(DocumentSymbolParams{Doc(uri)}));
  if (!r.ok()) return r.error();
  return ParseDocumentSymbols(*r);
}

base::Result<std::vector<TextEdit>> Client::Formatting(const std::string& uri, int64_t tab_size, bool insert_spaces) {
  auto r = impl_->CallContext(nullptr, "textDocument/formatting",
                              wire::Marshal(DocumentFormattingParams{Doc(uri), {tab_size, insert_spaces}}));
  if (!r.ok()) return r.error();
  return ParseTextEdits("formatting", *r);
}

base::Result<std::vector<TextEdit>> Client::RangeFormatting(const std::string& uri, const lsp::Range& range,
                                                            int64_t tab_size, bool insert_spaces) {
  auto r = impl_->CallContext(nullptr, "textDocument/rangeFormatting",
                              wire::Marshal(DocumentRangeFormattingParams{Doc(uri), range, {tab_size, insert_spaces}}));
  if (!r.ok()) return r.error();
  return ParseTextEdits("rangeFormatting", *r);
}

// Returns a copy made under the lock, so the caller can use it while initialize runs elsewhere.
std::vector<std::string> Client::CompletionTriggerCharacters() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->completion_triggers;
}

std::vector<std::string> Client::SignatureHelpTriggerCharacters() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->signature_triggers;
}

std::vector<std::string> Client::SignatureHelpRetriggerCharacters() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->signature_retriggers;
}

// False before the handshake too, not only when the server offers no pull diagnostics.
bool Client::SupportsPullDiagnostics() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->diagnostic_provider.has_value();
}

bool Client::InterFileDependencies() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->diagnostic_provider && impl_->diagnostic_provider->InterFileDependencies;
}

// `closing` is set before the request and stays set when it fails, so a server that dies during
// the shutdown is not reported as a crash.
base::Error Client::Shutdown() {
  impl_->closing = true;
  auto r = impl_->CallContext(nullptr, "shutdown", {});
  if (!r.ok()) return r.error();
  (void)impl_->conn->Notify("exit", {});
  // The time limit covers the request above, not this wait; a Close from another thread ends it by
  // killing the process.
  impl_->WaitProcess();
  return {};
}

// May follow Shutdown or an earlier Close: Kill skips a reaped process and WaitProcess returns at
// once.
void Client::Close() {
  impl_->closing = true;
  impl_->Kill();
  impl_->WaitProcess();
}

base::Context Client::Done() const { return impl_->conn->Done(); }

// Keeps its value after the process is reaped, when the system may give the number to another
// process.
pid_t Client::Pid() const { return impl_->pid; }

}  // namespace zuv::lsp
