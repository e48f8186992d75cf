// Formatting: by the document's language server (in the background on request, on the
// loop through a ready server when saving) and by an external formatter program.
#include "app/lspfeatures/edits.h"
#include "app/lspfeatures/features.h"
#include "app/lspfeatures/formatter.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/log.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "core/undo/commands.h"
#include "i18n/i18n.h"
#include "jsonrpc/codec.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {

namespace {

void warnFormat(App& app, const std::string& text) { app.statusMessage(text, view::NotifyWarning); }

// Newlines go between lines, not after the last one: {"a", "b"} gives "a\nb", while {"a", ""}
// gives "a\n". An empty buffer gives an empty string.
std::string joinedLines(const buffer::Buffer& buf) {
  std::string out;
  const auto& lines = buf.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i].view();
  }
  return out;
}

}  // namespace

// Plain text has no language and so no server to miss; it is passed over without a message.
void LanguageFeatures::notConfigured(const std::string& language) {
  if (language.empty()) return;
  warnFormat(app_, i18n::Format("status.languageServerIsNotConfigured", {{"lang", language}}));
}

// Returns the tab width and whether to indent with spaces. Both values come from the same source:
// the pane's pair when its TabSize is above zero, else the settings' pair. A pane with width 4 and
// UseTabs set gives {4, false}, whatever the settings say.
std::pair<int64_t, bool> LanguageFeatures::formattingOptions() {
  auto* pane = app_.EditorGroup ? app_.EditorGroup->Editor.get() : nullptr;
  if (pane && pane->TabSize > 0) return {pane->TabSize, !pane->UseTabs};
  return {app_.Settings.Editor.TabSize, app_.Settings.Editor.InsertSpaces};
}

// Gathers on the loop what the job needs, then hands the blocking server calls to a worker. The
// worker captures values and not `this`, so it never reads the pane or buffer while they change;
// its result comes back through Post.
void LanguageFeatures::requestFormatting(const std::string& path, const std::string& language,
                                         std::optional<lsp::Range> range) {
  auto res = services_ ? services_->lspResolve(path, language) : std::nullopt;
  if (!res) return notConfigured(language);
  auto* pane = completionPane();
  if (!pane) return;
  if (range) {
    // The caller's columns count characters, while the server's may count UTF-16 units. In "😀ab
    // cd" column 1 becomes 2 and column 4 becomes 5, because the emoji takes two units.
    range->Start.Character = services_->lspColumn(path, range->Start.Line, range->Start.Character);
    range->End.Character = services_->lspColumn(path, range->End.Line, range->End.Character);
  }
  const auto [tabSize, spaces] = formattingOptions();
  // Id and version are taken before the request leaves. applyFormattingResult compares them with
  // the live buffer, since the edits' positions fit this exact text only.
  FormattingResult base{path, pane->Buf->Id(), pane->Buf->Version(), {}};
  workers_.Go([m = manager_, name = res->Name, dir = services_->lspWorkDir(path), post = opts_.Post, range,
               tabSize = tabSize, spaces = spaces, base = std::move(base)]() mutable {
    // Every outcome is told: a request that ends without a word looks like a dead key.
    base.Server = name;
    // Getting the client may start the server, and that can be slow or fail, so it happens on the
    // worker.
    auto client = m->ClientForLanguage(name, dir);
    if (!client.ok()) {
      base::LogError("lsp client", {{"err", client.error().message()}});
      base.Err = client.error();
      (void)post(std::any(std::move(base)));
      return;
    }
    const std::string uri = lsp::FileURI(base.Path);
    // An engaged range selects the range request; without one the whole document is formatted.
    auto edits = range ? (*client)->RangeFormatting(uri, *range, tabSize, spaces)
                       : (*client)->Formatting(uri, tabSize, spaces);
    if (!edits.ok()) {
      base::LogError(range ? "lsp rangeFormatting" : "lsp formatting", {{"err", edits.error().message()}});
      base.Err = edits.error();
    } else {
      base.Edits = std::move(*edits);
    }
    (void)post(std::any(std::move(base)));
  });
}

void LanguageFeatures::RequestFormatting(const std::string& path, const std::string& language) {
  requestFormatting(path, language, std::nullopt);
}

void LanguageFeatures::RequestRangeFormatting(const std::string& path, const std::string& language,
                                              int64_t startLine, int64_t startCol, int64_t endLine, int64_t endCol) {
  lsp::Range r;
  r.Start = {startLine, startCol};
  r.End = {endLine, endCol};
  requestFormatting(path, language, r);
}

// Reports or applies what requestFormatting's worker posted. Errors and empty results are told
// first, whichever document is now open, as they change no text. Edits must then pass three checks
// in turn: same active path, same buffer id, same version.
void LanguageFeatures::applyFormattingResult(const FormattingResult& r) {
  if (r.Err) {
    // A server that has no formatting answers "method not found": say it plainly.
    if (auto* rpc = jsonrpc::AsRPCError(r.Err); rpc && rpc->Code == jsonrpc::kMethodNotFound && !r.Server.empty())
      return warnFormat(app_, i18n::Format("status.serverCannotFormat", {{"server", r.Server}}));
    return warnFormat(app_, i18n::Format("status.format", {{"error", r.Err.message()}}));
  }
  if (r.Edits.empty()) {
    // Without a server name there is nothing to put in the message, so an empty result then ends
    // silently.
    if (!r.Server.empty())
      app_.statusMessage(i18n::Format("status.formatNoChanges", {{"server", r.Server}}), view::NotifyInfo);
    return;
  }
  auto* pane = app_.EditorGroup ? app_.EditorGroup->Editor.get() : nullptr;
  if (!pane) return;
  if (app_.EditorGroup->ActiveFilePath() != r.Path)
    return warnFormat(app_, i18n::Format("status.formatFileClosed", {{"filename", base::Base(r.Path)}}));
  // The path alone is not enough: a file closed and opened again has the same path but another
  // buffer. Id 0 stands for no buffer and never matches.
  auto* cur = completionPane();
  if (r.Buffer == 0 || !cur || cur->Buf->Id() != r.Buffer)
    return warnFormat(app_, std::string(i18n::Text("status.formatFileReopened")));
  // One edit made meanwhile shifts positions, so the server's ranges could hit the wrong
  // characters.
  if (cur->Buf->Version() != r.Version) return warnFormat(app_, std::string(i18n::Text("status.formatFileChanged")));
  ApplyTextEdits(app_, r.Edits);
}

