// Switching, closing and reopening tabs.
#include <sys/stat.h>

#include <algorithm>

#include "core/buffer/utf8.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {

// Switches, closes and reopens the tabs of a group whose text tabs share one editor pane.
// SwitchTab settles the tab being left before active changes: its content loses the focus and its
// cursor set is saved, and only then do syncTabs and focusActiveContent serve the new tab. Closing
// a tab records it in closedTabs and releases its resources, after which the active index and the
// focus are brought back in line. ReopenClosedTab works backwards from the newest end of
// closedTabs. An index out of range changes nothing.
void EditorGroupWidget::SwitchTab(int index) {
  if (index < 0 || index >= TabCount()) return;
  if (index != active && TabBar->OwnsPointerCapture()) TabBar->CancelPointerCapture();
  if (auto* fw = dynamic_cast<widgets::FocusableWidget*>(activeContent().get())) fw->SetFocused(false);
  saveMultiState();
  active = index;
  syncTabs();
  focusActiveContent();
}

void EditorGroupWidget::NextTab() {
  if (TabCount() < 2) return;
  SwitchTab((active + 1) % TabCount());
}

void EditorGroupWidget::PrevTab() {
  if (TabCount() < 2) return;
  // Adding the count keeps the left side of % from going negative: from tab 0 of 3, (0 - 1 + 3) %
  // 3 is 2, while -1 % 3 would be -1, which SwitchTab ignores.
  SwitchTab((active - 1 + TabCount()) % TabCount());
}

bool EditorGroupWidget::SwitchToTabByPath(const std::string& path) {
  for (int i = 0; i < TabCount(); i++) {
    if (tabs[static_cast<size_t>(i)].FilePath == path) {
      SwitchTab(i);
      return true;
    }
  }
  return false;
}

std::shared_ptr<widgets::Widget> EditorGroupWidget::activeContent() {
  auto* t = activeTab();
  return t ? t->Content : nullptr;
}

void EditorGroupWidget::focusActiveContent() {
  if (!focused) return;
  if (auto* fw = dynamic_cast<widgets::FocusableWidget*>(activeContent().get())) fw->SetFocused(true);
}

void EditorGroupWidget::refocusAfterClose(const std::shared_ptr<widgets::Widget>& before) {
  // The caller took this shared handle ahead of the close, so the widget still exists here
  // although its tab may be gone.
  if (before && before != activeContent()) {
    if (auto* fw = dynamic_cast<widgets::FocusableWidget*>(before.get())) fw->SetFocused(false);
  }
  focusActiveContent();
}

void EditorGroupWidget::saveMultiState() {
  auto* t = activeTab();
  // A tab with its own Content is skipped, so the pane's cursor set is not stored on a tab that
  // does not use it.
  if (t && !t->Content) t->Multi = Editor->Multi;
}

void EditorGroupWidget::notifyContentTabClose(editorTab& t) {
  if (t.Highlighter) t.Highlighter->Close();
  t.Highlighter.reset();
  if (t.autoClosing && t.autoClosing->syntax) {
    t.autoClosing->syntax->Close();
    t.autoClosing->syntax.reset();
  }
  if (auto* c = dynamic_cast<ContentCloser*>(t.Diff.get())) c->Close();
  t.Diff.reset();
  if (!t.Content) return;
  // The handle leaves the tab before Close runs, so a second call for the same tab returns at the
  // check above and neither closes the widget nor tells the owner again.
  auto content = std::move(t.Content);
  t.Content.reset();
  if (auto* c = dynamic_cast<ContentCloser*>(content.get())) c->Close();
  if (OnContentTabClose) {
    // A copy is called, so a handler that replaces or clears OnContentTabClose does not destroy
    // the function being executed.
    auto cb = OnContentTabClose;
    cb(t.FilePath);
  }
}

void EditorGroupWidget::notifyEmpty() {
  if (OnEmpty) {
    auto cb = OnEmpty;
    cb();
  }
}

void EditorGroupWidget::rememberClosed(const editorTab& t) {
  if (t.FilePath.empty() || !t.PluginKey.empty() || t.Virtual || t.Placeholder || t.Diff) return;
  // Dropping the older entry keeps one per path and moves a path that is closed again to the
  // newest place, the end.
  std::erase_if(closedTabs, [&](const closedTab& c) { return c.path == t.FilePath; });
  closedTab c{t.FilePath, 0, 0};
  if (t.Cur) {
    c.line = t.Cur->Line;
    c.col = t.Cur->Col;
  }
  closedTabs.push_back(std::move(c));
  // One entry was added, so removing one from the front, the oldest, restores the limit.
  if (closedTabs.size() > kMaxClosedTabs) closedTabs.erase(closedTabs.begin());
}

void EditorGroupWidget::CloseTab() {
  if (tabs.empty()) return;
  auto* t = activeTab();
  if (!t) return;
  const auto before = t->Content;
  rememberClosed(*t);
  if (OnFileClose && !t->Virtual && !t->DetectedLanguage.empty()) {
    auto cb = OnFileClose;
    cb(t->FilePath, t->DetectedLanguage);
  }
  // The callback may have changed the tab list; find the tab again by identity.
  const std::string id = tabs[static_cast<size_t>(active)].ID;
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const editorTab& x) { return x.ID == id; });
  if (it == tabs.end()) return;
  const int idx = static_cast<int>(it - tabs.begin());
  notifyContentTabClose(*it);
  // Pinned tabs fill the first pinnedCount places, so a lower index means that a pinned tab goes
  // and the block shrinks.
  if (idx < pinnedCount) pinnedCount--;
  tabs.erase(tabs.begin() + idx);
  afterTabsRemoved(before);
}

