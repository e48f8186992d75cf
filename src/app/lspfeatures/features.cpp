/*
 * Ties the language features to the application: hooks, popups, save steps and posted records lead
 * into LanguageFeatures, and LanguageServices sees the application through the host adapter.
 * Results come back as records posted to the screen's queue, where a handler registered for the
 * record's type takes them up on the loop. The application owns the features, while hooks and
 * handlers hold them weakly and do nothing once they are gone. ConnectLanguageServices registers
 * the handlers before it installs the manager's callbacks, so a posted request finds its handler.
 * Shutdown closes the way for server edits, drops the services and then waits for the workers.
 */
#include "app/lspfeatures/features.h"

#include <utility>

#include "app/lspfeatures/edits.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "app/shell/openurl.h"
#include "command/command.h"
#include "config/settings.h"
#include "core/buffer/buffer.h"
#include "i18n/i18n.h"
#include "lsp/manager.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/highlighter.h"

namespace zuv::app {

namespace {

ui::editorTab* activeTab(App& app) { return app.EditorGroup ? app.EditorGroup->activeTab() : nullptr; }

// The records go through the screen's queue, held weakly: after the screen is gone
// posting fails instead of reaching a dead loop.
std::function<base::Error(std::any)> screenPoster(App& app) {
  // Decided once, when the poster is made: without a screen at that moment every later post fails
  // with this error.
  if (!app.Screen) return [](std::any) { return base::Error::New("no event loop"); };
  std::weak_ptr<tui::EventQueue> weak = app.Screen->SharedEvents();
  return [weak](std::any record) -> base::Error {
    auto q = weak.lock();
    // A queue that is gone and one that refuses the event give the same error, so callers handle a
    // single failure.
    if (!q || !q->Post(tui::InterruptEvent{std::move(record)})) return base::Error::New("event queue closed");
    return {};
  };
}

// A record the features post to the loop, handled while they live; the status bar is
// synced after it either way.
template <class Record>
void registerRecord(App& app, std::weak_ptr<LanguageFeatures> weak,
                    std::function<void(LanguageFeatures&, const Record&)> handle) {
  app.Payloads.Register<Record>(
      std::function<PayloadResult(const Record&)>([weak, handle = std::move(handle)](const Record& r) {
        PayloadResult out;
        out.statusSync = true;
        // The locked pointer keeps the features alive until the handler returns, even if the
        // handler makes the application let go of them.
        if (auto p = weak.lock()) handle(*p, r);
        return out;
      }));
}

// Takes the record type from the method's parameter, so the calls for plain member handlers
// needn't name it.
template <class Record>
void registerRecord(App& app, std::weak_ptr<LanguageFeatures> weak, void (LanguageFeatures::*member)(const Record&)) {
  // The lambda is no member pointer, so this call picks the overload above and doesn't recurse.
  registerRecord<Record>(app, std::move(weak), [member](LanguageFeatures& f, const Record& r) { (f.*member)(r); });
}

}  // namespace

// The application as the synchronisation sees it.
class LanguageFeatures::host : public LanguageServices::Host {
 public:
  // Only a reference to the application is kept, so it must outlive the host.
  host(App& app, std::function<base::Error(std::any)> post) : app_(app), post_(std::move(post)) {}

  // Both callbacks are set by the LanguageFeatures constructor before the services exist, and an
  // empty one is skipped.
  std::function<void()> onStateChange;
  std::function<void(const std::string&)> onRestart;

