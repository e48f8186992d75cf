// Code actions: the kinds configured to run on save, a single source action on request,
// and the interactive list whose chosen entry edits across files and then runs its
// command on the server.
#include <charconv>

#include "app/lspfeatures/code_actions.h"
#include "app/lspfeatures/edits.h"
#include "app/lspfeatures/features.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "core/buffer/buffer.h"
#include "i18n/i18n.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "widgets/select.h"

namespace zuv::app {

namespace {

void warn(App& app, const std::string& text) { app.statusMessage(text, view::NotifyWarning); }
// Takes a message key and looks up its text, while warn takes finished text because server errors
// reach it as plain messages.
void inform(App& app, std::string_view key) { app.statusMessage(std::string(i18n::Text(key)), view::NotifyInfo); }

// The whole document as the roads without a cursor ask for it.
lsp::Range wholeDocument(int64_t lines) { return {{0, 0}, {lines, 0}}; }

// Puts a running client behind the interface that lookupCodeActionClient can also supply, so the
// code that runs a command need not know which one it got. The shared pointer keeps the client
// alive for as long as a worker holds the adapter.
class clientCommands : public codeActionCommandClient {
 public:
  explicit clientCommands(std::shared_ptr<lsp::Client> c) : c_(std::move(c)) {}
  base::Error ExecuteCommand(const std::string& command, const std::vector<lsp::RawMessage>& arguments) override {
    return c_->ExecuteCommand(command, arguments);
  }

