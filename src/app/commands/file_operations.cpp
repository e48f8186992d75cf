// Creating, renaming, deleting and revealing explorer entries, and copying their paths.
// Everything runs on the UI loop except the move to the trash, one task per deletion.
#include "app/commands/file_operations.h"

#include <sys/stat.h>

#include <utility>

#include "app/commands/explorer_commands.h"
#include "app/commands/save.h"
#include "app/shell/app.h"
#include "app/shell/openurl.h"
#include "base/exec.h"
#include "base/filepath.h"
#include "core/clipboard/clipboard.h"
#include "i18n/i18n.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "ui/workbench/root.h"
#include "workspace/fileops.h"

namespace zuv::app {

namespace {

// The hook is optional. Only the repository status of the path is marked stale, so it is called
// after a change on disk has succeeded.
void invalidate(App& a, const std::string& path) {
  if (a.invalidateRepositoryPath) a.invalidateRepositoryPath(path, RepositoryResourceStatus);
}

void showError(App& a, const base::Error& err) {
  a.statusMessage(i18n::Format("status.error", {{"error", err.message()}}), view::NotifyError);
}

bool isWorkspaceRoot(const App& a, const std::string& path) {
  // Cleaned before the comparison, so a trailing slash or a ".." part does not hide that the path
  // is a workspace folder.
  const std::string p = base::Clean(path);
  for (const auto& f : a.Workspace.Folders)
    if (f.Path == p) return true;
  return false;
}

// A whole workspace folder goes only after a question that shows which one and how much
// is in it, and names the command that takes it out of the workspace instead.
std::string rootDeleteQuestion(const std::string& root, bool toTrash) {
  constexpr size_t kCountLimit = 100000;  // a bound on the walk before the question
  // The count stops at the limit, so a result equal to it means "this many or more" and gets the
  // "at least" text.
  const size_t n = workspace::CountEntries(root, kCountLimit);
  // A count of 1 takes the singular text, 0 and 2 the plural one, and 100000 the "at least" one.
  const std::string entries = i18n::Format(n >= kCountLimit ? "files.entriesAtLeast"
                                           : n == 1         ? "files.entryCount"
                                                            : "files.entriesCount",
                                           {{"count", n}});
  return i18n::Format(toTrash ? "files.moveRootToTrash" : "files.deleteRoot",
                      {{"path", root},
                       {"entries", entries},
                       {"command", i18n::TextString("command.explorerRemoveFolderFromWorkspace")}});
}

// Workspace folders at or below a deleted one are gone from disk: the workspace and
// the explorer stop listing them.
void forgetDeletedRoots(App& a, const std::string& deleted) {
  const std::string d = base::Clean(deleted);
  bool changed = false;
  for (const std::string& f : a.Workspace.Paths()) {
    // The character after the prefix must be a slash. With "/w" deleted, "/w" and "/w/sub" are
    // dropped, but "/w2" stays although it starts with the same letters.
    if (f != d && !(f.size() > d.size() && f.compare(0, d.size(), d) == 0 && f[d.size()] == '/')) continue;
    a.Workspace.RemoveFolder(f);
    changed = true;
  }
  // One refresh after the loop, however many folders went, and none for an ordinary file.
  if (changed) a.refreshWorkspaceWidgets();
}

// The entry an operation made or renamed becomes the explorer's selection, shown, so the
// next operation acts on it rather than on the row selected before.
void selectInExplorer(App& a, const std::string& path) {
  // The result is ignored: the operation itself has succeeded, and a row that cannot be shown is
  // no reason to report an error.
  if (a.Explorer) (void)a.Explorer->RevealPath(path);
}

}  // namespace

std::string revealURI(const std::string& absPath) {
  std::string uri = lsp::FileURI(absPath);
  std::string out;
  for (char c : uri) {
    if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

// Tries the desktop's file manager over the session bus, which can select the entry, and otherwise
// opens the containing folder. An empty error means success. The call waits for dbus-send, so
// `busLimit` is also the longest the interface is meant to be held up by it.
base::Error revealInFileManager(const std::string& path, std::chrono::milliseconds busLimit) {
  auto abs = base::Abs(path);
  // If no absolute form can be had, the path is used as given.
  const std::string target = abs ? *abs : path;
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), busLimit);
  base::Command cmd;
  cmd.Program = "dbus-send";
  cmd.Args = {"--session",
              "--dest=org.freedesktop.FileManager1",
              "--type=method_call",
              "/org/freedesktop/FileManager1",
              "org.freedesktop.FileManager1.ShowItems",
              "array:string:" + revealURI(target),
              "string:"};
  cmd.Mode = base::Capture::Status;
  cmd.Ctx = ctx;
  // A hung bus must not hold the interface: the whole group goes at the limit.
  cmd.OwnGroup = true;
  // Any error, including a missing dbus-send or the time limit, leads to the fallback.
  if (!base::Run(cmd).Err) return {};
  // Started detached, so a file manager that stays open does not block the caller. It shows the
  // folder without selecting the entry.
  return StartDetached({"xdg-open", workspace::ContainingFolder(path)});
}

void App::FileOpNewFile(const std::string& target, std::function<void()> done) {
  if (target.empty()) return;
  // Worked out when the dialog opens, so a selection that changes while the name is being typed
  // does not move the new file.
  const std::string folder = workspace::ContainingFolder(target);
  ShowInputDialog(uiText("general.newFile"), uiText("general.filename"), "",
                  [this, folder, done = std::move(done)](const std::string& typed) {
                    const std::string path = base::Join(folder, typed);
                    // The refusal is asked for first, and the file is created only if there is
                    // none; both kinds of error then share the handling below.
                    base::Error err = writeRefusal(path);
                    if (!err) err = workspace::CreateEmptyFile(path);
                    // An existing file gets a message with the name as typed, in place of the
                    // general error text.
                    if (err.Is(workspace::ErrExists())) {
                      statusMessage(i18n::Format("status.fileAlreadyExists", {{"name", typed}}), view::NotifyError);
                      return;
                    }
                    if (err) {
                      showError(*this, err);
                      return;
                    }
                    invalidate(*this, path);
                    // The reload comes before the selection, so the explorer has read the new
                    // entry by the time its row is looked for.
                    if (done) done();
                    selectInExplorer(*this, path);
                    // Without an editor group the file is still made and selected, only not
                    // opened.
                    if (!EditorGroup) return;
                    (void)EditorGroup->OpenFile(path);
                    // The keys go to the editor, so typing can start in the new file at once.
                    if (Root) Root->SetFocus(EditorGroup);
                  });
}

// Follows the same steps as FileOpNewFile, but opens nothing, leaves the focus alone and does not
// mark the repository status stale.
void App::FileOpNewFolder(const std::string& target, std::function<void()> done) {
  if (target.empty()) return;
  const std::string folder = workspace::ContainingFolder(target);
  ShowInputDialog(uiText("general.newFolder"), uiText("general.folderName"), "",
                  [this, folder, done = std::move(done)](const std::string& typed) {
                    const std::string path = base::Join(folder, typed);
                    base::Error err = writeRefusal(path);
                    if (!err) err = workspace::MkdirAll(path);
                    if (err) {
                      showError(*this, err);
                      return;
                    }
                    if (done) done();
                    selectInExplorer(*this, path);
                  });
}

void App::FileOpRename(const std::string& target, std::function<void()> done) {
  if (target.empty()) return;
  ShowInputDialog(uiText("general.rename"), uiText("general.newName"), base::Base(target),
                  [this, target, done = std::move(done)](const std::string& typed) {
                    // The typed name is taken from the entry's own parent: "/w/a.txt" renamed to
                    // "b.txt" becomes "/w/b.txt".
                    const std::string to = base::Join(base::Dir(target), typed);
                    // Confirming the name unchanged does nothing. Without this exit the rename
                    // would go on with source and destination the same.
                    if (to == target) return;
                    // Both ends are checked, since a rename takes an entry away at one path and
                    // puts one at the other.
                    base::Error err = writeRefusal(target);
                    if (!err) err = writeRefusal(to);
                    if (!err) err = workspace::RenameEntry(target, to);
                    if (err.Is(workspace::ErrExists())) {
                      statusMessage(i18n::Format("status.renamedFileAlreadyExists", {{"newName", typed}}),
                                    view::NotifyError);
                      return;
                    }
                    if (err) {
                      showError(*this, err);
                      return;
                    }
                    // The old path has vanished and the new one has appeared, so the status of
                    // both is out of date.
                    invalidate(*this, target);
                    invalidate(*this, to);
                    // Open tabs are moved to the new path before the explorer reloads, so they no
                    // longer name a file that is gone.
                    if (EditorGroup) EditorGroup->RenamePath(target, to);
                    if (done) done();
                    selectInExplorer(*this, to);
                  });
}

void App::confirmFileDelete(const std::string& target, std::function<void()> done, TrashFunc trash) {
  if (target.empty()) return;
  // Read once and carried into the answer's handler, so what happens is what the question said,
  // even if the setting changes while it is open.
  const bool toTrash = Settings.Explorer.UseTrash;
  const std::string name = base::Base(target);
  // Only a workspace folder itself gets the longer question; a folder inside one is asked about by
  // name alone.
  const std::string message = isWorkspaceRoot(*this, target)
                                  ? rootDeleteQuestion(target, toTrash)
                                  : i18n::Format(toTrash ? "files.moveToTrash" : "files.delete", {{"name", name}});
  // The answers and handlers pair up by position: "no" comes first and merely closes the question,
  // "yes" closes it and starts the deletion.
  ShowUserQuestion("", message, {uiText("general.no"), uiText("general.yes")},
                   {dismissing(*this, nullptr),
                    dismissing(*this, [this, target, toTrash, done = std::move(done), trash = std::move(trash)] {
                      startFileDelete(target, toTrash, done, trash);
                    })});
}

void App::startFileDelete(const std::string& target, bool toTrash, std::function<void()> done, TrashFunc trash) {
  if (!toTrash) {
    // Permanent removal runs right here on the UI loop, and its result goes through the same
    // completion as a move to the trash.
    completeFileDelete(target, false, done, workspace::RemoveTree(target));
    return;
  }
  // One task per deletion: several may be in flight, each reporting on its own.
  auto task = NewTask<bool>(*this, {});
  // The task holds the callback that needs it, so a strong pointer there would be a cycle and keep
  // the task alive. The weak one lets it go.
  std::weak_ptr<asynctask::Task<bool>> weak = task;
  task->Schedule(
      [target, trash = std::move(trash)](const base::Context& ctx) -> base::Result<bool> {
        // A task cancelled before it starts leaves the entry where it is and reports the context's
        // error.
        if (ctx.Done()) return ctx.Err();
        if (auto err = trash(ctx, target)) return err;
        return true;
      },
      [this, target, done = std::move(done), weak](bool, base::Error err) {
        completeFileDelete(target, true, done, err);
        // Released last, after the outcome has been reported.
        if (auto t = weak.lock()) releaseTask(t);
      });
}

void App::completeFileDelete(const std::string& target, bool toTrash, const std::function<void()>& done,
                             const base::Error& err) {
  const std::string name = base::Base(target);
  // After a failure the explorer, the workspace and the repository status are left as they were,
  // and `done` is not called.
  if (err) {
    if (toTrash) {
      statusMessage(i18n::Format("files.trashFailed", {{"name", name}, {"error", err.message()}}), view::NotifyError);
    } else {
      showError(*this, err);
    }
    return;
  }
  invalidate(*this, target);
  // Deleted folders leave the workspace before `done` reloads the explorer, so the reload does not
  // go looking for a root that is gone from disk.
  forgetDeletedRoots(*this, target);
  if (done) done();
  // Shown after the reload, once everything on screen agrees with the message.
  statusMessage(i18n::Format(toTrash ? "files.movedToTrash" : "files.deletedPermanently", {{"name", name}}),
                view::NotifyInfo);
}

void App::FileOpCopyAbsolutePath(const std::string& target) {
  if (target.empty()) {
    statusMessage(uiText("status.noFileSelected"), view::NotifyWarning);
    return;
  }
  clipboard::Set(target);
  statusMessage(uiText("status.absolutePathCopiedToClipboard"), view::NotifyInfo);
}

void App::FileOpCopyRelativePath(const std::string& target) {
  if (target.empty()) {
    statusMessage(uiText("status.noFileSelected"), view::NotifyWarning);
    return;
  }
  // Uses the same rule as the command for the active document, so one file reads the same whether
  // copied from the tree or from its tab.
  clipboard::Set(relativePath(*this, target));
  statusMessage(uiText("status.relativePathCopiedToClipboard"), view::NotifyInfo);
}

void App::FileOpReveal(const std::string& target) {
  if (target.empty()) {
    statusMessage(uiText("status.noFileSelected"), view::NotifyWarning);
    return;
  }
  // The return value is an error, so the true branch is the failure.
  if (revealInFileManager(target)) {
    statusMessage(uiText("status.couldNotRevealInFileManager"), view::NotifyError);
    return;
  }
  statusMessage(uiText("status.revealedInFileManager"), view::NotifyInfo);
}

// Takes the folder out of the workspace and redraws what lists it. Unlike confirmFileDelete it
// asks no question and calls no delete or trash function.
void App::FileOpRemoveRoot(const std::string& target) {
  if (target.empty()) return;
  Workspace.RemoveFolder(target);
  refreshWorkspaceWidgets();
}

}  // namespace zuv::app
