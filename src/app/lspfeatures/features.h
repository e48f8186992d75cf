// The language services joined to the running editor: the document notices and
// diagnostics of the open tabs, the "language" and "lsp" status segments, the server
// log and restart commands, and a server's own edit requests handed to the UI loop.
// UI loop only, unless a comment says otherwise.
#pragma once

#include <any>
#include <map>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/lspfeatures/apply_edit.h"
#include "app/lspfeatures/code_actions.h"
#include "app/lspfeatures/completion.h"
#include "app/lspfeatures/formatter.h"
#include "app/lspfeatures/hover.h"
#include "app/lspfeatures/navigation.h"
#include "app/lspfeatures/signature.h"
#include "app/lspfeatures/symbols_panel.h"
#include "app/lspsync/done_signal.h"
#include "app/shell/language_actions.h"
#include "app/shell/refresh.h"
#include "asynctask/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/timer.h"
#include "config/settings.h"

namespace zuv::lsp {
class Client;
class Manager;
}
namespace zuv::config {
struct Settings;
}
namespace zuv::asynctask {
template <class T>
class Task;
}
namespace zuv::tui {
struct MouseEvent;
}
namespace zuv::ui {
class EditorPaneWidget;
struct editorTab;
}

namespace zuv::app {

class App;
class LanguageServices;

class LanguageFeatures : public LanguageActions {
 public:
  struct Options {
    // Hands a record to the UI loop from any thread; unset: the screen's event queue.
    std::function<base::Error(std::any record)> Post;
    // How long a server's edit request waits for the loop to take it.
    std::chrono::nanoseconds ApplyEditWait = std::chrono::seconds(10);
    // The clock of the diagnostics pulls; null: the real clock.
    std::shared_ptr<asynctask::Clock> Clock;
    // How long an external formatter may run.
    std::chrono::milliseconds FormatterTimeLimit = kFormatterTimeLimit;
  };

  LanguageFeatures(App& app, std::shared_ptr<lsp::Manager> manager, Options options);
  ~LanguageFeatures() override;
  LanguageFeatures(const LanguageFeatures&) = delete;
  LanguageFeatures& operator=(const LanguageFeatures&) = delete;

  // Installs the manager's callbacks. Edit requests from then on wait for the loop.
  void InstallManagerCallbacks();
  // Stops the tasks, answers no further edit request and joins every worker; later
  // calls do nothing, and so does everything else from then on.
  void Shutdown();
  // The synchronisation state; null after Shutdown.
  LanguageServices* Services() { return services_.get(); }

  // Sets the "language" and "lsp" segments of the status bar.
  void SyncLanguageSegment();
  // The command: the Output panel and the server's state, or that no server serves
  // the active file.
  void ShowLSPServerLog();
  // The change notice of the active document (its lines from the active pane).
  DoneSignal NotifyLSPChange(const std::string& path, const std::string& language);
  void NotifyLSPSave();
  // Takes the new `lsp` section after the settings were applied.
  void ApplySettings(const config::Settings& s);
  // On the loop: a server's edit request, applied unless its waiter gave up.
  void HandleApplyEdit(const LSPApplyEditRequest& req);

  // LanguageActions.
  bool Resolve(const std::string& path, const std::string& language) override;
  bool CompletionOpen() override { return IsAutocompleteActive(); }
  void CloseCompletion() override { DismissAutocomplete(); }
  void RequestCompletions(const std::string& path, const std::string& language, int64_t line, int64_t col,
                          const std::string& trigger) override;
  void RequestRename(const std::string& path, const std::string& language, int64_t line, int64_t col,
                     const std::string& newName) override;
  void RequestRangeFormatting(const std::string& path, const std::string& language, int64_t startLine,
                              int64_t startCol, int64_t endLine, int64_t endCol) override;
  void RequestFormatting(const std::string& path, const std::string& language) override;
  void RequestDefinition(const std::string& path, const std::string& language, int64_t line, int64_t col) override;
  void RequestImplementation(const std::string& path, const std::string& language, int64_t line,
                             int64_t col) override;
  void RequestTypeDefinition(const std::string& path, const std::string& language, int64_t line,
                             int64_t col) override;
  void RequestReferences(const std::string& path, const std::string& language, int64_t line, int64_t col) override;
  void RequestCodeAction(const std::string& path, const std::string& language, const std::string& kind) override;
  void RequestInteractiveCodeActions() override;
  void ShowCursorHover() override;
  void RestartLSPServer() override;
  void RunExternalFormatter() override;