// Formats within the save itself: it waits for the answer and applies it in the same call, so no
// id or version has to be compared. Every way out without edits leaves the text as it is, and a
// failed request goes to the log, not to the status bar.
void LanguageFeatures::FormatOnSave() {
  auto* t = activeDocTab();
  if (!t || !t->IsText() || !services_ || !manager_) return;
  auto res = services_->lspResolve(t->FilePath, t->DetectedLanguage);
  if (!res) return;
  const auto [tabSize, spaces] = formattingOptions();
  // A save never starts a server.
  auto client = manager_->ReadyClient(res->Name);
  if (!client) return;
  auto edits = client->Formatting(lsp::FileURI(t->FilePath), tabSize, spaces);
  if (!edits.ok()) {
    base::LogError("lsp formatOnSave", {{"err", edits.error().message()}});
    return;
  }
  if (!edits->empty()) ApplyTextEdits(app_, *edits);
}

// Pipes the whole text through the formatter and swaps in its output. An empty error means
// success, but also no pane or nothing to replace; on an error the buffer has not been touched.
base::Error LanguageFeatures::applyExternalFormatter(const std::string& tmpl, const std::string& path) {
  auto* pane = completionPane();
  if (!pane) return {};
  const std::string text = joinedLines(*pane->Buf);
  auto out = runFormatter(formatterFields(tmpl, path), text, opts_.FormatterTimeLimit);
  if (!out.ok()) return out.error();
  auto replacement =
      formatterReplacement(text, std::move(*out), pane->Buf->ShowTrailingNewline, pane->Buf->InsertFinalNewline);
  if (!replacement.ok()) return replacement.error();
  // An empty optional means the output calls for no change. Leaving here keeps the undo stack and
  // the dirty flag as they were.
  if (!*replacement) return {};
  const auto& lines = pane->Buf->Lines();
  // The deletion ends after the last character of the last line. Lines {"ab", "c"} give last 1 and
  // lastLen 1, so it runs from 0,0 to 1,1. With no lines last is -1, and the end is held at 0,0.
  const auto last = static_cast<int64_t>(lines.size()) - 1;
  const int64_t lastLen = last >= 0 ? buffer::RuneCount(lines[static_cast<size_t>(last)].view()) : 0;
  // Deletion and paste travel in one batch, so a single undo brings back the old text. The
  // deletion comes first, leaving an empty document for the paste at 0,0.
  std::vector<undo::CommandPtr> cmds;
  cmds.push_back(std::make_unique<undo::DeleteSelectionCommand>(0, 0, std::max<int64_t>(last, 0), lastLen));
  cmds.push_back(std::make_unique<undo::PasteCommand>(0, 0, std::move(**replacement), ""));
  pane->ExecCommand(std::make_unique<undo::BatchCommand>(std::move(cmds)));
  // The cursor keeps its place, unless the shorter text no longer holds it.
  if (pane->Cursor) {
    pane->clampCursor();
    pane->clampCol();
  }
  pane->FlushOnChange();
  return {};
}

// The command is chosen by the file's extension. Unlike on save, a file without a formatter is
// worth a message here, because the user asked for one.
void LanguageFeatures::RunExternalFormatter() {
  auto* t = activeDocTab();
  if (!t || !t->IsText()) return;
  const std::string tmpl = formatterForFile(app_.Settings.Formatters, t->FilePath);
  if (tmpl.empty())
    return warnFormat(app_, i18n::Format("status.noFormatterConfiguredForFiles", {{"ext", formatterExtension(t->FilePath)}}));
  if (auto err = applyExternalFormatter(tmpl, t->FilePath))
    warnFormat(app_, i18n::Format("status.format", {{"error", formatterErrorMessage(err)}}));
}

// Returns true when the save needs no server formatting: the formatter succeeded or it timed out.
// It returns false for a missing or non-text tab, when no formatter is configured, and after other
// failures, so that the server can still be tried.
bool LanguageFeatures::FormatExternalOnSave() {
  auto* t = activeDocTab();
  if (!t || !t->IsText()) return false;
  const std::string tmpl = formatterForFile(app_.Settings.Formatters, t->FilePath);
  if (tmpl.empty()) return false;
  auto err = applyExternalFormatter(tmpl, t->FilePath);
  if (!err) return true;
  warnFormat(app_, i18n::Format("status.formatOnSave", {{"error", formatterErrorMessage(err)}}));
  // After a timeout the text is unchanged, yet the answer is true: the save has already waited out
  // the whole limit.
  return err.Is(ErrFormatterTimeout());
}

}  // namespace zuv::app
