#include "app/shell/watch.h"

#include <sys/stat.h>

#include <any>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "core/buffer/buffer.h"
#include "core/buffer/save_copies.h"
#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "ui/workbench/root.h"
#include "watcher/watcher.h"

namespace zuv::app {

namespace {

// One explorer reload for every folder notice queued before it.
struct explorerReloadStep {};

constexpr int64_t kMiB = 1048576;
constexpr std::string_view kReloadSegment = "reload";

bool watchable(const ui::editorTab& t) { return !t.Content && t.Buf && !t.FilePath.empty() && !t.Virtual; }

std::shared_ptr<buffer::Buffer> bufferOf(App& app, const std::string& path) {
  return app.EditorGroup ? app.EditorGroup->BufferForPath(path) : nullptr;
}

void invalidateRepository(App& app, const std::string& path) {
  if (auto& hook = app.saveHooks.InvalidateRepositoryPath) hook(path);
}

// Posts to the UI loop through a weak handle on its queue: a watcher callback after
// the screen is gone posts nothing. Never blocks.
std::function<void(std::any)> poster(App& app) {
  if (!app.Screen) return nullptr;
  std::weak_ptr<tui::EventQueue> weak = app.Screen->SharedEvents();
  return [weak](std::any payload) {
    if (auto q = weak.lock()) (void)q->Post(tui::InterruptEvent{std::move(payload)});
  };
}

void reloadExplorer(App& app) {
  app.explorerReloadQueued = false;
  if (!app.Explorer) return;
  if (auto& h = app.hooks.ReloadExplorer)
    h();
  else
    app.Explorer->Reload();
  // Folders may have been expanded or may have gone.
  SyncWatched(app);
}

std::string reloadSegmentText() {
  std::string out;
  if (const char32_t icon = icons::Rune("reload")) {
    buffer::AppendRune(out, icon);
    out += ' ';
  }
  return out + std::string(i18n::Text("general.reload"));
}

bool notFound(const base::Error& err) {
  const int code = base::Errno(err);
  return code == ENOENT || code == ENOTDIR;
}

}  // namespace

base::Result<int64_t> statSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::PathError("stat", path, errno);
  return static_cast<int64_t>(st.st_size);
}

std::optional<int64_t> autoReloadLimit(const config::Settings& settings) {
  int64_t mb = 64;
  if (const auto& large = settings.Editor.LargeFiles; large && large->AutoReloadMaxMB) mb = *large->AutoReloadMaxMB;
  if (mb <= 0) return std::nullopt;
  if (mb > std::numeric_limits<int64_t>::max() / kMiB) return std::numeric_limits<int64_t>::max();
  return mb * kMiB;
}

void StartWatcher(App& app) {
  auto post = poster(app);
  auto w = watcher::New(
      [post](const std::string& path) {
        if (post) post(FileChangedResult{path});
      },
      [post](const std::string& dir) {
        if (post) post(ExplorerDirChangedResult{dir});
      });
  // Without a watcher the window still works; it just does not follow the disk.
  if (w) app.Watcher = std::move(*w);
}

namespace {

// True when the group's watched tabs are, in order, the files last handed to the
// watcher. Any doubt answers false and the list is handed over again.
bool sameOpenFiles(const ui::EditorGroupWidget* g, const std::vector<std::string>& last) {
  size_t i = 0;
  if (g)
    for (const auto& t : g->tabs) {
      if (!watchable(t)) continue;
      if (i == last.size() || last[i] != t.FilePath) return false;
      ++i;
    }
  return i == last.size();
}

}  // namespace

void SyncWatched(App& app) {
  if (!app.Watcher) return;
  // Runs after every key: the list is built only when the tabs changed, or while the
  // watcher still has a watch to make again.
  if (!sameOpenFiles(app.EditorGroup.get(), app.watchedFiles) || !app.Watcher->FilesSettled()) {
    app.watchedFiles = app.EditorGroup ? app.EditorGroup->OpenFilePaths() : std::vector<std::string>{};
    app.Watcher->Sync(app.watchedFiles);
  }
  // The open folders change only with the explorer's rows: walking 100,000 of them
  // after every key would cost milliseconds.
  if (!app.Explorer) return;
  const uint64_t stamp = app.Explorer->Tree ? app.Explorer->Tree->FlatStamp() : 0;
  if (stamp == 0 || stamp != app.watchedDirsStamp || !app.Watcher->DirsSettled()) {
    app.watchedDirsStamp = stamp;
    app.Watcher->SyncDirs(app.Explorer->WatchedDirs());
  }
}

void handleFileChanged(App& app, const std::string& path, const StatFn& stat) {
  invalidateRepository(app, path);
  auto buf = bufferOf(app, path);
  if (!buf) return;
  const std::string name = base::Base(path);
  auto size = stat(path);
  if (!size) {
    if (notFound(size.error()))
      app.statusMessage(i18n::Format("status.wasDeletedOnDisk", {{"name", name}}), view::NotifyWarning);
    else
      app.statusMessage(i18n::Format("status.failedToCheck", {{"name", name}, {"error", size.error()}}),
                        view::NotifyWarning);
    return;
  }
  // The editor's own save, or a touch that left time and size as they were.
  if (!buf->DiskChanged(path)) return;
  if (buf->Dirty) {
    app.statusMessage(i18n::Format("status.changedOnDiskYouHaveUnsavedChanges", {{"name", name}}),
                      view::NotifyWarning);
    return;
  }
  if (auto limit = autoReloadLimit(app.Settings); limit && *size > *limit) {
    app.largeFiles.stale.insert(path);
    SyncReloadSegment(app);
    return;
  }
  reloadFile(app, path);
}