  // Completion (features_completion.cpp). The answer on display: its items as the
  // popup knows them (unfiltered) and as the server sent them.
  std::vector<ui::CompletionItem> CompletionItems;
  std::vector<lsp::CompletionItem> LspCompletionItems;
  // After every flushed edit: the typing pause, then HandleAutocompleteTrigger.
  void ScheduleAutocomplete();
  void HandleAutocompleteTrigger();
  void applyCompletionReply(const completionTarget& target, completionReply reply);
  void ShowAutocomplete(std::vector<ui::CompletionItem> items, std::vector<lsp::CompletionItem> lspItems);
  // After every key: narrows the open popup, or closes it when nothing is left.
  void RefreshAutocomplete();
  // Closes the popup and stops the pause and the request.
  void CloseAutocomplete();
  // Closes the popup only.
  void DismissAutocomplete();
  bool IsAutocompleteActive() const;
  completionTarget currentCompletionTarget();
  identPos identStart();
  std::string currentPrefix();
  std::string charBeforeCursor();
  bool isCompletionTrigger(const std::string& ch);
  void resolveAndInsert(ui::CompletionItem entry);
  void insertCompletion(const ui::CompletionItem& entry, const std::optional<lsp::TextEdit>& edit);

  // Signature help (features_signature.cpp). After every flushed edit, with the signal
  // of its change notice: a trigger character requests, ")" closes.
  void CheckSignatureHelpTrigger(const DoneSignal& sent);
  void RequestSignatureHelp(const std::string& path, const std::string& language, int64_t line, int64_t col,
                            const DoneSignal& sent);
  // Shows the answer unless the document changed, the cursor left the line or moved left.
  void applySignatureHelp(uint64_t buf, int64_t line, int64_t col, std::optional<SignatureHelpResult> result);
  void ShowSignatureHelp(const SignatureHelpResult& r);
  // The popup goes and the request stops.
  void DismissSignatureHelp();
  void CloseSignatureHelp();
  void StopSignatureHelp();
  bool SignatureHelpShown() const;

  // Hover (features_hover.cpp). A hover due at once, asked again even for the same key.
  void RequestHover(const HoverRequest& r);
  // A document hover after the delay; the same key as the last accepted one asks nothing.
  void scheduleHover(const HoverRequest& r);
  void ensureHoverTask();
  // Every mouse event, before the widgets see it: keeps, closes or starts hovers.
  void TrackMouseHover(const tui::MouseEvent& m);
  // The tab bar's part of the tracking; true when the pointer's cell was its business.
  bool checkTabHover(int64_t x, int64_t y);
  void scheduleTabHover(int64_t index, const std::string& name, int64_t x, int64_t y);
  // Shows the answer unless the active document is another one or was edited since.
  void ShowHover(const hoverKey& key, std::string text, base::Error err);
  // The popup goes and the request stops.
  void DismissHover();
  // The request stops; a shown popup stays.
  void StopHover();
  bool HoverShown() const;
  bool isMouseInsideHover(int64_t x, int64_t y) const;
  // Inside the popup grown by a few cells on every side.
  bool isMouseOverHover(int64_t x, int64_t y) const;

  // Formatting (features_format.cpp). On the loop: a server's answer, applied unless
  // the active document is another one or changed meanwhile.
  void applyFormattingResult(const FormattingResult& r);
  // On the loop, for the save: the server's edits through a ready server only.
  void FormatOnSave();
  // On the loop, for the save: false when the server formatting should run instead.
  bool FormatExternalOnSave();
  // Replaces the active document by the formatter's output, as one undo step.
  base::Error applyExternalFormatter(const std::string& tmpl, const std::string& path);

  // Code actions (features_actions.cpp). Road 1, on the loop for the save: the
  // configured kinds through a ready server, every returned edit applied in turn.
  void RunCodeActionsOnSave();
  // The part of an edit that concerns path, while the active editor shows it.
  void applyCodeActionEdit(const std::string& path, const lsp::WorkspaceEdit& edit);
  std::map<std::string, codeActionBufferSnapshot> snapshotCodeActionBuffers();
  // The selection, or the cursor as an empty range, in UTF-16 columns.
  lsp::Range currentCodeActionRange(const std::string& path);
  // The server's diagnostics of path (pushed, then pulled) that meet the range.
  std::vector<lsp::Diagnostic> codeActionDiagnostics(const std::string& path, const std::string& server,
                                                     const lsp::Range& range);
  void HandleCodeActionsResult(const CodeActionsResult& r);
  // (applied, proceed): refuses, silently, an edit of a document that changed or was
  // opened since the request.
  std::pair<bool, bool> applyInteractiveCodeActionEdit(const std::string& path, const lsp::WorkspaceEdit& edit,
                                                       const std::map<std::string, codeActionBufferSnapshot>& snapshot);
  void executeCodeActionCommand(const std::string& server, const std::string& path, const lsp::Command& command,
                                bool notify);
  void HandleCodeActionCommandResult(const CodeActionCommandResult& r);
  using lookupClient = std::function<base::Result<std::shared_ptr<codeActionCommandClient>>(
      const std::string& server, const std::string& workDir)>;
  // Any thread: lookup when set, else the manager's client.
  static base::Result<std::shared_ptr<codeActionCommandClient>> codeActionClient(
      const std::shared_ptr<lsp::Manager>& manager, const lookupClient& lookup, const std::string& server,
      const std::string& workDir);
  // Replaces the manager when running a command; set before requests are made.
  lookupClient lookupCodeActionClient;

