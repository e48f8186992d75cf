// The Outline panel's content: the server's document symbols, asked again on every
// refresh with one retry, and the local outline of Markdown and Go documents shown at
// once and kept when no server answers.
#include "app/lspfeatures/features.h"
#include "app/lspfeatures/navigation.h"
#include "app/lspfeatures/outline.h"
#include "app/lspfeatures/symbols_panel.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "asynctask/task.h"
#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

// The pause between a failed read and the single retry.
constexpr std::chrono::milliseconds kSymbolsRetryWait{1500};


}  // namespace

// Reads at most twice. A second failure is returned as it is, and if ctx ends during the pause the
// retry is skipped and the context's error returned.
base::Result<std::vector<lsp::DocumentSymbol>> readSymbolsWithRetry(
    const base::Context& ctx, const std::function<base::Result<std::vector<lsp::DocumentSymbol>>()>& read,
    const std::shared_ptr<asynctask::Clock>& clock) {
  auto first = read();
  if (first.ok()) return first;
  // The derived context ends when the timer cancels it or when ctx itself ends, so one Wait covers
  // both and a stopped request doesn't sit out the full pause.
  auto [wait, cancel] = base::WithCancel(ctx);
  // The timer callback shares ownership, so the handle stays valid even if the callback runs while
  // this function is returning.
  auto handle = std::make_shared<base::CancelHandle>(std::move(cancel));
  auto timer = clock->AfterFunc(kSymbolsRetryWait, [handle] { handle->Cancel(); });
  wait.Wait();
  // Needed when ctx ended the wait and the timer is still armed.
  timer->Stop();
  if (ctx.Done()) return ctx.Err();
  return read();
}

// Puts the panel into the sidebar's "outline" place and connects its callbacks and the settings
// hooks. Without a sidebar symbols_ stays null, which the other symbol methods test for.
void LanguageFeatures::connectSymbolsPanel() {
  if (!app_.Sidebar) return;
  symbols_ = NewSymbolsPanel();
  symbols_->SetIcons(app_.Settings.Appearance.Icons);
  std::weak_ptr<bool> alive = alive_;
  auto moveTo = [this, alive](int64_t line, int64_t col, bool focus) {
    auto* pane = completionPane();
    if (alive.expired() || !pane) return;
    line = protocolLine(line);
    // A line outside the document counts as length 0, so the jump goes to column 1.
    const int64_t len = line >= 0 && line < pane->Buf->LineCount()
                            ? buffer::RuneCount(pane->Buf->Lines()[static_cast<size_t>(line)].view())
                            : 0;
    // The column is used only within the line: in a line of 9 runes, column 4 becomes 5, while 12
    // goes to 1, the line's start, not its end.
    app_.EditorGroup->GoToLineCol(line + 1, col >= 1 && col <= len ? col + 1 : 1);
    if (focus) app_.focusEditor();
  };
  // Both callbacks move the cursor; only a jump also takes the focus to the editor.
  symbols_->OnReveal = [moveTo](int64_t line, int64_t col) { moveTo(line, col, false); };
  symbols_->OnJump = [moveTo](int64_t line, int64_t col) { moveTo(line, col, true); };
  app_.Sidebar->ReplacePanelWidget("outline", symbols_->Adapter);
  // The hooks are stored in app_ and may outlive the panel, so they hold it weakly and do nothing
  // once it is gone.
  std::weak_ptr<SymbolsPanel> weak = symbols_;
  app_.settingsHooks.applyOutlinePanel = [weak](const std::string& mode) {
    if (auto p = weak.lock()) p->SetIcons(mode);
  };
  app_.settingsHooks.panelChevrons.push_back([weak](char32_t collapsed, char32_t expanded) {
    if (auto p = weak.lock()) {
      p->Tree->Config.ChevronCollapsed = collapsed;
      p->Tree->Config.ChevronExpanded = expanded;
    }
  });
}

// A hidden panel stops the running request but keeps its rows. A tab without a text file on disk
// empties the panel.
void LanguageFeatures::RefreshSymbols() {
  if (!symbols_ || !app_.Sidebar || app_.Sidebar->ActivePanel != "outline") return StopSymbols();
  auto* t = activeDocTab();
  if (t && t->IsText() && !t->Virtual && !t->FilePath.empty())
    return RequestDocumentSymbols(t->FilePath, t->DetectedLanguage);
  StopSymbols();
  // With the path forgotten, the next request counts as a new document and may show the loading
  // text.
  symbols_->Path.clear();
  symbols_->Clear();
}

void LanguageFeatures::StopSymbols() {
  if (symbolsTask_) symbolsTask_->Stop();
}

void LanguageFeatures::SelectNearestSymbol(int64_t line) {
  if (symbols_) symbols_->SelectNearest(line);
}

