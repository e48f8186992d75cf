// The line, cursor, multi-cursor, folding and language-service families of the editor
// command table; registerEditorCommands calls each where its commands stand in the
// table.
#include "app/commands/editor_families.h"

#include "app/commands/editor_actions.h"
#include "app/commands/editor_commands.h"
#include "app/shell/app.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

using Group = ui::EditorGroupWidget;

// Shortens the rows below and leaves addCommand's hidden flag at its default, so the commands of
// these families are registered as not hidden.
void add(App& app, const char* id, const char* title, std::vector<std::string> keywords, std::function<void()> run) {
  addCommand(app, id, title, std::move(keywords), std::move(run));
}

// A handler that calls one operation of the editor group, whatever group the
// application holds when it runs.
std::function<void()> onGroup(App& app, std::function<void(Group&)> op) {
  // The operation is moved into the handler, which outlives this call. The App is held by
  // reference and has to outlive the handler.
  return [&app, op = std::move(op)] {
    // The local copy of the handle keeps op on one group for the whole call, even if the
    // application's group is replaced meanwhile. Without a group the command does nothing.
    if (auto g = app.EditorGroup) op(*g);
  };
}

using LangRequest = void (LanguageActions::*)(const std::string&, const std::string&, int64_t, int64_t);

// Serves the requests that share the signature path, language, line, column, so definition,
// implementation, type definition and references differ only in the method pointer passed in.
std::function<void()> atCursor(App& app, LangRequest req) {
  return [&app, req] {
    // Path, language and cursor are read when the command runs. The inner lambda captures by
    // reference, so it relies on withEditorLSP calling it before returning; a deferred call would
    // need copies of req and the app reference. languageActions is also asked at run time, so
    // services connected after registration are still found.
    withEditorLSP(app, [&](const std::string& p, const std::string& l, int64_t line, int64_t col) {
      (languageActions(app).*req)(p, l, line, col);
    });
  };
}

// Code actions of a fixed kind concern the whole document, so they need the path and language but
// no cursor. The kind is stored in the handler, since the argument is gone by the time the command
// runs.
std::function<void()> codeAction(App& app, std::string kind) {
  return [&app, kind = std::move(kind)] {
    auto [path, lang] = editorPathLang(app);
    languageActions(app).RequestCodeAction(path, lang, kind);
  };
}

}  // namespace

// The rows come in three shapes. Navigation uses atCursor and the source actions use codeAction,
// which differ in whether a cursor is sent. Autocomplete, rename and format selection call
// functions from editor_actions, because they have decisions to make before any request goes out,
// such as closing an open completion list. The rest call the language services directly.
void registerLanguageCommands(App& app) {
  add(app, "editor.autocomplete", "command.triggerAutocomplete", {"editor", "completion", "suggest", "intellisense"},
      [&app] { TriggerAutocomplete(app); });
  add(app, "editor.hover", "command.showHover", {"editor", "tooltip", "info"},
      [&app] { languageActions(app).ShowCursorHover(); });
  add(app, "editor.goToDefinition", "command.goToDefinition", {"editor", "navigate", "jump"},
      atCursor(app, &LanguageActions::RequestDefinition));
  add(app, "editor.goToImplementation", "command.goToImplementation", {"editor", "navigate", "jump"},
      atCursor(app, &LanguageActions::RequestImplementation));
  add(app, "editor.goToTypeDefinition", "command.goToTypeDefinition", {"editor", "navigate", "jump"},
      atCursor(app, &LanguageActions::RequestTypeDefinition));
  add(app, "editor.findReferences", "command.findAllReferences", {"editor", "navigate", "search", "usages"},
      atCursor(app, &LanguageActions::RequestReferences));
  add(app, "editor.rename", "command.renameSymbol", {"editor", "refactor"}, [&app] { RenameSymbol(app); });
  add(app, "editor.codeActions", "command.codeActions", {"editor", "lsp", "refactor", "quick fix"},
      [&app] { languageActions(app).RequestInteractiveCodeActions(); });
  add(app, "editor.organizeImports", "command.sourceActionOrganizeImports", {"editor", "source", "cleanup"},
      codeAction(app, "source.organizeImports"));
  add(app, "editor.fixAll", "command.sourceActionFixAll", {"editor", "source", "lint", "autofix"},
      codeAction(app, "source.fixAll"));
  add(app, "editor.formatDocument", "command.sourceActionFormatDocument", {"editor", "source", "prettier", "beautify"},
      [&app] {
        // Read inside the handler, so the request names the tab that is active when the command
        // runs, not the one active at registration.
        auto [path, lang] = editorPathLang(app);
        languageActions(app).RequestFormatting(path, lang);
      });
  add(app, "editor.formatSelection", "command.sourceActionFormatSelection",
      {"editor", "source", "prettier", "beautify"}, [&app] { FormatSelection(app); });
  add(app, "lsp.restartServer", "command.lSPServerRestart", {"lsp", "language server", "restart", "reload"},
      [&app] { languageActions(app).RestartLSPServer(); });
  add(app, "editor.formatExternal", "command.formatDocumentExternalFormatter",
      {"editor", "format", "formatter", "external"}, [&app] { languageActions(app).RunExternalFormatter(); });
}

