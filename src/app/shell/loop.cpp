// The UI event loop, its status-bar sync and its frame.
#include "app/shell/loop.h"

#include <deque>
#include <span>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/timer.h"
#include "core/buffer/utf8.h"
#include "highlight/highlighter.h"
#include "i18n/i18n.h"
#include "i18n/template.h"
#include "image/layer.h"
#include "render/renderer.h"
#include "term/keys.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tabbar_widget.h"
#include "ui/group/workbench_strip.h"

namespace zuv::app {

namespace {

bool isNavigationKey(int key) {
  switch (key) {
    case tui::KeyUp:
    case tui::KeyDown:
    case tui::KeyRight:
    case tui::KeyLeft:
    case tui::KeyPgUp:
    case tui::KeyPgDn:
    case tui::KeyHome:
    case tui::KeyEnd:
      return true;
    default:
      return false;
  }
}

// The paste text of one key before line endings are made "\n": Enter stays "\r" so
// that a CR LF split over two keys still becomes one line break.
void appendPasteKey(std::string& raw, const tui::KeyEvent& k) {
  if (k.key == tui::KeyEnter) {
    raw += '\r';
    return;
  }
  raw += term::CollectPasteText(std::span<const tui::KeyEvent>(&k, 1));
}

// Runs one step of the loop. A thread the system could not start ends the action that
// wanted it, said on the status bar, not the editor with its unsaved tabs.
template <class F>
void survivingThreadLimit(App& app, bool& frameDue, F&& step) {
  try {
    step();
  } catch (const std::system_error& e) {
    if (e.code() != std::errc::resource_unavailable_try_again) throw;
    base::LogError("event loop", {{"err", std::string(e.what())}});
    app.StatusError(std::string("cannot start a thread: ") + e.what());
    frameDue = true;
  }
}

}  // namespace

EventLoop::EventLoop(term::TcellScreen& screen, render::Renderer& renderer, App& app, std::atomic<bool>& running,
                     LoopOptions opts)
    : screen_(screen), renderer_(renderer), app_(app), running_(running), opts_(opts) {}

void EventLoop::Start(const std::function<void()>& startHook) {
  (void)app_.eventLoopDoneSignal();
  statusSync();
  draw();
  if (!app_.PendingFileTargets.empty()) {
    auto targets = std::move(app_.PendingFileTargets);
    app_.PendingFileTargets.clear();
    app_.ApplyFileTargets(targets);
    statusSync();
    draw();
  }
  // Shown with the next draw.
  if (!app_.PendingPluginApprovals.empty() && app_.pluginHooks.ShowPluginApprovalDialog)
    app_.pluginHooks.ShowPluginApprovalDialog();
  if (startHook) startHook();
}

bool EventLoop::Step() {
  auto ev = next();
  if (!ev) return false;
  survivingThreadLimit(app_, frameDue_, [&] { handle(*ev); });
  // Keys that are already waiting (typed ahead, or many in one read of the terminal)
  // are handled before the frame, so a burst costs one frame instead of one per key.
  // A long burst still shows a frame every kBurstFrameTime.
  if (std::holds_alternative<tui::KeyEvent>(*ev)) {
    const auto until = std::chrono::steady_clock::now() + kBurstFrameTime;
    while (running_.load()) {
      auto k = nextWaitingKey();
      if (!k) break;
      survivingThreadLimit(app_, frameDue_, [&] { handleKey(*k); });
      if (std::chrono::steady_clock::now() >= until) break;
    }
  }
  survivingThreadLimit(app_, frameDue_, [&] { finishFrame(); });
  return true;
}

std::optional<tui::Event> EventLoop::next() {
  if (!deferred_.empty()) {
    tui::Event ev = std::move(deferred_.front());
    deferred_.pop_front();
    return ev;
  }
  return screen_.Events().Wait();
}

std::optional<tui::KeyEvent> EventLoop::nextWaitingKey() {
  if (deferred_.empty()) {
    auto ev = screen_.Events().Poll();
    if (!ev) return std::nullopt;
    deferred_.push_back(std::move(*ev));
  }
  auto* k = std::get_if<tui::KeyEvent>(&deferred_.front());
  if (!k) return std::nullopt;  // handled by the next step, after this frame
  tui::KeyEvent key = std::move(*k);
  deferred_.pop_front();
  return key;
}

void EventLoop::finishFrame() {
  if (frameDue_) {
    frameDue_ = false;
    draw();
  }
  // The two lists trade places, so a reply per frame costs no allocation; a reply that
  // finishes a frame itself takes the spare list empty.
  std::vector<std::function<void()>> replies = std::move(spareReplies_);
  replies.clear();
  replies.swap(afterFrame_);
  for (auto& r : replies) r();
  replies.clear();
  spareReplies_ = std::move(replies);
}

void EventLoop::handle(tui::Event& ev) {
  if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    handleKey(*k);
  } else if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    handleMouse(*m, ev);
    frameDue_ = true;
  } else if (std::holds_alternative<tui::FocusEvent>(ev)) {
    if (app_.Root) app_.Root->HandleEvent(ev);
    frameDue_ = true;
  } else if (std::holds_alternative<tui::ResizeEvent>(ev)) {
    handleResize();
    frameDue_ = true;
  } else if (const auto* p = std::get_if<tui::PasteEvent>(&ev)) {
    if (p->start) {
      if (handlePaste(nullptr)) frameDue_ = true;
    } else if (pasteOpen_) {
      // The end right after a cut: only a held CR is left.
      pasteOpen_ = false;
      if (!std::exchange(pasteCarry_, {}).empty() && app_.PasteText) {
        app_.PasteText("\n");
        flushChange();
        statusSync();
        frameDue_ = true;
      }
    }
  } else if (auto* i = std::get_if<tui::InterruptEvent>(&ev)) {
    dispatch(*i);
  }
}

