/*
 * Builds the dialog that asks the user about one more executable and reports the answer through a
 * callback. Both buttons and a dismissal end in one shared reply, which passes on only the first
 * answer. Allow counts as true only once the plugin manager has recorded the grant.
 */
#include "app/plugins/exec_path_dialog.h"

#include <algorithm>

#include "app/shell/app.h"
#include "base/filepath.h"
#include "i18n/i18n.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "textwidth/textwidth.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "view/status.h"
#include "widgets/dialog.h"
#include "widgets/labels.h"

namespace zuv::app {

// The minimum holds up to a path 44 columns wide; one of 45 gives 51.
int64_t execPathDialogWidth(const std::string& path) { return std::max<int64_t>(50, textwidth::String(path) + 6); }

base::Error ShowExecPathApproval(App& a, const std::shared_ptr<plugin::Plugin>& p, const std::string& path,
                                 std::function<void(bool)> answer) {
  // On this error the answer callback is dropped without being called, so the caller must act on
  // the returned error.
  if (!a.Root || a.Root->HasModalOverlay()) return base::Error::New("another dialog is open");
  App* ap = &a;
  // Weak, so an open question does not keep an unloaded plugin alive; Allow then fails with
  // "plugin unloaded".
  std::weak_ptr<plugin::Plugin> w = p;
  // Shared by the two buttons and Escape: whichever comes first answers.
  auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
  auto reply = [once](bool allowed) {
    // Taken out and cleared before the call, so a second reply, even one made from inside the
    // callback, finds nothing to run.
    auto fn = std::move(*once);
    *once = nullptr;
    if (fn) fn(allowed);
  };
  auto deny = [ap, reply] {
    ap->DismissDialog();
    reply(false);
  };
  auto allow = [ap, w, path, reply] {
    // Closed first, so that the callback may open another dialog.
    ap->DismissDialog();
    auto q = w.lock();
    base::Error err = !q ? base::Error::New("plugin unloaded")
                         : ap->PluginManager ? ap->PluginManager->GrantExecPath(*q, path)
                                             : base::Error::New("no plugin manager");
    // A grant that could not be made answers false, so the plugin is not told yes on a permission
    // it lacks.
    if (err) {
      ap->statusMessage(i18n::Format("status.pluginPermissionNotSaved", {{"error", err.message()}}), view::NotifyError);
      reply(false);
      return;
    }
    reply(true);
  };
  auto dlg = widgets::NewDialogWidget(execPathDialogWidth(path), a.Borders);
  dlg->Title = i18n::Format("plugins.requests", {{"manifestTitle", p->Manifest.Title()}});
  dlg->SetContent(std::make_shared<widgets::ParagraphWidget>(
      i18n::Format("plugins.approveExecutable", {{"path", path}, {"filename", base::Base(path)}})));
  // A grant is the user's to give.
  dlg->Buttons = {{std::string(i18n::Text("general.denyButton")), a.userOnly(deny)},
                  {std::string(i18n::Text("general.allowButton")), a.userOnly(allow)}};
  dlg->OnDismiss = deny;
  dlg->Build();
  a.ShowDialog(ui::NewWidgetAdapter(dlg));
  return {};
}

}  // namespace zuv::app
