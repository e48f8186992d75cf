// Synchronisation of the strip and the shared pane, drawing and event routing.
#include <algorithm>
#include <string>
#include <variant>

#include "base/log.h"
#include "i18n/i18n.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/group/handles.h"
#include "ui/panels/autocomplete.h"
#include "ui/panels/hover.h"

namespace zuv::ui {

namespace {

// " (diff)" or " (staged)" when the tab's key is its file's name followed by it.
std::string diffTabSuffix(const std::string& key, const std::string& iconPath) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is taken
  // as the name.
  auto base = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
  const std::string name = base(iconPath), last = base(key);
  // For the icon path "/w/a.c" the key "/w/a.c (diff)" gives " (diff)"; a key that names another
  // file gives an empty suffix.
  for (const char* suffix : {" (diff)", " (staged)"})
    if (last == name + suffix) return suffix;
  return {};
}

}  // namespace

void EditorGroupWidget::ensureTabIdentities() {
  // Runs on every frame, and after every slice of a long run of opens: the tabs up to
  // the first whose identity differs from the last check keep their verdict.
  size_t same = 0;
  const size_t both = std::min(tabs.size(), knownTabIds_.size());
  while (same < both && tabs[same].ID == knownTabIds_[same]) same++;
  // Both lengths count: closing the last tab leaves same == tabs.size() with a longer known list,
  // whose stale tail must still go.
  if (same == tabs.size() && same == knownTabIds_.size()) return;
  // The old tail leaves the set before the tabs are checked again; otherwise a tab that merely
  // moved would clash with its own earlier entry and be renamed.
  for (size_t i = same; i < knownTabIds_.size(); i++) knownTabIdSet_.erase(knownTabIds_[i]);
  knownTabIds_.resize(same);
  for (size_t i = same; i < tabs.size(); i++) {
    auto& t = tabs[i];
    tabIdentityChecks++;
    if (t.ID.empty() || knownTabIdSet_.count(t.ID)) {
      std::string id;
      do {
        nextTabIdentity++;
        id = "editor-tab-" + std::to_string(nextTabIdentity);
      } while (knownTabIdSet_.count(id));
      t.ID = std::move(id);
    }
    knownTabIdSet_.insert(t.ID);
    knownTabIds_.push_back(t.ID);
  }
}

// Assigned field by field so that a refill reuses the strings' storage.
void EditorGroupWidget::fillStripTab(StripTab& r, size_t i) {
  stripFills++;
  const auto& tab = tabs[i];
  r.ID = tab.ID;
  if (auto* ip = dynamic_cast<TabIconProvider*>(tab.Content.get())) {
    r.Icon = ip->TabIcon(Icons);
  } else {
    // The record may still hold another tab's values after the swap in showStrip, so a field with
    // no value here has to be cleared.
    r.Icon.clear();
  }
  r.Name = tab.Title.empty() ? tab.FilePath : tab.Title;
  r.ViewSuffix.clear();
  if (tab.Diff) {
    r.Name += " (diff)";
    r.ViewSuffix = " (diff)";
  } else if (tab.Title.empty() && dynamic_cast<DiffEditorWidget*>(tab.Content.get())) {
    // Here the suffix is already part of the shown name, so it is reported but not appended.
    r.ViewSuffix = diffTabSuffix(tab.FilePath, tab.IconPath);
  }
  r.FilePath = tab.IconPath;
  r.Dirty = tab.Buf && tab.Buf->Dirty;
  r.Active = static_cast<int>(i) == active;
  // A sole tab stays open while it is the empty state or an untouched placeholder; a second tab
  // makes both closable. The test for an empty EmptyStateID keeps an unset one from matching a tab
  // without a path.
  const bool lone =
      tabs.size() == 1 && ((!EmptyStateID.empty() && EmptyStateID == tab.FilePath) || isUntouchedPlaceholder(tab));
  r.Closable = !lone;
  r.Pinned = static_cast<int>(i) < pinnedCount;
  r.ReadOnly = tab.ReadOnly || (tab.Buf && tab.Buf->ReadOnlyOnDisk);
}