void EventLoop::flushChange() {
  if (app_.EditorGroup && app_.EditorGroup->Editor) app_.EditorGroup->Editor->FlushOnChange();
}

void EventLoop::handleKey(const tui::KeyEvent& k) {
  // The rest of a paste cut at the limit: pasted, never typed.
  if (pasteOpen_) {
    if (handlePaste(&k)) frameDue_ = true;
    return;
  }
  auto& h = app_.hooks;
  if (h.StopHover) h.StopHover();
  if (isNavigationKey(k.key)) {
    if (h.CloseSignatureHelp) h.CloseSignatureHelp();
    if (h.StopSignatureHelp) h.StopSignatureHelp();
  }
  // A typed character is not logged: the log would become a record of everything
  // typed, passwords included. Without a debug log the record is not even built.
  if (base::LogEnabled(base::LogLevel::kDebug)) {
    if (k.key == tui::KeyRune && !(k.mod & tui::ModCtrl)) {
      base::LogDebug("key", {{"key", k.key}, {"mod", k.mod}});
    } else {
      std::string rune = k.text.empty() ? std::string() : buffer::EncodeRune(k.Rune());
      base::LogDebug("key", {{"key", k.key}, {"rune", rune}, {"mod", k.mod}});
    }
  }
  if (app_.Root) app_.Root->HandleEvent(tui::Event{k});
  flushChange();
  if (h.RefreshAutocomplete) h.RefreshAutocomplete();
  statusSync();
  frameDue_ = true;
}

void EventLoop::handleMouse(const tui::MouseEvent& m, const tui::Event& ev) {
  auto& h = app_.hooks;
  lastX_ = m.x;
  lastY_ = m.y;
  if (m.buttons != tui::ButtonNone) {
    if (h.StopHover) h.StopHover();
    if (h.CloseSignatureHelp) h.CloseSignatureHelp();
    if (h.StopSignatureHelp) h.StopSignatureHelp();
  }
  base::LogDebug("mouse", {{"x", m.x}, {"y", m.y}, {"btn", m.buttons}});
  if (h.CloseSignatureHelp) h.CloseSignatureHelp();
  if (h.TrackMouseHover) h.TrackMouseHover(m);
  if (app_.Root) app_.Root->HandleEvent(ev);
  flushChange();
  statusSync();
}

void EventLoop::handleResize() {
  auto [w, h] = screen_.Size();
  if (app_.Root) app_.Root->SetSize(w, h);
  app_.fitTerminals();
  renderer_.Reset();
  if (app_.ImageLayer) app_.ImageLayer->Invalidate();
  if (app_.hooks.RefreshImageCellSize) app_.hooks.RefreshImageCellSize();
}

