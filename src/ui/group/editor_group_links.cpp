// The group hands its link settings to every pane it draws, so links in the shared
// pane and in diff panes resolve beside their own file.
#include "base/filepath.h"
#include "base/same_owner.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/group/handles.h"

namespace zuv::ui {

void EditorGroupWidget::configurePaneLinks(EditorPaneWidget& pane, const std::string& path) {
  if (path.starts_with("/")) {
    if (path != linkDirPath) {
      linkDir = base::Dir(path);
      linkDirPath = path;
    }
    if (pane.LinkWorkDir != linkDir) pane.LinkWorkDir = linkDir;
  } else if (LinkWorkDir) {
    pane.LinkWorkDir = LinkWorkDir();
  } else {
    pane.LinkWorkDir.clear();
  }
  CopyIfChanged(pane.ControlModifiers, ControlModifiers);
  const uint8_t set = (OnOpenURL ? 1 : 0) | (OnOpenFileLink ? 2 : 0) | (OnLinkHover ? 4 : 0) | (ResolveFileLinks ? 8 : 0);
  const auto me = self.lock();
  if (me && pane.linkHooksSet == set && base::SameOwner(pane.linkHooksFrom, me)) return;
  linkHookSets++;
  pane.linkHooksSet = set;
  pane.linkHooksFrom = me;
  if (!me) {
    // A group made without its handle hands out copies, frame by frame.
    pane.OnOpenURL = OnOpenURL;
    pane.OnOpenFile = OnOpenFileLink;
    pane.OnLinkHover = OnLinkHover;
    pane.ResolveFileLinks = ResolveFileLinks;
    return;
  }
  // The forwarders hold the group weakly: a pane may outlive it.
  const std::weak_ptr<EditorGroupWidget> g = me;
  pane.OnOpenURL = nullptr;
  if (OnOpenURL)
    pane.OnOpenURL = [g](const std::string& url) {
      if (auto gr = g.lock(); gr && gr->OnOpenURL) gr->OnOpenURL(url);
    };
  pane.OnOpenFile = nullptr;
  if (OnOpenFileLink)
    pane.OnOpenFile = [g](const std::string& p, int64_t line, int64_t col) {
      if (auto gr = g.lock(); gr && gr->OnOpenFileLink) gr->OnOpenFileLink(p, line, col);
    };
  pane.OnLinkHover = nullptr;
  if (OnLinkHover)
    pane.OnLinkHover = [g](const std::shared_ptr<EditorPaneWidget>& p) {
      if (auto gr = g.lock(); gr && gr->OnLinkHover) gr->OnLinkHover(p);
    };
  pane.ResolveFileLinks = nullptr;
  if (ResolveFileLinks)
    pane.ResolveFileLinks = [g](const std::vector<std::string>& paths, const std::string& folder,
                                std::function<void(FileLinkResult)> done) {
      if (auto gr = g.lock(); gr && gr->ResolveFileLinks) gr->ResolveFileLinks(paths, folder, std::move(done));
    };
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
