// Saving the active document: the read-only, changed-on-disk and missing-folder
// questions, Save As, new files and reloading from disk. Every question passes the
// continuation on; closing one without its positive button ends the chain.
#include "app/commands/save.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/shell/app.h"
#include "base/filepath.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "workspace/workspace.h"

namespace zuv::app {

// Compares absolute paths when both can be resolved; if either fails, the cleaned spellings
// decide.
bool samePath(const std::string& a, const std::string& b) {
  auto aa = base::Abs(a);
  auto bb = base::Abs(b);
  if (aa.ok() && bb.ok()) return *aa == *bb;
  return base::Clean(a) == base::Clean(b);
}

// True when saving would replace something other than the document's own file. lstat looks at a
// link itself, so a link whose target is gone still counts as existing. Directories, and links to
// them, give false: there is no file to replace. With no origin, as for an untitled document, any
// existing file counts.
bool saveAsReplaces(const std::string& origin, const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat to {};
    if (::stat(target.c_str(), &to) == 0 && S_ISDIR(to.st_mode)) return false;
  }
  if (origin.empty()) return true;
  return !samePath(origin, target);
}

std::pair<std::string, bool> missingSaveDirectory(const std::string& path) {
  std::string dir = base::Dir(path);
  struct stat st {};
  // Only ENOENT counts as missing. Other failures, such as a folder that may not be searched, do
  // not lead to an offer to create it. errno is read only after stat has failed.
  bool missing = ::stat(dir.c_str(), &st) != 0 && errno == ENOENT;
  return {dir, missing};
}

// Closes the current dialog before running f, since f may open the next question and the dismissal
// would then hit that one. An empty f just closes, which is how Cancel ends a chain.
std::function<void()> dismissing(App& app, std::function<void()> f) {
  return [a = &app, f = std::move(f)] {
    a->DismissDialog();
    if (f) f();
  };
}

std::string uiText(const char* key) { return std::string(i18n::Text(key)); }

namespace {

// The tab a save writes: a document tab, or a content tab that edits a named file's
// buffer of its own (a live diff).
ui::editorTab* saveTab(App& app) {
  if (!app.EditorGroup) return nullptr;
  auto* t = app.EditorGroup->activeTab();
  if (!t || !t->Buf) return nullptr;
  // A content tab needs a real file of its own to be saved. An untitled document tab does pass,
  // and reaches Save As later.
  if (t->Content && (t->Virtual || t->FilePath.empty())) return nullptr;
  return t;
}

bool isUntitled(const ui::editorTab& t) { return t.Virtual; }


// The group writes document tabs; a content tab's buffer is written here the same way.
bool writeTab(App& app, ui::editorTab& t) {
  if (!t.Content) return app.EditorGroup->Save();
  auto& guard = app.EditorGroup->SaveGuard;
  // No guard, or an empty error from it, means the write may go on.
  base::Error err = guard ? guard(*t.Buf, t.FilePath) : base::Error{};
  if (!err) err = t.Buf->SaveFile(t.FilePath);
  if (err) {
    app.StatusError(ui::saveFailedMessage("editorGroup.failedToSave", "filePath", t.FilePath, err));
    return false;
  }
  // Reached only after a successful write, so a failed one leaves the document modified and the
  // undo history's saved mark where it was.
  t.Buf->Dirty = false;
  if (t.Undo) t.Undo->MarkSaved();
  return true;
}

}  // namespace

void App::SaveFile() { saveFile(nullptr); }
void App::SaveFileAs() { showSaveFileAs(nullptr); }

namespace {

// The save guard's answer before a save starts, so a refused one asks nothing, runs no
// formatter and leaves what follows a save undone; shown in the status bar.
bool saveRefused(App& app, const ui::editorTab& t, const std::string& path) {
  auto& guard = app.EditorGroup->SaveGuard;
  base::Error err = guard ? guard(*t.Buf, path) : base::Error{};
  if (!err) return false;
  app.StatusError(i18n::Format("editorGroup.failedToSave", {{"filePath", path}, {"error", err.message()}}));
  return true;
}

}  // namespace

