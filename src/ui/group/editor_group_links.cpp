// The group hands its link settings to every pane it draws, so links in the shared
// pane and in diff panes resolve beside their own file.
#include "base/filepath.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {

void EditorGroupWidget::configurePaneLinks(EditorPaneWidget& pane, const std::string& path) {
  if (path.starts_with("/")) {
    pane.LinkWorkDir = base::Dir(path);
  } else if (LinkWorkDir) {
    pane.LinkWorkDir = LinkWorkDir();
  } else {
    pane.LinkWorkDir.clear();
  }
  pane.ControlModifiers = ControlModifiers;
  pane.OnOpenURL = OnOpenURL;
  pane.OnOpenFile = OnOpenFileLink;
  pane.OnLinkHover = OnLinkHover;
  pane.ResolveFileLinks = ResolveFileLinks;
}

namespace {

DiffEditorWidget* diffViewOf(const editorTab& t) {
  return dynamic_cast<DiffEditorWidget*>(t.Diff ? t.Diff.get() : t.Content.get());
}

}  // namespace

void EditorGroupWidget::configureDiffLinks(const editorTab& t) {
  // A commit view configures the panes of its embedded diffs as it draws them.
  if (auto* c = dynamic_cast<CommitDetailWidget*>(t.Content.get()))
    c->configurePaneLinks = [this](EditorPaneWidget& pane, const std::string& path) { configurePaneLinks(pane, path); };
  DiffEditorWidget* d = diffViewOf(t);
  if (!d) return;
  for (EditorPaneWidget* p : d->viewPanes())
    if (p) configurePaneLinks(*p, d->FilePath);
}

void EditorGroupWidget::clearPaneLinkHover() {
  if (Editor) Editor->clearLinkHover();
  auto* t = activeTab();
  if (!t) return;
  DiffEditorWidget* d = diffViewOf(*t);
  if (!d) return;
  for (EditorPaneWidget* p : d->viewPanes())
    if (p) p->clearLinkHover();
}

}  // namespace zuv::ui