 private:
  std::shared_ptr<lsp::Client> c_;
};

}  // namespace

// Works on the UI loop and waits there for the server's answer, so the edits are in the buffer
// before it returns. It sends no diagnostics and shows no list. Without configured kinds, an
// active text tab or a server for the file it returns without a message.
void LanguageFeatures::RunCodeActionsOnSave() {
  const auto& kinds = app_.Settings.LSP.CodeActionsOnSave;
  auto* t = activeDocTab();
  auto* pane = completionPane();
  if (kinds.empty() || !t || !pane || !services_ || !manager_) return;
  auto res = services_->lspResolve(t->FilePath, t->DetectedLanguage);
  if (!res) return;
  // A save never starts a server.
  auto client = manager_->ReadyClient(res->Name);
  // While the server is still starting there is no ready client, and the save goes on with the
  // text unchanged.
  if (!client) return;
  auto actions = client->CodeActionWithDiagnostics(lsp::FileURI(t->FilePath), wholeDocument(pane->Buf->LineCount()),
                                                   kinds, {});
  // A failed request goes to the log and not to the status bar, and the document stays as it was.
  if (!actions.ok()) {
    base::LogError("lsp codeActionsOnSave", {{"err", actions.error().message()}});
    return;
  }
  // Copied first, so the loop below does not read through the tab pointer once edits begin to
  // change the editor.
  const std::string path = t->FilePath;
  for (const auto& a : *actions)
    if (a.Edit) applyCodeActionEdit(path, *a.Edit);
}

// Reads the editor on the loop and hands the worker copies: the server name, the working directory
// and the range. The worker does the waiting and posts the chosen edit back as a record, since the
// buffers belong to the loop.
void LanguageFeatures::RequestCodeAction(const std::string& path, const std::string& language,
                                         const std::string& kind) {
  auto res = services_ ? services_->lspResolve(path, language) : std::nullopt;
  if (!res) return notConfigured(language);
  auto* pane = completionPane();
  if (!pane) return;
  workers_.Go([m = manager_, name = res->Name, dir = services_->lspWorkDir(path), post = opts_.Post, path, kind,
               range = wholeDocument(pane->Buf->LineCount())] {
    auto client = m->ClientForLanguage(name, dir);
    if (!client.ok()) {
      base::LogError("lsp client", {{"err", client.error().message()}});
      return;
    }
    // The single kind becomes the request's filter. The range ends at column 0 of the line after
    // the last, so a document of three lines is asked for as (0,0) to (3,0).
    auto actions = (*client)->CodeActionWithDiagnostics(lsp::FileURI(path), range, {kind}, {});
    if (!actions.ok()) {
      base::LogError("lsp codeAction", {{"err", actions.error().message()}});
      return;
    }
    auto edit = pickCodeActionEdit(*actions);
    // Without an edit to pick, nothing is posted and the user sees no message.
    if (edit) (void)post(std::any(CodeActionResult{path, std::move(*edit)}));
  });
}

// Narrows an edit to one document. If it touches a.c and b.c and path is a.c, the part for b.c is
// skipped. An edit that workspaceTextEdits refuses changes nothing at all.
void LanguageFeatures::applyCodeActionEdit(const std::string& path, const lsp::WorkspaceEdit& edit) {
  auto [files, ok] = workspaceTextEdits(app_, edit);
  if (!ok) return;
  for (const auto& f : files) {
    if (lsp::uriToPath(f.URI) != path) continue;
    // ApplyTextEdits is given no path, so the active document must be checked right before the
    // call, or the edits could land in another tab.
    if (!app_.EditorGroup || app_.EditorGroup->ActiveFilePath() != path) return;
    ApplyTextEdits(app_, f.Edits);
  }
}

// Records the buffer id and version of the open text tabs that have a real file. A path absent
// from the map later counts as not open at the time of the request. If a path is open twice,
// emplace keeps the first tab, and applyInteractiveCodeActionEdit searches from the front too.
std::map<std::string, codeActionBufferSnapshot> LanguageFeatures::snapshotCodeActionBuffers() {
  std::map<std::string, codeActionBufferSnapshot> out;
  if (!app_.EditorGroup) return out;
  for (const auto& t : app_.EditorGroup->tabs)
    if (t.IsText() && !t.FilePath.empty() && !t.Virtual)
      out.emplace(t.FilePath, codeActionBufferSnapshot{t.Buf->Id(), t.Buf->Version()});
  return out;
}

lsp::Range LanguageFeatures::currentCodeActionRange(const std::string& path) {
  lsp::Range r;
  auto* pane = completionPane();
  if (!pane || !services_) return r;
  const ui::SelectionRange sel = app_.EditorGroup->ActiveSelection();
  if (sel.Active) {
    r.Start = {sel.StartLine, sel.StartCol};
    r.End = {sel.EndLine, sel.EndCol};
  } else if (pane->Cursor) {
    r.Start = r.End = {pane->Cursor->Line, pane->Cursor->Col};
  }
  r.Start.Character = services_->lspColumn(path, r.Start.Line, r.Start.Character);
  r.End.Character = services_->lspColumn(path, r.End.Line, r.End.Character);
  return r;
}

std::vector<lsp::Diagnostic> LanguageFeatures::codeActionDiagnostics(const std::string& path,
                                                                     const std::string& server,
                                                                     const lsp::Range& range) {
  std::vector<lsp::Diagnostic> out;
  if (!app_.EditorGroup || !services_) return out;
  // For a server named fake the two sources read are "lsp:fake" and "lsp:fake:pull".
  const std::string source = "lsp:" + server;
  for (const auto& src : {source, source + ":pull"}) {
    for (const auto& d : app_.EditorGroup->DiagnosticsForSource(src, path)) {
      lsp::Diagnostic ld;
      // Converted before the comparison below, because the range passed in already counts in
      // UTF-16 units.
      ld.Range.Start = {d.StartLine, services_->lspColumn(path, d.StartLine, d.StartCol)};
      ld.Range.End = {d.EndLine, services_->lspColumn(path, d.EndLine, d.EndCol)};
      ld.Severity = static_cast<int64_t>(d.Severity);
      ld.Source = d.Source;
      ld.Message = d.Message;
      ld.Code = lspDiagnosticCode(d.Code);
      if (lspRangesIntersect(ld.Range, range)) out.push_back(std::move(ld));
    }
  }
  return out;
}

// Captures the state of the open documents on the loop before the worker asks the server. The
// worker fills either the error or the actions of that same record and posts it in both cases, so
// HandleCodeActionsResult reports failures too.
void LanguageFeatures::RequestInteractiveCodeActions() {
  auto* t = activeDocTab();
  if (!t || !t->IsText()) return warn(app_, std::string(i18n::Text("status.noActiveEditor")));
  // An untitled document's name is no file.
  if (t->FilePath.empty() || t->Virtual) return warn(app_, std::string(i18n::Text("status.noFileOpen")));
  const std::string path = t->FilePath;
  auto res = services_ ? services_->lspResolve(path, t->DetectedLanguage) : std::nullopt;
  if (!res) return notConfigured(t->DetectedLanguage);
  auto* pane = completionPane();
  if (!pane) return;
  CodeActionsResult base;
  base.Path = path;
  base.Server = res->Name;
  // Version and buffer id are what codeActionsStale compares later, once when the answer arrives
  // and again when an entry is chosen.
  base.Version = pane->Buf->Version();
  base.Buffer = pane->Buf->Id();
  base.OpenBuffers = snapshotCodeActionBuffers();
  const lsp::Range range = currentCodeActionRange(path);
  // The captures are evaluated here, on the loop, which matters for codeActionDiagnostics and
  // lspWorkDir. Only the body runs on the worker, and it must not touch the editor.
  workers_.Go([m = manager_, dir = services_->lspWorkDir(path), post = opts_.Post, range,
               diags = codeActionDiagnostics(path, res->Name, range), base = std::move(base)]() mutable {
    auto client = m->ClientForLanguage(base.Server, dir);
    if (!client.ok()) {
      base.Err = client.error();
    } else if (auto actions = (*client)->CodeActionWithDiagnostics(lsp::FileURI(base.Path), range, {}, diags);
               !actions.ok()) {
      base.Err = actions.error();
    } else {
      base.Actions = applicableCodeActions(*actions);
    }
    (void)post(std::any(std::move(base)));
  });
}

// The buffer id catches a path that now has another buffer, and the version catches edits to the
// same one. The null pane test comes first, since the remaining tests dereference the pane.
bool LanguageFeatures::codeActionsStale(const CodeActionsResult& r) {
  auto* pane = completionPane();
  return !pane || app_.EditorGroup->ActiveFilePath() != r.Path || pane->Buf->Id() != r.Buffer ||
         pane->Buf->Version() != r.Version;
}

void LanguageFeatures::HandleCodeActionsResult(const CodeActionsResult& r) {
  // Tested before the error, so a failure that concerns a document the user has left or edited is
  // not reported.
  if (codeActionsStale(r)) return;
  if (r.Err) return warn(app_, r.Err.message());
  if (r.Actions.empty()) return inform(app_, "status.noCodeActionsAvailable");
  std::vector<widgets::SelectItem> items;
  // The id is the action's index, so two actions with the same title stay distinct.
  for (size_t i = 0; i < r.Actions.size(); ++i) items.push_back({std::to_string(i), r.Actions[i].Title});
  // The dialog outlives this call and therefore r, so the callback keeps its own copy.
  auto kept = std::make_shared<const CodeActionsResult>(r);
  std::weak_ptr<bool> alive = alive_;
  app_.ShowSelectDialog(std::string(i18n::Text("command.codeActions")), items,
                        [this, alive, kept](const std::string& id) {
                          size_t i = 0;
                          const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), i);
                          // The expiry test must stay first, because the later ones use members of
                          // this object. An id has to be a number to its last character: "1" is
                          // accepted, "1x" is not.
                          if (alive.expired() || ec != std::errc() || end != id.data() + id.size() ||
                              i >= kept->Actions.size() || codeActionsStale(*kept))
                            return;
                          const lsp::CodeAction& a = kept->Actions[i];
                          bool applied = false;
                          if (a.Edit) {
                            auto [changed, proceed] =
                                applyInteractiveCodeActionEdit(kept->Path, *a.Edit, kept->OpenBuffers);
                            // A refused edit also holds back the command, which may count on the
                            // edit being in place.
                            if (!proceed) return;
                            applied = changed;
                            if (applied) inform(app_, "status.codeActionApplied");
                          }
                          // The last argument asks for a completion notice only if no edit was
                          // applied. After an applied edit the user has already been told, and a
                          // second notice would replace the first.
                          if (a.Command && !a.Command->CommandID.empty())
                            executeCodeActionCommand(kept->Server, kept->Path, *a.Command, !applied);
                        },
                        nullptr);
}