void reloadFile(App& app, const std::string& path) {
  // The group reports its own failure.
  if (!app.EditorGroup || !app.EditorGroup->ReloadFile(path)) return;
  app.largeFiles.stale.erase(path);
  SyncReloadSegment(app);
  if (auto& h = app.hooks.RequestGitGutterForActiveFile) h();
  if (auto& h = app.hooks.RefreshSymbols) h();
}

void HandleExplorerDirChanged(App& app, const std::string& dir) {
  invalidateRepository(app, dir);
  if (!app.Explorer || app.explorerReloadQueued) return;
  auto post = poster(app);
  if (!post) {
    reloadExplorer(app);
    return;
  }
  app.explorerReloadQueued = true;
  post(explorerReloadStep{});
}

void SyncReloadSegment(App& app) {
  auto& stale = app.largeFiles.stale;
  for (auto it = stale.begin(); it != stale.end();) {
    auto buf = bufferOf(app, *it);
    if (!buf || !buf->DiskChanged(*it))
      it = stale.erase(it);
    else
      ++it;
  }
  const std::string& active = app.activeFilePath();
  if (!active.empty() && stale.contains(active)) {
    view::StatusSegment seg;
    seg.ID = std::string(kReloadSegment);
    seg.Side = "left";
    seg.Priority = 170;
    seg.Text = reloadSegmentText();
    App* a = &app;
    seg.OnClick = [a] { a->ReloadActiveFile(); };
    app.Status.SetSegment(seg);
  } else if (app.Status.Segment(kReloadSegment)) {
    app.Status.RemoveSegment(kReloadSegment);
  }
}

void installWatcher(App& app) {
  App* a = &app;  // the application owns its hooks and payload table
  app.hooks.StartWatcher = [a] { StartWatcher(*a); };
  app.hooks.CloseWatcher = [a] {
    if (a->Watcher) (void)a->Watcher->Close();
  };
  app.hooks.SyncWatched = [a] { SyncWatched(*a); };
  app.hooks.SyncReloadSegment = [a] { SyncReloadSegment(*a); };
  app.Payloads.Register<FileChangedResult>([a](const FileChangedResult& r) {
    handleFileChanged(*a, r.Path, statSize);
    return PayloadResult{};
  });
  app.Payloads.Register<ExplorerDirChangedResult>([a](const ExplorerDirChangedResult& r) {
    HandleExplorerDirChanged(*a, r.Dir);
    return PayloadResult{};
  });
  app.Payloads.Register<explorerReloadStep>([a](const explorerReloadStep&) {
    reloadExplorer(*a);
    return PayloadResult{};
  });
}

void App::ReloadActiveFile() {
  // A dialog, the palette or a menu is in the way.
  if ((Root && Root->HasOverlay()) || !EditorGroup) return;
  auto* t = EditorGroup->activeTab();
  if (!t || !watchable(*t)) return;
  const std::string path = t->FilePath;
  if (!t->Buf->Dirty) {
    reloadFile(*this, path);
    return;
  }
  App* a = this;
  // Enter keeps the edits: Cancel has the focus.
  ShowUserQuestion("", i18n::Format("largeFiles.discardUnsavedChangesTo", {{"filename", base::Base(path)}}),
                   {std::string(i18n::Text("general.reload")), std::string(i18n::Text("general.cancel"))},
                   {[a, path] {
                      a->DismissDialog();
                      reloadFile(*a, path);
                    },
                    [a] { a->DismissDialog(); }},
                   1);
}

void announceSaveCopy(App& app, const std::string& path, const std::string& copy) {
  App* a = &app;
  const std::string name = base::Base(path);
  auto restore = [a, path, copy, name] {
    a->DismissDialog();
    if (auto err = buffer::RestoreSaveCopy(copy, path)) {
      a->StatusError(i18n::Format("status.couldNotRestore", {{"filename", name}, {"error", err}}));
      return;
    }
    // The open tab shows the file as the cut-off save left it; edits made since stay.
    if (auto buf = bufferOf(*a, path); buf && !buf->Dirty) reloadFile(*a, path);
  };
  auto remove = [a, copy] {
    a->DismissDialog();
    if (auto err = buffer::DeleteSaveCopy(copy))
      a->StatusError(i18n::Format("status.couldNotDeleteCopy", {{"copy", base::Base(copy)}, {"error", err}}));
  };
  // Enter and Escape keep both texts; the copy is announced again at the next open.
  app.ShowUserQuestion(
      "", i18n::Format("dialog.interruptedSave", {{"filename", name}, {"copy", base::Base(copy)}}),
      {std::string(i18n::Text("dialog.keepBoth")), std::string(i18n::Text("general.delete")),
       std::string(i18n::Text("general.restore"))},
      {[a] { a->DismissDialog(); }, remove, restore});
}

}  // namespace zuv::app
