// Completion while typing: the typing pause, the request, the popup and its narrowing,
// and accepting an entry.
#include <algorithm>

#include "app/lspfeatures/completion.h"
#include "app/lspfeatures/features.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/positions.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Null without an editor group. The tab may hold something other than text, so callers that need a
// document check IsText() themselves.
ui::editorTab* LanguageFeatures::activeDocTab() { return app_.EditorGroup ? app_.EditorGroup->activeTab() : nullptr; }

// The rest of the flow reaches the pane through here. It is returned only while the active tab is
// text and its buffer is the one the pane shows; a non-null result also means that
// app_.EditorGroup is set, which insertCompletion relies on.
ui::EditorPaneWidget* LanguageFeatures::completionPane() {
  if (!app_.EditorGroup || !app_.EditorGroup->Editor) return nullptr;
  ui::editorTab* t = app_.EditorGroup->activeTab();
  if (!t || !t->IsText() || t->Buf != app_.EditorGroup->Editor->Buf) return nullptr;
  return app_.EditorGroup->Editor.get();
}

identPos LanguageFeatures::identStart() {
  auto* pane = completionPane();
  return pane ? identStartIn(*pane) : identPos{};
}

// Identifies the identifier being completed by buffer, line and start, leaving out the cursor
// column. Going from "f" to "fo" keeps the target equal, so a late answer still fits, while a move
// to another line changes it.
completionTarget LanguageFeatures::currentCompletionTarget() {
  auto* pane = completionPane();
  if (!pane) return {};
  const identPos id = identStartIn(*pane);
  return {pane->Buf->Id(), id.line, id.start};
}

// Empty without a pane or cursor, and also when the cursor's line lies outside the buffer, so
// Lines() is not indexed out of range.
std::string LanguageFeatures::currentPrefix() {
  auto* pane = completionPane();
  if (!pane) return {};
  if (!pane->Cursor) return {};
  const int64_t line = pane->Cursor->Line;
  if (line < 0 || line >= pane->Buf->LineCount()) return {};
  return std::string(
      identifierBefore(pane->Buf->Lines()[static_cast<size_t>(line)], pane->Cursor->Col).ident);
}

// Empty at column 0, where nothing precedes the cursor; isCompletionTrigger then answers false.
std::string LanguageFeatures::charBeforeCursor() {
  auto* pane = completionPane();
  if (!pane || !pane->Cursor) return {};
  const int64_t line = pane->Cursor->Line, col = pane->Cursor->Col;
  if (col <= 0 || line < 0 || line >= pane->Buf->LineCount()) return {};
  return std::string(identifierBefore(pane->Buf->Lines()[static_cast<size_t>(line)], col).before);
}

// The characters come from the server that resolves for the active tab. One that is still starting
// has reported none yet, so the answer is false until it is ready.
bool LanguageFeatures::isCompletionTrigger(const std::string& ch) {
  if (ch.empty() || !services_ || !manager_) return false;
  auto* t = activeDocTab();
  if (!t || !t->IsText()) return false;
  auto res = services_->lspResolve(t->FilePath, t->DetectedLanguage);
  return res && contains(manager_->CompletionTriggerCharacters(res->Name), ch);
}

bool LanguageFeatures::IsAutocompleteActive() const {
  return app_.EditorGroup && app_.EditorGroup->Autocomplete != nullptr;
}

// Each typed change restarts the pause, and HandleAutocompleteTrigger runs only once the typing
// has rested for the whole delay.
void LanguageFeatures::ScheduleAutocomplete() {
  const auto& s = app_.Settings.Autocomplete;
  if (!s.Enabled || !s.AutoSuggest || !services_) return;
  // Completion opens for typing: an undo, a paste or a replacement that leaves an
  // identifier before the cursor must not offer a popup the next Enter accepts. Such
  // an edit ends a pause that typing began.
  if (auto* pane = completionPane(); !pane || !pane->ChangeWasTyped()) {
    if (completion_.debounce) completion_.debounce->Stop();
    return;
  }
  const auto delay = std::chrono::milliseconds(s.Debounce);
  // The delay is fixed when the task is made, so a changed setting needs a new task; the old one
  // is released first. Otherwise the same task serves every key.
  if (!completion_.debounce || completion_.delay != delay) {
    if (completion_.debounce) app_.releaseTask(completion_.debounce);
    asynctask::TaskOptions o;
    o.Delay = delay;
    completion_.debounce = NewTask<bool>(app_, o);
    completion_.delay = delay;
  }
  // Taken now and compared when the pause ends: if the cursor has gone to another identifier or
  // line meanwhile, nothing is requested.
  const completionTarget target = currentCompletionTarget();
  std::weak_ptr<bool> alive = alive_;
  // The job itself does nothing; only its delay matters. The callback tests alive before it
  // touches any member, because it may run after this object is gone.
  completion_.debounce->Schedule([](const base::Context&) -> base::Result<bool> { return true; },
                                 [this, alive, target](bool, base::Error err) {
                                   if (err || alive.expired()) return;
                                   if (currentCompletionTarget() == target) HandleAutocompleteTrigger();
                                 });
}