// Checks all files against the snapshot before it changes the first, so a refusal leaves every
// document untouched. The second value tells the caller whether the action's command may still
// run.
std::pair<bool, bool> LanguageFeatures::applyInteractiveCodeActionEdit(
    const std::string& path, const lsp::WorkspaceEdit& edit,
    const std::map<std::string, codeActionBufferSnapshot>& snapshot) {
  if (!app_.EditorGroup || app_.EditorGroup->ActiveFilePath() != path) return {false, false};
  auto [files, ok] = workspaceTextEdits(app_, edit);
  if (!ok) return {false, false};
  // An edit without changes is no failure, so the command still runs.
  if (files.empty()) return {false, true};
  for (const auto& f : files) {
    const std::string p = lsp::uriToPath(f.URI);
    const ui::editorTab* open = nullptr;
    for (const auto& t : app_.EditorGroup->tabs) {
      if (t.FilePath == p) {
        open = &t;
        break;
      }
    }
    auto snap = snapshot.find(p);
    // Opened since the request: its state then is unknown.
    if (snap == snapshot.end()) {
      // A file that was closed then and is closed now passes, and applyWorkspaceEditBatches opens
      // it.
      if (open && open->Buf) return {false, false};
      continue;
    }
    // Also refuses when the tab was closed since the request, as the recorded buffer is then gone.
    if (!open || !open->Buf || open->Buf->Id() != snap->second.Buffer || open->Buf->Version() != snap->second.Version)
      return {false, false};
  }
  auto [changed, all] = applyWorkspaceEditBatches(app_, files, false);
  // If two files change and all succeed, this gives (true, true). If one fails after another
  // changed, it gives (false, false), and the command does not run.
  return {changed > 0 && all, all};
}

