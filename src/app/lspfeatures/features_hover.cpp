// Hover popups: the server's text at a document position after the pointer rests (or
// at the cursor on request), and the full name of a tab whose label is cut short. One
// task serves both, so at most one hover request waits or runs.
#include "app/lspfeatures/features.h"
#include "app/lspfeatures/hover.h"
#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "asynctask/task.h"
#include "core/buffer/buffer.h"
#include "term/keys.h"
#include "tui/event.h"
#include "ui/group/editor_group.h"
#include "ui/group/workbench_strip.h"
#include "ui/panels/hover.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tabbar_widget.h"

namespace zuv::app {

namespace {

constexpr int64_t kHoverSlack = 3;  // cells around the popup the pointer may wander

// Right and bottom borders are exclusive: X 10 and W 20 cover cells 10 to 29. With grow 3 the same
// span accepts 7 to 32.
bool inside(const widgets::Rect& r, int64_t x, int64_t y, int64_t grow = 0) {
  return x >= r.X - grow && x < r.X + r.W + grow && y >= r.Y - grow && y < r.Y + r.H + grow;
}

}  // namespace

// Keeps one task for as long as the delay setting stays the same. A changed delay closes the old
// task before a new one takes its place, and a delay of zero or less counts as 400 ms.
void LanguageFeatures::ensureHoverTask() {
  const int ms = app_.Settings.LSP.HoverDelay;
  const std::chrono::milliseconds want(ms > 0 ? ms : 400);
  if (hover_.task && hover_.delay == want) return;
  if (hover_.task) hover_.task->Close();
  asynctask::TaskOptions o;
  o.Delay = want;
  hover_.task = NewTask<std::string>(app_, o);
  hover_.delay = want;
}

// Hands out the shared mask itself, not its present value, so a popup sees later changes to it.
// Null without a root.
std::shared_ptr<const uint16_t> LanguageFeatures::linkModifiers() const {
  if (!app_.Root) return nullptr;
  return app_.Root->ControlModifiers;
}

// Line and Col place the request in the document, while X and Y are the screen cell where the
// popup is anchored.
void LanguageFeatures::ShowCursorHover() {
  auto* pane = completionPane();
  auto* t = activeDocTab();
  if (!pane || !t || !pane->Cursor || !app_.EditorGroup) return;
  HoverRequest r;
  r.Path = t->FilePath;
  r.Language = t->DetectedLanguage;
  r.Line = pane->Cursor->Line;
  r.Col = pane->Cursor->Col;
  const auto at = app_.EditorGroup->CursorPosition();
  r.X = at.X;
  r.Y = at.Y;
  if (const auto* d = diagnosticAt(pane->Diagnostics, r.Line, r.Col)) r.Diagnostic = d->Message;
  RequestHover(r);
}

// The order matters. Invalidate first, so that asking again at the same place is not taken for a
// repeat of the last key; then schedule; then Flush, which skips the delay. The task is tested
// twice because scheduleHover may create it, or return early without one.
void LanguageFeatures::RequestHover(const HoverRequest& r) {
  if (hover_.task) hover_.task->Invalidate();
  scheduleHover(r);
  if (hover_.task) hover_.task->Flush();
}

// Collects everything the lookup depends on into a key, so an equal key asks nothing new and the
// job needs no access to the window.
void LanguageFeatures::scheduleHover(const HoverRequest& r) {
  auto* t = activeDocTab();
  if (!t || !t->IsText() || t->Virtual || !services_) {
    DismissHover();
    return;
  }
  ensureHoverTask();
  hoverKey key;
  key.Path = r.Path;
  key.Language = r.Language;
  // Without a server the name stays empty, and readHover can still answer with the diagnostic
  // alone.
  if (auto res = services_->lspResolve(r.Path, r.Language)) key.Server = res->Name;
  key.WorkDir = services_->lspWorkDir(r.Path);
  key.Diagnostic = r.Diagnostic;
  key.Line = r.Line;
  key.Col = services_->lspColumn(r.Path, r.Line, r.Col);
  key.AnchorX = r.X;
  key.AnchorY = r.Y;
  // An edit makes the next key differ, and lets ShowHover recognize an answer to the older text.
  key.Version = t->Buf->Version();
  key.Manager = manager_;
  // The callback may run after this object is gone; it must test the weak pointer before it uses
  // `this`.
  std::weak_ptr<bool> alive = alive_;
  hover_.task->ScheduleKey(
      key, [key](const base::Context& ctx) { return readHover(ctx, key); },
      [this, alive, key](std::string text, base::Error err) {
        if (!alive.expired()) ShowHover(key, std::move(text), std::move(err));
      });
  // The old popup goes only if a lookup is now waiting or running; otherwise what is on screen
  // stays.
  if (hover_.task->Pending()) closeHoverPopup();
}

// A stale answer, for another path or version, returns before the popup is touched. A current one
// always removes the old popup, and puts up a new one only if it brought text and no error.
void LanguageFeatures::ShowHover(const hoverKey& key, std::string text, base::Error err) {
  auto* t = activeDocTab();
  if (!t || !t->IsText() || t->FilePath != key.Path || t->Buf->Version() != key.Version) return;
  closeHoverPopup();
  if (err || text.empty() || !app_.EditorGroup) return;
  app_.EditorGroup->Hover = ui::NewHoverWidget(text, key.AnchorX, key.AnchorY, linkModifiers());
}

// Shares the task with document hovers, so scheduling a tab replaces a waiting document lookup.
// The name is escaped because the popup renders markdown, where characters such as underscores
// could vanish.
void LanguageFeatures::scheduleTabHover(int64_t index, const std::string& name, int64_t x, int64_t y) {
  ensureHoverTask();
  hover_.tab = index;
  hover_.tabOwned = true;
  tabHoverKey key{index, name, x, y};
  std::weak_ptr<bool> alive = alive_;
  hover_.task->ScheduleKey(
      key, [name](const base::Context&) -> base::Result<std::string> { return escapeMarkdown(name); },
      [this, alive, key](std::string text, base::Error err) {
        // The pointer may have moved on since: DismissHover clears tabOwned, and another tab
        // changes the index. Either makes this answer void.
        if (alive.expired() || err || !hover_.tabOwned || hover_.tab != key.Index || text.empty()) return;
        if (app_.EditorGroup)
          app_.EditorGroup->Hover = ui::NewHoverWidget(text, key.AnchorX, key.AnchorY, linkModifiers());
      });
}

bool LanguageFeatures::HoverShown() const {
  return app_.EditorGroup && app_.EditorGroup->Hover && app_.EditorGroup->Hover->HasContent();
}

bool LanguageFeatures::isMouseInsideHover(int64_t x, int64_t y) const {
  return HoverShown() && inside(app_.EditorGroup->Hover->GetRect(), x, y);
}

// The slack lets the pointer cross the gap between the text and its popup without closing it.
bool LanguageFeatures::isMouseOverHover(int64_t x, int64_t y) const {
  return HoverShown() && inside(app_.EditorGroup->Hover->GetRect(), x, y, kHoverSlack);
}

// Decides in a fixed order: link modifier, tab bar, a press on a tab's popup, a popup already
// shown, and only then a new document hover. At most one branch acts on an event.
void LanguageFeatures::TrackMouseHover(const tui::MouseEvent& m) {
  if (!app_.EditorGroup) return;
  const uint16_t held = m.mod & (tui::ModCtrl | tui::ModMeta);
  const uint16_t mask = app_.Root ? *app_.Root->ControlModifiers : 0;
  // Equality asks for exactly one of Ctrl and Meta; with both held neither comparison is true and
  // the popup stays.
  if ((held == tui::ModCtrl || held == tui::ModMeta) && term::ControlModifierHeld(m.mod, mask) &&
      inside(app_.EditorGroup->GetRect(), m.x, m.y)) {
    DismissHover();
    return;
  }
  const bool pressed = m.buttons != tui::ButtonNone;
  if (!pressed && checkTabHover(m.x, m.y)) return;
  if (pressed && hover_.tabOwned) {
    if (!isMouseInsideHover(m.x, m.y)) DismissHover();
    return;
  }
  if (HoverShown()) {
    if (!isMouseOverHover(m.x, m.y)) DismissHover();
    return;
  }
  if (!pressed) app_.checkMouseHover(m.x, m.y);
}

// Returns true if the pointer is on the tab bar and needs no further handling. The popup is tested
// first, as it may cover part of the bar. TrackMouseHover has made sure that EditorGroup is not
// null.
bool LanguageFeatures::checkTabHover(int64_t x, int64_t y) {
  if (isMouseInsideHover(x, y)) return false;
  auto* strip = dynamic_cast<ui::WorkbenchTabStrip*>(app_.EditorGroup->TabBar.get());
  if (strip && strip->Bar && inside(strip->Bar->GetRect(), x, y)) {
    const auto cut = strip->Bar->CutTabAt(x, y);
    // Moving within one tab must neither restart the delay nor rebuild the popup, so a waiting
    // lookup counts as current too.
    const bool current = hover_.tabOwned && hover_.tab == cut.index && (HoverShown() || (hover_.task && hover_.task->Pending()));
    if (cut.ok && current) return true;
    DismissHover();
    if (cut.ok) scheduleTabHover(cut.index, cut.fullName, cut.screenX, cut.screenY);
    return true;
  }
  // Off the bar and outside its popup, a tab's hover ends at once, without the slack.
  if (hover_.tabOwned) DismissHover();
  return false;
}

void LanguageFeatures::closeHoverPopup() {
  if (app_.EditorGroup) app_.EditorGroup->Hover = nullptr;
}

// Unlike StopHover, which halts the task but leaves the popup on screen, this ends both and gives
// up the tab's claim.
void LanguageFeatures::DismissHover() {
  closeHoverPopup();
  hover_.tabOwned = false;
  StopHover();
}

void LanguageFeatures::StopHover() {
  if (hover_.task) hover_.task->Stop();
}

}  // namespace zuv::app
