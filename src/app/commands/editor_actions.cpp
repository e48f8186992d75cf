/*
 * Carries out the editor commands for folding, completion, renaming and formatting on the active
 * tab. Small helpers first find out whether the tab shows text, and read its path, language,
 * cursor position and word. Requests about the language go to the app's LanguageActions object;
 * languageActions creates one that answers with status messages if none is set, so the commands
 * need no null check. Fold commands go through foldTarget and work directly on the pane's fold
 * state. A command whose preconditions fail returns quietly or with a status message.
 */
#include "app/commands/editor_actions.h"

#include "app/shell/app.h"
#include "base/filepath.h"
#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// The active tab when it shows a text document.
ui::editorTab* activeTextTab(App& app) {
  // The tab belongs to the group, so the pointer is for immediate use and is not to be kept.
  if (!app.EditorGroup) return nullptr;
  auto* t = app.EditorGroup->activeTab();
  return t && !t->Content ? t : nullptr;
}

// The pane and its fold state when the fold commands can act: a text tab, a fold
// state, and (unless unwrapped does not matter) word wrap off.
ui::EditorPaneWidget* foldTarget(App& app, bool needUnwrapped) {
  if (!activeTextTab(app)) return nullptr;
  auto* p = app.EditorGroup->Editor.get();
  if (!p || !p->Folds) return nullptr;
  if (needUnwrapped && p->WordWrap) return nullptr;
  return p;
}

bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void warn(App& app, std::string_view text) { app.statusMessage(std::string(text), 1); }

// Stands in when no language services are set. Resolve reports false, so TriggerAutocomplete stops
// with its own message before it asks for completions; the other requests end in a warning, or in
// silence when the language is unknown.
class NoLanguageServices : public LanguageActions {
 public:
  explicit NoLanguageServices(App& app) : app_(app) {}
  bool Resolve(const std::string&, const std::string&) override { return false; }
  bool CompletionOpen() override { return false; }
  void CloseCompletion() override {}
  void RequestCompletions(const std::string&, const std::string& lang, int64_t, int64_t,
                          const std::string&) override {
    notConfigured(lang);
  }
  void RequestRename(const std::string&, const std::string& lang, int64_t, int64_t, const std::string&) override {
    notConfigured(lang);
  }
  void RequestRangeFormatting(const std::string&, const std::string& lang, int64_t, int64_t, int64_t,
                              int64_t) override {
    notConfigured(lang);
  }
  void RequestFormatting(const std::string&, const std::string& lang) override { notConfigured(lang); }
  void RequestDefinition(const std::string&, const std::string& lang, int64_t, int64_t) override {
    notConfigured(lang);
  }
  void RequestImplementation(const std::string&, const std::string& lang, int64_t, int64_t) override {
    notConfigured(lang);
  }
  void RequestTypeDefinition(const std::string&, const std::string& lang, int64_t, int64_t) override {
    notConfigured(lang);
  }
  void RequestReferences(const std::string&, const std::string& lang, int64_t, int64_t) override {
    notConfigured(lang);
  }
  void RequestCodeAction(const std::string&, const std::string& lang, const std::string&) override {
    notConfigured(lang);
  }
  void RequestInteractiveCodeActions() override {
    // Names the first obstacle: no text tab, then a document without a path, and only then the
    // language without a server.
    auto* t = activeTextTab(app_);
    if (!t || !t->Buf) return warn(app_, i18n::Text("status.noActiveEditor"));
    if (t->FilePath.empty()) return warn(app_, i18n::Text("status.noFileOpen"));
    notConfigured(t->DetectedLanguage);
  }
  void ShowCursorHover() override {
    auto [path, lang] = editorPathLang(app_);
    notConfigured(lang);
  }
  void RestartLSPServer() override { warn(app_, i18n::Text("status.noLanguageServerForTheActiveFile")); }
  // Running a configured formatter comes with the language services.
  void RunExternalFormatter() override {
    auto* t = activeTextTab(app_);
    if (!t || t->FilePath.empty()) return;
    // The formatters are looked up by extension without the dot, so "main.go" asks for "go". A
    // name without an extension is looked up under the empty string.
    std::string ext = base::Ext(t->FilePath);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (app_.Settings.Formatters.count(ext) != 0) return;
    warn(app_, i18n::Format("status.noFormatterConfiguredForFiles", {{"ext", ext}}));
  }