// Reads the live buffer, unsaved edits included, so the path has to be the active tab's; otherwise
// the rows would describe another document.
std::vector<lsp::DocumentSymbol> LanguageFeatures::fallbackSymbols(const std::string& path,
                                                                   const std::string& language) {
  auto* pane = completionPane();
  auto* t = activeDocTab();
  if (!pane || !t || t->FilePath != path) return {};
  if (isMarkdown(path, language)) return markdownSymbols(pane->Buf->Lines().Strings());
  if (!isGoFile(path, language)) return {};
  std::string text;
  const auto& lines = pane->Buf->Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    // Newlines go between lines only: "a" and "b" give "a\nb", with none at the end.
    if (i) text += '\n';
    text += lines[i].view();
  }
  return goSymbols(text);
}

void LanguageFeatures::ApplySymbols(const std::vector<lsp::DocumentSymbol>& symbols) {
  if (!symbols_) return;
  symbols_->SetSymbols(symbols);
  auto* pane = completionPane();
  symbols_->SelectNearest(pane && pane->Cursor ? pane->Cursor->Line : 0);
}

// Local rows win over every status text. With none, the panel names the reason: no server for the
// language, a program that isn't installed, or a pending answer.
void LanguageFeatures::RequestDocumentSymbols(const std::string& path, const std::string& language) {
  if (!symbols_) return;
  StopSymbols();
  // Must be read before Path is overwritten; it decides whether the old rows may stay during the
  // wait.
  const bool same = symbols_->Path == path;
  symbols_->Path = path;
  auto local = fallbackSymbols(path, language);
  auto res = services_ ? services_->lspResolve(path, language) : std::nullopt;
  if (!res) {
    // Plain text, or a document without a language, shows an empty outline instead of a complaint
    // about a missing server.
    if (!local.empty() || language.empty() || base::EqualFoldASCII(language, "plaintext")) return ApplySymbols(local);
    return symbols_->SetStatus(i18n::Format("status.noLanguageServerFor", {{"lang", language}}));
  }
  // Looking the program up first lets the message name it, and no job is scheduled for a server
  // that can't start.
  if (auto cfg = manager_->ServerConfig(res->Name);
      cfg && !cfg->Command.empty() && !base::LookPath(cfg->Command.front()).ok()) {
    if (!local.empty()) return ApplySymbols(local);
    return symbols_->SetStatus(i18n::Format("status.isNotInstalled", {{"program", cfg->Command.front()}}));
  }
  // With no local rows, a refresh of the same document keeps what is shown; only a new document or
  // an empty list changes to the loading text.
  if (!local.empty())
    ApplySymbols(local);
  else if (!same || symbols_->Tree->Config.Items.empty())
    symbols_->SetStatus(std::string(i18n::Text("status.loadingSymbols")));
  auto clock = app_.tasks.clock ? app_.tasks.clock : asynctask::RealClock();
  // The worker gets its own lines and local rows, taken at the time of the request, and never
  // reads the editor.
  scheduleSymbols(path, [m = manager_, name = res->Name, dir = services_->lspWorkDir(path), path,
                         lines = services_->lspLines(path), local = std::move(local),
                         clock](const base::Context& ctx) -> base::Result<symbolsReply> {
    auto client = m->ClientForLanguage(name, dir);
    if (!client.ok()) {
      base::LogError("lsp client", {{"err", client.error().message()}});
      // Returned as a value, not as an error: the completion in scheduleSymbols drops errors, and
      // this message has to reach the panel.
      return symbolsReply{local, std::string(i18n::Text("lsp.languageServerUnavailable"))};
    }
    const std::string uri = lsp::FileURI(path);
    auto symbols = readSymbolsWithRetry(
        ctx, [&] { return (*client)->DocumentSymbols(ctx, uri); }, clock);
    if (!symbols.ok()) {
      // A stopped request does return an error, so its result is dropped without a log line.
      if (ctx.Done()) return ctx.Err();
      base::LogError("lsp documentSymbol", {{"err", symbols.error().message()}});
      return symbolsReply{local, lspStatusMessage(symbols.error())};
    }
    runeSymbols(lines, *symbols);
    return symbolsReply{std::move(*symbols), ""};
  });
}

void LanguageFeatures::scheduleSymbols(const std::string& path, symbolsJob job) {
  if (!symbolsTask_) symbolsTask_ = NewTask<symbolsReply>(app_, {});
  std::weak_ptr<bool> alive = alive_;
  symbolsTask_->Schedule(std::move(job), [this, alive, path](symbolsReply r, base::Error err) {
    // An error here leaves the panel as it is; the weak flag is tested before any member is used.
    if (err || alive.expired()) return;
    applySymbolsReply(path, r);
  });
}

// The active file may have changed while the server worked; an answer for another path is dropped.
void LanguageFeatures::applySymbolsReply(const std::string& path, const symbolsReply& r) {
  if (!symbols_ || !app_.EditorGroup || app_.EditorGroup->ActiveFilePath() != path) return;
  // The status shows only when there are no rows, so a local outline outlasts a server error. A
  // good but empty answer has no status and clears the panel.
  if (r.symbols.empty() && !r.status.empty()) return symbols_->SetStatus(r.status);
  ApplySymbols(r.symbols);
}

}  // namespace zuv::app