// The records are sent when they differ from the last ones sent, or when TabBar is another widget:
// a new strip needs them even if they are equal.
void EditorGroupWidget::showStrip() {
  if (stripShownTo_.lock() == TabBar && stripScratch_ == stripShown_) return;
  // The scratch records are all written again before the next comparison.
  stripShown_.swap(stripScratch_);
  stripShownTo_ = TabBar;
  stripSends++;
  TabBar->SetTabs(stripShown_);
}

// Returns whether the pane was bound again. The key holds what the copied and indexed data depend
// on: typing within a line leaves it equal, while a new line changes LineCount and so rebuilds the
// diagnostic index.
bool EditorGroupWidget::bindPane(const editorTab& t) {
  auto& p = *Editor;
  const paneBinding now{t.ID, t.Buf->Id(), t.Buf->LineCount(), diagnosticsGen, lineChangesGen, p.lineChangesGen};
  if (now == paneBound_) return false;
  paneBinds++;
  p.Diagnostics = t.Diagnostics;
  p.buildDiagIndex();
  p.InvalidateBracketColors();
  if (p.LineChanges != t.LineChanges) p.SetLineChanges(t.LineChanges);
  paneBound_ = now;
  // SetLineChanges may have moved the pane's counter since now was built; keeping the older value
  // would cause a second bind on the next frame.
  paneBound_.paneMarks = p.lineChangesGen;
  return true;
}

// Identities come first because bindPane and the check for a new active tab compare IDs. The
// callback comes last because it may call back into the group, and t is not used after it.
void EditorGroupWidget::syncTabs() {
  // A batch of opens binds the pane to each new tab; the rest, which walks every tab,
  // waits for its end.
  const bool batch = InOpenBatch();
  if (!batch) ensureTabIdentities();
  auto* t = activeTab();
  if (!t) {
    stripScratch_.clear();
    showStrip();
    return;
  }
  // Only documents count: the last one stays the answer behind a content tab.
  if (!t->Content && t->Buf && !t->Virtual && !t->FilePath.empty()) lastDocumentPath = t->FilePath;

  if (!t->Content && t->Buf) {
    auto& p = *Editor;
    if (!p.Buf || p.Buf->Id() != t->Buf->Id()) {
      p.maxWidthSeen = 0;
      if (p.BracketPairColorization && t->Buf->LineCount() > kBracketColorMaxLines) {
        notify(std::string(i18n::Text("editorGroup.bracketPairColorizationDisabledForLargeFile")));
      }
      if (!bookmarkSyncPath.empty()) {
        // The outgoing map is stored before the lookup, so a reload under the same path finds the
        // map it has just stored and keeps its bookmarks. In the reverse order the incoming file's
        // marks would land under the old path.
        auto& stored = bookmarksByPath[bookmarkSyncPath];
        stored = p.Bookmarks ? p.Bookmarks : std::make_shared<BookmarkMap>();
      }
      auto it = bookmarksByPath.find(t->FilePath);
      p.Bookmarks = it == bookmarksByPath.end() ? nullptr : it->second;
      bookmarkSyncPath = t->FilePath;
    }
    if (!t->autoClosing) t->autoClosing = std::make_shared<autoClosingState>();
    if (p.autoClosingPath != t->FilePath) p.autoClosingPath = t->FilePath;
    p.plainText = t->LanguageSelection == "plaintext";

    // The same tab on every frame: only handles that changed are copied.
    paneHandleCopies += CopyIfChanged(p.autoClosing, t->autoClosing) + CopyIfChanged(p.Buf, t->Buf) +
                        CopyIfChanged(p.Cursor, t->Cur) + CopyIfChanged(p.Viewport, t->Vp) +
                        CopyIfChanged(p.Undo, t->Undo) + CopyIfChanged(p.Selection, t->Sel) +
                        CopyIfChanged(p.Multi, t->Multi) + CopyIfChanged(p.Highlighter, t->Highlighter) +
                        CopyIfChanged(p.Folds, t->Folds);

    if (auto d = std::dynamic_pointer_cast<DiffEditorWidget>(t->Diff)) {
      bindPane(*t);
      d->bind(Editor);
      editorInDiff = true;
    } else {
      // Both hold their overlay, so equal pointers are the same overlay.
      const bool overlay = editorInDiff || p.DiffOverlay != t->Annotations;
      // bindPane stands first so that a changed overlay cannot short-circuit it.
      if (bindPane(*t) || overlay) p.SetDiffOverlay(t->Annotations);
      if (editorInDiff) p.wrapCols = 0;
      editorInDiff = false;
      ApplyFileWordWrap();
    }

    if (t->TabSize > 0) p.TabSize = t->TabSize;
    p.UseTabs = t->UseTabs;
    p.ReadOnly = t->ReadOnly;
  }

  if (batch) return;
  stripScratch_.resize(tabs.size());
  for (size_t i = 0; i < tabs.size(); i++) fillStripTab(stripScratch_[i], i);
  showStrip();

  const uint64_t bufID = t->Buf ? t->Buf->Id() : 0;
  if (t->ID != lastActiveTabID || bufID != lastActiveBuf) {
    clearPaneLinkHover();
    // Recorded before the callback, which may lead back to syncTabs and must then find nothing
    // new. The callback runs from a copy, so replacing OnActiveTabChange meanwhile does not
    // destroy the running function.
    lastActiveTabID = t->ID;
    lastActiveBuf = bufID;
    if (OnActiveTabChange) {
      auto cb = OnActiveTabChange;
      cb();
    }
  }
}