 private:
  // No server serves the language: say so, unless there is no language at all.
  void notConfigured(const std::string& lang) {
    if (lang.empty()) return;
    warn(app_, i18n::Format("status.languageServerIsNotConfigured", {{"lang", lang}}));
  }
  App& app_;
};

}  // namespace

std::unique_ptr<LanguageActions> NewNoLanguageServices(App& app) { return std::make_unique<NoLanguageServices>(app); }

LanguageActions& languageActions(App& app) {
  if (!app.Language) app.Language = NewNoLanguageServices(app);
  return *app.Language;
}

// Without a group or a tab both parts are empty. A content tab keeps its path but gives no
// language, which the requests then treat as nothing to report.
std::pair<std::string, std::string> editorPathLang(App& app) {
  if (!app.EditorGroup) return {};
  auto* t = app.EditorGroup->activeTab();
  if (!t) return {};
  return {t->FilePath, t->Content ? std::string() : t->DetectedLanguage};
}

// Calls op exactly once and before returning, so it may capture locals by reference. It is called
// even without a text tab, with position 0, 0 and possibly an empty path and language, so op has
// to cope with those.
void withEditorLSP(App& app,
                   const std::function<void(const std::string&, const std::string&, int64_t, int64_t)>& op) {
  auto [path, lang] = editorPathLang(app);
  int64_t line = 0, col = 0;
  if (auto* t = activeTextTab(app); t && t->Cur) {
    line = t->Cur->Line;
    col = t->Cur->Col;
  }
  op(path, lang, line, col);
}

std::string wordAtCursor(App& app) {
  auto* t = activeTextTab(app);
  if (!t || !t->Buf || !t->Cur) return {};
  const int64_t line = t->Cur->Line;
  // A cursor outside the buffer gives an empty word instead of a read past the lines.
  if (line < 0 || line >= t->Buf->LineCount()) return {};
  const std::string_view text = t->Buf->Lines()[static_cast<size_t>(line)].view();
  // Identifier characters are ASCII, so a character column is a byte offset up to the
  // first other character; count columns to find the cursor's byte.
  const size_t at = buffer::ByteOffset(text, t->Cur->Col);
  // Grows in both directions from the cursor. In "a = foo;" column 5 gives "foo", and so does
  // column 7, just behind the word; at column 2 neither neighbour is a word character and the
  // result is empty. Bytes of non-ASCII letters end the word.
  size_t start = at, end = at;
  while (start > 0 && wordChar(text[start - 1])) --start;
  while (end < text.size() && wordChar(text[end])) ++end;
  return std::string(text.substr(start, end - start));
}

void OpenFold(App& app) {
  auto* p = foldTarget(app, true);
  if (!p) return;
  p->Folds->Resolve();
  // Nested ranges come later in the list, so the innermost collapsed one opens.
  p->Folds->Expand(p->Cursor ? p->Cursor->Line : 0);
}

void CloseFold(App& app) {
  auto* p = foldTarget(app, true);
  if (!p || !p->Cursor) return;
  p->Folds->Resolve();
  const int line = p->Cursor->Line;
  p->Folds->Collapse(line);
  const auto& ranges = p->Folds->Ranges();
  // Folding may have hidden the cursor's line, so the cursor moves to the first line of the fold.
  // Going backwards meets inner ranges first: with ranges 2 to 20 and 5 to 9, the cursor on 7 and
  // the inner one collapsed, it lands on 5. A cursor already on the first line stays, column
  // included.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    if (it->StartLine < line && line <= it->EndLine && p->Folds->IsCollapsed(it->StartLine)) {
      p->Cursor->Line = it->StartLine;
      p->Cursor->Col = 0;
      break;
    }
  }
  p->EnsureCursorVisible();
}