  LanguageServices::ActiveDocument Active() override {
    auto* t = activeTab(app_);
    // Without an active tab the default document is returned, with an empty path and language.
    if (!t) return {};
    LanguageServices::ActiveDocument d;
    d.Path = t->FilePath;
    d.IsFileDocument = t->IsText();
    d.Virtual = t->Virtual;
    // No text here: this runs on every status sync, and copying a large file's lines
    // for a document no server serves costs seconds.
    if (d.IsFileDocument) d.Language = t->DetectedLanguage;
    return d;
  }
  // Carries the full text of the documents; OpenFiles gives only path and language, for callers
  // that can do without the copy.
  std::vector<LanguageServices::OpenDocument> OpenDocuments() override {
    std::vector<LanguageServices::OpenDocument> out;
    if (!app_.EditorGroup) return out;
    for (auto& d : app_.EditorGroup->OpenDocuments()) out.push_back({d.Path, d.Language, std::move(d.Text)});
    return out;
  }
  std::vector<LanguageServices::OpenFile> OpenFiles() override {
    std::vector<LanguageServices::OpenFile> out;
    if (!app_.EditorGroup) return out;
    for (auto& d : app_.EditorGroup->OpenFiles()) out.push_back({d.Path, d.Language});
    return out;
  }
  // No value means that no text tab shows the path, which is different from an open document that
  // is empty. The lines are copied from the buffer, so unsaved changes are included.
  std::optional<std::vector<std::string>> TabLines(const std::string& path) override {
    if (!app_.EditorGroup) return std::nullopt;
    for (const auto& t : app_.EditorGroup->tabs)
      if (t.IsText() && t.FilePath == path) return t.Buf->Lines().Strings();
    return std::nullopt;
  }
  std::vector<std::string> WorkspaceFolders() override {
    std::vector<std::string> out;
    for (const auto& f : app_.Workspace.Folders) out.push_back(f.Path);
    return out;
  }
  void SetDiagnosticsSource(const std::string& source, const std::string& path,
                            std::vector<ui::Diagnostic> diags) override {
    if (!app_.EditorGroup) return;
    app_.EditorGroup->SetDiagnosticsSource(source, path, std::move(diags));
  }
  void ClearDiagnosticsSource(const std::string& source) override {
    if (!app_.EditorGroup) return;
    app_.EditorGroup->ClearDiagnosticsSource(source);
  }
  // The any must hold exactly a LanguageRecord, because the handler in ConnectLanguageServices is
  // registered for that type.
  base::Error Post(LanguageRecord record) override { return post_(std::any(std::move(record))); }
  void StatusMessage(const std::string& text, StatusLevel level) override {
    // The level crosses as a bare number here, and as a cast to NotifyLevel below, so the values
    // of these enums must stay in step.
    app_.statusMessage(text, static_cast<int>(level));
  }
  void ShowNotificationWithAction(const std::string& text, StatusLevel level, std::chrono::milliseconds duration,
                                  const std::string& label, std::function<void()> action,
                                  const std::string& secondary_label,
                                  std::function<void()> secondary_action) override {
    app_.Status.SetNotificationWithAction(text, static_cast<view::NotifyLevel>(level), duration, label,
                                          std::move(action));
    // Assigned on every call, even when empty, so the second action of an earlier notification
    // can't stay behind on the new one.
    app_.Status.SecondaryLabel = secondary_label;
    app_.Status.SecondaryAction = std::move(secondary_action);
  }
  void OpenURL(const std::string& address) override { app::OpenURL(address); }
  void persistSettings(const std::function<void(config::LSPSettings&)>& change) override {
    // The change is made to the live settings first and stays there for the session even if
    // writing them fails, as that result is dropped.
    change(app_.Settings.LSP);
    (void)app_.persistSettings();
  }
  // Any thread: the line travels to the loop with the other lines of other threads.
  void LogOutput(const std::string& source, const std::string& level, const std::string& text) override {
    app_.LogOutputAsync(level, source, text);
  }
  // Writes to the log directly instead of handing the line over, so it may be called only on the
  // UI loop.
  void LogOutputOnLoop(const std::string& source, const std::string& level, const std::string& text) override {
    app_.LogOutput(level, source, text);
  }
  void ServerStateChanged() override {
    if (onStateChange) onStateChange();
  }
  void AfterRestart(const std::string& server) override {
    if (onRestart) onRestart(server);
  }

