/*
 * Builds an editor group around one placeholder tab and keeps the group's tab list, active index
 * and pinned block consistent. The strip and the pane call back into the group, which changes its
 * tabs and then runs syncTabs to carry the new state to both. Pinned tabs fill the indices below
 * pinnedCount, so code that reorders tabs must adjust pinnedCount and active along with the
 * vector. Errors and notices leave through optional hooks, with a fallback when none is set.
 */
#include "ui/group/editor_group.h"

#include <algorithm>

#include "base/log.h"
#include "ui/group/workbench_strip.h"

namespace zuv::ui {

std::shared_ptr<EditorGroupWidget> NewEditorGroupWidget(const term::BorderSet& borders, int64_t tabSize,
                                                        bool lineNumbers, const std::string& gutterStyle) {
  auto buf = std::make_shared<buffer::Buffer>();
  auto cur = std::make_shared<cursor::Cursor>();
  auto vp = std::make_shared<view::Viewport>();

  auto pane = NewEditorPaneWidget(buf, cur, vp);
  pane->AutoDedent = true;
  pane->AutoIndent = true;
  pane->AutoClosing = config::DefaultAutoClosingSettings();
  pane->ScrollbarGitMarks = true;
  pane->InvalidateBracketColors();
  pane->TabSize = tabSize;
  pane->LineNumbers = lineNumbers;
  pane->GutterStyle = gutterStyle;

  auto g = std::make_shared<EditorGroupWidget>();
  g->self = g;
  auto bar = NewTabBarWidget(borders);
  bar->MoreButton = NewMoreButtonWidget();
  g->TabBar = std::make_shared<WorkbenchTabStrip>(bar);
  g->Editor = pane;
  g->TabSize = tabSize;
  g->LineNumbers = lineNumbers;
  g->GutterStyle = gutterStyle;
  g->Borders = borders;

  // Callbacks hold the group weakly: the strip and the pane live inside it.
  std::weak_ptr<EditorGroupWidget> weak = g;
  g->TabBar->OnTabClick = [weak](int i) {
    if (auto s = weak.lock()) s->SwitchTab(i);
  };
  g->TabBar->OnTabReorder = [weak](int from, int to) {
    if (auto s = weak.lock()) s->MoveTab(from, to);
  };
  g->TabBar->NormalizeDropTarget = [weak](int from, int to) {
    auto s = weak.lock();
    // A group already gone gives -1, the same answer NormalizeTabMoveTarget gives for an index out
    // of range.
    return s ? s->NormalizeTabMoveTarget(from, to) : -1;
  };
  g->TabBar->OnNextTab = [weak] {
    if (auto s = weak.lock()) s->NextTab();
  };
  g->TabBar->OnPrevTab = [weak] {
    if (auto s = weak.lock()) s->PrevTab();
  };
  g->TabBar->OnDoubleClick = [weak] {
    if (auto s = weak.lock()) s->NewFile();
  };

  pane->OnBookmarkChange = [weak](int64_t line, const std::string& text, const Bookmark& b) {
    auto s = weak.lock();
    if (!s || !s->OnBookmarkChanged) return;
    // The hook is copied before the call, so a handler that replaces or clears OnBookmarkChanged
    // does not destroy the function while it runs.
    auto cb = s->OnBookmarkChanged;
    cb(s->ActiveFilePath(), line, text, b.Icon, b.Style);
  };
  pane->OnGutterClick = [weak](int64_t line) {
    auto s = weak.lock();
    if (!s || !s->OnGutterClick) return false;
    auto cb = s->OnGutterClick;
    return cb(s->ActiveFilePath(), line);
  };

  pane->Undo = g->newUndoStack();
  pane->Selection = std::make_shared<selection::Selection>();

  // Filled by hand rather than by placeholderTab, which makes new objects: this tab must hold the
  // very document, cursor, undo stack and selection the pane already has.
  editorTab t;
  t.FilePath = "untitled";
  t.Virtual = true;
  t.Placeholder = true;
  t.Buf = buf;
  t.Cur = cur;
  t.Vp = vp;
  t.Undo = pane->Undo;
  t.Sel = pane->Selection;
  g->tabs.push_back(std::move(t));
  g->syncTabs();
  return g;
}

void EditorGroupWidget::SetFocused(bool f) {
  focused = f;
  if (auto* fw = dynamic_cast<widgets::FocusableWidget*>(activeContent().get())) fw->SetFocused(f);
}

// The pointer goes into the tabs vector, so inserting or erasing a tab invalidates it. Null when
// active is out of range.
editorTab* EditorGroupWidget::activeTab() {
  if (active < 0 || active >= TabCount()) return nullptr;
  return &tabs[static_cast<size_t>(active)];
}

std::shared_ptr<buffer::Buffer> EditorGroupWidget::ActiveBuffer() {
  auto* t = activeTab();
  return t && !t->Content ? t->Buf : nullptr;
}

std::string EditorGroupWidget::ActiveFilePath() {
  auto* t = activeTab();
  return t ? t->FilePath : std::string();
}

std::string EditorGroupWidget::ActiveLanguage() {
  auto* t = activeTab();
  return t && !t->Content ? t->DetectedLanguage : std::string();
}

std::string EditorGroupWidget::ActiveLanguageSelection() {
  auto* t = activeTab();
  return t ? t->LanguageSelection : std::string();
}

std::shared_ptr<undo::UndoStack> EditorGroupWidget::newUndoStack() const {
  auto u = std::make_shared<undo::UndoStack>();
  u->DeleteCursorStart = UndoDeleteCursorStart;
  return u;
}

// A document counts as empty with no lines or with one empty line; two empty lines already make it
// touched.
bool EditorGroupWidget::isUntouchedPlaceholder(const editorTab& t) const {
  if (!t.Placeholder || !t.Buf || t.Buf->Dirty) return false;
  const int64_t n = t.Buf->LineCount();
  return n == 0 || (n == 1 && t.Buf->Lines()[0].empty());
}

editorTab EditorGroupWidget::placeholderTab() const {
  editorTab t;
  t.FilePath = "untitled";
  t.Virtual = true;
  t.Placeholder = true;
  t.Buf = std::make_shared<buffer::Buffer>();
  t.Cur = std::make_shared<cursor::Cursor>();
  t.Vp = std::make_shared<view::Viewport>();
  t.Sel = std::make_shared<selection::Selection>();
  t.Undo = newUndoStack();
  return t;
}

// An empty language returns the tab to detection from its path and lines. DetectedLanguage stays
// as it was, so ActiveLanguage does not report the choice made here.
void EditorGroupWidget::SetActiveLanguage(const std::string& language) {
  auto* t = activeTab();
  if (!t || t->Content || !t->Buf) return;
  t->LanguageSelection = language;
  if (t->Highlighter) t->Highlighter->Close();
  t->Highlighter = tabHighlighter(*t);
  if (t->autoClosing && t->autoClosing->syntax) {
    t->autoClosing->syntax->Close();
    t->autoClosing->syntax.reset();
  }
  syncTabs();
}

std::shared_ptr<PaneHighlighter> EditorGroupWidget::tabHighlighter(const editorTab& t) {
  if (!SyntaxHighlight || !t.Buf) return nullptr;
  // An explicit choice never falls back to detection: "plaintext", or a missing
  // HighlighterForLanguage hook, leaves the tab without a highlighter.
  if (!t.LanguageSelection.empty()) {
    if (t.LanguageSelection == "plaintext" || !HighlighterForLanguage) return nullptr;
    return HighlighterForLanguage(t.LanguageSelection);
  }
  return NewHighlighterForLines(t.FilePath, t.Buf->Lines());
}

void EditorGroupWidget::rebuildHighlighter(editorTab& t) {
  if (t.Highlighter) t.Highlighter->Close();
  t.Highlighter.reset();
  t.DetectedLanguage.clear();
  if (SyntaxHighlight && t.Buf) {
    // Detection runs even when a language was chosen, because DetectedLanguage comes from its
    // result. Choosing "plaintext" for a file detected as "cpp" keeps "cpp" recorded while the
    // highlighter ends up null.
    t.Highlighter = NewHighlighterForLines(t.FilePath, t.Buf->Lines());
    if (t.Highlighter) t.DetectedLanguage = t.Highlighter->LanguageID();
  }
  if (!t.LanguageSelection.empty()) {
    if (t.Highlighter) t.Highlighter->Close();
    t.Highlighter = tabHighlighter(t);
  }
}

void EditorGroupWidget::reportError(const std::string& message) {
  if (OnError) {
    auto cb = OnError;
    cb(message);
    return;
  }
  base::LogError(message);
}

void EditorGroupWidget::notify(const std::string& message) {
  if (OnNotify) {
    auto cb = OnNotify;
    cb(message);
    return;
  }
  // Without a hook the message waits, in order, for FlushNotifications.
  pendingNotify.push_back(message);
}

void EditorGroupWidget::FlushNotifications() {
  if (!OnNotify) return;
  // The queue is emptied before any handler runs, so a message queued during the loop goes into a
  // fresh list instead of disturbing the one being walked.
  auto queued = std::move(pendingNotify);
  pendingNotify.clear();
  auto cb = OnNotify;
  for (const auto& m : queued) cb(m);
}

void EditorGroupWidget::CommitActiveTab() {
  if (auto* t = activeTab()) t->Preview = false;
}

// With A B pinned and C D after them, pinning D gives A B D C, active 2 and pinnedCount 3.
// Unpinning A instead gives B A C D, active 1 and pinnedCount 1.
void EditorGroupWidget::TogglePinTab() {
  if (!activeTab()) return;
  const bool pinned = active < pinnedCount;
  editorTab t = std::move(tabs[static_cast<size_t>(active)]);
  tabs.erase(tabs.begin() + active);
  // Unpinning lowers the count before the insert, pinning raises it after; in both cases the
  // insert index is the boundary without the moved tab.
  if (pinned) pinnedCount--;
  else t.Preview = false;  // a pinned tab is never a preview
  // Either way the tab lands on the boundary of the pinned block.
  tabs.insert(tabs.begin() + pinnedCount, std::move(t));
  active = pinnedCount;
  if (!pinned) pinnedCount++;
  syncTabs();
}

// Clamps a drop to the moved tab's own block. With 5 tabs and 2 pinned, moving 0 to 4 yields 1,
// and moving 4 to 0 yields 2.
int EditorGroupWidget::NormalizeTabMoveTarget(int from, int to) const {
  const int n = TabCount();
  if (from < 0 || from >= n || to < 0 || to >= n) return -1;
  if (from < pinnedCount) return std::min(to, pinnedCount - 1);
  return std::max(to, pinnedCount);
}

bool EditorGroupWidget::MoveTab(int from, int to) {
  const int target = NormalizeTabMoveTarget(from, to);
  if (target == -1 || target == from) return false;
  editorTab t = std::move(tabs[static_cast<size_t>(from)]);
  // Moving a tab makes it permanent, as CommitActiveTab does.
  t.Preview = false;
  tabs.erase(tabs.begin() + from);
  // The target is the tab's final index, counted after the removal: moving 1 to 3 turns A B C D
  // into A C D B.
  tabs.insert(tabs.begin() + target, std::move(t));
  // Keeps active on the same tab. Moving 0 to 2 shifts active 1 down to 0; moving 3 to 1 shifts
  // active 1 up to 2.
  if (active == from) {
    active = target;
  } else if (from < active && active <= target) {
    active--;
  } else if (target <= active && active < from) {
    active++;
  }
  syncTabs();
  return true;
}

bool EditorGroupWidget::CanMoveActiveTab(int delta) const {
  const int to = active + delta;
  if (delta == 0 || to < 0 || to >= TabCount()) return false;
  // A step across the pinned boundary is refused here, whereas MoveTab would clamp it.
  return (active < pinnedCount) == (to < pinnedCount);
}

bool EditorGroupWidget::MoveActiveTab(int delta) {
  if (!CanMoveActiveTab(delta)) return false;
  return MoveTab(active, active + delta);
}

}  // namespace zuv::ui
