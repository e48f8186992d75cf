/*
 * Connects the find and replace bars to the active editor group. A query typed in a bar runs
 * through findInPane, its hits go both to the bar and to the group, and stepping to a hit moves
 * the cursor through showHit. The bars are made in pairs: the overlay shows one while
 * app.findBarSpare keeps the other, and switching copies the search state across. Edits set
 * app.findStale and schedule a delayed refresh that renews the hits of the bar on top or, failing
 * that, of the pane.
 */
#include "app/commands/find_bars.h"

#include <chrono>
#include <optional>
#include <utility>

#include "app/shell/app.h"
#include "asynctask/task.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/root.h"
#include "widgets/input.h"

namespace zuv::app {

namespace {

constexpr auto kFindRefreshDelay = std::chrono::milliseconds(150);

bool textTabActive(App& a) {
  if (!a.EditorGroup) return false;
  auto* t = a.EditorGroup->activeTab();
  return t && t->IsText();
}

// The hits of the query in the pane's document; a query that does not compile clears
// the group's search and says why.
std::optional<std::vector<ui::FindMatch>> findInPane(App& a, const std::string& query,
                                                     const ui::SearchOptions& opts) {
  // Callers have to check EditorGroup first. A pane without a buffer gives an empty list; nullopt
  // is kept for a pattern that does not compile, so callers can tell the two apart.
  auto& g = *a.EditorGroup;
  if (!g.Editor || !g.Editor->Buf) return std::vector<ui::FindMatch>{};
  // Right after a replace-all of the same query the hits are known without a search.
  if (auto kept = g.HitsAfterReplaceAll(query, opts)) {
    a.patternCompiled();
    return kept->vec();
  }
  auto found = ui::FindInLines(g.Editor->Buf->Lines(), query, opts);
  if (!found) {
    g.ClearSearch();
    a.reportInvalidPattern(found.error().message());
    return std::nullopt;
  }
  a.patternCompiled();
  return std::move(*found);
}

// Puts the cursor on a hit (not selected), opening the fold that hides it.
void showHit(App& a, const ui::FindMatch& m, int64_t current) {
  auto& g = *a.EditorGroup;
  // The active hit is marked for text tabs only, while the cursor below moves in whatever pane the
  // group has.
  if (textTabActive(a)) g.SetSearchActive(current);
  auto* p = g.Editor.get();
  if (!p) return;
  if (p->Selection) p->Selection->Clear();
  // The fold is opened and the cursor set before scrolling, since ScrollToCursor works from the
  // cursor's new place.
  p->ExpandFoldContaining(m.Line);
  if (p->Cursor) *p->Cursor = {static_cast<int>(m.Line), static_cast<int>(m.Col)};
  g.ScrollToCursor();
}

// Prefilling searches but must not move the cursor.
void prefillWithoutMoving(App& a, AppFindBar& bar) {
  // The constructor's forwarder looks up OnNavigate at each call, so an empty field mutes it for
  // the length of the prefill. The explicit nullptr is needed because a moved-from std::function
  // has an unspecified value.
  auto navigate = std::move(bar.OnNavigate);
  bar.OnNavigate = nullptr;
  a.prefillSearchInput(bar.Input());
  bar.OnNavigate = std::move(navigate);
}

// A tab's Content takes precedence: when it is set but is no diff view, the result is null and
// Diff is not looked at.
std::shared_ptr<ui::DiffEditorWidget> activeDiffView(ui::EditorGroupWidget& g) {
  auto* t = g.activeTab();
  if (!t) return nullptr;
  if (t->Content) return std::dynamic_pointer_cast<ui::DiffEditorWidget>(t->Content);
  return std::dynamic_pointer_cast<ui::DiffEditorWidget>(t->Diff);
}

}  // namespace

// Both base classes have callbacks with these names. The widget's own are set once here and pass
// each call on to the FindBar fields, which are the ones to assign from outside. They capture
// this, so a bar must not be copied or moved.
AppFindBar::AppFindBar() {
  // The seam's fields are read when the widget calls, so clearing one switches it off.
  ui::FindBarWidget::OnSearch = [this](const std::string& q, const ui::SearchOptions& o) {
    // Called through a local copy, so the callback may clear or replace the field while it runs.
    // With no callback set, a search finds nothing.
    auto cb = FindBar::OnSearch;
    return cb ? cb(q, o) : ui::HitList{};
  };
  ui::FindBarWidget::OnNavigate = [this](const ui::FindMatch& m) {
    if (auto cb = FindBar::OnNavigate) cb(m);
  };
  ui::FindBarWidget::OnDismiss = [this] {
    if (auto cb = FindBar::OnDismiss) cb();
  };
}

std::shared_ptr<AppFindBar> AppFindBar::New() {
  auto bar = std::make_shared<AppFindBar>();
  // Widget() locks this pointer, so a bar built without New() would return null there.
  bar->self_ = bar;
  return bar;
}

std::shared_ptr<AppFindBar> newFindBar(App& app) {
  auto bar = AppFindBar::New();
  if (app.Root) bar->SetControlModifiers(app.Root->ControlModifiers);
  bar->SetBorders(app.Borders);
  App* a = &app;  // the application outlives its overlays
  // The bar owns its callbacks; a shared pointer captured in one of them would keep the bar alive
  // for good.
  std::weak_ptr<AppFindBar> wb = bar;
  bar->OnSearch = [a](const std::string& query, const ui::SearchOptions& opts) -> ui::HitList {
    if (!a->EditorGroup) return {};
    auto& g = *a->EditorGroup;
    if (!textTabActive(*a)) {
      // On other tabs the query is still recorded, with no hits.
      g.SetFindSearch(query, {}, opts);
      return {};
    }
    auto found = findInPane(*a, query, opts);
    // findInPane has already cleared the group's search and reported the pattern, so nothing is
    // recorded here.
    if (!found) return {};
    // One list for the bar and the pane.
    ui::HitList hits(std::move(*found));
    g.SetFindSearch(query, hits, opts);
    return hits;
  };
  bar->OnNavigate = [a, wb](const ui::FindMatch& m) {
    auto b = wb.lock();
    if (b && a->EditorGroup) showHit(*a, m, b->CurrentMatch());
  };
  bar->OnDismiss = [a] {
    // The partner bar is released along with this one; the next OpenFind or OpenFindReplace builds
    // a new pair.
    a->findBarSpare.reset();
    a->DismissDialog();
    if (!a->EditorGroup || !a->EditorGroup->Editor) return;
    // The session and the active hit stay, so Find Next goes on after the bar is gone.
    auto& p = *a->EditorGroup->Editor;
    p.SearchQuery.clear();
    p.SearchOptions = {};
    p.SearchMatches.clear();
    p.searchByLine.clear();
  };
  bar->OnEditorTabChange = [a, wb] {
    auto b = wb.lock();
    if (!b || !a->EditorGroup) return;
    // The index belonged to the hits of the previous tab, so it goes back to 0 before the search
    // runs on the new document. The active hit is marked last, from the renewed list.
    b->Current = 0;
    b->Refresh();
    a->EditorGroup->SetSearchActive(b->CurrentMatch());
  };
  return bar;
}

std::shared_ptr<AppReplaceBar> newReplaceBar(App& app) {
  auto bar = std::make_shared<AppReplaceBar>();
  if (app.Root) bar->SetControlModifiers(app.Root->ControlModifiers);
  bar->Borders = app.Borders;
  App* a = &app;
  std::weak_ptr<AppReplaceBar> wb = bar;
  bar->OnSearch = [a](const std::string& query, const ui::SearchOptions& opts) -> ui::HitList {
    if (!a->EditorGroup) return {};
    auto found = findInPane(*a, query, opts);
    if (!found) return {};
    // The replace bar never records a find session.
    ui::HitList hits(std::move(*found));
    a->EditorGroup->SetSearch(query, opts, hits);
    return hits;
  };
  bar->OnNavigate = [a, wb](const ui::FindMatch& m) {
    auto b = wb.lock();
    if (b && a->EditorGroup) showHit(*a, m, b->CurrentMatch());
  };
  bar->OnReplace = [a](const ui::FindMatch& m, const std::string& replacement) {
    if (a->EditorGroup) a->EditorGroup->ReplaceMatch(m, replacement);
  };
  bar->OnReplaceAll = [a](const std::string& query, const std::string& replacement,
                          const ui::SearchOptions& opts) {
    if (a->EditorGroup) a->EditorGroup->ReplaceAll(query, replacement, opts);
  };
  // Unlike the find bar, which clears only the pane's highlights, closing this one clears the
  // group's whole search.
  bar->OnDismiss = [a] {
    a->findBarSpare.reset();
    a->DismissDialog();
    if (a->EditorGroup) a->EditorGroup->ClearSearch();
  };
  return bar;
}

void linkFindReplaceBars(App& app, const std::shared_ptr<AppFindBar>& find,
                         const std::shared_ptr<AppReplaceBar>& replace) {
  App* a = &app;
  // The bar not shown is kept by the application, so neither holds the other.
  std::weak_ptr<AppFindBar> wf = find;
  std::weak_ptr<AppReplaceBar> wr = replace;
  find->OnToggleReplace = [a, wf, wr] {
    auto f = wf.lock();
    auto r = wr.lock();
    if (!f || !r) return;
    // A delayed search still pending in the find bar must not run after the replace bar has taken
    // over.
    f->Debounce.Stop();
    r->SearchInput->CopyTextState(f->Input());
    r->Options = f->Options;
    r->Current = f->Current;
    // bar() reaches the widget's Matches field, which the read-only accessor of the same name
    // hides in AppFindBar.
    r->Matches = f->bar().Matches;
    // Runs once text, options and index are in place, so the search uses the carried state; only
    // then is the active hit marked.
    r->Refresh();
    if (a->EditorGroup) a->EditorGroup->SetSearchActive(r->Current);
    r->Focus();
    if (a->Root) a->Root->PopOverlay();
    // This assignment drops the application's hold on the replace bar, and popping the overlay
    // gave up its hold on the find bar. The locals f and r keep both alive until the swap is
    // complete.
    a->findBarSpare = f;
    a->ShowFindBar(r);
  };
  replace->OnToggleFind = [a, wf, wr] {
    auto f = wf.lock();
    auto r = wr.lock();
    if (!f || !r) return;
    f->Input().CopyTextState(*r->SearchInput);
    f->Options = r->Options;
    f->Current = r->Current;
    f->bar().Matches = r->Matches;
    f->Refresh();
    if (a->EditorGroup) a->EditorGroup->SetSearchActive(f->Current);
    f->Focus();
    if (a->Root) a->Root->PopOverlay();
    a->findBarSpare = r;
    a->ShowFindBar(f);
  };
}

void prefillReplaceInput(App& app, widgets::InputWidget& in) {
  if (!app.EditorGroup) return;
  auto* t = app.EditorGroup->activeTab();
  // Leaves the input as it is for tabs with their own content and for read-only ones.
  if (!t || t->Content || t->ReadOnly) return;
  if (auto dv = std::dynamic_pointer_cast<ui::DiffEditorWidget>(t->Diff)) {
    auto* key = dv->keyPane();
    auto* sel = dv->selectionPane();
    // Either pane being read-only is enough to skip the prefill; a missing pane does not count as
    // read-only.
    if ((key && key->ReadOnly) || (sel && sel->ReadOnly)) return;
  }
  app.prefillSearchInput(in);
}

void OpenFind(App& app) {
  if (!app.Root || !app.EditorGroup) return;
  // With an overlay other than these two bars on top, the command does nothing.
  if (auto top = app.Root->TopOverlayWidget()) {
    if (auto fb = std::dynamic_pointer_cast<AppFindBar>(top)) {
      prefillWithoutMoving(app, *fb);
      fb->Focus();
    } else if (auto rb = std::dynamic_pointer_cast<AppReplaceBar>(top)) {
      // The switch carries over the replace bar's text, so the editor's selection is not taken in
      // this case.
      if (auto toggle = rb->OnToggleFind) toggle();
    }
    return;
  }
  if (auto dv = activeDiffView(*app.EditorGroup)) {
    app.showDiffFindBar(dv);
    return;
  }
  auto find = newFindBar(app);
  auto replace = newReplaceBar(app);
  linkFindReplaceBars(app, find, replace);
  // The link callbacks hold weak pointers only, so without this the replace bar would be gone when
  // the function returns and the toggle would do nothing.
  app.findBarSpare = replace;
  prefillWithoutMoving(app, *find);
  app.ShowFindBar(find);
}

void OpenFindReplace(App& app) {
  if (!app.Root || !app.EditorGroup) return;
  if (auto top = app.Root->TopOverlayWidget()) {
    if (auto rb = std::dynamic_pointer_cast<AppReplaceBar>(top)) {
      prefillReplaceInput(app, *rb->SearchInput);
      rb->Focus();
    } else if (auto fb = std::dynamic_pointer_cast<AppFindBar>(top)) {
      if (auto toggle = fb->OnToggleReplace) toggle();
    }
    return;
  }
  auto replace = newReplaceBar(app);
  auto find = newFindBar(app);
  linkFindReplaceBars(app, find, replace);
  app.findBarSpare = find;
  // Navigation is not muted here as it is in OpenFind, so the prefill may move the cursor to a
  // hit.
  prefillReplaceInput(app, *replace->SearchInput);
  app.ShowFindBar(replace);
}

void scheduleFindRefresh(App& app) {
  const bool barOnTop = app.Root && dynamic_cast<findBar*>(app.Root->TopOverlayWidget().get());
  const bool paneHits =
      app.EditorGroup && app.EditorGroup->Editor && !app.EditorGroup->Editor->SearchQuery.empty();
  // Without a bar on top or a query in the pane there are no hits to renew, so no task is
  // scheduled.
  if (!barOnTop && !paneHits) return;
  app.findStale = true;
  // Created on first use and then reused, so later edits go to the same task instead of adding
  // timers.
  if (!app.findRefresh) {
    asynctask::TaskOptions o;
    o.Delay = kFindRefreshDelay;
    app.findRefresh = NewTask<bool>(app, std::move(o));
  }
  App* a = &app;  // the task is the application's and closes with it
  // The work function has nothing to compute; the task serves as a timer, and the refresh happens
  // in its completion callback.
  app.findRefresh->Schedule([](const base::Context&) -> base::Result<bool> { return true; },
                            [a](bool, base::Error) { refreshFind(*a); });
}

void refreshFind(App& app) {
  // Whichever call comes first clears the flag, so a direct call makes a timer that fires later
  // return without searching again.
  if (!app.findStale) return;
  app.findStale = false;
  auto top = app.Root ? app.Root->TopOverlayWidget() : nullptr;
  // A bar with an empty query falls through to the pane, which may still have hits of its own. The
  // shared pointer in top keeps the bar alive during its refresh.
  if (auto* bar = dynamic_cast<findBar*>(top.get()); bar && !bar->Query().empty()) {
    bar->Refresh();
    if (textTabActive(app)) app.EditorGroup->SetSearchActive(bar->CurrentMatch());
    return;
  }
  if (textTabActive(app) && app.EditorGroup->Editor) app.EditorGroup->Editor->RefreshSearch();
}

void ClearGlobalSearch(App& app) {
  if (auto& s = app.Search) {
    s->CancelReplacement();
    s->Input->SetText("");
    s->Groups.clear();
    s->FlatList.clear();
    // Selection and scroll position index the rows just cleared, so they go back to 0 with them.
    s->Selected = 0;
    s->ScrollTop = 0;
  }
  // Done even when there is no Search panel.
  if (app.EditorGroup) app.EditorGroup->ClearSearch();
}

}  // namespace zuv::app