// Static and fed only by its arguments, so a worker can call it without reaching into the object.
base::Result<std::shared_ptr<codeActionCommandClient>> LanguageFeatures::codeActionClient(
    const std::shared_ptr<lsp::Manager>& manager, const lookupClient& lookup, const std::string& server,
    const std::string& workDir) {
  if (lookup) return lookup(server, workDir);
  auto client = manager->ClientForLanguage(server, workDir);
  if (!client.ok()) return client.error();
  return std::shared_ptr<codeActionCommandClient>(std::make_shared<clientCommands>(std::move(*client)));
}

void LanguageFeatures::executeCodeActionCommand(const std::string& server, const std::string& path,
                                                const lsp::Command& command, bool notify) {
  if (!services_) return;
  // The lookup function is copied along with the rest, so the worker does not read members while
  // the loop goes on.
  workers_.Go([m = manager_, lookup = lookupCodeActionClient, post = opts_.Post, server,
               dir = services_->lspWorkDir(path), command, notify] {
    CodeActionCommandResult r;
    r.Notify = notify;
    auto client = codeActionClient(m, lookup, server, dir);
    if (!client.ok())
      r.Err = client.error();
    else
      r.Err = (*client)->ExecuteCommand(command.CommandID, command.Arguments);
    (void)post(std::any(std::move(r)));
  });
}

void LanguageFeatures::HandleCodeActionCommandResult(const CodeActionCommandResult& r) {
  // An error is shown even when no notice was asked for; Notify silences only the success message.
  if (r.Err) return warn(app_, r.Err.message());
  if (r.Notify) inform(app_, "status.codeActionCompleted");
}

}  // namespace zuv::app
