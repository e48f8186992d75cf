// Keyed content tabs, reloading a document from disk, and the group's queries.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/tree_widget_adapter.h"

namespace zuv::ui {
namespace {

void clampInto(const buffer::Buffer& buf, int& line, int& col) {
  if (buf.LineCount() == 0) {
    line = 0;
    col = 0;
    return;
  }
  const int64_t l = std::clamp<int64_t>(line, 0, buf.LineCount() - 1);
  line = static_cast<int>(l);
  const int64_t len = buffer::RuneCount(buf.Lines()[static_cast<size_t>(l)].view());
  col = static_cast<int>(std::clamp<int64_t>(col, 0, len));
}

bool isDocumentTab(const editorTab& t) { return !t.Content && t.Buf && !t.Virtual; }

// Linear search that returns the first match, or -1. The empty key is refused up front because
// document tabs carry an empty PluginKey and would otherwise match it.
int findKey(const std::vector<editorTab>& tabs, const std::string& key) {
  if (key.empty()) return -1;
  for (size_t i = 0; i < tabs.size(); i++) {
    if (tabs[i].PluginKey == key) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void EditorGroupWidget::OpenPluginTab(const std::string& key, const std::string& title,
                                      std::shared_ptr<widgets::Widget> w) {
  // Both setup calls run before the lookup, so a replacement widget and a new tab's widget are
  // prepared alike.
  if (auto* a = dynamic_cast<WidgetAdapter*>(w.get())) a->SetControlModifiers(ControlModifiers);
  applyFileIconMode(w.get());
  const int idx = findKey(tabs, key);
  if (idx >= 0) {
    // The tab keeps its place and pin; only the widget and title change.
    notifyContentTabClose(tabs[static_cast<size_t>(idx)]);
    auto& t = tabs[static_cast<size_t>(idx)];
    // The close notice above has to come before this assignment, while the tab still holds the old
    // widget.
    t.Content = std::move(w);
    t.Title = title;
    SwitchTab(idx);
    return;
  }
  editorTab t;
  t.PluginKey = key;
  // The key doubles as the path, so lookups by FilePath also find this tab, with a null Buf.
  t.FilePath = key;
  t.Title = title;
  t.Content = std::move(w);
  tabs.push_back(std::move(t));
  SwitchTab(TabCount() - 1);
}

void EditorGroupWidget::applyFileIconMode(widgets::Widget* w) {
  if (auto* s = dynamic_cast<FileIconModeSetter*>(w)) s->SetFileIconMode(Icons);
}

// Returns false without touching the list when the key is empty or unknown. The active content is
// captured before the erase because afterTabsRemoved is handed the earlier state.
bool EditorGroupWidget::ClosePluginTab(const std::string& key) {
  if (key.empty()) return false;
  const auto before = activeContent();
  const int idx = findKey(tabs, key);
  if (idx < 0) return false;
  notifyContentTabClose(tabs[static_cast<size_t>(idx)]);
  if (idx < pinnedCount) pinnedCount--;
  // Keeps the same tab active when one before it goes: closing index 0 while active is 1 makes
  // active 0. Pinned tabs fill the first pinnedCount places, so the count above shrinks under the
  // same kind of test.
  if (idx < active) active--;
  tabs.erase(tabs.begin() + idx);
  afterTabsRemoved(before);
  return true;
}

bool EditorGroupWidget::FocusPluginTab(const std::string& key) {
  const int idx = findKey(tabs, key);
  if (idx < 0) return false;
  SwitchTab(idx);
  return true;
}

std::string EditorGroupWidget::PluginTabKey(int index) const {
  if (index < 0 || index >= TabCount()) return {};
  return tabs[static_cast<size_t>(index)].PluginKey;
}

void EditorGroupWidget::clampCursor(editorTab& t) {
  if (!t.Cur || !t.Buf) return;
  clampInto(*t.Buf, t.Cur->Line, t.Cur->Col);
}

void EditorGroupWidget::clampPositions(editorTab& t) {
  clampCursor(t);
  if (!t.Buf) return;
  if (t.Sel) clampInto(*t.Buf, t.Sel->Anchor.Line, t.Sel->Anchor.Col);
  // The active tab's live cursor set is the pane's.
  auto multi = &t == activeTab() && Editor && Editor->Multi ? Editor->Multi : t.Multi;
  if (!multi) return;
  // Each cursor has its own position and selection anchor, and both are clamped. Cursors that end
  // up at the same place are not merged here.
  for (auto& c : multi->Cursors) {
    clampInto(*t.Buf, c.Line, c.Col);
    clampInto(*t.Buf, c.Sel.Anchor.Line, c.Sel.Anchor.Col);
  }
}

// Reloads the first tab that has this path and a buffer. If loading fails, the error is reported
// and the method returns before the dirty flag, undo stack, folds or positions are changed.
bool EditorGroupWidget::ReloadFile(const std::string& path) {
  auto it = std::find_if(tabs.begin(), tabs.end(),
                         [&](const editorTab& t) { return t.FilePath == path && t.Buf; });
  if (it == tabs.end()) return false;
  const std::string id = it->ID;
  if (auto err = it->Buf->LoadFile(path)) {
    reportError(i18n::Format("editorGroup.failedToReload", {{"path", path}, {"error", err.message()}}));
    return false;
  }
  editorTab& t = *it;
  t.Buf->Dirty = false;
  // Old commands refer to positions in the replaced text, so the history starts again.
  t.Undo = newUndoStack();
  if (t.Folds) t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
  // Positions of the old text would point past the new one: clamp them all.
  clampPositions(t);
  if (activeTab() && activeTab()->ID == id) syncTabs();
  return true;
}

std::vector<std::string> EditorGroupWidget::OpenFilePaths() const {
  std::vector<std::string> out;
  for (const auto& t : tabs) {
    if (t.Buf && !t.Virtual && !t.FilePath.empty() && !t.Content) out.push_back(t.FilePath);
  }
  return out;
}

// The first tab with the path decides, even when its Buf is null, so callers must check the result
// as IsDirtyPath does.
std::shared_ptr<buffer::Buffer> EditorGroupWidget::BufferForPath(const std::string& path) const {
  for (const auto& t : tabs) {
    if (t.FilePath == path) return t.Buf;
  }
  return nullptr;
}

bool EditorGroupWidget::IsDirtyPath(const std::string& path) const {
  auto b = BufferForPath(path);
  return b && b->Dirty;
}

bool EditorGroupWidget::IsEditorActive() {
  auto* t = activeTab();
  return t && !t->Content;
}

bool EditorGroupWidget::IsActiveVirtual() {
  auto* t = activeTab();
  return t && t->Virtual;
}

bool EditorGroupWidget::IsActiveReadOnly() {
  auto* t = activeTab();
  return t && t->ReadOnly;
}

std::shared_ptr<widgets::Widget> EditorGroupWidget::TabContent(int index) const {
  if (index < 0 || index >= TabCount()) return nullptr;
  return tabs[static_cast<size_t>(index)].Content;
}

// The active tab wins if it is a document. Otherwise lastDocumentPath is checked against the open
// tabs, so a document closed since then gives an empty string.
std::string EditorGroupWidget::RecentDocumentPath() {
  if (auto* t = activeTab(); t && isDocumentTab(*t)) return t->FilePath;
  if (lastDocumentPath.empty()) return {};
  for (const auto& t : tabs) {
    if (isDocumentTab(t) && t.FilePath == lastDocumentPath) return t.FilePath;
  }
  return {};
}

}  // namespace zuv::ui