// First step of the chain: guard, read-only question, changed-on-disk question, missing folder,
// save hooks, write, follow-up. Then is passed through each step and runs only after a successful
// write. Untitled documents skip the first checks, having no file yet to compare with.
void App::saveFile(std::function<void()> then) {
  auto* t = saveTab(*this);
  if (t && !isUntitled(*t) && saveRefused(*this, *t, t->FilePath)) return;
  if (t && !isUntitled(*t) && t->Buf->ReadOnlyOnDisk) {
    // Another user's file is taken over by the save (the process's own file keeps its
    // owner): the question says so.
    const char* question =
        t->Buf->ForeignOwnerOnDisk ? "dialog.isAnotherUsersOverwriteAndOwnIt" : "dialog.isReadOnlyOverwriteAnyway";
    // Labels and handlers match by position. Overwrite goes on to the next step and not back to
    // saveFile, where the read-only flag would ask the same question again.
    ShowUserQuestion(
        "", i18n::Format(question, {{"filename", base::Base(t->FilePath)}}),
        {uiText("general.cancel"), uiText("general.overwrite")},
        {dismissing(*this, nullptr), dismissing(*this, [this, then] { saveFileCheckingDisk(then); })});
    return;
  }
  saveFileCheckingDisk(std::move(then));
}

void App::saveFileCheckingDisk(std::function<void()> then) {
  auto* t = saveTab(*this);
  if (t && !isUntitled(*t) && t->Buf->DiskChanged(t->FilePath)) {
    // Enter keeps what the other program wrote: Cancel has the focus.
    ShowUserQuestion(
        "",
        i18n::Format("dialog.wasModifiedOnDiskOverwriteWithYourVersion", {{"filename", base::Base(t->FilePath)}}),
        {uiText("general.overwrite"), uiText("general.cancel")},
        {dismissing(*this, [this, then] { doSaveFile(then); }), dismissing(*this, nullptr)}, 1);
    return;
  }
  doSaveFile(std::move(then));
}

void App::doSaveFile(std::function<void()> then) {
  auto* t = saveTab(*this);
  if (!t) return;
  // Copied, because the hooks below can run arbitrary code and the tab pointer may not outlast
  // them.
  std::string path = t->FilePath;
  std::string language = t->DetectedLanguage;
  // True means that a question is now open; the save starts over from here once the folder has
  // been created.
  if (confirmCreateSaveDirectory(path, [this, then] { doSaveFile(then); })) return;
  if (!language.empty()) {
    // Code actions come first, so the formatter works on the text they leave.
    if (saveHooks.RunCodeActionsOnSave) saveHooks.RunCodeActionsOnSave();
    if (Settings.Editor.FormatOnSave) {
      // The external formatter has the first say; the other one runs only when it is absent or
      // reports false.
      bool handled = saveHooks.FormatExternalOnSave && saveHooks.FormatExternalOnSave();
      if (!handled && saveHooks.FormatOnSave) saveHooks.FormatOnSave();
    }
    // Fetched again, since a hook may have changed or closed the active tab.
    t = saveTab(*this);
    if (!t) return;
  }
  if (writeTab(*this, *t)) {
    if (auto* now = saveTab(*this)) {
      path = now->FilePath;
      language = now->DetectedLanguage;
    }
    afterFileSave(path, language);
    if (then) then();
    return;
  }
  // A failed plain save offers another name. With a continuation, only an untitled document gets
  // that offer; for a named file the chain stops, so a step such as closing does not run on
  // unsaved text.
  if (!then) {
    showSaveFileAs(nullptr);
    return;
  }
  if (auto* now = saveTab(*this); now && isUntitled(*now)) showSaveFileAs(std::move(then));
}

// Tells the rest of the program about a finished write. The language server hears of the save
// before diagnostics are requested, and both are skipped for a document without a language. Unset
// hooks are passed over.
void App::afterFileSave(const std::string& path, const std::string& language) {
  if (!language.empty()) {
    if (saveHooks.NotifyLSPSave) saveHooks.NotifyLSPSave();
    if (hooks.ScheduleDiagnosticPull) hooks.ScheduleDiagnosticPull(path, true);
  }
  if (hooks.RequestGitGutterForActiveFile) hooks.RequestGitGutterForActiveFile();
  if (hooks.RefreshSymbols) hooks.RefreshSymbols();
  if (!path.empty() && hooks.DispatchPluginEvent) hooks.DispatchPluginEvent("file.save", {path});
  if (saveHooks.InvalidateRepositoryPath) saveHooks.InvalidateRepositoryPath(path);
}