// Folding goes through the functions of editor_actions and not onGroup, because these also resolve
// pending ranges, move the cursor and heed word wrap.
void registerFoldCommands(App& app) {
  add(app, "fold.toggle", "command.toggleFold", {"editor", "collapse", "expand", "hide", "lines"},
      [&app] { ToggleFold(app); });
  add(app, "fold.open", "command.openFold", {"editor", "expand", "show", "lines"}, [&app] { OpenFold(app); });
  add(app, "fold.close", "command.closeFold", {"editor", "collapse", "hide", "lines"}, [&app] { CloseFold(app); });
  add(app, "fold.collapseAll", "command.foldAll", {"editor", "collapse", "expand", "hide", "lines"},
      [&app] { FoldAll(app); });
  add(app, "fold.expandAll", "command.unfoldAll", {"editor", "collapse", "expand", "hide", "lines"},
      [&app] { UnfoldAll(app); });
}

// These handlers are plain calls on the group. Each lambda captures nothing, so the App reference
// held by onGroup is the one thing they depend on.
void registerLineCommands(App& app) {
  add(app, "editor.moveLineUp", "command.moveLineUp", {"editor", "lines"}, onGroup(app, [](Group& g) { g.MoveLineUp(); }));
  add(app, "editor.moveLineDown", "command.moveLineDown", {"editor", "lines"},
      onGroup(app, [](Group& g) { g.MoveLineDown(); }));
  add(app, "editor.duplicateLine", "command.duplicateLine", {"editor", "lines", "clone"},
      onGroup(app, [](Group& g) { g.DuplicateLine(); }));
  add(app, "editor.deleteLine", "command.deleteLine", {"editor", "lines", "remove"},
      onGroup(app, [](Group& g) { g.DeleteLine(); }));
  add(app, "editor.joinLines", "command.joinLines", {"editor", "lines", "merge", "combine"},
      onGroup(app, [](Group& g) { g.JoinLines(); }));
  add(app, "editor.insertLineBelow", "command.insertLineBelow", {"editor", "lines"},
      onGroup(app, [](Group& g) { g.InsertLineBelow(); }));
  add(app, "editor.insertLineAbove", "command.insertLineAbove", {"editor", "lines"},
      onGroup(app, [](Group& g) { g.InsertLineAbove(); }));
  add(app, "editor.toggleComment", "command.toggleLineComment", {"editor", "comment", "uncomment"},
      onGroup(app, [](Group& g) { g.ToggleLineComment(); }));
}

void registerCursorCommands(App& app) {
  // Makes a handler for one of the four combinations of start or end with move or select. The
  // flags are copied into the operation, because fileEdge itself is gone once registration ends.
  // For example, fileEdge(true, false) gives a handler that calls MoveToFileEdge(true, false), a
  // plain move to the end.
  auto fileEdge = [&app](bool end, bool extend) {
    return onGroup(app, [end, extend](Group& g) { g.MoveToFileEdge(end, extend); });
  };
  // The same scheme for the line: lineEdge(false, true) extends the selection to the start of the
  // line. Swapping the two flags would compile without complaint, so keep the order end, then
  // extend.
  auto lineEdge = [&app](bool end, bool extend) {
    return onGroup(app, [end, extend](Group& g) { g.MoveToLineEdge(end, extend); });
  };
  add(app, "editor.goToFileStart", "command.goToStartOfFile", {"editor", "navigate", "top", "beginning", "document"},
      fileEdge(false, false));
  add(app, "editor.goToFileEnd", "command.goToEndOfFile", {"editor", "navigate", "bottom", "document"},
      fileEdge(true, false));
  add(app, "editor.selectToFileStart", "command.selectToStartOfFile",
      {"editor", "selection", "top", "beginning", "document"}, fileEdge(false, true));
  add(app, "editor.selectToFileEnd", "command.selectToEndOfFile", {"editor", "selection", "bottom", "document"},
      fileEdge(true, true));
  add(app, "editor.goToLineStart", "command.goToStartOfLine", {"editor", "navigate", "home", "beginning", "indent"},
      lineEdge(false, false));
  add(app, "editor.goToLineEnd", "command.goToEndOfLine", {"editor", "navigate", "end"}, lineEdge(true, false));
  add(app, "editor.selectToLineStart", "command.selectToStartOfLine",
      {"editor", "selection", "home", "beginning", "indent"}, lineEdge(false, true));
  add(app, "editor.selectToLineEnd", "command.selectToEndOfLine", {"editor", "selection", "end"},
      lineEdge(true, true));
  // Moving and selecting by word share one group method; false moves the cursor and true extends
  // the selection, as in the two select rows below.
  add(app, "editor.moveWordLeft", "command.moveWordLeft", {"editor", "navigate"},
      onGroup(app, [](Group& g) { g.MoveWordLeft(false); }));
  add(app, "editor.moveWordRight", "command.moveWordRight", {"editor", "navigate"},
      onGroup(app, [](Group& g) { g.MoveWordRight(false); }));
  add(app, "editor.selectWordLeft", "command.selectWordLeft", {"editor", "selection"},
      onGroup(app, [](Group& g) { g.MoveWordLeft(true); }));
  add(app, "editor.selectWordRight", "command.selectWordRight", {"editor", "selection"},
      onGroup(app, [](Group& g) { g.MoveWordRight(true); }));
}

