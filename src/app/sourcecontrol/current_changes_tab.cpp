/*
 * Turns a request for a repository's changes into an editor tab and feeds that tab the read
 * results. Opening and applying are separate steps, linked by the tab ID derived from the cleaned
 * root path.
 */
#include "app/sourcecontrol/current_changes_tab.h"

#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/source_control.h"
#include "i18n/i18n.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

std::string selectedChangesDir(App& app) {
  if (!app.Changes) return "";
  std::string dir = app.Changes->selectedGroupDir();
  if (dir.empty() && !app.Changes->groups.empty()) dir = app.Changes->groups.front().Dir;
  return dir;
}

void OpenCurrentChanges(App& app) {
  const std::string dir = selectedChangesDir(app);
  if (dir.empty()) {
    // Set before the refresh because the scan may run inline and open the tab within that call;
    // setting it afterwards would leave a stale request.
    app.pendingCurrentChangesOpen = true;
    if (app.Repository) app.Repository->RefreshUnlessScanning();
    app.statusMessage(std::string(i18n::Text("status.loadingRepositoryChanges")), view::NotifyInfo);
    return;
  }
  app.pendingCurrentChangesOpen = false;
  if (!app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  const std::string root = cleanAbsolutePath(dir);
  const std::string tabID = currentChangesTabID(root);
  if (g.CurrentChangesWidgetByTab(tabID)) {
    g.SwitchToTabByPath(tabID);
  } else {
    auto view = ui::NewCurrentChangesWidget(root, g.SyntaxHighlight);
    // The view's callback holds the state weakly, so closing a tab after the state is gone does
    // nothing.
    std::weak_ptr<RepositoryState> state = app.Repository;
    view->OnClose = [state, tabID] {
      if (auto s = state.lock()) s->CloseCurrentChangesTab(tabID);
    };
    g.ApplyDiffDefaults(view.get());
    // With two groups, /w/repo is titled "Changes · repo"; with one, "Current Changes".
    g.OpenPluginTab(tabID, currentChangesTitle(root, app.Changes && app.Changes->groups.size() > 1), view);
  }
  if (app.Settings.Editor.FocusOnOpen) app.focusOpenedDocument();
  if (app.syncRepositoryObservation) app.syncRepositoryObservation();
}

void ApplyCurrentChanges(App& app, CurrentChangesResult& r) {
  if (r.Canceled || !app.EditorGroup) return;
  auto view = app.EditorGroup->CurrentChangesWidgetByTab(r.TabID);
  // A matching tab ID is not enough: a late result from an earlier epoch must not overwrite the
  // newer view.
  if (!view || view->Dir != r.Dir || view->Incarnation != r.Epoch) return;
  view->SetCurrentChanges(r.Summary, std::move(r.Files), currentChangesErrorText(r.Err));
}

}  // namespace zuv::app
