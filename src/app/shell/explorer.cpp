// The explorer in the window: built from the settings and the workspace folders, and
// joined to the hooks through which the rest of the window drives it.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/build.h"
#include "ui/panels/explorer.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"
#include "workspace/dirloader.h"

namespace zuv::app {

namespace {

// Small enough that merging one page keeps the loop quick to answer a key.
constexpr size_t kExplorerPage = 4096;

}  // namespace

widgets::WidgetPtr buildExplorer(App& app, const config::Settings& s, const std::vector<std::string>& roots,
                                 bool listLater) {
  auto ex = ui::NewNavigationPanel(s.Explorer, s.Appearance.Icons, roots, listLater);
  auto adapter = ui::NewWidgetAdapter(ex->RootWidget());
  ex->Adapter = adapter;
  app.Explorer = ex;
  App* a = &app;
  // The application owns the panel and outlives every caller of these.
  app.workspaceHooks.SetExplorerRoots = [a](const std::vector<std::string>& folders) { a->Explorer->SetRoots(folders); };
  app.workspaceHooks.ExplorerRootCount = [a] { return a->Explorer->Roots.size(); };
  app.hooks.ReloadExplorer = [a] { a->Explorer->Reload(); };
  app.hooks.ExplorerHighlight = [a](const std::string& path) { a->Explorer->Tree->SetActiveID(path); };
  app.applyExplorerGitStatus = [a](std::map<std::string, term::Style> styles) {
    a->Explorer->ApplyGitStatus(std::move(styles));
  };
  setExplorerSearchDebounce(app, s.Search.Debounce);
  return adapter;
}

void listExplorerInBackground(App& app) {
  if (!app.Explorer || !app.tasks.post) return;
  asynctask::Post post = app.tasks.post;
  std::function<void(std::function<void()>)> run = app.tasks.run;
  if (!run) run = asynctask::RunOnWorker;
  app.Explorer->ListInBackground([post, run](const std::string& path, const config::ExplorerSettings& settings,
                                             std::function<void(ui::DirPage)> deliver) {
    // The worker holds copies and the panel's weak handle (inside deliver) only.
    run([post, path, settings, deliver = std::move(deliver)] {
      std::vector<workspace::DirEntry> all = workspace::LoadDirEntries(path, settings);
      size_t at = 0;
      do {
        const size_t end = std::min(all.size(), at + kExplorerPage);
        ui::DirPage page;
        page.Entries.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(at)),
                            std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
        at = end;
        page.Last = at == all.size();
        // A closed queue (shutdown) takes nothing more.
        if (post([deliver, page = std::move(page)]() mutable { deliver(std::move(page)); })) return;
      } while (at < all.size());
    });
  });
}

void setExplorerSearchDebounce(App& app, int64_t ms) {
  if (!app.Explorer || !app.Explorer->Search) return;
  ui::ExplorerSearchWidget& search = *app.Explorer->Search;
  app.releaseTask(search.Debounce);
  asynctask::TaskOptions o;
  o.Delay = std::chrono::milliseconds(ms);
  search.Debounce = NewTask<bool>(app, std::move(o));
  search.scheduleFilter(search.Input->Text());
}

void applyExplorerSettings(ui::NavigationPanel& ex, const config::Settings& s) {
  // An unchanged record keeps the tree and its open folders as they are.
  if (ex.Settings == s.Explorer && ex.Icons == s.Appearance.Icons) return;
  ex.Settings = s.Explorer;
  ex.Icons = s.Appearance.Icons;
  ex.Reload();
}

std::string App::takeExplorerContextPath() {
  auto node = std::exchange(ExplorerContextNode, nullptr);
  return node ? node->ID : std::string();
}

}  // namespace zuv::app