// Collects the paste's keys until its end; other events wait behind it and are
// handled next, in arrival order. At the limit the piece so far is pasted and the keys
// after it go on into the next piece, up to the paste's end. True when text was pasted.
bool EventLoop::handlePaste(const tui::KeyEvent* first) {
  std::string raw = std::exchange(pasteCarry_, {});
  if (first) appendPasteKey(raw, *first);
  std::deque<tui::Event> held;
  pasteOpen_ = false;
  while (running_.load()) {
    if (raw.size() >= opts_.maxPasteBytes) {
      pasteOpen_ = true;
      // A CR at the cut may be the first half of a CR LF.
      if (raw.back() == '\r') {
        raw.pop_back();
        pasteCarry_ = "\r";
      }
      break;
    }
    auto ev = screen_.Events().Wait();
    if (!ev) break;
    if (const auto* k = std::get_if<tui::KeyEvent>(&*ev)) {
      appendPasteKey(raw, *k);
    } else if (const auto* p = std::get_if<tui::PasteEvent>(&*ev)) {
      if (!p->start) break;
      // A nested start is part of the same paste.
    } else {
      held.push_back(std::move(*ev));
    }
  }
  if (!pasteOpen_) raw += std::exchange(pasteCarry_, {});
  for (auto it = held.rbegin(); it != held.rend(); ++it) deferred_.push_front(std::move(*it));
  std::string text = term::NormalizeLineEnds(raw);
  raw = std::string();
  if (text.empty()) return false;
  if (app_.PasteText) app_.PasteText(text);
  flushChange();
  statusSync();
  return true;
}

void EventLoop::dispatch(tui::InterruptEvent& ev) {
  if (!ev.data.has_value()) {
    frameDue_ = true;
    return;
  }
  std::shared_ptr<const PayloadHandler> handler = app_.Payloads.Hold(std::type_index(ev.data.type()));
  if (!handler) {
    frameDue_ = true;
    return;
  }
  PayloadResult r = (*handler)(ev.data);
  for (const auto& in : r.input) {
    auto handle = [&] {
      if (const auto* k = std::get_if<tui::KeyEvent>(&in))
        handleKey(*k);
      else if (const auto* m = std::get_if<tui::MouseEvent>(&in))
        handleMouse(*m, in);
    };
    if (!r.applyInput) {
      handle();
    } else if (!r.applyInput(in, handle)) {
      break;
    }
  }
  if (r.statusSync) statusSync();
  if (r.draw) frameDue_ = true;
  if (r.afterDraw) afterFrame_.push_back(std::move(r.afterDraw));
}