// The strip takes three rows: a height of 10 leaves 7, and a height of 2 leaves 0 rather than -1.
widgets::Rect EditorGroupWidget::ContentRect() const {
  widgets::Rect r = rect;
  r.Y += 3;
  r.H = std::max<int64_t>(0, r.H - 3);
  return r;
}

void EditorGroupWidget::Render(widgets::Surface& s) {
  scheduleFolds();
  syncTabs();
  const auto size = s.Size();
  // With no room below the strip's rows nothing is drawn, but the pane and the strip's records are
  // already up to date.
  if (size.W <= 0 || size.H <= 3) {
    TabBar->InvalidatePointerInteraction();
    return;
  }
  TabBar->SetRect({rect.X, rect.Y, rect.W, 3});
  if (auto sub = s.Sub({0, 0, size.W, 3})) TabBar->Render(*sub);
  // Sub takes coordinates relative to s, while the rects given to the widgets include the group's
  // own origin.
  auto content = s.Sub({0, 3, size.W, size.H - 3});
  const auto crect = ContentRect();
  auto* t = activeTab();
  if (!t || !content) return;
  configureDiffLinks(*t);
  if (t->Content) {
    auto w = t->Content;
    if (auto* d = dynamic_cast<diffSignsSurface*>(w.get())) d->setGutterStyle(GutterStyle);
    w->SetRect(crect);
    w->Render(*content);
  } else if (t->Diff) {
    auto d = t->Diff;
    d->SetRect(crect);
    d->Render(*content);
  } else {
    auto pane = Editor;
    configurePaneLinks(*pane, t->Virtual ? std::string() : t->FilePath);
    pane->SetRect(crect);
    pane->Render(*content);
  }
  renderPopups(s);
}

// Signature, then completion, then hover on top; the first two hang from the cursor.
void EditorGroupWidget::renderPopups(widgets::Surface& s) {
  // s starts at the group's corner: with rect.X at 40, a cursor in column 45 gives an anchor of 5.
  const int64_t cx = Editor ? Editor->CursorX - rect.X : 0;
  const int64_t cy = Editor ? Editor->CursorY - rect.Y : 0;
  if (auto sig = SignatureHelp; sig && !sig->Label.empty()) {
    sig->AnchorX = cx;
    sig->AnchorY = cy;
    sig->Borders = &Borders;
    sig->Render(s);
  }
  if (auto ac = Autocomplete; ac && !ac->Items.empty()) {
    ac->AnchorX = cx;
    ac->AnchorY = cy;
    ac->Borders = &Borders;
    ac->Render(s);
  }
  if (auto hover = Hover; hover && hover->HasContent()) {
    hover->OffsetX = rect.X;
    hover->OffsetY = rect.Y;
    hover->Borders = &Borders;
    hover->Render(s);
  }
}