  // Navigation (features_navigation.cpp).
  void requestLocation(const std::string& method, const std::string& path, const std::string& language, int64_t line,
                       int64_t col);
  void HandleLocationResult(const LocationResult& r);
  void HandleReferencesResult(const ReferencesResult& r);
  // Fills the References page and shows it without moving the focus.
  void ShowReferences(const std::vector<lsp::Location>& locations);
  void HandleRenameResult(const RenameResult& r);

  // The Outline panel (features_symbols.cpp). Builds the panel into the sidebar.
  void connectSymbolsPanel();
  // For the active document while the panel shows; else stops and clears.
  void RefreshSymbols();
  // A running request is cancelled; the rows stay.
  void StopSymbols();
  void SelectNearestSymbol(int64_t line);
  void RequestDocumentSymbols(const std::string& path, const std::string& language);
  using symbolsJob = std::function<base::Result<symbolsReply>(const base::Context&)>;
  void scheduleSymbols(const std::string& path, symbolsJob job);
  // Dropped unless the active editor still shows path.
  void applySymbolsReply(const std::string& path, const symbolsReply& r);
  // Shows them and selects the row nearest to the cursor.
  void ApplySymbols(const std::vector<lsp::DocumentSymbol>& symbols);
  // The local outline of the active Markdown or Go document at path.
  std::vector<lsp::DocumentSymbol> fallbackSymbols(const std::string& path, const std::string& language);
  SymbolsPanel* Symbols() { return symbols_.get(); }

 private:
  class host;
  using postFn = std::function<base::Error(std::any)>;
  // Runs on a worker with the document's client, the position in UTF-16 units and the
  // loop's post.
  using positionJob =
      std::function<void(lsp::Client&, const std::string& uri, int64_t line, int64_t character, const postFn& post)>;
  // The common start of a position request: the server, or the not-configured warning.
  void atPosition(const std::string& path, const std::string& language, int64_t line, int64_t col, positionJob job);
  bool codeActionsStale(const CodeActionsResult& r);
  struct completionState {
    std::vector<std::string> lines;  // the document of the answer on display
    int64_t col = 0;                 // the cursor column it was requested at
    std::shared_ptr<asynctask::Task<bool>> debounce;
    std::chrono::milliseconds delay{0};
    std::shared_ptr<asynctask::Task<completionReply>> read;
    std::shared_ptr<asynctask::Task<std::optional<SignatureHelpResult>>> signature;
  };
  struct hoverState {
    std::shared_ptr<asynctask::Task<std::string>> task;
    std::chrono::milliseconds delay{0};
    int64_t tab = -1;       // the tab whose hover was last scheduled
    bool tabOwned = false;  // the current or pending popup is a tab hover
  };
  void closeHoverPopup();
  // Says that no server serves the language, unless there is no language.
  void notConfigured(const std::string& language);
  // Tab size and insert-spaces: the active pane's when it has a tab size, else the settings'.
  std::pair<int64_t, bool> formattingOptions();
  void requestFormatting(const std::string& path, const std::string& language, std::optional<lsp::Range> range);
  std::shared_ptr<const uint16_t> linkModifiers() const;
  // The active text tab's pane, or null.
  ui::EditorPaneWidget* completionPane();
  ui::editorTab* activeDocTab();
  // What the manager's edit callback reaches until Shutdown.
  struct editOutlet {
    std::mutex mu;
    bool open = true;
    std::function<base::Error(std::any)> post;
    base::Context loopDone = base::Context::Background();
    std::chrono::nanoseconds wait{};
  };

  App& app_;
  std::shared_ptr<lsp::Manager> manager_;
  Options opts_;
  std::shared_ptr<editOutlet> editOutlet_;
  std::unique_ptr<host> host_;
  std::unique_ptr<LanguageServices> services_;
  // The `lsp` settings last applied: which servers serve which files.
  config::LSPSettings serving_;
  // The background workers of user-started language features; joined at shutdown.
  base::WorkerGroup workers_;
  completionState completion_;
  // Where the cursor's identifier starts, kept between keys (UI loop only).
  cursorWalk cursorWalk_;
  hoverState hover_;
  std::shared_ptr<SymbolsPanel> symbols_;
  std::shared_ptr<asynctask::Task<symbolsReply>> symbolsTask_;
  // Expires at shutdown: deliveries and popup callbacks check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes the application's language features: sets App::Language, fills the language
// entries of the hooks, the save hooks, the settings hook and ShowLSPServerLog,
// registers the records they post and installs the manager's callbacks. Call it once,
// after App::Init; a null manager leaves language services off.
std::shared_ptr<LanguageFeatures> ConnectLanguageServices(App& app, std::shared_ptr<lsp::Manager> manager,
                                                          LanguageFeatures::Options options = {});

}  // namespace zuv::app