// Adding a cursor above or below goes through the functions at the end of the file, which supply
// the direction. The last row keeps an "editor." identifier although it belongs to this family, so
// an identifier's prefix does not tell which function registers it.
void registerMultiCursorCommands(App& app) {
  add(app, "multicursor.selectNext", "command.addNextOccurrence", {"editor", "multicursor", "selection"},
      onGroup(app, [](Group& g) { g.SelectNextOccurrence(); }));
  add(app, "multicursor.addCursorAbove", "command.addCursorAbove", {"editor", "multicursor"},
      [&app] { AddCursorAbove(app); });
  add(app, "multicursor.addCursorBelow", "command.addCursorBelow", {"editor", "multicursor"},
      [&app] { AddCursorBelow(app); });
  add(app, "multicursor.selectAll", "command.selectAllOccurrences", {"editor", "multicursor", "selection"},
      onGroup(app, [](Group& g) { g.SelectAllOccurrences(); }));
  add(app, "multicursor.undoCursor", "command.undoLastCursor", {"editor", "multicursor"},
      onGroup(app, [](Group& g) { g.UndoLastCursor(); }));
  add(app, "editor.splitSelectionToLines", "command.splitSelectionIntoLines", {"editor", "multicursor", "selection"},
      onGroup(app, [](Group& g) { g.SplitSelectionToLines(); }));
}

// These commands hand the group the work on lines without any argument; which lines are affected
// is decided there and not in the table.
void registerLineBlockCommands(App& app) {
  add(app, "editor.sortLinesAsc", "command.sortLinesAscending", {"editor", "lines", "order"},
      onGroup(app, [](Group& g) { g.SortLinesAsc(); }));
  add(app, "editor.sortLinesDesc", "command.sortLinesDescending", {"editor", "lines", "order"},
      onGroup(app, [](Group& g) { g.SortLinesDesc(); }));
  add(app, "editor.reverseLines", "command.reverseLines", {"editor", "lines", "flip"},
      onGroup(app, [](Group& g) { g.ReverseLines(); }));
  add(app, "editor.uniqueLines", "command.uniqueLines", {"editor", "lines", "deduplicate", "distinct"},
      onGroup(app, [](Group& g) { g.UniqueLines(); }));
  add(app, "editor.trimTrailingWhitespace", "command.trimTrailingWhitespace",
      {"editor", "lines", "whitespace", "trim", "spaces"},
      onGroup(app, [](Group& g) { g.TrimTrailingWhitespaceLines(); }));
}

// A family of one command, kept apart because registerEditorCommands places it after the case
// commands, away from the cursor moves it resembles.
void registerMatchingBracketCommand(App& app) {
  add(app, "editor.goToMatchingBracket", "command.goToMatchingBracket",
      {"editor", "navigate", "parenthesis", "brace"}, onGroup(app, [](Group& g) { g.GoToMatchingBracket(); }));
}

// The step is in lines: -1 puts the new cursor above and 1, in the function below, puts it under.
// Both do nothing without an editor group.
void AddCursorAbove(App& app) {
  if (auto g = app.EditorGroup) g->addCursorVertical(-1);
}
void AddCursorBelow(App& app) {
  if (auto g = app.EditorGroup) g->addCursorVertical(1);
}

}  // namespace zuv::app