void LanguageFeatures::HandleAutocompleteTrigger() {
  const std::string ch = charBeforeCursor();
  const bool trigger = isCompletionTrigger(ch);
  // Must come before the next check: a trigger typed into an open popup closes it, so the code
  // falls through to a new request. With any other character an open popup stays and no request is
  // made.
  if (trigger && IsAutocompleteActive()) DismissAutocomplete();
  if (IsAutocompleteActive()) return;
  if (currentPrefix().empty() && !trigger) return;
  auto* t = activeDocTab();
  if (!t) return;
  const identPos id = identStart();
  // The character is passed on even when it is no trigger; the request compares it with the
  // client's own list before naming it to the server.
  RequestCompletions(t->FilePath, t->DetectedLanguage, id.line, id.col, ch);
}

void LanguageFeatures::RequestCompletions(const std::string& path, const std::string& language, int64_t line,
                                          int64_t col, const std::string& trigger) {
  auto res = services_ ? services_->lspResolve(path, language) : std::nullopt;
  // Without a server the request stops quietly: it runs after every typing pause, and
  // the command that asks for completions says itself that no server is configured.
  if (!res) return;
  if (!completionPane()) return;
  // Taken after the pane check, so the target belongs to a real pane and not to the empty default.
  const completionTarget target = currentCompletionTarget();
  std::vector<std::string> lines = services_->lspLines(path);
  const std::string_view text =
      line >= 0 && line < static_cast<int64_t>(lines.size()) ? std::string_view(lines[static_cast<size_t>(line)]) : "";
  // LSP positions count UTF-16 code units, in which a character outside the Basic Multilingual
  // Plane takes two, so the column must be converted against the line's text.
  const int64_t character = lsp::PositionToUTF16(text, col);
  const std::string dir = services_->lspWorkDir(path);
  if (!completion_.read) completion_.read = NewTask<completionReply>(app_, {});
  std::weak_ptr<bool> alive = alive_;
  completion_.read->Schedule(
      [m = manager_, name = res->Name, dir, path, line, col, character, trigger,
       lines = std::move(lines)](const base::Context& ctx) -> base::Result<completionReply> {
        auto client = m->ClientForLanguage(name, dir);
        if (!client.ok()) {
          base::LogError("lsp client", {{"err", client.error().message()}});
          return client.error();
        }
        lsp::CompletionParams p;
        p.TextDocument.URI = lsp::FileURI(path);
        p.Position = {line, character};
        lsp::CompletionContext cc;
        // In LSP, kind 2 means a trigger character caused the request and kind 1 that it was
        // invoked otherwise, as by typing an identifier. The character is sent only with kind 2.
        if (!trigger.empty() && contains((*client)->CompletionTriggerCharacters(), trigger)) {
          cc.TriggerKind = 2;
          cc.TriggerCharacter = trigger;
        } else {
          cc.TriggerKind = 1;
        }
        p.Context = cc;
        base::LogDebug("lsp completion request",
                       {{"path", path}, {"line", line}, {"col", col}, {"triggerChar", trigger}});
        auto items = (*client)->Completion(ctx, p);
        if (!items.ok()) {
          // A request that was cancelled is expected to fail and is not logged as an error.
          if (!ctx.Done()) base::LogError("lsp completion", {{"err", items.error().message()}});
          return items.error();
        }
        base::LogDebug("lsp completion response", {{"count", static_cast<int64_t>(items->size())}});
        completionReply r;
        // Converted before the next line moves the items away. The lines travel with the reply
        // because the edits' positions refer to that text.
        r.items = LspToUICompletions(*items, lines);
        r.lspItems = std::move(*items);
        r.lines = lines;
        r.col = col;
        return r;
      },
      [this, alive, target](completionReply r, base::Error err) {
        if (err || alive.expired()) return;
        applyCompletionReply(target, std::move(r));
      });
}

