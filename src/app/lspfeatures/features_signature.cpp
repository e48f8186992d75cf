// Signature help while typing a call: a trigger character asks the server once the
// edit's change notice is written; ")" closes the popup.
#include <algorithm>

#include "app/lspfeatures/completion.h"
#include "app/lspfeatures/features.h"
#include "app/lspfeatures/signature.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/panels/hover.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {

// Runs after an edit and decides from the text at the cursor whether to ask, close or do nothing.
// The settings are tested first, so with signature help off a ")" doesn't close a popup either.
void LanguageFeatures::CheckSignatureHelpTrigger(const DoneSignal& sent) {
  const auto& s = app_.Settings.Autocomplete;
  if (!s.Enabled || !s.SignatureHelp || !services_ || !manager_) return;
  auto* pane = completionPane();
  // As completion: asked for by typing a trigger, not by an undo that lands after one.
  if (!pane || !pane->Cursor || !pane->ChangeWasTyped()) return;
  const int64_t line = pane->Cursor->Line, col = pane->Cursor->Col;
  // There is nothing before column 0 to look at, and the line check guards the index into the
  // buffer's lines.
  if (col <= 0 || line < 0 || line >= pane->Buf->LineCount()) return;
  const std::string ch(identifierBefore(pane->Buf->Lines()[static_cast<size_t>(line)], col).before);
  if (ch.empty()) return;
  // Handled ahead of the server lookup, so closing works even when the language has no server.
  if (ch == ")") {
    DismissSignatureHelp();
    return;
  }
  auto* t = activeDocTab();
  auto res = services_->lspResolve(t->FilePath, t->DetectedLanguage);
  if (!res) return;
  // The list is empty while the server is still starting; a "(" typed then asks nothing.
  const auto triggers = manager_->SignatureHelpTriggerCharacters(res->Name);
  if (std::find(triggers.begin(), triggers.end(), ch) == triggers.end()) return;
  RequestSignatureHelp(t->FilePath, t->DetectedLanguage, line, col, sent);
}

// The buffer id, line and column are taken now and travel with the request, so applySignatureHelp
// can tell whether the answer still fits the cursor.
void LanguageFeatures::RequestSignatureHelp(const std::string& path, const std::string& language, int64_t line,
                                            int64_t col, const DoneSignal& sent) {
  auto res = services_ ? services_->lspResolve(path, language) : std::nullopt;
  auto* pane = completionPane();
  if (!res || !pane) return;
  const uint64_t buf = pane->Buf->Id();
  const int64_t character = services_->lspColumn(path, line, col);
  const std::string dir = services_->lspWorkDir(path);
  // The task is created on first use and kept, so StopSignatureHelp has one place to stop the
  // request.
  if (!completion_.signature) completion_.signature = NewTask<std::optional<SignatureHelpResult>>(app_, {});
  // Held weakly, so the completion below can see that this object is gone before it touches a
  // member.
  std::weak_ptr<bool> alive = alive_;
  completion_.signature->Schedule(
      [m = manager_, name = res->Name, dir, uri = lsp::FileURI(path), line, character,
       sent](const base::Context& ctx) -> base::Result<std::optional<SignatureHelpResult>> {
        // The server must have the text holding the trigger first.
        if (sent) {
          // If the wait fails or is cancelled, the job ends without sending a request about text
          // the server may not have.
          if (auto err = sent.Wait(ctx)) return err;
        }
        auto client = m->ClientForLanguage(name, dir);
        if (!client.ok()) {
          base::LogError("lsp client", {{"err", client.error().message()}});
          return client.error();
        }
        auto help = (*client)->SignatureHelp(ctx, uri, line, character);
        if (!help.ok()) {
          // A stopped request fails by design, so only failures of a live one are logged.
          if (!ctx.Done()) base::LogError("lsp signatureHelp", {{"err", help.error().message()}});
          return help.error();
        }
        // No signatures counts as success with an empty value, which applySignatureHelp ignores; a
        // popup already shown stays.
        if (!*help || (*help)->Signatures.empty()) return std::optional<SignatureHelpResult>();
        SignatureHelpResult r = LspToSignatureHelpResult(**help);
        if (!r.Label.empty()) base::LogDebug("lsp signature help response", {{"label", r.Label}});
        return std::optional<SignatureHelpResult>(std::move(r));
      },
      [this, alive, buf, line, col](std::optional<SignatureHelpResult> r, base::Error err) {
        if (err || alive.expired()) return;
        applySignatureHelp(buf, line, col, std::move(r));
      });
}

// Accepts an answer only for the same buffer and line, with the cursor at or right of where it was
// asked. Asked at column 2, it still shows when typing has reached column 5, but not when the
// cursor went back to column 1.
void LanguageFeatures::applySignatureHelp(uint64_t buf, int64_t line, int64_t col,
                                          std::optional<SignatureHelpResult> result) {
  if (!result || result->Label.empty()) return;
  auto* pane = completionPane();
  if (!pane || pane->Buf->Id() != buf || !pane->Cursor) return;
  if (pane->Cursor->Line != line || pane->Cursor->Col < col) return;
  ShowSignatureHelp(*result);
}

// A new widget replaces the shown one. The two offsets mark the active parameter inside the label,
// the end exclusive: in "f(int a, int b)", 2 and 7 cover "int a".
void LanguageFeatures::ShowSignatureHelp(const SignatureHelpResult& r) {
  if (!app_.EditorGroup) return;
  auto w = std::make_shared<ui::SignatureHelpWidget>();
  w->Label = r.Label;
  w->ActiveParamStart = r.ParamStart;
  w->ActiveParamEnd = r.ParamEnd;
  app_.EditorGroup->SignatureHelp = std::move(w);
}

// Both halves are needed: clearing the popup alone would let a request still running open it
// again.
void LanguageFeatures::DismissSignatureHelp() {
  CloseSignatureHelp();
  StopSignatureHelp();
}

void LanguageFeatures::CloseSignatureHelp() {
  if (app_.EditorGroup) app_.EditorGroup->SignatureHelp = nullptr;
}

// Before the first request there is no task, and this does nothing.
void LanguageFeatures::StopSignatureHelp() {
  if (completion_.signature) completion_.signature->Stop();
}

bool LanguageFeatures::SignatureHelpShown() const { return app_.EditorGroup && app_.EditorGroup->SignatureHelp; }

}  // namespace zuv::app
