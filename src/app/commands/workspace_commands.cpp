// The workspace command family: the folders and the workspace file as a whole, the
// welcome page's commands, and quick open's file list.
#include "app/commands/workspace_commands.h"

#include <sys/stat.h>

#include <memory>
#include <utility>

#include "app/commands/editor_commands.h"
#include "app/shell/app.h"
#include "base/filepath.h"
#include "i18n/i18n.h"
#include "ui/panels/selectdialog_widget.h"
#include "widgets/select.h"
#include "workspace/files.h"
#include "workspace/workspace.h"

namespace zuv::app {
namespace {

// Turns a failure text into the translated "status.error" notice. The handlers below send their
// failures here, so a refused command ends in a message with the workspace left as it was.
void showError(App& app, const std::string& message) {
  app.statusMessage(i18n::Format("status.error", {{"error", message}}), view::NotifyError);
}

// A typed or picked path: "~" expanded, made absolute and cleaned; none after showing
// the failure.
std::optional<std::string> resolve(App& app, const std::string& path) {
  // Expansion has to come first: made absolute as it stands, "~/w.zuv" would become a path under
  // the current directory with a folder called "~".
  auto abs = base::Abs(workspace::ExpandPath(path));
  if (!abs) {
    showError(app, abs.error().message());
    return std::nullopt;
  }
  return *abs;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that is missing or
// can't be examined gives false, the same answer as a plain file.
bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Schedules one listing on the given task: the first lambda collects the files, the second hands
// them to the palette. The palette is held weakly throughout, so a listing still running doesn't
// keep a dismissed palette alive.
void requestFiles(App& app, const std::weak_ptr<ui::SelectDialogWidget>& palette,
                  const std::shared_ptr<asynctask::Task<std::vector<ui::PaletteFile>>>& task) {
  // The folders and both settings are copied before scheduling, so the job works on its own
  // snapshot and doesn't read App while the user changes folders or settings.
  std::vector<std::string> roots = app.Workspace.Paths();
  workspace::FileVisibility vis{app.Settings.QuickOpen.ShowHidden, app.Settings.QuickOpen.ShowGitIgnored};
  task->Schedule(
      [roots = std::move(roots), vis](const base::Context& ctx) -> base::Result<std::vector<ui::PaletteFile>> {
        std::vector<ui::PaletteFile> out;
        auto files = workspace::ListFiles(ctx, roots, vis);
        out.reserve(files.size());
        for (auto& f : files) {
          // Checked for each file as well as after the loop, so a cancelled listing of a large
          // tree stops early and ends as an error instead of returning a partial list.
          if (ctx.Done()) return ctx.Err();
          out.push_back({std::move(f.Rel), std::move(f.Abs)});
        }
        if (ctx.Done()) return ctx.Err();
        return out;
      },
      [palette](std::vector<ui::PaletteFile> files, base::Error err) {
        // A cancelled or failed listing leaves the palette's files untouched and shows no message.
        if (err) return;
        if (auto p = palette.lock()) p->SetFiles(std::move(files));
      });
}

}  // namespace

void prepareQuickOpen(App& app, const std::shared_ptr<ui::SelectDialogWidget>& palette) {
  auto task = NewTask<std::vector<ui::PaletteFile>>(app, {});
  // The previous palette's task is released before its handle is overwritten on the next line;
  // afterwards nothing here could reach it. An empty Close means no task is held, as before the
  // first quick open.
  if (app.quickOpen.task.Close) app.releaseTask(app.quickOpen.task);
  app.quickOpen = {palette, AppTask::Of(task)};
  App* a = &app;
  // The palette stores the callback made below, so a strong pointer to itself in there would be a
  // cycle that keeps it alive for good. The task is weak too: once it has been released, a late
  // request finds nothing to lock and schedules nothing.
  std::weak_ptr<ui::SelectDialogWidget> weakPalette = palette;
  std::weak_ptr<asynctask::Task<std::vector<ui::PaletteFile>>> weakTask = task;
  palette->OnRequestFiles = [a, weakPalette, weakTask] {
    if (auto t = weakTask.lock()) requestFiles(*a, weakPalette, t);
  };
}

void openFolderPath(App& app, const std::string& abs) {
  if (!isDir(abs)) {
    app.statusMessage(i18n::Format("status.notADirectory", {{"abs", abs}}), view::NotifyError);
    return;
  }
  // Both checks come before the first change, so a refused folder leaves the present folders and
  // workspace file in place.
  if (auto err = app.workspaceRefusal({abs})) {
    showError(app, err.message());
    return;
  }
  app.Workspace.Folders.clear();
  // With the file path forgotten, the next save suggests "workspace.zuv" and not the file of the
  // workspace just replaced.
  app.Workspace.FilePath.clear();
  app.Workspace.AddFolder(abs);
  app.refreshWorkspaceWidgets();
}

void OpenFolder(App& app) {
  App* a = &app;
  // The callback runs after this function has returned, so it captures a pointer to the App, which
  // must outlive the dialog. The same holds for the other dialogs here.
  app.ShowFolderPicker(i18n::TextString("general.openFolder"), i18n::TextString("general.open"), "", [a](const std::string& choice) {
    if (auto abs = resolve(*a, choice)) openFolderPath(*a, *abs);
  });
}

void AddWorkspaceFolder(App& app) {
  App* a = &app;
  app.ShowFolderPicker(i18n::TextString("general.addFolder"), i18n::TextString("general.add"), "", [a](const std::string& choice) {
    if (choice.empty()) return;
    // Goes through addWorkspaceFolders and not openFolderPath, because the folders already open
    // and the workspace file are to be kept.
    if (base::Error err = a->addWorkspaceFolders({choice})) showError(*a, err.message());
  });
}

void RemoveWorkspaceFolder(App& app) {
  if (app.Workspace.Folders.empty()) {
    app.statusMessage(i18n::TextString("status.noFolderOpen"), view::NotifyWarning);
    return;
  }
  std::vector<widgets::SelectItem> items;
  // The full path is the item's ID and its last part the label. With /x/src and /y/src open, both
  // rows read "src", and the ID passed to the callback tells which one to remove.
  for (const auto& f : app.Workspace.Folders) items.push_back({f.Path, base::Base(f.Path)});
  App* a = &app;
  app.ShowSelectDialog(
      i18n::TextString("git.removeFolder"), items,
      [a](const std::string& id) {
        a->Workspace.RemoveFolder(id);
        a->refreshWorkspaceWidgets();
      },
      nullptr);
}

void CloseWorkspace(App& app) {
  // With no folder open the command does nothing, without a notice or a refresh.
  if (app.Workspace.Folders.empty()) return;
  app.Workspace.Folders.clear();
  app.Workspace.FilePath.clear();
  app.refreshWorkspaceWidgets();
}

void OpenWorkspace(App& app) {
  App* a = &app;
  app.ShowInputDialogEx(i18n::TextString("general.openWorkspace"), i18n::TextString("git.pathToZuvFile"), "", i18n::TextString("general.open"),
                        [a](const std::string& typed) {
                          auto abs = resolve(*a, typed);
                          if (!abs) return;
                          // The file is loaded into a local value and its folders are checked
                          // before the workspace is touched, so a missing, unreadable or refused
                          // file leaves the current one open.
                          auto loaded = workspace::LoadFile(*abs);
                          if (!loaded) {
                            showError(*a, loaded.error().message());
                            return;
                          }
                          std::vector<std::string> dirs;
                          for (const auto& f : loaded->Folders) dirs.push_back(f.Path);
                          if (auto err = a->workspaceRefusal(dirs)) {
                            showError(*a, err.message());
                            return;
                          }
                          // Folders and file path are replaced together and the widgets refreshed
                          // once, after both are in place.
                          a->Workspace.Folders = std::move(loaded->Folders);
                          a->Workspace.FilePath = std::move(loaded->FilePath);
                          a->refreshWorkspaceWidgets();
                        });
}

void SaveWorkspace(App& app) {
  App* a = &app;
  // A workspace that came from a file, or was saved before, offers that path again; otherwise the
  // suggestion is a bare name, which resolve makes absolute.
  std::string initial = app.Workspace.FilePath.empty() ? "workspace.zuv" : app.Workspace.FilePath;
  app.ShowInputDialogEx(i18n::TextString("general.saveWorkspace"), i18n::TextString("general.filename"), initial, i18n::TextString("general.save"),
                        [a](const std::string& typed) {
                          if (typed.empty()) return;
                          auto abs = resolve(*a, typed);
                          if (!abs) return;
                          base::Error err = a->writeRefusal(*abs);
                          // Saving is tried when writeRefusal had no objection; err then holds
                          // whichever of the two failed, and one branch reports both.
                          if (!err) err = a->Workspace.SaveFile(*abs);
                          if (err) {
                            showError(*a, err.message());
                            return;
                          }
                          // Reached after a successful write, so a failed save keeps the earlier
                          // path as the workspace file.
                          a->Workspace.FilePath = *abs;
                          // The hook is optional and may be unset. It gets the path just written,
                          // as the file on disk has changed.
                          if (a->saveHooks.InvalidateRepositoryPath) a->saveHooks.InvalidateRepositoryPath(*abs);
                          a->statusMessage(i18n::Format("status.workspaceSaved", {{"abs", *abs}}), view::NotifyInfo);
                        });
}

// The handlers registered here keep a pointer to the App, so it must outlive the command registry
// and the hooks set at the end.
void registerWorkspaceCommands(App& app) {
  App* a = &app;
  const std::vector<std::string> folderWords{"file", "directory", "project"};
  addCommand(app, "workspace.openFolder", "general.openFolder", folderWords, [a] { OpenFolder(*a); });
  addCommand(app, "workspace.addFolder", "general.addFolder", folderWords, [a] { AddWorkspaceFolder(*a); });
  addCommand(app, "workspace.removeFolder", "command.removeFolder", folderWords, [a] { RemoveWorkspaceFolder(*a); });
  addCommand(app, "workspace.close", "general.closeWorkspace", {"workspace", "folder", "close", "project"},
             [a] { CloseWorkspace(*a); });
  addCommand(app, "welcome.addFavorite", "command.welcomeAddFolderToFavorites",
             {"welcome", "favorite", "bookmark", "folder", "project"}, [a] { a->AddFavorite(); });
  addCommand(app, "welcome.removeFavorite", "command.welcomeRemoveFolderFromFavorites",
             {"welcome", "favorite", "bookmark", "folder", "project"}, [a] { a->RemoveFavorite(); });
  addCommand(app, "workspace.clone", "command.gitCloneRepository",
             {"git", "github", "clone", "repository", "repo", "download"}, [a] {
               // The hook is looked up when the command runs, not at registration, so it may be
               // installed later. Until then the command does nothing.
               if (a->viewHooks.CloneRepository) a->viewHooks.CloneRepository();
             });
  addCommand(app, "help.welcome", "command.helpWelcome", {"welcome", "start", "getting started", "home"},
             [a] { a->ShowWelcome(); });
  addCommand(app, "workspace.open", "general.openWorkspace", {"file", "project"}, [a] { OpenWorkspace(*a); });
  addCommand(app, "workspace.save", "general.saveWorkspace", {"file", "project"}, [a] { SaveWorkspace(*a); });

  app.viewHooks.openFolderPath = [a](const std::string& path) { openFolderPath(*a, path); };
  app.prepareQuickOpen = [a](const std::shared_ptr<ui::SelectDialogWidget>& palette) { prepareQuickOpen(*a, palette); };
}

}  // namespace zuv::app