void ToggleFold(App& app) {
  auto* p = foldTarget(app, true);
  if (!p || !p->Cursor) return;
  p->Folds->Resolve();
  p->Folds->Toggle(p->Cursor->Line);
}

void FoldAll(App& app) {
  auto* p = foldTarget(app, true);
  if (!p) return;
  p->Folds->Resolve();
  p->Folds->CollapseAll();
  // The cursor's line may now lie within a fold, so the view is adjusted after collapsing.
  p->EnsureCursorVisible();
}

void UnfoldAll(App& app) {
  // Works with word wrap on too, unlike the other fold commands.
  auto* p = foldTarget(app, false);
  if (!p) return;
  p->Folds->ExpandAll();
}

void TriggerAutocomplete(App& app) {
  if (!app.Settings.Autocomplete.Enabled) return;
  LanguageActions& lang = languageActions(app);
  // A second trigger closes the open list, so the command works as a switch. This comes before the
  // language checks, so closing does not depend on them.
  if (lang.CompletionOpen()) {
    lang.CloseCompletion();
    return;
  }
  auto [path, language] = editorPathLang(app);
  if (language.empty()) return warn(app, i18n::Text("status.noLanguageDetectedForThisFile"));
  if (!lang.Resolve(path, language))
    return warn(app, i18n::Format("status.configureLanguageServer", {{"lang", language}}));
  withEditorLSP(app, [&](const std::string& p, const std::string& l, int64_t line, int64_t col) {
    lang.RequestCompletions(p, l, line, col, "");
  });
}

void RenameSymbol(App& app) {
  if (!app.EditorGroup || !app.EditorGroup->Editor) return;
  std::string path, language;
  int64_t line = 0, col = 0;
  withEditorLSP(app, [&](const std::string& p, const std::string& l, int64_t ln, int64_t c) {
    path = p;
    language = l;
    line = ln;
    col = c;
  });
  // The word fills the input and is also compared with the answer. The callback runs after this
  // function has returned, so it takes copies of everything but the app.
  const std::string word = wordAtCursor(app);
  // The position is the one the dialog opened at, whatever the cursor does meanwhile.
  app.ShowInputDialog(std::string(i18n::Text("general.rename")), std::string(i18n::Text("general.newName")), word,
                      [&app, path, language, line, col, word](const std::string& name) {
                        // An empty or unchanged name sends no request.
                        if (name.empty() || name == word) return;
                        languageActions(app).RequestRename(path, language, line, col, name);
                      });
}

void FormatSelection(App& app) {
  if (!app.EditorGroup || !app.EditorGroup->Editor) return;
  auto [path, language] = editorPathLang(app);
  auto& p = *app.EditorGroup->Editor;
  if (p.Selection && p.Selection->Active && p.Cursor) {
    int64_t sl = p.Selection->Anchor.Line, sc = p.Selection->Anchor.Col;
    int64_t el = p.Cursor->Line, ec = p.Cursor->Col;
    // The cursor may stand before the anchor, but the request takes the start first. Anchor (5,2)
    // and cursor (3,8) are swapped to (3,8) and (5,2); on one line the columns decide.
    const bool anchorFirst = sl < el || (sl == el && sc <= ec);
    if (!anchorFirst) {
      std::swap(sl, el);
      std::swap(sc, ec);
    }
    languageActions(app).RequestRangeFormatting(path, language, sl, sc, el, ec);
    return;
  }
  // Without an active selection the whole document is formatted.
  languageActions(app).RequestFormatting(path, language);
}

}  // namespace zuv::app