void EventLoop::statusSync() {
  auto& h = app_.hooks;
  if (app_.syncRepositoryObservation) app_.syncRepositoryObservation();
  ui::EditorGroupWidget* g = app_.EditorGroup.get();
  ui::editorTab* tab = g ? g->activeTab() : nullptr;
  int64_t line = 0, col = 0, cursors = 1;
  // A copy, as the hooks below may close the tab; made in the last call's storage, so a
  // path too long for a string's own buffer is not allocated again on every key.
  std::string path = std::move(pathScratch_);
  path.clear();
  if (tab) {
    path.assign(tab->FilePath);
    if (!tab->Content && tab->Cur) {
      line = tab->Cur->Line;
      col = tab->Cur->Col;
      if (g->Editor && g->Editor->Multi && !g->Editor->Multi->Cursors.empty())
        cursors = static_cast<int64_t>(g->Editor->Multi->Cursors.size());
    }
  }
  app_.Status.SetPlainSegment("position", "right", 100, positionText(line, col, cursors));
  app_.Status.SetPlainSegment("encoding", "right", 300, "UTF-8");
  bool crlf = tab && !tab->Content && tab->Buf && tab->Buf->LineEnding == "\r\n";
  app_.Status.SetPlainSegment("eol", "right", 400, crlf ? "CRLF" : "LF");

  if (h.ExplorerHighlight) h.ExplorerHighlight(path);
  if (h.SyncWatched) h.SyncWatched();

  int64_t size = app_.Settings.Editor.TabSize;
  bool tabs = !app_.Settings.Editor.InsertSpaces;
  if (g && g->Editor && g->Editor->TabSize > 0) {
    size = g->Editor->TabSize;
    tabs = g->Editor->UseTabs;
  }
  if (tabs != lastIndentTabs_ || size != lastIndentSize_ ||
      lastIndentWord_ != (tabs ? tabSizeText_ : spacesText_).Get()) {
    lastIndentTabs_ = tabs;
    lastIndentSize_ = size;
    lastIndentWord_ = indentWord(tabs);
    lastIndentText_ = indentSegmentText(tabs, size);
  }
  app_.Status.SetPlainSegment("indent", "right", 200, lastIndentText_);

  if (h.SyncLanguageSegment) h.SyncLanguageSegment();
  std::string root;
  if (h.SyncRepositoryBranch) root = h.SyncRepositoryBranch();

  if (path != lastGutterPath_ || root != lastRepoRoot_) {
    lastGutterPath_ = path;
    lastRepoRoot_ = root;
    if (h.RequestGitGutterForActiveFile) h.RequestGitGutterForActiveFile();
  }
  if (path != lastTabPath_) {
    lastTabPath_ = path;
    if (h.CloseSignatureHelp) h.CloseSignatureHelp();
    if (h.StopSignatureHelp) h.StopSignatureHelp();
    if (h.DispatchPluginEvent && !path.empty()) h.DispatchPluginEvent("tab.change", {path});
    if (h.autoRevealActiveFile) h.autoRevealActiveFile(path);
  }
  if (path == lastCursorPath_) {
    if (line != lastCursorLine_) {
      lastCursorLine_ = line;
      if (app_.Sidebar && app_.Sidebar->ActivePanel == "outline" && h.SelectNearestSymbol)
        h.SelectNearestSymbol(static_cast<int>(line));
    }
  } else {
    lastCursorPath_ = path;
    lastCursorLine_ = line;
    if (h.EnsureLSPOpen) h.EnsureLSPOpen(path);
    if (h.ScheduleDiagnosticPull) h.ScheduleDiagnosticPull(path, true);
    if (h.RefreshSymbols) h.RefreshSymbols();
  }
  if (path != lastEventPath_ || line != lastEventLine_ || col != lastEventCol_) {
    lastEventPath_ = path;
    lastEventLine_ = line;
    lastEventCol_ = col;
    if (pluginListens(h, "cursor.change")) h.DispatchPluginEvent("cursor.change", {path});
  }
  pathScratch_ = std::move(path);
}

void EventLoop::draw() {
  auto& h = app_.hooks;
  if (h.SyncFileHandlerTabs) h.SyncFileHandlerTabs();
  if (h.SyncEmptyState) h.SyncEmptyState();
  if (h.SyncBlame) h.SyncBlame();
  if (h.SyncReloadSegment) h.SyncReloadSegment();
  if (!app_.Root) return;
  auto& root = *app_.Root;
  render::Grid& grid = renderer_.Prepare(root.Width, root.Height);
  if (app_.ImageLayer) app_.ImageLayer->Begin();
  app_.forgetShownTerminals();
  root.Render(grid);
  auto cur = root.CursorPosition();
  if (cur.Show)
    screen_.ShowCursor(static_cast<int>(cur.X), static_cast<int>(cur.Y));
  else
    screen_.HideCursor();
  renderer_.Render(screen_);
  if (h.commitImageLayer && h.commitImageLayer()) screen_.Show();
  app_.fitTerminals();
  if (lastX_ >= 0 && screen_.PointerShapesEnabled()) screen_.SetPointerShape(root.PointerShapeAt(lastX_, lastY_));
}

void EventLoop::End() {
  app_.CloseTasks();
  highlight::StopPatternCompiler();
  if (app_.EditorGroup && app_.EditorGroup->ImageWorkers) app_.EditorGroup->ImageWorkers->Wait();
  if (app_.hooks.CloseRepositoryState) app_.hooks.CloseRepositoryState();
  if (app_.hooks.CloseWatcher) app_.hooks.CloseWatcher();
  if (app_.hooks.ShutdownGitReads) app_.hooks.ShutdownGitReads();
  if (app_.Root) app_.Root->CancelPointerCapture();
  // A quit that did not go through the quit command leaves shells running.
  app_.closeEveryTerminal();
  app_.closeEventLoopDone();
}


std::string_view indentWord(bool useTabs) { return i18n::Text(useTabs ? "status.tabSize" : "status.spaces"); }

