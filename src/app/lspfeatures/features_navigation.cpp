// Position requests: going to a definition, an implementation or a type definition,
// finding every reference, and renaming. Each runs on its own worker and hands its
// answer to the loop; none is de-duplicated or cancelled, so answers land in the order
// they arrive.
#include "app/lspfeatures/edits.h"
#include "app/lspfeatures/features.h"
#include "app/lspfeatures/navigation.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/positions.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/panels/lists.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {

// Everything the worker needs is read here first: the server name, the working directory, the URI
// and the converted column. The worker's lambda captures no this, so a job gets only copied values
// and the post function and must hand its result back through post.
void LanguageFeatures::atPosition(const std::string& path, const std::string& language, int64_t line, int64_t col,
                                  positionJob job) {
  // A missing services_ and a language with no server both end in the same notice, before any
  // worker starts.
  auto res = services_ ? services_->lspResolve(path, language) : std::nullopt;
  if (!res) return notConfigured(language);
  const int64_t character = services_->lspColumn(path, line, col);
  workers_.Go([m = manager_, name = res->Name, dir = services_->lspWorkDir(path), post = opts_.Post,
               uri = lsp::FileURI(path), line, character, job = std::move(job)] {
    auto client = m->ClientForLanguage(name, dir);
    if (!client.ok()) {
      // A client that can't be had is only logged; nothing is posted, so the user sees no message
      // for it.
      base::LogError("lsp client", {{"err", client.error().message()}});
      return;
    }
    job(**client, uri, line, character, post);
  });
}

// The method name picks the client call and also labels the log line, so the three location
// requests share one body.
void LanguageFeatures::requestLocation(const std::string& method, const std::string& path,
                                       const std::string& language, int64_t line, int64_t col) {
  using request = base::Result<std::vector<lsp::Location>> (lsp::Client::*)(const std::string&, int64_t, int64_t);
  // Stays null for a method outside the chain below; the job then returns before calling through
  // it.
  request send = nullptr;
  if (method == "textDocument/definition")
    send = &lsp::Client::Definition;
  else if (method == "textDocument/implementation")
    send = &lsp::Client::Implementation;
  else if (method == "textDocument/typeDefinition")
    send = &lsp::Client::TypeDefinition;
  atPosition(path, language, line, col,
             [method, send](lsp::Client& c, const std::string& uri, int64_t ln, int64_t ch, const postFn& post) {
               if (!send) return;
               auto locations = (c.*send)(uri, ln, ch);
               if (!locations.ok()) {
                 base::LogError("lsp " + method, {{"err", locations.error().message()}});
                 return;
               }
               // An empty list posts nothing, so no handler runs and the cursor stays where it
               // was.
               if (!locations->empty()) (void)post(std::any(LocationResult{std::move(*locations)}));
             });
}

void LanguageFeatures::RequestDefinition(const std::string& path, const std::string& language, int64_t line,
                                         int64_t col) {
  requestLocation("textDocument/definition", path, language, line, col);
}

void LanguageFeatures::RequestImplementation(const std::string& path, const std::string& language, int64_t line,
                                             int64_t col) {
  requestLocation("textDocument/implementation", path, language, line, col);
}

void LanguageFeatures::RequestTypeDefinition(const std::string& path, const std::string& language, int64_t line,
                                             int64_t col) {
  requestLocation("textDocument/typeDefinition", path, language, line, col);
}

void LanguageFeatures::RequestReferences(const std::string& path, const std::string& language, int64_t line,
                                         int64_t col) {
  atPosition(path, language, line, col,
             [](lsp::Client& c, const std::string& uri, int64_t ln, int64_t ch, const postFn& post) {
               // The last argument asks for the declaration as well as the uses. Unlike the
               // location requests, an empty list is still posted, because HandleReferencesResult
               // tells the user about it.
               auto locations = c.References(uri, ln, ch, true);
               if (!locations.ok()) {
                 base::LogError("lsp references", {{"err", locations.error().message()}});
                 return;
               }
               (void)post(std::any(ReferencesResult{std::move(*locations)}));
             });
}

void LanguageFeatures::RequestRename(const std::string& path, const std::string& language, int64_t line,
                                     int64_t col, const std::string& newName) {
  atPosition(path, language, line, col,
             [newName](lsp::Client& c, const std::string& uri, int64_t ln, int64_t ch, const postFn& post) {
               auto edit = c.Rename(uri, ln, ch, newName);
               if (!edit.ok()) {
                 base::LogError("lsp rename", {{"err", edit.error().message()}});
                 return;
               }
               // The first star opens the result, the second the optional edit inside it. A server
               // that answers without an edit causes no post.
               if (*edit) (void)post(std::any(RenameResult{std::move(**edit)}));
             });
}

// Only the first location counts; further ones are ignored. The file is opened before anything
// else, since GoToLineCol moves the cursor in whichever file is active.
void LanguageFeatures::HandleLocationResult(const LocationResult& r) {
  if (r.Locations.empty() || !app_.EditorGroup || !services_) return;
  const lsp::Location& loc = r.Locations.front();
  const std::string path = lsp::uriToPath(loc.URI);
  // A file that can't be opened gives a warning and leaves the cursor and the focus alone.
  if (base::Error err = app_.EditorGroup->OpenFile(path))
    return app_.statusMessage(err.message(), view::NotifyWarning);
  const auto lines = services_->lspLines(path);
  // The server may send any 64-bit line; limiting it here keeps the line + 1 below from
  // overflowing.
  const int64_t line = protocolLine(loc.Range.Start.Line);
  // A line outside the file is paired with empty text, which keeps the index within lines.
  const std::string_view text =
      line >= 0 && line < static_cast<int64_t>(lines.size()) ? std::string_view(lines[static_cast<size_t>(line)]) : "";
  app_.EditorGroup->GoToLineCol(line + 1, lsp::UTF16ToRuneColumn(text, loc.Range.Start.Character) + 1);
  app_.focusEditor();
}

// An empty answer shows a notice and returns before ShowReferences, so the previous rows stay in
// the panel.
void LanguageFeatures::HandleReferencesResult(const ReferencesResult& r) {
  if (r.Locations.empty())
    return app_.statusMessage(std::string(i18n::Text("status.noReferencesFound")), view::NotifyInfo);
  ShowReferences(r.Locations);
}

void LanguageFeatures::ShowReferences(const std::vector<lsp::Location>& locations) {
  if (!app_.References || !services_) return;
  app_.References->Items =
      referenceItems(locations, [this](const std::string& path) { return services_->lspLines(path); });
  // The old selection and scroll offset belong to the replaced rows and could lie past the end of
  // a shorter list.
  app_.References->selected = 0;
  app_.References->scrollTop = 0;
  if (app_.BottomPanel) app_.BottomPanel->SetActivePanel("references");
  // The panel size is only corrected when the bottom part was hidden. Nothing here moves the
  // focus, so typing continues in the editor.
  if (app_.ContentSplit && !app_.ContentSplit->ShowBottom) {
    app_.ContentSplit->ShowBottom = true;
    app_.ensureUsablePanelSize();
  }
}

// The worker only fetched the edit; documents change here, once the loop handles the posted
// result.
void LanguageFeatures::HandleRenameResult(const RenameResult& r) { ApplyWorkspaceEdit(app_, r.Edit); }

}  // namespace zuv::app
