// The Search panel as the shell sees it.
#include "app/shell/app.h"
#include "app/shell/build.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {

// Sets app.Search first, because the hooks read `a->Search` when they are called instead of
// holding `sp`. They dereference it unchecked, so it must stay set for as long as any of them can
// run. The sidebar and the root may be null here, and the steps that need them are then skipped.
void buildSearchPanel(App& app, const config::Settings& s) {
  auto sp = ui::NewSearchWidget();
  sp->Icons = s.Appearance.Icons;
  sp->Debounce.DelayMs = s.Search.Debounce;
  sp->SetWorkDirs(app.Workspace.Paths());
  app.Search = sp;
  if (app.Sidebar) app.Sidebar->ReplacePanelWidget("search", sp);
  if (app.Root) sp->SetControlModifiers(app.Root->ControlModifiers);
  App* a = &app;  // the application owns the panel and outlives these seams
  app.workspaceHooks.SetSearchDirs = [a](const std::vector<std::string>& dirs) {
    a->Search->SetWorkDirs(dirs);
  };
  // Copies the text and two option flags into a new value at each call, so the caller gets the
  // panel's state of that moment.
  app.searchPanelQuery = [a] {
    const auto& p = *a->Search;
    return SearchPanelQuery{p.Input->Text(), p.Options.CaseSensitive, p.Options.UseRegex};
  };
  app.viewHooks.prefillSearchInput = [a] { a->prefillSearchInput(a->Search->FocusedInput()); };
  app.viewHooks.searchReplaceMode = [a] { return a->Search->ReplaceMode(); };
  app.viewHooks.SetReplaceMode = [a](bool on) { a->Search->SetReplaceMode(on); };
}

}  // namespace zuv::app