// Drops an empty answer and one whose target is no longer current. The lines and column are kept
// for insertCompletion, which needs the state the request was made for.
void LanguageFeatures::applyCompletionReply(const completionTarget& target, completionReply reply) {
  if (reply.items.empty() || !(target == currentCompletionTarget())) return;
  completion_.lines = std::move(reply.lines);
  completion_.col = reply.col;
  ShowAutocomplete(std::move(reply.items), std::move(reply.lspItems));
}

// The full lists are stored before filtering, so they stay filled even when no entry passes and no
// popup opens. The filter uses the prefix of this moment, which includes letters typed while the
// answer was on its way.
void LanguageFeatures::ShowAutocomplete(std::vector<ui::CompletionItem> items,
                                        std::vector<lsp::CompletionItem> lspItems) {
  CompletionItems = std::move(items);
  LspCompletionItems = std::move(lspItems);
  auto filtered = ui::FilterCompletions(CompletionItems, currentPrefix());
  if (filtered.empty() || !app_.EditorGroup) return;
  auto popup = ui::NewAutocompleteWidget(std::move(filtered), app_.Settings.Appearance.Icons);
  std::weak_ptr<bool> alive = alive_;
  popup->OnSelect = [this, alive](ui::CompletionItem item) {
    if (alive.expired()) return;
    // Must run before CloseAutocomplete, which clears the server items and lines that the
    // insertion reads.
    resolveAndInsert(std::move(item));
    CloseAutocomplete();
  };
  popup->OnDismiss = [this, alive] {
    if (!alive.expired()) CloseAutocomplete();
  };
  app_.EditorGroup->Autocomplete = std::move(popup);
}

// Filters the full list again rather than the shown one, so deleting a letter can bring entries
// back. With an empty prefix right after a trigger character, the popup stays as it is.
void LanguageFeatures::RefreshAutocomplete() {
  if (!IsAutocompleteActive() || CompletionItems.empty()) return;
  const std::string prefix = currentPrefix();
  if (prefix.empty()) {
    if (!isCompletionTrigger(charBeforeCursor())) DismissAutocomplete();
    return;
  }
  auto filtered = ui::FilterCompletions(CompletionItems, prefix);
  if (filtered.empty()) {
    DismissAutocomplete();
    return;
  }
  app_.EditorGroup->Autocomplete->SetItems(std::move(filtered));
}

// Leaves the pause and the request running; CloseAutocomplete stops those too, so that neither
// opens a popup again after the user has accepted or dismissed one.
void LanguageFeatures::DismissAutocomplete() {
  if (app_.EditorGroup) app_.EditorGroup->Autocomplete = nullptr;
  CompletionItems.clear();
  LspCompletionItems.clear();
  completion_.lines.clear();
}

void LanguageFeatures::CloseAutocomplete() {
  DismissAutocomplete();
  if (completion_.debounce) completion_.debounce->Stop();
  if (completion_.read) completion_.read->Stop();
}

// The popup's entry is matched to the server's item by label, and the first match wins. If
// resolving is skipped or fails, the item is inserted as first received.
void LanguageFeatures::resolveAndInsert(ui::CompletionItem entry) {
  const lsp::CompletionItem* found = nullptr;
  for (const auto& it : LspCompletionItems) {
    if (it.Label == entry.Label) {
      found = &it;
      break;
    }
  }
  std::optional<lsp::CompletionItem> use;
  if (found) use = *found;
  auto* t = activeDocTab();
  if (found && found->AdditionalTextEdits.empty() && t && t->IsText() && services_ && manager_) {
    if (auto res = services_->lspResolve(t->FilePath, t->DetectedLanguage)) {
      // Null while the server is not ready, so accepting does not wait for one to start.
      if (auto client = manager_->ReadyClient(res->Name)) {
        // The one request of the completion flow the loop waits for, bounded by the
        // client's own time-out.
        auto resolved = client->ResolveCompletion(*found);
        if (resolved.ok()) {
          appendUIEdits(entry.AdditionalEdits, completion_.lines, resolved->AdditionalTextEdits);
          // The resolved item replaces the first one only if it has a text edit; otherwise the
          // edit from the original answer still counts.
          if (resolved->TextEdit) use = std::move(*resolved);
        }
      }
    }
  }
  insertCompletion(entry, use ? completionTextEdit(*use) : std::nullopt);
}

void LanguageFeatures::insertCompletion(const ui::CompletionItem& entry, const std::optional<lsp::TextEdit>& edit) {
  auto* pane = completionPane();
  if (!pane) return;
  if (insertCompletionInto(*pane, entry, edit, completion_.lines, completion_.col)) app_.EditorGroup->ScrollToCursor();
}

}  // namespace zuv::app
