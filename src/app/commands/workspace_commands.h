// The workspace command family.
#pragma once

#include <memory>
#include <string>

namespace zuv::ui {
class SelectDialogWidget;
}

namespace zuv::app {

class App;

// Registers the folder and workspace-file commands with the welcome page's, fills the
// welcome page's folder opening and installs quick open's file list.
void registerWorkspaceCommands(App& app);

// Makes that folder the only workspace folder and forgets the workspace file; a path
// that is not a folder is reported and changes nothing.
void openFolderPath(App& app, const std::string& abs);

// Gives the palette a file listing of its own, started the first time it enters file
// mode; the palette's dismissal cancels it.
void prepareQuickOpen(App& app, const std::shared_ptr<ui::SelectDialogWidget>& palette);

// The command handlers.
void OpenFolder(App& app);
void AddWorkspaceFolder(App& app);
void RemoveWorkspaceFolder(App& app);
void CloseWorkspace(App& app);
void OpenWorkspace(App& app);
void SaveWorkspace(App& app);

}  // namespace zuv::app
