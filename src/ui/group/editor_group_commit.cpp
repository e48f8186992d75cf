// The group's answers about commit and working-tree views shown in its tabs.
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {

std::shared_ptr<CommitDetailWidget> EditorGroupWidget::ActiveCommitDetailWidget() {
  editorTab* t = activeTab();
  return t ? std::dynamic_pointer_cast<CommitDetailWidget>(t->Content) : nullptr;
}

std::shared_ptr<CommitDetailWidget> EditorGroupWidget::ActiveCurrentChangesWidget() {
  auto c = ActiveCommitDetailWidget();
  return c && c->CurrentChanges ? c : nullptr;
}

std::shared_ptr<CommitDetailWidget> EditorGroupWidget::CommitDetailWidgetByTab(const std::string& key) {
  // The first tab with the key decides, even when it shows something else.
  for (const editorTab& t : tabs)
    if (t.FilePath == key) return std::dynamic_pointer_cast<CommitDetailWidget>(t.Content);
  return nullptr;
}

std::shared_ptr<CommitDetailWidget> EditorGroupWidget::CurrentChangesWidgetByTab(const std::string& key) {
  auto c = CommitDetailWidgetByTab(key);
  return c && c->CurrentChanges ? c : nullptr;
}

void EditorGroupWidget::SetMarkdownMaxWidth(int64_t width) {
  MarkdownMaxWidth = width;
  for (DiffModeSurface* s : diffSurfaces())
    if (auto* c = dynamic_cast<CommitDetailWidget*>(s)) c->SetMarkdownMaxWidth(width);
}

void EditorGroupWidget::applyCommitViewDefaults(DiffModeSurface* s) {
  if (auto* c = dynamic_cast<CommitDetailWidget*>(s)) c->SetMarkdownMaxWidth(MarkdownMaxWidth);
}

}  // namespace zuv::ui