void App::showSaveFileAs(std::function<void()> then) {
  std::string origin;
  auto* t = EditorGroup ? EditorGroup->activeTab() : nullptr;
  // An untitled document leaves origin empty, so any existing file at the target brings up the
  // replace question.
  if (t && !t->Virtual) origin = t->FilePath;
  std::string title = uiText("dialog.saveAs");
  // As a step in a longer chain the prompt names the document, since the user may not have asked
  // for Save As.
  if (then) title += ": " + (EditorGroup ? EditorGroup->ActiveFileName() : std::string("untitled"));
  ShowInputDialog(title, uiText("general.filename"), origin, [this, origin, then](const std::string& name) {
    if (name.empty()) return;
    std::string target = saveAsPath(name);
    if (EditorGroup) {
      // Checked before the replace question, so that a target the group rejects shows its error
      // and asks nothing.
      auto targets = EditorGroup->SaveAsTargets(target);
      if (!targets.ok()) {
        StatusError(targets.error().message());
        return;
      }
      // The guard is asked about the new path, not the one the document has now.
      if (auto* now = saveTab(*this); now && saveRefused(*this, *now, target)) return;
    }
    if (saveAsReplaces(origin, target)) {
      ShowUserQuestion("", i18n::Format("dialog.alreadyExistsReplaceIt", {{"filename", base::Base(target)}}),
                       {uiText("general.cancel"), uiText("general.replace")},
                       {dismissing(*this, nullptr), dismissing(*this, [this, target, then] {
                          saveFileAs(target, then);
                        })});
      return;
    }
    saveFileAs(target, then);
  });
}

// Runs again from the top after a missing folder is created. The targets are worked out anew,
// because tabs may have changed while the questions were open.
void App::saveFileAs(const std::string& path, std::function<void()> then) {
  if (!EditorGroup) return;
  if (confirmCreateSaveDirectory(path, [this, path, then] { saveFileAs(path, then); })) return;
  auto targets = EditorGroup->SaveAsTargets(path);
  if (!targets.ok()) {
    StatusError(targets.error().message());
    return;
  }
  std::string dest = path;
  // The document takes the other tab's spelling of the path.
  if (!targets->empty()) dest = EditorGroup->tabs[static_cast<size_t>(targets->front())].FilePath;
  if (!EditorGroup->SaveAs(dest)) return;
  std::string language;
  if (auto* t = EditorGroup->activeTab()) {
    dest = t->FilePath;
    language = t->DetectedLanguage;
  }
  // The server already had that file open: it gets the whole new text first.
  if (!targets->empty() && hooks.NotifyLSPChange) (void)hooks.NotifyLSPChange(dest, language);
  afterFileSave(dest, language);
  if (then) then();
}

// Absolute paths stay as they are; relative ones go under the first workspace folder, so
// "notes/a.txt" in "/w" becomes "/w/notes/a.txt". Without a folder the path stays relative.
std::string App::saveAsPath(const std::string& typed) const {
  std::string p = workspace::ExpandPath(typed);
  if (!p.empty() && p[0] == '/') return p;
  if (!Workspace.Folders.empty() && !Workspace.Folders.front().Path.empty()) {
    return base::Clean(base::Join(Workspace.Folders.front().Path, p));
  }
  return p;
}

// Returns true when it has asked, and the caller must then stop, as retry carries the save on.
// False means that nothing was asked and the caller continues itself.
bool App::confirmCreateSaveDirectory(const std::string& path, std::function<void()> retry) {
  auto [dir, missing] = missingSaveDirectory(path);
  if (!missing) return false;
  ShowConfirmDialogEx("", i18n::Format("dialog.createMissingFolders", {{"directory", dir}}),
                      {uiText("general.cancel"), uiText("general.create")},
                      {dismissing(*this, nullptr), dismissing(*this, [this, dir = dir, retry] {
                         std::error_code ec;
                         // Creates the missing parents too. The error code decides, not the return
                         // value, which is also false when the folder already exists.
                         std::filesystem::create_directories(dir, ec);
                         if (ec) {
                           StatusError(ec.message());
                           return;
                         }
                         if (retry) retry();
                       })});
  return true;
}

void App::NewFile() {
  if (!EditorGroup) return;
  EditorGroup->NewFile();
  // Focused after the tab exists, so that typing goes straight into the new document.
  FocusEditor();
}

void App::NewFileFromText(std::string_view text) {
  if (!EditorGroup) return;
  EditorGroup->NewFileFromText(text);
  FocusEditor();
}

}  // namespace zuv::app
