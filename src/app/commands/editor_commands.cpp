/*
 * Builds the editor's command table by handing one command after another to the application's
 * registry. registerEditorCommands runs the families in table order, and those defined here and in
 * the other command files end in addCommand. Handlers hold the App's address and look up the
 * editor group when they run, so registration needs no open tab and no group yet. A command that
 * acts on the group goes through onGroup or a lambda with the same null check, while onApp calls
 * an App method directly. The App must outlive the registered handlers.
 */
#include "app/commands/editor_commands.h"

#include "app/commands/diff_commands.h"
#include "app/commands/editor_families.h"
#include "app/shell/app.h"
#include "app/shell/pickers.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"

namespace zuv::app {

// Takes keywords and handler by value so that they can be moved into the record. The title is
// looked up once here, so a later change of language does not reach a command that is already
// registered.
void addCommand(App& app, const std::string& id, const std::string& titleKey, std::vector<std::string> keywords,
                std::function<void()> handler, bool hidden) {
  // An application without a registry gets no commands, and the handler is simply dropped.
  if (!app.Reg) return;
  command::Command c;
  c.ID = id;
  c.Title = std::string(i18n::Text(titleKey));
  c.Keywords = std::move(keywords);
  c.Handler = std::move(handler);
  c.Hidden = hidden;
  app.Reg->Register(std::move(c));
}

namespace {

// A handler on the editor group as it is when the command runs.
std::function<void()> onGroup(App& app, void (ui::EditorGroupWidget::*op)()) {
  // The group is tested at run time, not at registration, so the command does nothing while no
  // group exists and follows a group that is replaced later.
  return [a = &app, op] {
    if (a->EditorGroup) ((*a->EditorGroup).*op)();
  };
}

void registerFocusEditor(App& app) {
  addCommand(app, "editor.focus", "command.viewFocusEditor", {"editor"}, onApp(app, &App::FocusEditor));
}

// Next, previous and the plain close commands go through App methods, while the others act on the
// editor group itself and are ignored without one.
void registerTabCommands(App& app) {
  addCommand(app, "tab.next", "command.viewNextTab", {"tab", "switch"}, onApp(app, &App::contextNextTab));
  addCommand(app, "tab.prev", "command.viewPreviousTab", {"tab", "switch"}, onApp(app, &App::contextPrevTab));
  addCommand(app, "tab.close", "command.viewCloseTab", {"tab"}, onApp(app, &App::CloseTab));
  addCommand(app, "tab.reopenClosed", "command.viewReopenClosedTab", {"tab", "reopen", "restore", "undo", "close"},
             [a = &app] {
               if (a->EditorGroup) a->EditorGroup->ReopenClosedTab();
             });
  addCommand(app, "tab.closeOthers", "command.viewCloseOtherTabs", {"tab"}, onApp(app, &App::CloseOtherTabs));
  addCommand(app, "tab.closeAll", "command.viewCloseAllTabs", {"tab"}, onApp(app, &App::CloseAllTabs));
  addCommand(app, "tab.closeAllSaved", "command.viewCloseAllSavedTabs", {"tab", "close", "saved"},
             onGroup(app, &ui::EditorGroupWidget::CloseAllSaved));
  addCommand(app, "tab.pin", "command.viewTogglePinTab", {"tab", "pin", "unpin"},
             onGroup(app, &ui::EditorGroupWidget::TogglePinTab));
  // onGroup takes methods without arguments, so the two moves need their own lambdas to pass the
  // direction: -1 for left, 1 for right.
  addCommand(app, "tab.moveLeft", "command.viewMoveTabLeft", {"tab", "reorder", "move", "left"}, [a = &app] {
    if (a->EditorGroup) a->EditorGroup->MoveActiveTab(-1);
  });
  addCommand(app, "tab.moveRight", "command.viewMoveTabRight", {"tab", "reorder", "move", "right"}, [a = &app] {
    if (a->EditorGroup) a->EditorGroup->MoveActiveTab(1);
  });
}

// Opens the chosen file and gives the editor the keys.
void openFile(App& app) {
  // The picker's callback can run after this function has returned, so it holds the App's address
  // by value.
  App* a = &app;
  ShowFilePicker(app, std::string(i18n::Text("general.openFile")), std::string(i18n::Text("general.open")), "",
                 [a](const std::string& path) {
                   // The result of opening is dropped on purpose: the focus goes to the editor
                   // whether or not the file could be opened.
                   if (a->EditorGroup) (void)a->EditorGroup->OpenFile(path);
                   a->FocusEditor();
                 });
}

void registerFileCommands(App& app) {
  addCommand(app, "file.open", "general.openFile", {"file", "open"}, [a = &app] { openFile(*a); });
  addCommand(app, "file.new", "general.newFile", {"file", "create"}, onApp(app, &App::NewFile));
  addCommand(app, "file.save", "command.saveFile", {"file", "write"}, onApp(app, &App::SaveFile));
  addCommand(app, "file.saveAs", "command.saveAs", {"file", "write", "export"}, onApp(app, &App::SaveFileAs));
  addCommand(app, "file.reloadFromDisk", "command.reloadFileFromDisk", {"file", "reload", "refresh"},
             onApp(app, &App::ReloadActiveFile));
  // Besides its commands, this family installs the hook that passes a saved file's path and
  // language to the App. The assignment replaces any earlier AfterSave hook, and it happens even
  // when there is no registry.
  app.saveHooks.AfterSave = [a = &app](const std::string& path, const std::string& language) {
    a->afterFileSave(path, language);
  };
}

// Undo, redo and select all go straight to the group, whereas the clipboard commands go through
// the App's own methods.
void registerHistoryAndClipboard(App& app) {
  addCommand(app, "editor.undo", "general.undo", {"editor", "revert"}, onGroup(app, &ui::EditorGroupWidget::Undo));
  addCommand(app, "editor.redo", "general.redo", {"editor"}, onGroup(app, &ui::EditorGroupWidget::Redo));
  addCommand(app, "editor.selectAll", "command.selectAll", {"editor", "selection"},
             onGroup(app, &ui::EditorGroupWidget::SelectAll));
  addCommand(app, "editor.copy", "general.copy", {"editor", "clipboard"}, onApp(app, &App::Copy));
  addCommand(app, "editor.cut", "general.cut", {"editor", "clipboard"}, onApp(app, &App::Cut));
  addCommand(app, "editor.paste", "general.paste", {"editor", "clipboard"}, onApp(app, &App::Paste));
}

void registerWordDeletion(App& app) {
  addCommand(app, "editor.deleteWordLeft", "command.deleteWordLeft", {"editor"},
             onGroup(app, &ui::EditorGroupWidget::DeleteWordLeft));
  addCommand(app, "editor.deleteWordRight", "command.deleteWordRight", {"editor"},
             onGroup(app, &ui::EditorGroupWidget::DeleteWordRight));
}

void registerCaseCommands(App& app) {
  addCommand(app, "editor.upperCase", "command.transformToUppercase", {"editor", "case", "capitalize"},
             onGroup(app, &ui::EditorGroupWidget::UpperCase));
  addCommand(app, "editor.lowerCase", "command.transformToLowercase", {"editor", "case"},
             onGroup(app, &ui::EditorGroupWidget::LowerCase));
  addCommand(app, "editor.titleCase", "command.transformToTitlecase", {"editor", "case", "capitalize"},
             onGroup(app, &ui::EditorGroupWidget::TitleCase));
}

void registerQuit(App& app) {
  addCommand(app, "editor.quit", "general.quit", {"exit", "close"}, onApp(app, &App::Quit));
}

}  // namespace

// The calls stand in table order, so a new family belongs at its place in the list and not simply
// at the end.
void registerEditorCommands(App& app) {
  // Diff view commands (editor.toggleDiff, with source control, … diff.fullFileView) go first.
  registerDiffCommands(app);
  registerFocusEditor(app);
  registerLanguageCommands(app);
  registerTabCommands(app);
  registerDiffAliases(app);
  registerFoldCommands(app);
  registerFileCommands(app);
  registerHistoryAndClipboard(app);
  registerLineCommands(app);
  registerCursorCommands(app);
  registerWordDeletion(app);
  registerMultiCursorCommands(app);
  registerLineBlockCommands(app);
  registerCaseCommands(app);
  registerMatchingBracketCommand(app);
  registerQuit(app);
}

void App::FocusEditor() {
  // Both must exist: before the window is built, or without an editor group, the request is
  // ignored.
  if (Root && EditorGroup) Root->SetFocus(EditorGroup);
}

std::function<void()> onApp(App& app, void (App::*op)()) {
  // The method pointer is copied into the handler, and the App is reached through its address, so
  // there is no null check to make here.
  return [a = &app, op] { (a->*op)(); };
}

}  // namespace zuv::app
