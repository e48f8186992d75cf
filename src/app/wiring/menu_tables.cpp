// The fixed rows of the menu-bar menus and the context menus. Labels are translated
// once, when the window is built; shortcut texts are filled in as a menu opens.
#include <utility>

#include "app/shell/app.h"
#include "app/wiring/menus.h"
#include "i18n/i18n.h"

namespace zuv::app {
namespace {

// A label key and its command; an empty key is a separator.
using RowDef = std::pair<const char*, const char*>;
constexpr RowDef kSep{"", ""};

std::vector<ui::ContextMenuItem> rows(std::initializer_list<RowDef> defs) {
  std::vector<ui::ContextMenuItem> out;
  out.reserve(defs.size());
  for (const auto& [key, command] : defs) {
    ui::ContextMenuItem r;
    if (*key == '\0') {
      r.IsSep = true;
    } else {
      r.Label = std::string(i18n::Text(key));
      r.Command = command;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

void initMenuText(App& app) {
  auto t = std::make_shared<MenuTables>();
  t->menuBarMenus = {
      rows({{"general.newFile", "file.new"},
            kSep,
            {"general.save", "file.save"},
            {"menu.saveAs", "file.saveAs"},
            kSep,
            {"general.openFile", "file.open"},
            {"general.openFolder", "workspace.openFolder"},
            {"general.addFolder", "workspace.addFolder"},
            kSep,
            {"general.openWorkspace", "workspace.open"},
            {"general.saveWorkspace", "workspace.save"},
            {"general.closeWorkspace", "workspace.close"},
            kSep,
            {"menu.openPRDiff", "pr.openDiff"},
            kSep,
            {"general.quit", "editor.quit"}}),
      rows({{"general.undo", "editor.undo"},
            {"general.redo", "editor.redo"},
            kSep,
            {"general.cut", "editor.cut"},
            {"general.copy", "editor.copy"},
            {"general.paste", "editor.paste"},
            kSep,
            {"general.find", "search.find"},
            {"general.replace", "search.replace"}}),
      rows({{"menu.selectAll", "editor.selectAll"},
            kSep,
            {"menu.addCursorAbove", "multicursor.addCursorAbove"},
            {"menu.addCursorBelow", "multicursor.addCursorBelow"},
            {"menu.addNextOccurrence", "multicursor.selectNext"},
            {"menu.selectAllOccurrences", "multicursor.selectAll"},
            {"menu.undoLastCursor", "multicursor.undoCursor"}}),
      rows({{"menu.commandPalette", "command.palette"},
            {"menu.quickOpen", "file.quickOpen"},
            kSep,
            {"menu.explore", "sidebar.explorer"},
            {"general.find", "sidebar.search"},
            {"general.replace", "sidebar.searchReplace"},
            {"menu.changes", "sidebar.changes"},
            {"menu.outline", "sidebar.outline"},
            kSep,
            {"menu.toggleSidebar", "sidebar.toggle"},
            {"menu.toggleTerminal", "terminal.toggle"},
            {"menu.newTerminal", "terminal.new"},
            {"menu.newEditorTerminal", "terminal.newInEditor"},
            kSep,
            {"menu.keybindings", "view.keybindings"},
            {"general.settings", "settings.openUI"}}),
      {},  // Options: built from the settings each time it opens
      rows({{"update.checkForUpdates", "update.check"}, {"menu.about", "about"}}),
  };
  t->editorContextMenu = rows({{"menu.goToDefinition", "editor.goToDefinition"},
                               {"menu.goToTypeDefinition", "editor.goToTypeDefinition"},
                               {"menu.goToImplementation", "editor.goToImplementation"},
                               {"menu.findAllReferences", "editor.findReferences"},
                               {"menu.renameSymbol", "editor.rename"},
                               {"menu.codeActions", "editor.codeActions"},
                               kSep,
                               {"menu.formatDocumentLSP", "editor.formatDocument"},
                               {"menu.formatDocumentExternal", "editor.formatExternal"},
                               {"menu.formatSelection", "editor.formatSelection"},
                               kSep,
                               {"general.undo", "editor.undo"},
                               {"general.redo", "editor.redo"},
                               kSep,
                               {"general.cut", "editor.cut"},
                               {"general.copy", "editor.copy"},
                               {"general.paste", "editor.paste"},
                               kSep,
                               {"menu.selectAll", "editor.selectAll"},
                               kSep,
                               {"general.find", "search.find"},
                               {"general.replace", "search.replace"},
                               {"menu.goToLine", "editor.goToLine"}});
  t->diffContextMenu = rows({{"general.copy", "editor.copy"}, kSep, {"general.find", "search.find"}});
  t->commitDetailContextMenu = rows({{"general.copy", "editor.copy"},
                                     kSep,
                                     {"menu.expandAllFiles", "changes.expandAllCommitDetail"},
                                     {"menu.collapseAllFiles", "changes.collapseAllCommitDetail"}});
  t->textContentContextMenu = rows({{"general.copy", "editor.copy"}, {"menu.selectAll", "editor.selectAll"}});
  t->terminalContextMenu = rows({{"general.copy", "editor.copy"}, {"general.paste", "editor.paste"}});
  t->changesStagedFileMenu = rows({{"menu.openChanges", "changes.openDiff"},
                                   {"menu.openFullDiff", "changes.openExtendedDiff"},
                                   {"general.openFile", "changes.openFile"},
                                   kSep,
                                   {"menu.unstage", "changes.unstage"}});
  t->changesUnstagedFileMenu = rows({{"menu.openChanges", "changes.openDiff"},
                                     {"menu.openFullDiff", "changes.openExtendedDiff"},
                                     {"general.openFile", "changes.openFile"},
                                     kSep,
                                     {"menu.stage", "changes.stage"},
                                     {"menu.discardChanges", "changes.discard"}});
  app.menuText = std::move(t);
}

const MenuTables& menuTables(App& app) {
  if (!app.menuText) initMenuText(app);
  return *app.menuText;
}

}  // namespace zuv::app
