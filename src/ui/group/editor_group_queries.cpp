// Questions other parts ask of the group (open documents, tab details, where the
// terminal cursor goes) and the tab width of the active document.
#include "ui/group/editor_group.h"
#include "ui/workbench/capabilities.h"

namespace zuv::ui {
namespace {

// A tab the language services see as an open document.
bool isLanguageDocument(const editorTab& t) {
  return t.IsText() && !t.DetectedLanguage.empty() && !t.Virtual && !t.FilePath.empty();
}

std::vector<OpenDocument> openDocuments(const std::vector<editorTab>& tabs, bool withText) {
  std::vector<OpenDocument> out;
  for (const auto& t : tabs) {
    if (!isLanguageDocument(t)) continue;
    OpenDocument d{t.FilePath, t.DetectedLanguage, {}};
    if (withText) {
      const auto& lines = t.Buf->Lines();
      for (size_t i = 0; i < lines.size(); i++) {
        if (i > 0) d.Text += '\n';
        d.Text += lines[i].view();
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The cell must be in the pane, above the text area's bottom and, without wrapping,
// within the text columns right of the gutter.
bool editorCursorVisible(const EditorPaneWidget& p) {
  const widgets::Rect r = p.GetRect();
  if (!p.Viewport || !r.Contains(p.CursorX, p.CursorY)) return false;
  if (p.CursorY >= r.Y + p.Viewport->Height) return false;
  if (p.WordWrap) return true;
  const int64_t left = r.X + p.GutterWidth();
  return p.CursorX >= left && p.CursorX < left + p.Viewport->Width;
}

}  // namespace

std::vector<OpenDocument> EditorGroupWidget::OpenDocuments() const { return openDocuments(tabs, true); }

std::vector<OpenDocument> EditorGroupWidget::OpenFiles() const { return openDocuments(tabs, false); }

bool EditorGroupWidget::IsActiveEditableFile(const std::string& path) {
  auto* t = activeTab();
  return t && t->FilePath == path && t->PluginKey.empty() && t->IsText() && !t->Virtual && !t->Placeholder &&
         !t->Diff && !t->ReadOnly;
}

std::shared_ptr<cursor::Cursor> EditorGroupWidget::ActiveCursor() {
  auto* t = activeTab();
  return t && t->IsText() ? t->Cur : nullptr;
}

TabInfoResult EditorGroupWidget::TabInfo(int index) const {
  if (index < 0 || index >= TabCount()) return {};
  const auto& t = tabs[static_cast<size_t>(index)];
  return {t.FilePath, t.Buf && t.Buf->Dirty};
}

bool EditorGroupWidget::IsTabUnnamed(int index) const {
  if (index < 0 || index >= TabCount()) return false;
  const auto& t = tabs[static_cast<size_t>(index)];
  return t.IsText() && (t.Virtual || t.FilePath.empty());
}

bool EditorGroupWidget::WantsRawKeys() {
  auto* t = activeTab();
  if (!t || !t->Content) return false;
  auto* c = dynamic_cast<RawKeyConsumer*>(t->Content.get());
  return c && c->WantsRawKeys();
}

widgets::CursorPos EditorGroupWidget::CursorPosition() {
  auto* t = activeTab();
  if (!t) return {};
  if (t->Content) {
    if (auto* c = dynamic_cast<widgets::CursorPositioner*>(t->Content.get())) return c->CursorPosition();
    return {};
  }
  if (!t->Buf || !Editor) return {};
  // An inline diff's base side has its own cursor while it leads.
  EditorPaneWidget* p = t->Diff ? keyEditor() : Editor.get();
  if (!p) return {};
  // With several cursors the pane draws them all itself.
  if (p->isMultiActive()) return {};
  return {p->CursorX, p->CursorY, editorCursorVisible(*p)};
}

void EditorGroupWidget::SetTabSize(int64_t size) {
  if (auto* t = activeTab()) t->TabSize = size;
  if (Editor) Editor->TabSize = size;
}

void EditorGroupWidget::SetUseTabs(bool useTabs) {
  if (auto* t = activeTab()) t->UseTabs = useTabs;
  if (Editor) Editor->UseTabs = useTabs;
}

}  // namespace zuv::ui

namespace zuv::ui {

std::shared_ptr<TextSelectionContent> EditorGroupWidget::ActiveTextSelection() {
  auto* t = activeTab();
  return t ? std::dynamic_pointer_cast<TextSelectionContent>(t->Content) : nullptr;
}

namespace {

// A text tab's inline diff first, else the content when it offers the surface.
template <class S>
std::shared_ptr<S> activeSurface(editorTab* t) {
  if (!t) return nullptr;
  if (!t->Content && t->Buf && t->Diff) return std::dynamic_pointer_cast<S>(t->Diff);
  return std::dynamic_pointer_cast<S>(t->Content);
}

}  // namespace

std::shared_ptr<DiffModeSurface> EditorGroupWidget::ActiveDiffModeSurface() {
  return activeSurface<DiffModeSurface>(activeTab());
}

std::shared_ptr<DiffContextSurface> EditorGroupWidget::ActiveDiffContextSurface() {
  return activeSurface<DiffContextSurface>(activeTab());
}

// No tab can hold a terminal view yet: the module that brings it answers here (diff
// views: editor_group_diff.cpp, commit views: editor_group_commit.cpp).
std::shared_ptr<TerminalTabWidget> EditorGroupWidget::ActiveTerminalTab() { return nullptr; }

}  // namespace zuv::ui
