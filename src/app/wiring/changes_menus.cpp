/*
 * Builds the rows of the Changes panel's menus and passes them to openContextMenu, which shows
 * them at the given position. The rows from BuildChangesContextMenu begin the panel menu and end
 * the file and folder menus, so a row added there shows up in those menus too. The repository and
 * pull-request group menus first register commands whose ids carry the directory or group name,
 * then open rows that point at those ids. wireChangesMenus ties these functions to the app's hooks
 * and, when app.Changes is already set, to the panel's callbacks.
 */
#include "app/wiring/changes_menus.h"

#include <algorithm>

#include "app/commands/editor_commands.h"
#include "app/commands/git_commands.h"
#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repo_task.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"
#include "scm/scm.h"
#include "ui/commitview/changes_group.h"

namespace zuv::app {
namespace {

// The command stays empty, so the row only carries its submenu; resolveShortcuts still descends
// into the rows below it.
ui::ContextMenuItem submenuRow(const char* key, std::vector<ui::ContextMenuItem> rows) {
  ui::ContextMenuItem r = menuRow(key, "");
  r.Submenu = std::move(rows);
  return r;
}

// Whether dir's repository group is known and cannot stage: its stage rows go.
bool withoutStaging(App& app, const std::string& dir) {
  // Without a panel, or when no group has this directory, the answer is false and the stage rows
  // stay.
  if (!app.Changes) return false;
  // The first group with a matching directory decides. A null Repository also fails the cast and
  // therefore counts as unable to stage.
  for (const auto& g : app.Changes->groups)
    if (g.Dir == dir) return !std::dynamic_pointer_cast<scm::Staging>(g.Repository);
  return false;
}

void dropCommands(std::vector<ui::ContextMenuItem>& rows, std::initializer_list<const char*> commands) {
  // Works in place, so callers must pass their own copy of a menu. Matching is by command text and
  // the remaining rows, separators included, keep their order.
  std::erase_if(rows, [&](const ui::ContextMenuItem& r) {
    return std::any_of(commands.begin(), commands.end(), [&](const char* c) { return r.Command == c; });
  });
}

void appendPanelRows(App& app, std::vector<ui::ContextMenuItem>& rows) {
  auto more = BuildChangesContextMenu(app);
  rows.insert(rows.end(), more.begin(), more.end());
}

}  // namespace

std::vector<ui::ContextMenuItem> BuildChangesContextMenu(App& app) {
  std::vector<ui::ContextMenuItem> rows = menuRows({{"menu.openCurrentChanges", "changes.viewAll"},
                                                    kMenuSep,
                                                    {"general.refresh", "changes.refresh"}});
  rows.push_back(submenuRow(
      "menu.gitFiles", buildGitFileOptions(app, "changes.expandAllWorkingTree", "changes.collapseAllWorkingTree")));
  rows.push_back(submenuRow("menu.diffViews", BuildDiffViewOptions(app)));
  return rows;
}

std::vector<ui::ContextMenuItem> BuildChangesPanelMenu(App& app) {
  // The base rows end with a submenu row, which is why the tail has to open with a separator of
  // its own.
  std::vector<ui::ContextMenuItem> rows = BuildChangesContextMenu(app);
  auto tail = menuRows({kMenuSep,
                        {"menu.pull", "git.pull"},
                        {"menu.push", "git.push"},
                        {"menu.sync", "git.sync"},
                        {"menu.newBranch", "git.newBranch"},
                        kMenuSep,
                        {"menu.openPRDiff", "pr.openDiff"},
                        kMenuSep,
                        {"general.help", "changes.help"}});
  rows.insert(rows.end(), tail.begin(), tail.end());
  return rows;
}

void ShowChangesContextMenu(App& app, int64_t x, int64_t y) { openContextMenu(app, BuildChangesContextMenu(app), x, y); }

void ShowChangesFileContextMenu(App& app, const std::string& dir, const scm::Change& change, int64_t x, int64_t y) {
  const MenuTables& t = menuTables(app);
  // This copies the table's rows, so dropping and appending below leaves the shared menu tables
  // unchanged. Groups other than kStaged get the unstaged menu.
  std::vector<ui::ContextMenuItem> rows =
      change.Group == scm::kStaged ? t.changesStagedFileMenu : t.changesUnstagedFileMenu;
  // Both ids are dropped whichever table was copied; erasing an id that is absent does nothing.
  if (withoutStaging(app, dir)) dropCommands(rows, {"changes.stage", "changes.unstage"});
  rows.push_back(menuSeparator());
  appendPanelRows(app, rows);
  openContextMenu(app, rows, x, y);
}

void ShowChangesFolderContextMenu(App& app, const std::string& dir, bool staged, int64_t x, int64_t y) {
  const MenuTables& t = menuTables(app);
  std::vector<ui::ContextMenuItem> rows = staged ? t.changesStagedFolderMenu : t.changesUnstagedFolderMenu;
  if (withoutStaging(app, dir)) dropCommands(rows, {"changes.stageFolder", "changes.unstageFolder"});
  // A staged folder in a repository without staging can end up with no rows of its own; the check
  // keeps its menu from starting with a separator.
  if (!rows.empty()) rows.push_back(menuSeparator());
  appendPanelRows(app, rows);
  openContextMenu(app, rows, x, y);
}

void ShowGroupMenu(App& app, const std::string& dir, int64_t x, int64_t y) {
  // The directory in the id gives each repository its own command: "/a" yields "git.pull./a".
  // Registration has to precede openContextMenu, which looks up shortcuts by id while it prepares
  // the rows.
  addCommand(app, "git.pull." + dir, "git.pull", {},
             repoTaskCommand(app, "git.pulling", "git.pulledSuccessfully", pullOps, {dir}));
  addCommand(app, "git.push." + dir, "git.push", {},
             repoTaskCommand(app, "git.pushing", "git.pushedSuccessfully", pushOps, {dir}));
  addCommand(app, "git.sync." + dir, "git.sync", {},
             repoTaskCommand(app, "git.syncing", "git.syncedSuccessfully", syncOps, {dir}));
  openContextMenu(app,
                  {menuRow("menu.pull", "git.pull." + dir), menuRow("menu.push", "git.push." + dir),
                   menuRow("menu.sync", "git.sync." + dir)},
                  x, y);
}

void ShowPRGroupMenu(App& app, const ui::ChangesGroup& group, int64_t x, int64_t y) {
  App* a = &app;
  // Copied because the commands stay registered after this call, when the group reference may no
  // longer be valid.
  const std::string name = group.Name;
  // The address is captured now: a refresh after the group went still fetches it.
  addCommand(app, "pr.refresh." + name, "general.refresh", {}, [a, name, url = group.PRURL] {
    // The panel is read when the command runs, not when the menu opens, and the local pointer
    // keeps it alive through both calls.
    auto p = a->Changes;
    if (!p) return;
    // The old group goes before the callback runs; in the reverse order, a group the callback
    // added under the same name would be removed again.
    p->RemovePRGroup(name);
    if (p->OnRefreshPR) p->OnRefreshPR(url);
  });
  addCommand(app, "pr.close." + name, "general.close", {}, [a, name] {
    if (auto p = a->Changes) p->RemovePRGroup(name);
  });
  openContextMenu(app, {menuRow("general.refresh", "pr.refresh." + name), menuRow("general.close", "pr.close." + name)},
                  x, y);
}

void wireChangesMenus(App& app) {
  // The callbacks below hold this raw pointer, so the app must outlive the panel and the hooks.
  App* a = &app;
  // Both hooks are set before the panel check, so they are in place even when there is no panel.
  app.viewHooks.BuildChangesPanelMenu = [a] { return BuildChangesPanelMenu(*a); };
  app.menuHooks.ShowChangesContextMenu = [a](int64_t x, int64_t y) { ShowChangesContextMenu(*a, x, y); };
  auto p = app.Changes;
  if (!p) return;
  p->OnRefresh = [a] { RefreshChanges(*a); };
  p->OnPanelMenu = [a](int64_t x, int64_t y) { ShowChangesContextMenu(*a, x, y); };
  p->OnRightClick = [a](const std::string& dir, const scm::Change& change, int64_t x, int64_t y) {
    ShowChangesFileContextMenu(*a, dir, change, x, y);
  };
  // The second string is left unnamed because the folder menu depends only on the repository
  // directory and the staged flag.
  p->OnRightClickFolder = [a](const std::string& dir, const std::string&, bool staged, int64_t x, int64_t y) {
    ShowChangesFolderContextMenu(*a, dir, staged, x, y);
  };
  p->OnGroupMenu = [a](const std::string& dir, int64_t x, int64_t y) { ShowGroupMenu(*a, dir, x, y); };
  p->OnPRGroupMenu = [a](const ui::ChangesGroup& g, int64_t x, int64_t y) { ShowPRGroupMenu(*a, g, x, y); };
}

}  // namespace zuv::app
