// Inline diffs: a text tab keeps its document, cursor and history while the shared
// pane is shown through a live diff view against the base text.
#include "core/fold/fold.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {

// Null when no tab is active, when the active one is not a text tab, or when its Diff is empty or
// of another type.
std::shared_ptr<DiffEditorWidget> EditorGroupWidget::activeInlineDiff() {
  editorTab* t = activeTab();
  if (!t || !t->IsText()) return nullptr;
  return std::dynamic_pointer_cast<DiffEditorWidget>(t->Diff);
}

bool EditorGroupWidget::IsInlineDiffPath(const std::string& path) const {
  const int i = tabIndexByPath(path);
  return i >= 0 && tabs[static_cast<size_t>(i)].Diff != nullptr;
}

bool EditorGroupWidget::IsInlineDiffActive() { return activeInlineDiff() != nullptr; }

// An inactive tab only stores its marks. The shared pane shows those of the active tab, so it is
// touched only when the two are the same.
void EditorGroupWidget::SetLineChanges(const std::string& path, std::vector<diff::LineChangeKind> marks) {
  const int i = tabIndexByPath(path);
  if (i < 0) return;
  editorTab& t = tabs[static_cast<size_t>(i)];
  t.LineChanges = std::move(marks);
  lineChangesGen++;
  if (i == active && Editor) Editor->SetLineChanges(t.LineChanges);
}

// Compares the whole document with the base and puts the new view in the tab's Diff. A null base
// counts as an empty text. The result is false only when no tab is found for the path.
bool EditorGroupWidget::EnableInlineDiff(const std::string& path, std::shared_ptr<const buffer::LineList> base) {
  const int i = tabIndexByPath(path);
  if (i < 0) return false;
  editorTab& t = tabs[static_cast<size_t>(i)];
  t.Preview = false;
  if (!base) base = std::make_shared<const buffer::LineList>();
  auto rows = diff::FullDiffLines(*base, t.Buf->Lines());
  auto view = NewEditableDiffWidget(t.FilePath, base, std::move(rows));
  view->SetSyntaxHighlight(SyntaxHighlight);
  ApplyDiffDefaults(view.get());
  // The old view is closed while the tab still owns it, as the assignment below may destroy it.
  if (auto* c = dynamic_cast<ContentCloser*>(t.Diff.get())) c->Close();
  t.Diff = view;
  if (i == active) syncTabs();
  return true;
}

// Refreshes an existing view and never creates one, so a comparison that ends after
// DisableInlineDiff is dropped.
void EditorGroupWidget::SetInlineDiff(const std::string& path, std::shared_ptr<const buffer::LineList> base,
                                      std::vector<diff::DiffLine> rows, uint64_t version,
                                      std::shared_ptr<const buffer::LineList> snapshot) {
  const int i = tabIndexByPath(path);
  if (i < 0) return;
  auto view = std::dynamic_pointer_cast<DiffEditorWidget>(tabs[static_cast<size_t>(i)].Diff);
  if (!view) return;
  view->SetLiveDiff(std::move(base), std::move(rows), version, std::move(snapshot));
}

// Does nothing for a tab without a diff. The view is closed before the tab lets go of it, and the
// pane drops its overlay before syncTabs runs.
void EditorGroupWidget::DisableInlineDiff(const std::string& path) {
  const int i = tabIndexByPath(path);
  if (i < 0) return;
  editorTab& t = tabs[static_cast<size_t>(i)];
  if (!t.Diff) return;
  if (auto* c = dynamic_cast<ContentCloser*>(t.Diff.get())) c->Close();
  t.Diff.reset();
  // Folding was off in the diff: the ranges come back now, however long the file.
  if (t.Folds) t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
  if (i == active) {
    Editor->SetDiffOverlay(nullptr);
    syncTabs();
  }
}

}  // namespace zuv::ui