 private:
  App& app_;
  std::function<base::Error(std::any)> post_;
};

LanguageFeatures::LanguageFeatures(App& app, std::shared_ptr<lsp::Manager> manager, Options options)
    : app_(app), manager_(std::move(manager)), opts_(std::move(options)), editOutlet_(std::make_shared<editOutlet>()) {
  // Must come before the outlet and the host are filled, since both take their own copy of this
  // function.
  if (!opts_.Post) opts_.Post = screenPoster(app_);
  editOutlet_->post = opts_.Post;
  editOutlet_->loopDone = app_.eventLoopDoneSignal();
  editOutlet_->wait = opts_.ApplyEditWait;
  host_ = std::make_unique<host>(app_, opts_.Post);
  host_->onStateChange = [this] { SyncLanguageSegment(); };
  // The server's name isn't needed: the status segment and the symbols are both refreshed for the
  // active document, whichever server restarted.
  host_->onRestart = [this](const std::string&) {
    SyncLanguageSegment();
    if (app_.hooks.RefreshSymbols) app_.hooks.RefreshSymbols();
  };
  LanguageServices::Options so;
  so.Clock = opts_.Clock;
  // The services use the host by reference, so it is built first. They get a snapshot of the
  // settings, so later changes reach them only through ApplySettings.
  services_ = std::make_unique<LanguageServices>(*host_, manager_,
                                                 std::make_shared<const config::LSPSettings>(app_.Settings.LSP), so);
  // The baseline that ApplySettings compares with to see whether other servers or languages are
  // served.
  serving_ = app_.Settings.LSP;
}

LanguageFeatures::~LanguageFeatures() { Shutdown(); }

void LanguageFeatures::InstallManagerCallbacks() {
  if (!services_ || !manager_) return;
  services_->InstallManagerCallbacks();
  // The manager is shared and may outlive the features, so the callback holds the outlet weakly
  // and never refers to this object.
  std::weak_ptr<editOutlet> weak = editOutlet_;
  manager_->OnApplyEdit = [weak](const std::string&, const lsp::WorkspaceEdit& edit) {
    std::function<base::Error(std::any)> post;
    base::Context loopDone = base::Context::Background();
    std::chrono::nanoseconds wait{};
    if (auto o = weak.lock()) {
      // The lock covers only the copying of the fields. It is released before the wait below, so
      // Shutdown can close the outlet while a server's edit is still waiting for its answer.
      std::lock_guard<std::mutex> lock(o->mu);
      if (o->open) {
        post = o->post;
        loopDone = o->loopDone;
        wait = o->wait;
      }
    }
    // With the outlet gone or closed, post is still empty and the wait zero, so the request can't
    // reach the loop.
    return awaitApplyEdit(post, edit, wait, loopDone);
  };
}

// The timers and tasks are closed first, so that they start no new work while the rest is taken
// down. Any of them may be null, as a feature that was never used may have none.
void LanguageFeatures::Shutdown() {
  alive_.reset();
  if (completion_.debounce) completion_.debounce->Close();
  if (completion_.read) completion_.read->Close();
  if (completion_.signature) completion_.signature->Close();
  if (hover_.task) hover_.task->Close();
  if (symbolsTask_) symbolsTask_->Close();
  {
    std::lock_guard<std::mutex> lock(editOutlet_->mu);
    // A request arriving from now on finds the outlet closed; one that has already copied its
    // fields goes on with its own copy of post.
    editOutlet_->open = false;
  }
  // Goes while host_ still exists, because the services refer to it. Methods and hooks test for
  // the null pointer left here, so calls that arrive later do nothing.
  services_.reset();
  workers_.Wait();
}

// Both segments are set on every call. Without an active text tab they go out with no text and no
// click action, which blanks what the previous tab showed.
void LanguageFeatures::SyncLanguageSegment() {
  view::StatusSegment lang, icon;
  lang.ID = "language";
  lang.Side = icon.Side = "right";
  lang.Priority = 500;
  icon.ID = "lsp";
  icon.Priority = 501;
  auto* t = activeTab(app_);
  if (t && t->IsText()) {
    std::string name;
    // The name shown is the one the highlighter uses, while the server's status below is looked up
    // by the tab's detected language.
    if (app_.EditorGroup->Editor && app_.EditorGroup->Editor->Highlighter)
      name = app_.EditorGroup->Editor->Highlighter->Language();
    lang.Text = name.empty() ? std::string(i18n::Text("lsp.plainText")) : name;
    // The picker is a command of a higher layer.
    lang.OnClick = [a = &app_] {
      if (a->Reg) a->Reg->Execute("editor.changeLanguage");
    };
    // A document without a path gets no server status, so its icon text stays empty, though a
    // click still opens the output panel.
    if (services_ && !t->FilePath.empty()) {
      StatusIcon si = services_->lspStatusIcon(t->FilePath, t->DetectedLanguage);
      icon.Text = si.Text;
      if (si.Danger) icon.Style = term::StyleDanger;
    }
    // Like the language segment's action, this holds the application and not the features, since
    // the status bar can outlast them.
    icon.OnClick = [a = &app_] { a->ShowOutputPanel(); };
    icon.Attached = true;
  }
  // Setting a segment keeps its old click action: one that must have none goes first.
  for (const auto* seg : {&lang, &icon}) {
    // Going from a text tab to a tab of another kind, the old "language" segment has a click
    // action and the new one has none. It is removed first, or a click on the blank segment would
    // still open the language picker.
    const auto* old = app_.Status.Segment(seg->ID);
    if (old && old->OnClick && !seg->OnClick) app_.Status.RemoveSegment(seg->ID);
    app_.Status.SetSegment(*seg);
  }
}

void LanguageFeatures::ShowLSPServerLog() {
  if (services_ && services_->ShowLSPServerLog()) app_.ShowOutputPanel();
}

DoneSignal LanguageFeatures::NotifyLSPChange(const std::string& path, const std::string& language) {
  auto* t = activeTab(app_);
  if (!services_ || !t || !t->IsText()) return {};
  // The path comes from the caller but the text from the active tab, so call this only for the
  // document that is active. The text is handed over as a function, so the lines are copied only
  // when the services ask for them. The function holds a plain pointer to the tab and must not be
  // called after that tab is gone.
  return services_->NotifyLSPChange(path, language, [t] { return t->Buf->Lines().Strings(); });
}

void LanguageFeatures::NotifyLSPSave() {
  auto* t = activeTab(app_);
  if (!services_ || !t || !t->IsText() || t->FilePath.empty()) return;
  services_->NotifyLSPSave(t->FilePath, t->DetectedLanguage, t->Buf->Lines().Strings());
}

namespace {

// Whether the same servers serve the same files.
bool sameServing(const config::LSPSettings& a, const config::LSPSettings& b) {
  // An unset Enabled counts as on, so going from unset to true is no change.
  if (a.Enabled.value_or(true) != b.Enabled.value_or(true) || a.Servers.size() != b.Servers.size()) return false;
  // The sizes are equal at this point, so finding each of a's names in b proves that the sets of
  // names match. Only command and languages are compared; a change in another field of a server
  // leaves the result true.
  for (const auto& [name, cfg] : a.Servers) {
    auto it = b.Servers.find(name);
    if (it == b.Servers.end() || it->second.Command != cfg.Command || it->second.Languages != cfg.Languages)
      return false;
  }
  return true;
}

}  // namespace

void LanguageFeatures::ApplySettings(const config::Settings& s) {
  auto next = std::make_shared<const config::LSPSettings>(s.LSP);
  // The manager and then the services get the new settings before any document is opened, so
  // servers start by the new configuration and not the old one.
  if (manager_) manager_->SetSettings(next);
  if (!services_) return;
  services_->SetSettings(next);
  // A server added or switched on starts now for the files already open.
  if (!sameServing(serving_, s.LSP)) services_->OpenUnsyncedDocuments();
  // Updated only after the comparison above, which needs the previous settings.
  serving_ = s.LSP;
}

void LanguageFeatures::HandleApplyEdit(const LSPApplyEditRequest& req) {
  // Runs on the loop, since it changes tabs and buffers; answerApplyEdit passes the result back to
  // the server's side, which waits in OnApplyEdit.
  answerApplyEdit(req, [this](const lsp::WorkspaceEdit& edit) { return applyServerWorkspaceEdit(app_, edit); });
}

bool LanguageFeatures::Resolve(const std::string& path, const std::string& language) {
  return services_ && services_->lspResolve(path, language).has_value();
}

void LanguageFeatures::RestartLSPServer() {
  if (services_) services_->RestartLSPServer();
}

std::shared_ptr<LanguageFeatures> ConnectLanguageServices(App& app, std::shared_ptr<lsp::Manager> manager,
                                                          LanguageFeatures::Options options) {
  auto f = std::make_shared<LanguageFeatures>(app, manager, std::move(options));
  // The owning reference. What is registered below holds only a weak one, so the application and
  // the features don't keep each other alive.
  app.Language = f;
  std::weak_ptr<LanguageFeatures> weak = f;
  // Turns a function on the features into a hook of the application. The locked pointer keeps the
  // object alive for the length of the call.
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto p = weak.lock()) return fn(*p, std::forward<decltype(args)>(args)...);
      using R = decltype(fn(std::declval<LanguageFeatures&>(), std::forward<decltype(args)>(args)...));
      // What a hook answers once the features are gone: false for completionShown, an empty signal
      // for NotifyLSPChange, and nothing for those that return void.
      return R();
    };
  };
  auto& h = app.hooks;
  h.NotifyLSPOpen = with([](LanguageFeatures& f, const std::string& path, const std::string& language,
                            const std::vector<std::string>& lines) {
    // A separate check from the weak pointer: after Shutdown the object may still exist while its
    // services are already gone.
    if (auto* s = f.Services()) s->NotifyLSPOpen(path, language, lines);
  });
  h.NotifyLSPClose = with([](LanguageFeatures& f, const std::string& path, const std::string& language) {
    if (auto* s = f.Services()) s->NotifyLSPClose(path, language);
  });
  h.NotifyLSPChange = with([](LanguageFeatures& f, const std::string& path, const std::string& language) {
    return f.NotifyLSPChange(path, language);
  });
  h.cancelBackgroundPull = with([](LanguageFeatures& f, const std::string& path, const std::string& language) {
    if (auto* s = f.Services()) s->cancelBackgroundPull(path, language);
  });
  // The path is ignored; only whether this is the first pull is passed on.
  h.ScheduleDiagnosticPull = with([](LanguageFeatures& f, const std::string&, bool first) {
    if (auto* s = f.Services()) s->ScheduleDiagnosticPull(first);
  });
  h.EnsureLSPOpen = with([](LanguageFeatures& f, const std::string& path) {
    if (auto* s = f.Services()) s->EnsureLSPOpen(path);
  });
  h.SyncLanguageSegment = with([](LanguageFeatures& f) { f.SyncLanguageSegment(); });
  h.ScheduleAutocomplete = with([](LanguageFeatures& f) { f.ScheduleAutocomplete(); });
  h.RefreshAutocomplete = with([](LanguageFeatures& f) { f.RefreshAutocomplete(); });
  app.popups.completionShown = with([](LanguageFeatures& f) { return f.IsAutocompleteActive(); });
  app.popups.CloseAutocomplete = with([](LanguageFeatures& f) { f.CloseAutocomplete(); });
  h.CheckSignatureHelpTrigger = with([](LanguageFeatures& f, const DoneSignal& sent) { f.CheckSignatureHelpTrigger(sent); });
  h.CloseSignatureHelp = with([](LanguageFeatures& f) { f.CloseSignatureHelp(); });
  h.StopSignatureHelp = with([](LanguageFeatures& f) { f.StopSignatureHelp(); });
  app.popups.signatureHelpShown = with([](LanguageFeatures& f) { return f.SignatureHelpShown(); });
  h.StopHover = with([](LanguageFeatures& f) { f.StopHover(); });
  h.TrackMouseHover = with([](LanguageFeatures& f, const tui::MouseEvent& m) { f.TrackMouseHover(m); });
  app.popups.hoverShown = with([](LanguageFeatures& f) { return f.HoverShown(); });
  app.DismissHover = with([](LanguageFeatures& f) { f.DismissHover(); });
  app.scheduleHover = with([](LanguageFeatures& f, const HoverRequest& r) { f.scheduleHover(r); });
  app.saveHooks.NotifyLSPSave = with([](LanguageFeatures& f) { f.NotifyLSPSave(); });
  app.saveHooks.FormatOnSave = with([](LanguageFeatures& f) { f.FormatOnSave(); });
  app.saveHooks.FormatExternalOnSave = with([](LanguageFeatures& f) { return f.FormatExternalOnSave(); });
  app.settingsHooks.applyLanguageSettings =
      with([](LanguageFeatures& f, const config::Settings& s) { f.ApplySettings(s); });
  h.RefreshSymbols = with([](LanguageFeatures& f) { f.RefreshSymbols(); });
  h.StopSymbols = with([](LanguageFeatures& f) { f.StopSymbols(); });
  h.SelectNearestSymbol = with([](LanguageFeatures& f, int line) { f.SelectNearestSymbol(line); });
  app.saveHooks.RunCodeActionsOnSave = with([](LanguageFeatures& f) { f.RunCodeActionsOnSave(); });
  app.ShowLSPServerLog = with([](LanguageFeatures& f) { f.ShowLSPServerLog(); });

  // These are the records sent through host::Post. They belong to the services, so they are passed
  // on instead of going to a method of the features.
  registerRecord<LanguageRecord>(app, weak, [](LanguageFeatures& f, const LanguageRecord& r) {
    if (auto* s = f.Services()) s->HandleRecord(r);
  });
  registerRecord(app, weak, &LanguageFeatures::applyFormattingResult);
  registerRecord(app, weak, &LanguageFeatures::HandleApplyEdit);
  // Unpacked here because applyCodeActionEdit takes a path and an edit, not the record.
  registerRecord<CodeActionResult>(app, weak, [](LanguageFeatures& f, const CodeActionResult& r) {
    f.applyCodeActionEdit(r.Path, r.Edit);
  });
  registerRecord(app, weak, &LanguageFeatures::HandleCodeActionsResult);
  registerRecord(app, weak, &LanguageFeatures::HandleCodeActionCommandResult);
  registerRecord(app, weak, &LanguageFeatures::HandleLocationResult);
  registerRecord(app, weak, &LanguageFeatures::HandleReferencesResult);
  registerRecord(app, weak, &LanguageFeatures::HandleRenameResult);

  f->connectSymbolsPanel();
  // Comes after the handlers above: a server's edit request posted earlier would find nobody on
  // the loop to answer it.
  f->InstallManagerCallbacks();
  // The file the build opened was announced before these hooks existed.
  if (auto* t = activeTab(app); t && t->IsText() && f->Services()) f->Services()->EnsureLSPOpen(t->FilePath);
  // Comes after the file is announced, so the icon is looked up with the document already passed
  // to the services.
  f->SyncLanguageSegment();
  return f;
}

}  // namespace zuv::app