std::string indentSegmentText(bool useTabs, int64_t size) {
  return std::string(indentWord(useTabs)) + ": " + std::to_string(size);
}

const std::string& EventLoop::positionText(int64_t line, int64_t col, int64_t cursors) {
  // A catalog set meanwhile shows at once: the cached templates follow it.
  const std::string_view lnCol = lnColText_.Get();
  const std::string_view many = cursors > 1 ? cursorsText_.Get() : std::string_view();
  if (line == pos_.line && col == pos_.col && cursors == pos_.cursors && lnCol == pos_.lnCol && many == pos_.many)
    return pos_.text;
  pos_.line = line;
  pos_.col = col;
  pos_.cursors = cursors;
  pos_.lnCol = lnCol;
  pos_.many = many;
  // The column changes on every typed key: the text is filled without a map of arguments.
  const std::string ln = std::to_string(line + 1), cl = std::to_string(col + 1);
  const i18n::TextArg at[] = {{"line", ln}, {"column", cl}};
  pos_.text = i18n::FormatTemplate(lnCol, at);
  if (cursors > 1) {
    const std::string n = std::to_string(cursors);
    const i18n::TextArg count[] = {{"cursorCount", n}};
    pos_.text += i18n::FormatTemplate(many, count);
  }
  return pos_.text;
}

void RunEventLoop(term::TcellScreen& screen, render::Renderer& renderer, App& app, std::atomic<bool>& running,
                  std::function<void()> startHook, LoopOptions options) {
  EventLoop loop(screen, renderer, app, running, options);
  loop.Start(startHook);
  while (running.load()) {
    // A closed queue yields nothing more: wait for another thread to clear the flag
    // without spinning.
    if (!loop.Step()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  loop.End();
}

void registerShellPayloads(App& app) {
  App* a = &app;
  app.Payloads.Register<TaskDelivery>([](const TaskDelivery& d) {
    if (d.run) d.run();
    return PayloadResult{};
  });
  app.Payloads.Register<highlightStep>([a](const highlightStep&) {
    if (!highlight::Step(kHighlightStepBudget)) return PayloadResult{};
    // Work remains: come back after whatever else is queued, without drawing.
    if (a->Screen)
      if (auto q = a->Screen->SharedEvents()) (void)q->Post(tui::InterruptEvent{std::any(highlightStep{})});
    PayloadResult quiet;
    quiet.draw = false;
    return quiet;
  });
  app.Payloads.Register<ui::TabDragAutoScrollTick>([a](const ui::TabDragAutoScrollTick& t) {
    if (a->EditorGroup)
      if (auto strip = std::dynamic_pointer_cast<ui::WorkbenchTabStrip>(a->EditorGroup->TabBar))
        strip->Bar->HandleDragAutoScrollTick(t.Generation);
    return PayloadResult{};
  });
  // Batches of a search that was replaced are dropped by the panel's generation check.
  app.Payloads.Register<ui::SearchBatch>([a](const ui::SearchBatch& b) {
    if (a->Search) a->Search->ApplyBatch(b);
    return PayloadResult{};
  });
  app.Payloads.Register<ui::EditorDragAutoScrollTick>([a](const ui::EditorDragAutoScrollTick& t) {
    if (a->EditorGroup && a->EditorGroup->Editor) a->EditorGroup->Editor->HandleDragAutoScrollTick(t.Generation);
    return PayloadResult{};
  });
}

void App::ApplyFileTargets(const std::vector<FileTarget>& targets) {
  if (!EditorGroup) return;
  std::string active = EditorGroup->ActiveFilePath();
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    if (it->Line <= 0 || it->Path != active) continue;
    EditorGroup->GoToLineCol(it->Line, it->Col);
    if (auto* t = EditorGroup->activeTab(); t && t->Cur && EditorGroup->Editor)
      EditorGroup->Editor->scrollViewportTo(t->Cur->Line, t->Cur->Col);
    return;
  }
}

base::Context App::eventLoopDoneSignal() {
  std::call_once(eventLoopDoneOnce, [this] {
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    eventLoopDone = ctx;
    eventLoopCancel = std::move(cancel);
  });
  return *eventLoopDone;
}

void App::closeEventLoopDone() {
  (void)eventLoopDoneSignal();
  std::call_once(eventLoopCloseOnce, [this] { eventLoopCancel.Cancel(); });
}

}  // namespace zuv::app