// Closes, in list order, every unpinned tab for which closes answers true; pinned tabs
// always stay.
void EditorGroupWidget::closeWhere(const std::function<bool(size_t i, const editorTab&)>& closes) {
  std::vector<editorTab> kept;
  int keptPinned = 0;
  std::vector<editorTab> gone;
  for (size_t i = 0; i < tabs.size(); i++) {
    const bool pinned = static_cast<int>(i) < pinnedCount;
    if (!pinned && closes(i, tabs[i])) {
      gone.push_back(std::move(tabs[i]));
    } else {
      if (pinned) keptPinned++;
      kept.push_back(std::move(tabs[i]));
    }
  }
  // The shortened list is in place before any close is announced, so a callback that looks at tabs
  // no longer finds the ones in gone.
  tabs = std::move(kept);
  pinnedCount = keptPinned;
  for (auto& t : gone) {
    rememberClosed(t);
    notifyContentTabClose(t);
  }
}

void EditorGroupWidget::CloseOtherTabs() {
  if (!activeTab() || tabs.size() < 2) return;
  const std::string id = activeTab()->ID;
  const std::string path = activeTab()->FilePath;
  closeWhere([&](size_t, const editorTab& t) { return t.ID != id; });
  active = 0;
  for (int i = 0; i < TabCount(); i++) {
    if (tabs[static_cast<size_t>(i)].FilePath == path) {
      active = i;
      break;
    }
  }
  syncTabs();
}

void EditorGroupWidget::CloseOtherSaved() {
  if (!activeTab() || tabs.size() < 2) return;
  const std::string id = activeTab()->ID;
  const std::string path = activeTab()->FilePath;
  // A tab without a Buf has nothing unsaved, so it counts as saved and closes too.
  closeWhere([&](size_t, const editorTab& t) { return t.ID != id && !(t.Buf && t.Buf->Dirty); });
  active = 0;
  for (int i = 0; i < TabCount(); i++) {
    if (tabs[static_cast<size_t>(i)].FilePath == path) {
      active = i;
      break;
    }
  }
  syncTabs();
}

// After tabs were taken out: an emptied group shows its placeholder, the active index
// stays in range, and focus and the listeners follow.
void EditorGroupWidget::afterTabsRemoved(const std::shared_ptr<widgets::Widget>& before) {
  const bool emptied = tabs.empty();
  if (emptied) {
    tabs.push_back(placeholderTab());
    pinnedCount = 0;
    active = 0;
  } else if (active >= TabCount()) {
    // Closing the last of 5 tabs leaves active at 4 with 4 tabs left, so it becomes 3. An index
    // still in range stays, and after CloseTab it names the former right neighbour.
    active = TabCount() - 1;
  }
  syncTabs();
  refocusAfterClose(before);
  // Told last, when the placeholder is already in the list and active.
  if (emptied) notifyEmpty();
}

void EditorGroupWidget::CloseAllTabs() {
  const auto before = activeContent();
  closeWhere([](size_t, const editorTab&) { return true; });
  active = 0;
  afterTabsRemoved(before);
}

void EditorGroupWidget::CloseAllSaved() {
  const auto before = activeContent();
  closeWhere([](size_t, const editorTab& t) { return !(t.Buf && t.Buf->Dirty); });
  afterTabsRemoved(before);
}

bool EditorGroupWidget::HasDirtyOtherTabs() const {
  for (int i = 0; i < TabCount(); i++) {
    const auto& t = tabs[static_cast<size_t>(i)];
    if (i != active && t.Buf && t.Buf->Dirty) return true;
  }
  return false;
}

bool EditorGroupWidget::HasDirtyTabs() const {
  return std::any_of(tabs.begin(), tabs.end(), [](const editorTab& t) { return t.Buf && t.Buf->Dirty; });
}

bool EditorGroupWidget::ReopenClosedTab() {
  while (!closedTabs.empty()) {
    // Copied because pop_back destroys the entry. Popping before the checks means a path that
    // fails is not tried again.
    const closedTab c = closedTabs.back();
    closedTabs.pop_back();
    struct stat st {};
    if (::stat(c.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // OpenFile returns an error that is true on failure; the loop then goes on to the next older
    // entry.
    if (OpenFile(c.path)) continue;
    if (auto* t = activeTab(); t && t->Preview) {
      t->Preview = false;
      syncTabs();
    }
    GoToLineCol(c.line + 1, c.col + 1);
    return true;
  }
  return false;
}

editorTab EditorGroupWidget::newTextTab(const std::string& path, std::shared_ptr<buffer::Buffer> buf) const {
  editorTab t;
  t.FilePath = path;
  t.IconPath = path;
  t.Buf = std::move(buf);
  t.Cur = std::make_shared<cursor::Cursor>();
  t.Vp = std::make_shared<view::Viewport>();
  t.Sel = std::make_shared<selection::Selection>();
  t.Undo = newUndoStack();
  t.Folds = std::make_shared<fold::State>();
  return t;
}

}  // namespace zuv::ui
