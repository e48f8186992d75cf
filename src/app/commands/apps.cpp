/*
 * Turns the application entries of the settings into terminals that can be launched, and keeps
 * panel, commands and menus in step with them. syncApps rebuilds a.apps through validApps and
 * registers the commands anew; the trimmed name is an entry's identity throughout. Launches from
 * the panel, the explorer and the picker meet in launchApp, which focuses a running terminal
 * recorded in a.appTerminals or fills the placeholders and spawns one. Removal saves the changed
 * settings before applying them. installApps comes first, as it sets the hooks and has syncApps
 * create the panel.
 */
#include "app/commands/apps.h"

#include <filesystem>

#include "app/commands/apps_panel.h"
#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/text.h"
#include "command/command.h"
#include "config/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "terminal/terminal.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/termview/terminal_widget.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/input.h"
#include "widgets/select.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

// The pointer leads into a.apps and is dead once syncApps replaces that list, so it must not be
// kept across calls that may sync.
const config::Application* findApp(const App& a, const std::string& name) {
  for (const auto& x : a.apps)
    if (x.Name == name) return &x;
  return nullptr;
}

// One left-to-right pass: inserted text is never scanned again.
std::string substitute(std::string_view s, const std::string& file, const std::string& dir,
                       const std::string& workspace) {
  // With dir "/w/{file}", the text "{dir}/{x}" becomes "/w/{file}/{x}": the inserted {file} stays,
  // and an unknown placeholder is copied as it is.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '{') {
      auto rest = s.substr(i);
      if (rest.starts_with("{file}")) {
        out += file;
        i += 6;
        continue;
      }
      if (rest.starts_with("{dir}")) {
        out += dir;
        i += 5;
        continue;
      }
      if (rest.starts_with("{workspace}")) {
        out += workspace;
        i += 11;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// The open document, or "" for a document without a file.
std::string currentFilePath(App& a) {
  if (!a.EditorGroup) return "";
  // An active virtual document has no file to hand over, so the path of an earlier document is not
  // used in its place.
  if (a.EditorGroup->IsEditorActive() && a.EditorGroup->IsActiveVirtual()) return "";
  return a.EditorGroup->RecentDocumentPath();
}

std::string selectLabel(const config::Application& x, const std::string& mode) {
  return appIcon(x, mode) + " " + x.Name;
}

// The innermost workspace folder holding path, else the first folder.
std::string workspaceFor(const App& a, const std::string& path) {
  std::string best;
  for (const auto& f : a.Workspace.Folders) {
    if (path == f.Path) return path;
    // The closing slash stops "/w" from matching "/work/a.c". With folders "/w" and "/w/lib", the
    // path "/w/lib/a.c" gives "/w/lib", as the longest match wins.
    const std::string prefix = f.Path.ends_with('/') ? f.Path : f.Path + "/";
    if (!path.empty() && path.starts_with(prefix) && f.Path.size() > best.size()) best = f.Path;
  }
  // Reached with an empty path or one outside every folder; without any folders the result is "".
  if (best.empty() && !a.Workspace.Folders.empty()) best = a.Workspace.Folders[0].Path;
  return best;
}

}  // namespace

// Decides whether LaunchApp keeps one terminal per file or one for the application. {dir} does not
// count, so an entry using only {dir} has a single terminal.
bool appUsesFile(const config::Application& a) {
  auto has = [](const std::string& s) { return s.find("{file}") != std::string::npos; };
  if (has(a.Command) || has(a.Cwd)) return true;
  for (const auto& x : a.Args)
    if (has(x)) return true;
  return false;
}

// An unset padding means 1 and a negative one 0, so settings edited by hand cannot give a negative
// width.
int64_t appPadding(const config::Application& a) { return a.PaddingX ? std::max(0, *a.PaddingX) : 1; }

TerminalSpec appTerminalSpec(const config::Application& a, const std::string& file, const std::string& dir,
                             const std::string& workspace) {
  TerminalSpec spec;
  spec.Shell = substitute(a.Command, file, dir, workspace);
  spec.Cwd = substitute(a.Cwd, file, dir, workspace);
  for (const auto& x : a.Args) {
    // Without a file the whole argument is dropped: ["-n", "{file}"] gives just ["-n"], where
    // substitution would leave an empty argument for the program to trip over.
    if (file.empty() && x.find("{file}") != std::string::npos) continue;
    spec.Args.push_back(substitute(x, file, dir, workspace));
  }
  spec.Label = a.Name;
  spec.InEditor = a.Location != "panel";
  spec.KeepOpen = a.KeepOpen;
  spec.PaddingX = appPadding(a);
  return spec;
}

// Blank or repeated entries are logged and left out, but stay in the settings. Names are compared
// after trimming and the first one wins, so " edit " after "edit" is dropped.
std::vector<config::Application> validApps(App& a) {
  std::vector<config::Application> out;
  for (const auto& e : a.Settings.Applications) {
    config::Application x = e;
    x.Name = std::string(config::TrimSpace(e.Name));
    if (x.Name.empty() || std::string(config::TrimSpace(e.Command)).empty()) {
      a.LogOutput("warn", "settings", std::string(i18n::Text("apps.invalidEntry")));
      continue;
    }
    if (std::any_of(out.begin(), out.end(), [&](const config::Application& k) { return k.Name == x.Name; })) {
      a.LogOutput("warn", "settings", i18n::Format("apps.duplicateName", {{"name", x.Name}}));
      continue;
    }
    out.push_back(std::move(x));
  }
  return out;
}

// Can run again after every settings change: the panel and its callbacks are made once, while the
// list, the terminal records and the commands are brought up to date each time.
void syncApps(App& a) {
  App* ap = &a;
  if (!a.Apps) {
    a.Apps = NewAppsPanel();
    if (a.Root) a.Apps->SearchInput->SetControlModifiers(a.Root->ControlModifiers);
    a.Apps->OnLaunch = [ap](const std::string& name) { LaunchApp(*ap, name); };
    a.Apps->OnAdd = [ap] { AddApp(*ap); };
    a.Apps->OnSearch = [ap](const std::string& q) { scheduleAppsSearch(*ap, q); };
  }
  // A search over the old list must never land after the list changed.
  if (a.appsSearch) a.appsSearch->Stop();
  a.apps = validApps(a);
  a.Apps->apps = a.apps;
  a.Apps->mode = a.Settings.Appearance.Icons;
  // Applies the current search text to the new list, so a query the user has typed stays in
  // effect.
  a.Apps->Filter(a.Apps->SearchInput->Text());

  for (auto it = a.appTerminals.begin(); it != a.appTerminals.end();) {
    const config::Application* app = findApp(a, it->first.name);
    if (!app) {
      // Only the record goes; the terminal is not closed here. erase returns the next entry, which
      // keeps the loop valid.
      it = a.appTerminals.erase(it);
      continue;
    }
    if (TerminalTab* t = a.terminalByID(it->second)) {
      // Terminals already running get the new padding too, without a relaunch.
      const int64_t pad = appPadding(*app);
      if (t->Widget) t->Widget->PaddingX = pad;
      if (t->Tab) t->Tab->PaddingX = pad;
    }
    ++it;
  }

  // The commands are registered anew with an empty shortcut, so the present ones are saved by ID
  // before they are unregistered. An ID not seen before gets "" from the map.
  std::map<std::string, std::string> shortcuts;
  if (a.Reg) {
    for (const auto& id : a.appCommandIDs) {
      auto [c, found] = a.Reg->Get(id);
      if (!found) continue;
      shortcuts[id] = c.Shortcut;
      a.Reg->Unregister(id);
    }
  }
  a.appCommandIDs.clear();
  if (a.Reg) {
    auto add = [&](command::Command c) {
      c.Shortcut = shortcuts[c.ID];
      // The ID has to be noted before the command is moved into the registry; the next sync uses
      // this list to unregister it.
      a.appCommandIDs.push_back(c.ID);
      a.Reg->Register(std::move(c));
    };
    for (const auto& x : a.apps) {
      const std::string name = x.Name;
      std::string shown = std::string(config::TrimSpace(x.CommandText));
      // A CommandText of blanks counts as unset, and the command then shows the name.
      if (shown.empty()) shown = name;
      add({"apps.run:" + name,
           i18n::Format("command.appsRun", {{"name", shown}}),
           "",
           {"apps", "run", "launch", "open", name},
           [ap, name] { LaunchApp(*ap, name); },
           false});
      add({"apps.remove:" + name,
           std::string(i18n::Text("apps.remove")),
           "",
           {},
           [ap, name] { RemoveApp(*ap, name); },
           true});
      if (x.OpenWith)
        add({"apps.openWith:" + name,
             i18n::Format("command.appsOpenWith", {{"name", name}}),
             "",
             {},
             [ap, name] { ExplorerOpenWith(*ap, name); },
             true});
    }
  }

  // HasPanel keeps a later sync from adding the panel twice.
  if (a.Sidebar && !a.Sidebar->HasPanel("apps")) {
    a.Sidebar->AddPanel("apps", std::string(i18n::Text("panel.apps")), a.Apps->Adapter);
    char32_t r = icons::Rune("panel-apps");
    std::string glyph;
    if (r) base::AppendRune(glyph, static_cast<int32_t>(r));
    a.Sidebar->SetPanelIcon("apps", glyph);
  }
}

// The task is made on first use and waits 150 ms. It filters its own copies of list and query, so
// a.apps may change meanwhile; on an error the panel keeps the rows it has.
void scheduleAppsSearch(App& a, const std::string& query) {
  if (!a.appsSearch) {
    asynctask::TaskOptions o;
    o.Delay = std::chrono::milliseconds(150);
    a.appsSearch = NewTask<std::vector<config::Application>>(a, std::move(o));
  }
  App* ap = &a;
  a.appsSearch->Schedule(
      [list = a.apps, query](const base::Context&) -> base::Result<std::vector<config::Application>> {
        return filterApps(list, query);
      },
      [ap](std::vector<config::Application> result, base::Error err) {
        if (!err && ap->Apps) ap->Apps->setFilteredApps(result);
      });
}

void ShowApps(App& a) {
  if (!a.Sidebar || !a.Apps) return;
  a.Sidebar->SetActivePanel("apps");
  if (!a.Sidebar->Visible) a.ShowSidebar();
  // An open dialog keeps the focus; the panel is then shown without taking it.
  if (a.Root && !a.Root->HasOverlay()) a.Root->SetFocus(a.Apps->Adapter);
}

void LaunchApp(App& a, const std::string& name) {
  const config::Application* x = findApp(a, name);
  if (!x) return;
  // The path goes along even when the entry does not use {file}, because {dir} and {workspace} are
  // worked out from it.
  launchApp(a, name, currentFilePath(a), appUsesFile(*x));
}

void ExplorerOpenWith(App& a, const std::string& name) {
  // The path from the context menu comes first; the tree's selection is only used when there is
  // none.
  std::string path = a.takeExplorerContextPath();
  if (path.empty() && a.Explorer && a.Explorer->Tree)
    if (auto n = a.Explorer->Tree->Selected()) path = n->ID;
  if (path.empty()) {
    a.statusMessage(std::string(i18n::Text("status.noFileSelected")), view::NotifyWarning);
    return;
  }
  launchApp(a, name, path, true);
}

void OpenCurrentFileWith(App& a) {
  if (!a.Root || a.Root->HasOverlay()) return;
  // Read before the picker opens, so the choice applies to the document that was current at that
  // moment. It may be empty, and the application then starts without a file.
  std::string path = currentFilePath(a);
  if (a.apps.empty()) {
    AddOpenWithApp(a);
    return;
  }
  std::vector<widgets::SelectItem> items;
  for (const auto& x : a.apps) {
    widgets::SelectItem it;
    it.ID = x.Name;
    it.Label = selectLabel(x, a.Settings.Appearance.Icons);
    items.push_back(std::move(it));
  }
  App* ap = &a;
  a.ShowSelectDialog(
      std::string(i18n::Text("apps.openCurrentFileWith")), items,
      [ap, path](const std::string& id) { launchApp(*ap, id, path, true); }, nullptr);
}

// The shared end of all launches. withFile makes the file part of the terminal's identity; path
// may be empty.
void launchApp(App& a, const std::string& name, std::string path, bool withFile) {
  const config::Application* found = findApp(a, name);
  // The panel's Enter and the pickers do the command's work, and need what it needs.
  if (!found || !a.mayRun("apps.run:" + name)) return;
  // A copy, because found points into a.apps and a sync during the calls below would leave it
  // dangling.
  const config::Application x = *found;
  // Made absolute so that a relative and a full spelling of the same file share one key; if that
  // fails, the path is used as given.
  if (!path.empty())
    if (auto abs = base::Abs(path)) path = *abs;
  // With withFile, "edit" on "/w/a.txt" and on "/w/b.txt" get separate terminals; without it the
  // key is ("edit", "") whatever document is open.
  const appLaunchKey key{name, withFile ? path : ""};
  if (auto it = a.appTerminals.find(key); it != a.appTerminals.end()) {
    TerminalTab* t = a.terminalByID(it->second);
    // A terminal whose program has exited is not reused, even if its tab is still there; the new
    // ID then replaces the old record.
    if (t && t->Term && !t->Term->Exited()) {
      (void)a.FocusTerminal(it->second);
      return;
    }
  }
  const std::string workspace = workspaceFor(a, path);
  std::string dir = workspace;
  if (!path.empty()) {
    std::error_code ec;
    // A folder is its own {dir}, a file gives its parent. With the error code a path that does not
    // exist counts as a file and does not throw.
    dir = std::filesystem::is_directory(path, ec) ? path : base::Dir(path);
  }
  TerminalSpec spec = appTerminalSpec(x, path, dir, workspace);
  // Tested after substitution: a Command of just "{file}" passes validApps but becomes empty when
  // no file is given.
  if (std::string(config::TrimSpace(spec.Shell)).empty()) {
    a.StatusError(std::string(i18n::Text("apps.invalidEntry")));
    return;
  }
  auto id = a.SpawnTerminalSpec(spec);
  if (!id) return;
  // Recorded only after a successful spawn, so a failed start leaves no record of a terminal that
  // does not exist.
  a.appTerminals[key] = *id;
  if (TerminalTab* t = a.terminalByID(*id); t && t->Tab) t->Tab->Icon = x.Icon;
}

ui::ContextMenuItem appsOpenWithMenu(App& a) {
  ui::ContextMenuItem menu;
  menu.Label = std::string(i18n::Text("menu.openWith"));
  bool any = false;
  for (const auto& x : a.apps) {
    if (!x.OpenWith) continue;
    ui::ContextMenuItem it;
    it.Label = selectLabel(x, a.Settings.Appearance.Icons);
    // Must match the ID syncApps registers, which it does only for entries with OpenWith set, the
    // same ones listed here.
    it.Command = "apps.openWith:" + x.Name;
    menu.Submenu.push_back(std::move(it));
    any = true;
  }
  // The separator is added only when an application stands above it, so the menu never opens with
  // a line.
  if (any) {
    ui::ContextMenuItem sep;
    sep.IsSep = true;
    menu.Submenu.push_back(sep);
  }
  ui::ContextMenuItem add;
  add.Label = std::string(i18n::Text("apps.add"));
  add.Command = "apps.addOpenWith";
  menu.Submenu.push_back(std::move(add));
  return menu;
}

std::vector<ui::ContextMenuItem> appMenuRows(const std::string& name) {
  ui::ContextMenuItem it;
  it.Label = std::string(i18n::Text("apps.remove"));
  it.Command = "apps.remove:" + name;
  return {it};
}

void RemoveApp(App& a, const std::string& name) {
  config::Settings next = a.Settings;
  const size_t before = next.Applications.size();
  // Stored names may carry blanks while the given name is trimmed, so they are trimmed for the
  // comparison. All entries of that name go; otherwise a duplicate hidden by validApps would
  // appear in place of the removed one.
  std::erase_if(next.Applications, [&](const config::Application& x) { return std::string(config::TrimSpace(x.Name)) == name; });
  if (next.Applications.size() == before) return;
  // Saved before applied, so after a failed save the running settings still hold the entry.
  if (auto err = a.saveSettings(next)) {
    a.StatusError(i18n::Format("apps.removeFailed", {{"name", name}, {"error", err.message()}}));
    return;
  }
  a.ApplySettings(next);
  a.statusMessage(i18n::Format("apps.removed", {{"name", name}}), view::NotifyInfo);
}

void AddApp(App& a) { showAddApp(a, false); }

void AddOpenWithApp(App& a) {
  a.ExplorerContextNode = nullptr;
  showAddApp(a, true);
}

void installApps(App& a, AppsMenuOpener openMenu) {
  App* ap = &a;
  a.settingsHooks.syncApps = [ap] { syncApps(*ap); };
  a.settingsHooks.applyAppsPanelIcons = [ap](const std::string& mode) {
    if (!ap->Apps) return;
    ap->Apps->mode = mode;
    ap->Apps->Filter(ap->Apps->SearchInput->Text());
  };
  a.viewHooks.ShowApps = [ap] { ShowApps(*ap); };
  a.viewHooks.showAddApp = [ap](bool openWith) {
    if (openWith) {
      AddOpenWithApp(*ap);
    } else {
      AddApp(*ap);
    }
  };
  a.viewHooks.OpenCurrentFileWith = [ap] { OpenCurrentFileWith(*ap); };
  a.menuHooks.appsOpenWithMenu = [ap] { return appsOpenWithMenu(*ap); };
  // Has to run before the next statement, since a.Apps may still be null until syncApps creates
  // the panel.
  syncApps(a);
  a.Apps->OnRowMenu = [ap, openMenu = std::move(openMenu)](const std::string& name, int64_t x, int64_t y) {
    if (openMenu) openMenu(*ap, appMenuRows(name), x, y);
  };
}

}  // namespace zuv::app
