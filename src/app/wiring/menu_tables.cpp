// The fixed rows of the menu-bar menus and the context menus. Labels are translated
// once, when the window is built; shortcut texts are filled in as a menu opens.
#include <utility>

#include "app/shell/app.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"

namespace zuv::app {

void initMenuText(App& app) {
  auto t = std::make_shared<MenuTables>();
  t->menuBarMenus = {
      menuRows({{"general.newFile", "file.new"},
                kMenuSep,
                {"general.save", "file.save"},
                {"menu.saveAs", "file.saveAs"},
                kMenuSep,
                {"general.openFile", "file.open"},
                {"general.openFolder", "workspace.openFolder"},
                {"general.addFolder", "workspace.addFolder"},
                kMenuSep,
                {"general.openWorkspace", "workspace.open"},
                {"general.saveWorkspace", "workspace.save"},
                {"general.closeWorkspace", "workspace.close"},
                kMenuSep,
                {"menu.openPRDiff", "pr.openDiff"},
                kMenuSep,
                {"general.quit", "editor.quit"}}),
      menuRows({{"general.undo", "editor.undo"},
                {"general.redo", "editor.redo"},
                kMenuSep,
                {"general.cut", "editor.cut"},
                {"general.copy", "editor.copy"},
                {"general.paste", "editor.paste"},
                kMenuSep,
                {"general.find", "search.find"},
                {"general.replace", "search.replace"}}),
      menuRows({{"menu.selectAll", "editor.selectAll"},
                kMenuSep,
                {"menu.addCursorAbove", "multicursor.addCursorAbove"},
                {"menu.addCursorBelow", "multicursor.addCursorBelow"},
                {"menu.addNextOccurrence", "multicursor.selectNext"},
                {"menu.selectAllOccurrences", "multicursor.selectAll"},
                {"menu.undoLastCursor", "multicursor.undoCursor"}}),
      menuRows({{"menu.commandPalette", "command.palette"},
                {"menu.quickOpen", "file.quickOpen"},
                kMenuSep,
                {"menu.explore", "sidebar.explorer"},
                {"general.find", "sidebar.search"},
                {"general.replace", "sidebar.searchReplace"},
                {"menu.changes", "sidebar.changes"},
                {"menu.outline", "sidebar.outline"},
                kMenuSep,
                {"menu.toggleSidebar", "sidebar.toggle"},
                {"menu.toggleTerminal", "terminal.toggle"},
                {"menu.newTerminal", "terminal.new"},
                {"menu.newEditorTerminal", "terminal.newInEditor"},
                kMenuSep,
                {"menu.keybindings", "view.keybindings"},
                {"general.settings", "settings.openUI"}}),
      {},  // Options: built from the settings each time it opens
      menuRows({{"update.checkForUpdates", "update.check"}, {"menu.about", "about"}}),
  };
  t->editorContextMenu = menuRows({{"menu.goToDefinition", "editor.goToDefinition"},
                                   {"menu.goToTypeDefinition", "editor.goToTypeDefinition"},
                                   {"menu.goToImplementation", "editor.goToImplementation"},
                                   {"menu.findAllReferences", "editor.findReferences"},
                                   {"menu.renameSymbol", "editor.rename"},
                                   {"menu.codeActions", "editor.codeActions"},
                                   kMenuSep,
                                   {"menu.formatDocumentLSP", "editor.formatDocument"},
                                   {"menu.formatDocumentExternal", "editor.formatExternal"},
                                   {"menu.formatSelection", "editor.formatSelection"},
                                   kMenuSep,
                                   {"general.undo", "editor.undo"},
                                   {"general.redo", "editor.redo"},
                                   kMenuSep,
                                   {"general.cut", "editor.cut"},
                                   {"general.copy", "editor.copy"},
                                   {"general.paste", "editor.paste"},
                                   kMenuSep,
                                   {"menu.selectAll", "editor.selectAll"},
                                   kMenuSep,
                                   {"general.find", "search.find"},
                                   {"general.replace", "search.replace"},
                                   {"menu.goToLine", "editor.goToLine"}});
  t->diffContextMenu = menuRows({{"general.copy", "editor.copy"}, kMenuSep, {"general.find", "search.find"}});
  t->commitDetailContextMenu = menuRows({{"general.copy", "editor.copy"},
                                         kMenuSep,
                                         {"menu.expandAllFiles", "changes.expandAllCommitDetail"},
                                         {"menu.collapseAllFiles", "changes.collapseAllCommitDetail"}});
  t->textContentContextMenu = menuRows({{"general.copy", "editor.copy"}, {"menu.selectAll", "editor.selectAll"}});
  t->terminalContextMenu = menuRows({{"general.copy", "editor.copy"}, {"general.paste", "editor.paste"}});
  t->changesStagedFileMenu = menuRows({{"menu.openChanges", "changes.openDiff"},
                                       {"menu.openFullDiff", "changes.openExtendedDiff"},
                                       {"general.openFile", "changes.openFile"},
                                       kMenuSep,
                                       {"menu.unstage", "changes.unstage"}});
  t->changesUnstagedFileMenu = menuRows({{"menu.openChanges", "changes.openDiff"},
                                         {"menu.openFullDiff", "changes.openExtendedDiff"},
                                         {"general.openFile", "changes.openFile"},
                                         kMenuSep,
                                         {"menu.stage", "changes.stage"},
                                         {"menu.discardChanges", "changes.discard"}});
  t->changesStagedFolderMenu = menuRows({{"menu.unstageFolder", "changes.unstageFolder"}});
  t->changesUnstagedFolderMenu = menuRows({{"menu.stageFolder", "changes.stageFolder"},
                                           {"menu.discardFolderChanges", "changes.discardFolder"}});
  app.menuText = std::move(t);
}

const MenuTables& menuTables(App& app) {
  if (!app.menuText) initMenuText(app);
  return *app.menuText;
}

}  // namespace zuv::app
