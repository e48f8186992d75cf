// The workspace command family. The folder and workspace-file commands join with the
// explorer; the welcome page's three are here already.
#include "app/commands/workspace_commands.h"

#include "app/commands/editor_commands.h"
#include "app/shell/app.h"

namespace zuv::app {

void registerWorkspaceCommands(App& app) {
  App* a = &app;
  // workspace.openFolder … workspace.close come first.
  addCommand(app, "welcome.addFavorite", "command.welcomeAddFolderToFavorites",
             {"welcome", "favorite", "bookmark", "folder", "project"}, [a] { a->AddFavorite(); });
  addCommand(app, "welcome.removeFavorite", "command.welcomeRemoveFolderFromFavorites",
             {"welcome", "favorite", "bookmark", "folder", "project"}, [a] { a->RemoveFavorite(); });
  // workspace.clone.
  addCommand(app, "help.welcome", "command.helpWelcome", {"welcome", "start", "getting started", "home"},
             [a] { a->ShowWelcome(); });
  // workspace.open, workspace.save.
}

}  // namespace zuv::app