widgets::EventResult EditorGroupWidget::HandleEvent(const tui::Event& ev) {
  const bool mouse = std::holds_alternative<tui::MouseEvent>(ev);
  auto strip = TabBar;
  // A gesture begun on the strip keeps its mouse events, ahead of popups and content.
  if (mouse && strip->PointerGestureActive()) return strip->HandleEvent(ev);
  // The popups see the event first; each is held here while it runs, as its callbacks
  // may replace it.
  if (auto hover = Hover) {
    const auto r = hover->HandleEvent(ev);
    if (r == EventClosePopup) {
      // The handler may have put another hover in place, which must stay. The closing event is not
      // consumed here and goes on to the handlers below.
      if (Hover == hover) Hover = nullptr;
    } else if (r == widgets::EventHandled) {
      return r;
    }
  }
  // While completion is open, Esc goes to it first and the signature stays.
  if (SignatureHelp && !Autocomplete) {
    const auto* k = std::get_if<tui::KeyEvent>(&ev);
    if (k && k->key == tui::KeyEsc) {
      SignatureHelp = nullptr;
      return widgets::EventHandled;
    }
  }
  if (auto ac = Autocomplete) {
    if (ac->HandleEvent(ev) == widgets::EventHandled) return widgets::EventHandled;
  }
  // Content that holds the pointer gets mouse events even over the strip's rows.
  if (!(mouse && contentOwnsPointerCapture())) {
    const auto r = strip->HandleEvent(ev);
    base::LogDebug("editorGroup", {{"tabBarResult", std::to_string(r)}});
    if (r != widgets::EventNotHandled) return r;
  }
  auto* t = activeTab();
  if (!t) return widgets::EventNotHandled;
  if (t->Content) {
    auto w = t->Content;
    const auto r = w->HandleEvent(ev);
    if (r != widgets::EventNotHandled) return r;
    // A click the content ignores ends here, while an ignored key goes back to the caller.
    return mouse ? widgets::EventHandled : widgets::EventNotHandled;
  }
  widgets::EventResult r;
  if (t->Diff) {
    auto d = t->Diff;
    r = d->HandleEvent(ev);
  } else {
    auto pane = Editor;
    r = pane->HandleEvent(ev);
  }
  saveMultiState();
  return r;
}

bool EditorGroupWidget::OwnsPointerCapture() { return TabBar->OwnsPointerCapture() || contentOwnsPointerCapture(); }

bool EditorGroupWidget::contentOwnsPointerCapture() {
  auto* t = activeTab();
  if (!t) return false;
  if (t->Content) {
    auto* o = dynamic_cast<widgets::PointerCaptureOwner*>(t->Content.get());
    return o && o->OwnsPointerCapture();
  }
  if (t->Diff) return widgets::OwnsPointerCapture(t->Diff.get());
  return Editor->OwnsPointerCapture();
}

bool EditorGroupWidget::CancelPointerCapture() {
  // Both cancels run before the || so that success on the strip does not skip the content.
  const bool strip = TabBar->CancelPointerCapture();
  bool content = false;
  if (auto w = activeContent()) {
    if (auto* c = dynamic_cast<widgets::PointerCaptureCanceler*>(w.get())) content = c->CancelPointerCapture();
  }
  return strip || content;
}

bool EditorGroupWidget::InvalidatePointerInteraction() { return TabBar->InvalidatePointerInteraction(); }

void EditorGroupWidget::SetPointerCaptureInvalidated(std::function<void()> cb) {
  // Copied, since the next call moves cb away.
  captureInvalidated_ = cb;
  TabBar->SetPointerCaptureInvalidated(std::move(cb));
}

// A content tab has no pane for keys and gives null; with an inline diff active, the diff chooses
// the pane.
EditorPaneWidget* EditorGroupWidget::keyEditor() {
  auto* t = activeTab();
  if (!t || t->Content) return nullptr;
  if (auto d = activeInlineDiff()) return d->keyPane();
  return Editor.get();
}

EditorPaneWidget* EditorGroupWidget::editableKeyEditor() {
  auto* p = keyEditor();
  return p && !p->ReadOnly ? p : nullptr;
}

}  // namespace zuv::ui
