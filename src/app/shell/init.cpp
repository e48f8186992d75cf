// Completing the built application once the screen exists.
#include <memory>

#include "app/shell/app.h"
#include "app/shell/loop.h"
#include "app/shell/watch.h"
#include "base/timer.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "highlight/highlighter.h"
#include "image/layer.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/group/workbench_strip.h"
#include "ui/panels/lists.h"
#include "ui/workbench/root.h"

namespace zuv::app {

namespace {

// Posts a record to the loop from any thread; dropped once the screen's queue is gone.
std::function<void(std::any)> posterFor(term::TcellScreen* screen) {
  if (!screen) return [](std::any) {};
  std::weak_ptr<tui::EventQueue> weak = screen->SharedEvents();
  return [weak](std::any record) {
    if (auto q = weak.lock()) (void)q->Post(tui::InterruptEvent{std::move(record)});
  };
}

}  // namespace

void App::Init(term::TcellScreen* screen, render::Renderer* renderer, lsp::Manager* lspManager,
               image::Layer* imageLayer) {
  Init(screen);
  if (screen) screen->SetPointerShapesEnabled(Settings.Appearance.PointerShapes.value_or(true));
  Renderer = renderer;
  LspManager = lspManager;
  ImageLayer = imageLayer;
  if (Root) Root->ImageLayer = imageLayer;
  if (imageLayer)
    imageLayer->SetLockFunc([this](const image::Rect& r, bool lock) {
      if (Screen) Screen->LockRegion(r.X, r.Y, r.W, r.H, lock);
    });
  if (hooks.RefreshImageCellSize) hooks.RefreshImageCellSize();

  auto post = posterFor(screen);
  if (EditorGroup) {
    if (auto strip = std::dynamic_pointer_cast<ui::WorkbenchTabStrip>(EditorGroup->TabBar))
      strip->Bar->PostDragAutoScrollTick = [post](uint64_t gen) { post(ui::TabDragAutoScrollTick{gen}); };
    if (EditorGroup->Editor)
      EditorGroup->Editor->PostDragAutoScrollTick = [post](uint64_t gen) { post(ui::EditorDragAutoScrollTick{gen}); };
    // A picture decoded on a worker asks for a frame: an empty record only draws.
    EditorGroup->ImageWorkers = std::make_shared<base::WorkerGroup>();
    EditorGroup->SetImageRedraw([post] { post(std::any{}); });
  }
  if (EditorGroup) {
    // Fold ranges of a large document are computed on a worker, after a burst of
    // edits has settled; the first frame of a big file does not wait for them.
    EditorGroup->FoldTask = NewTask<std::vector<fold::Range>>(*this, {});
    asynctask::TaskOptions settle;
    settle.Delay = std::chrono::milliseconds(150);
    EditorGroup->FoldDelay = NewTask<bool>(*this, std::move(settle));
  }
  // The highlighter only asks for a step; the loop runs it between events. Grammar
  // patterns are compiled on a worker, which asks for a step once they are ready.
  highlight::SetStepScheduler([post] { post(highlightStep{}); });
  highlight::StartPatternCompiler();

  if (hooks.StartWatcher) hooks.StartWatcher();
  if (hooks.StartRepositoryState) hooks.StartRepositoryState();
  if (syncRepositoryObservation) syncRepositoryObservation();

  if (EditorGroup) {
    auto& g = *EditorGroup;
    g.OnError = [this](const std::string& m) { statusMessage(m, view::NotifyError); };
    g.OnNotify = [this](const std::string& m) { statusMessage(m, view::NotifyInfo); };
    g.FlushNotifications();
  }
  // What the build could not say yet (files that did not open, an unreadable workspace).
  auto startup = std::move(pendingStartupMessages);
  pendingStartupMessages.clear();
  for (const auto& [text, level] : startup) statusMessage(text, level);

  if (EditorGroup) {
    auto& g = *EditorGroup;
    g.OnFileOpen = [this](const std::string& path, const std::string& language, const buffer::LineList& lines) {
      if (hooks.NotifyLSPOpen) hooks.NotifyLSPOpen(path, language, lines.Strings());
      // Within a batch of opens the active file changes with every file: the status
      // sync after the batch asks for the last one's marks.
      if (hooks.RequestGitGutterForActiveFile && !(EditorGroup && EditorGroup->InOpenBatch()))
        hooks.RequestGitGutterForActiveFile();
      if (hooks.DispatchPluginEvent) hooks.DispatchPluginEvent("file.open", {path});
    };
    g.OnSaveCopies = [this](const std::string& path, const std::vector<std::string>& copies) {
      announceSaveCopy(*this, path, copies.front());
    };
    g.LookForSaveCopies();
    g.OnFileClose = [this](const std::string& path, const std::string& language) {
      if (hooks.NotifyLSPClose) hooks.NotifyLSPClose(path, language);
      if (hooks.DispatchPluginEvent) hooks.DispatchPluginEvent("file.close", {path});
    };
    g.OnContentTabClose = [this](const std::string& id) {
      if (hooks.cleanupPluginDetailTab) hooks.cleanupPluginDetailTab(id);
      if (id == "settings" && hooks.forgetSettingsView) hooks.forgetSettingsView();
      if (hooks.closeFileHandlerTab) hooks.closeFileHandlerTab(id);
    };

    // A file opened by the build was not announced: its open callback was not wired.
    if (auto* t = g.activeTab(); t && t->IsText() && !t->FilePath.empty() && !t->DetectedLanguage.empty() &&
                                 hooks.NotifyLSPOpen)
      hooks.NotifyLSPOpen(t->FilePath, t->DetectedLanguage, t->Buf->Lines().Strings());

    if (g.Editor)
      g.Editor->OnChange = [this] {
        if (!EditorGroup) return;
        std::string path = EditorGroup->ActiveFilePath();
        std::string lang = EditorGroup->ActiveLanguage();
        DoneSignal sent;
        if (hooks.NotifyLSPChange) sent = hooks.NotifyLSPChange(path, lang);
        if (hooks.cancelBackgroundPull) hooks.cancelBackgroundPull(path, lang);
        if (hooks.ScheduleDiagnosticPull) hooks.ScheduleDiagnosticPull(path, false);
        if (hooks.ScheduleAutocomplete) hooks.ScheduleAutocomplete();
        if (hooks.CheckSignatureHelpTrigger) hooks.CheckSignatureHelpTrigger(sent);
        if (hooks.ScheduleGitGutter) hooks.ScheduleGitGutter();
        if (hooks.scheduleFindRefresh) hooks.scheduleFindRefresh();
        if (pluginListens(hooks, "editor.change")) hooks.DispatchPluginEvent("editor.change", {path});
      };
    g.OnBookmarkChanged = [this](const std::string& path, int64_t line, const std::string& note, char32_t icon,
                                 term::Style) {
      if (!hooks.DispatchPluginEvent) return;
      std::string glyph;
      if (icon) glyph = buffer::EncodeRune(icon);
      // Style names come with the settings subsystem's table.
      hooks.DispatchPluginEvent("bookmark.change", {path, line + 1, note, glyph, std::string("default")});
    };
    g.OnGutterClick = [this](const std::string& path, int64_t line) {
      if (!hooks.DispatchPluginEvent || !hooks.PluginHandles || !hooks.PluginHandles("gutter.click")) return false;
      hooks.DispatchPluginEvent("gutter.click", {path, line + 1});
      return true;
    };
  }
  // Both lists go to a place the same way; the column is not used.
  auto navigate = [this](const std::string& file, int64_t line, int64_t) { openFileLink(file, line + 1, 0); };
  if (Problems) Problems->OnNavigate = navigate;
  if (References) References->OnNavigate = navigate;
  registerShellPayloads(*this);
}

}  // namespace zuv::app
