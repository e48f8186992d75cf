// The view, focus and panel commands and the operations behind them: focus regions
// and their cycling, scrolling, the sidebar and panel sizes, the workspace search.
#include "app/commands/view_commands.h"

#include <algorithm>

#include "app/commands/editor_commands.h"
#include "app/commands/keybindings_view.h"
#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/group/tab_strip.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/select.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

// Shows a side panel that exists with its own widget; nothing while it is not there.
std::function<void()> showSidePanel(App& app, std::string id) {
  // The panel is looked up on each run, not at registration, so the command may be registered
  // before the panel is added. The captured pointer requires the App to outlive the command.
  return [a = &app, id = std::move(id)] {
    if (!a->Sidebar || !a->Sidebar->HasPanel(id)) return;
    a->ShowPanel(id, a->Sidebar->PanelWidget(id));
  };
}

// Also false without a split, which spares cycleFocus that test.
bool panelShown(const App& app) { return app.ContentSplit && app.ContentSplit->ShowBottom; }

// Changes the panel size by delta and shows a hidden panel when growing. With a stored height of
// 12 and the panel hidden, +1 shows it at 13, while -1 leaves it hidden at 12, so a size never
// shrinks unseen.
void resizeBottom(App& app, int delta) {
  auto& cs = app.ContentSplit;
  if (!cs) return;
  if (delta > 0) {
    cs->ShowBottom = true;
  } else if (!cs->ShowBottom) {
    return;
  }
  // The order matters: the new size has to be in the split before it is saved and before the
  // terminals are fitted to it.
  cs->ResizePanel(delta);
  app.persistPanelSize();
  app.fitTerminals();
}

// The handlers test widgets and hooks when they run, not here. A window without a sidebar can
// register them too, and a hook assigned later still takes effect.
void registerSidebarAndApps(App& app) {
  App* a = &app;
  addCommand(app, "sidebar.toggle", "command.viewToggleSidebar", {"view", "panel", "show", "hide"},
             onApp(app, &App::ToggleSidebar));
  addCommand(app, "menubar.toggle", "command.viewToggleMenuBar", {"view", "menu", "toolbar", "show", "hide"},
             onApp(app, &App::ToggleMenuBar));
  addCommand(app, "sidebar.explorer", "command.showExplorer", {"view", "file", "tree", "browser"},
             showSidePanel(app, "explorer"));
  addCommand(app, "sidebar.search", "command.showSearch", {"view", "search", "find", "grep"},
             onApp(app, &App::OpenGlobalSearch));
  addCommand(app, "sidebar.searchReplace", "command.searchAndReplaceInFiles",
             {"view", "search", "find", "replace", "substitute"}, onApp(app, &App::ToggleSearchReplace));
  addCommand(app, "sidebar.changes", "command.showChanges", {"view", "git", "diff", "source control"},
             [a, show = showSidePanel(app, "changes")] {
               show();
               // The list, not the commit message the panel last left: the keys typed
               // next act on files.
               auto c = a->Changes;
               // Focus moves inside the panel only if the window's focus really landed on its
               // adapter; when the panel is missing, show() did nothing and the inner focus is
               // left alone.
               if (c && c->Adapter && a->Root && a->Root->Focused == c->Adapter)
                 c->Adapter->Focus().Focus(c->Tree.get());
             });
  addCommand(app, "sidebar.outline", "command.showOutline",
             {"view", "symbols", "structure", "functions", "browser", "headings"}, showSidePanel(app, "outline"));
  addCommand(app, "sidebar.apps", "command.showApps", {"view", "apps", "applications", "launch", "programs"}, [a] {
    if (a->viewHooks.ShowApps) a->viewHooks.ShowApps();
  });
  addCommand(app, "apps.add", "apps.add", {}, [a] {
    if (a->viewHooks.showAddApp) a->viewHooks.showAddApp(false);
  });
  // Reached from the explorer's "Open With" menu only: no title, not listed.
  if (app.Reg) {
    command::Command c;
    c.ID = "apps.addOpenWith";
    c.Hidden = true;
    c.Handler = [a] {
      // Cleared before the hook is called, so the add dialog opens with no explorer row
      // remembered.
      a->ExplorerContextNode.reset();
      if (a->viewHooks.showAddApp) a->viewHooks.showAddApp(true);
    };
    app.Reg->Register(std::move(c));
  }
  addCommand(app, "apps.openCurrentFileWith", "command.openCurrentFileWith",
             {"file", "open", "apps", "preview", "external"}, [a] {
               if (a->viewHooks.OpenCurrentFileWith) a->viewHooks.OpenCurrentFileWith();
             });
  addCommand(app, "sidebar.wider", "command.viewIncreaseSidebarWidth", {"view", "resize"}, [a] {
    // Unlike the narrower command this does not ask whether the sidebar is visible: widening a
    // hidden sidebar brings it back, one column wider than the stored divider.
    if (a->SplitPanel) a->SetSidebarWidth(static_cast<int>(a->SplitPanel->DividerPos) + 1);
  });
  addCommand(app, "sidebar.narrower", "command.viewDecreaseSidebarWidth", {"view", "resize"}, [a] {
    // A hidden sidebar keeps its stored width; otherwise repeated presses would shrink it with
    // nothing to see.
    if (a->SplitPanel && a->Sidebar && a->Sidebar->Visible)
      a->SetSidebarWidth(static_cast<int>(a->SplitPanel->DividerPos) - 1);
  });
  addCommand(app, "sidebar.focus", "command.viewFocusSidebar", {"view"}, onApp(app, &App::FocusSidebar));
}

// The first two commands go through scrollEditor and so obey the scroll setting; the line commands
// move the viewport by one line whatever the setting says.
void registerScrolling(App& app) {
  App* a = &app;
  addCommand(app, "view.scrollUp", "command.scrollUp", {"view", "scroll", "page", "half", "up"},
             [a] { a->scrollEditor(-1); });
  addCommand(app, "view.scrollDown", "command.scrollDown", {"view", "scroll", "page", "half", "down"},
             [a] { a->scrollEditor(1); });
  addCommand(app, "view.scrollLineUp", "command.scrollLineUp", {"view", "scroll", "line", "viewport", "up"}, [a] {
    if (a->EditorGroup) a->EditorGroup->ScrollViewportLines(-1);
  });
  addCommand(app, "view.scrollLineDown", "command.scrollLineDown", {"view", "scroll", "line", "viewport", "down"},
             [a] {
               if (a->EditorGroup) a->EditorGroup->ScrollViewportLines(1);
             });
}

void registerSidebarOrder(App& app) {
  App* a = &app;
  addCommand(app, "sidebar.movePanelLeft", "command.viewMoveSidebarPanelLeft",
             {"view", "sidebar", "panel", "tab", "reorder", "left"}, [a] {
               if (a->Sidebar) a->Sidebar->MoveActivePanel(-1);
             });
  addCommand(app, "sidebar.movePanelRight", "command.viewMoveSidebarPanelRight",
             {"view", "sidebar", "panel", "tab", "reorder", "right"}, [a] {
               if (a->Sidebar) a->Sidebar->MoveActivePanel(1);
             });
}

// Taller and shorter share resizeBottom, which also serves a panel docked on the right; hence the
// keywords name both height and width.
void registerBottomPanel(App& app) {
  App* a = &app;
  addCommand(app, "panel.toggle", "command.viewTogglePanel", {"view", "bottom", "show", "hide"},
             onApp(app, &App::ToggleBottomPanel));
  addCommand(app, "panel.focus", "command.viewFocusPanel", {"view", "bottom"}, onApp(app, &App::FocusPanel));
  addCommand(app, "panel.show", "command.viewShowPanelTab", {"view", "bottom", "tab", "switch"},
             onApp(app, &App::showPanelChooser));
  addCommand(app, "panel.taller", "command.viewIncreasePanelSize",
             {"view", "resize", "bottom", "right", "height", "width"}, [a] { resizeBottom(*a, 1); });
  addCommand(app, "panel.shorter", "command.viewDecreasePanelSize",
             {"view", "resize", "bottom", "right", "height", "width"}, [a] { resizeBottom(*a, -1); });
  addCommand(app, "panel.dockRight", "command.viewDockPanelRight",
             {"view", "panel", "terminal", "dock", "position", "side"},
             [a] { a->SetPanelPosition(ui::SplitPosition::Right); });
  addCommand(app, "panel.dockBottom", "command.viewDockPanelBottom",
             {"view", "panel", "terminal", "dock", "position", "down"},
             [a] { a->SetPanelPosition(ui::SplitPosition::Bottom); });
}

// "focus.terminal" joins with the terminal commands.
void registerFocus(App& app) {
  addCommand(app, "focus.nextGroup", "command.viewFocusNextGroup", {"focus", "panel", "sidebar", "editor"},
             onApp(app, &App::focusNextGroup));
  addCommand(app, "focus.prevGroup", "command.viewFocusPreviousGroup", {"focus", "panel", "sidebar", "editor"},
             onApp(app, &App::focusPrevGroup));
}

// H / 2 but at most H - 4 when the remembered height is unusable; a narrow right
// panel becomes 60 columns.
void terminalSizeRules(App& app) { app.ensureUsablePanelSize(); }

// Another tab in front of the terminal (Output, Problems): the toggles bring the
// terminal forward instead of hiding the panel the next keys were meant for.
bool otherBottomTabInFront(const App& app) {
  // False when there is no terminal page, so the toggles then treat the panel as their own and
  // hide it.
  return app.BottomPanel && app.BottomPanel->HasPanel("terminal") && app.BottomPanel->ActivePanel != "terminal";
}

// Has three outcomes: a hidden panel opens on the terminal, a panel showing another tab switches
// to the terminal, and a panel already on the terminal is hidden. Without a split it does nothing.
void toggleTerminal(App& app) {
  if (!app.ContentSplit) return;
  if (app.ContentSplit->ShowBottom) {
    if (otherBottomTabInFront(app)) {
      app.showTerminalPanel();
      app.fitTerminals();
      return;
    }
    app.ContentSplit->ShowBottom = false;
    // The focus has to leave the panel with it, or the next keys would go to a widget that is no
    // longer shown.
    app.focusEditor();
    return;
  }
  // Repaired before the terminal is shown, so that it is fitted to a usable height. In a split of
  // 40 rows a stored 37 is above 40 - 4 = 36 and becomes 20, while 12 stays.
  terminalSizeRules(app);
  app.showTerminalPanel();
  app.fitTerminals();
}

// Full screen means all rows but one: in a split of 40 rows the panel gets 39. A second run hides
// the panel instead of restoring the earlier height, which is not kept.
void toggleTerminalFullscreen(App& app) {
  auto& cs = app.ContentSplit;
  if (!cs) return;
  const int64_t h = cs->GetRect().H;
  // Tests for at least h - 1 and not equality, so a panel left taller than a split that has since
  // shrunk still counts as full screen.
  if (cs->ShowBottom && cs->BottomH >= h - 1 && !otherBottomTabInFront(app)) {
    cs->ShowBottom = false;
    app.focusEditor();
    return;
  }
  // The panel is about to take all but one row, so the positions remembered from the last drawing
  // of the tab bar no longer hold.
  if (app.EditorGroup && app.EditorGroup->TabBar) app.EditorGroup->TabBar->ClearRenderedGeometry();
  cs->BottomH = h - 1;
  app.showTerminalPanel();
  app.fitTerminals();
}

// Opens the panel if needed but never hides it, so running it twice leaves the terminal focused.
// The size rules apply only when the panel was hidden; a visible one keeps its height.
void focusTerminal(App& app) {
  if (app.ContentSplit && !app.ContentSplit->ShowBottom) {
    terminalSizeRules(app);
    app.showTerminalPanel();
  }
  if (!app.BottomPanel) return;
  app.BottomPanel->SetActivePanel("terminal");
  // Asks for the widget of the page that is in front after the switch, so the focus goes to what
  // the user sees.
  if (auto w = app.BottomPanel->PanelWidget(app.BottomPanel->ActivePanel); w && app.Root) app.Root->SetFocus(w);
}

// Toggle, full screen and focus use the helpers above because they combine split, panel and focus;
// the other commands go straight to App.
void registerTerminals(App& app) {
  App* a = &app;
  addCommand(app, "focus.terminal", "command.viewFocusTerminal", {"focus", "terminal", "shell"},
             [a] { focusTerminal(*a); });
  addCommand(app, "terminal.new", "command.terminalNewTerminal", {"terminal", "shell", "console", "bash"},
             onApp(app, &App::SpawnTerminal));
  addCommand(app, "terminal.next", "command.terminalNext", {"terminal", "shell", "tab", "next"},
             onApp(app, &App::NextTerminal));
  addCommand(app, "terminal.prev", "command.terminalPrev", {"terminal", "shell", "tab", "previous"},
             onApp(app, &App::PrevTerminal));
  addCommand(app, "terminal.sendNextKey", "command.terminalSendNextKey", {"terminal", "key", "shortcut", "forward"},
             onApp(app, &App::SendNextTerminalKey));
  addCommand(app, "terminal.toggleShortcutForwarding", "command.terminalToggleShortcutForwarding",
             {"terminal", "key", "shortcut", "forward", "toggle"}, onApp(app, &App::ToggleTerminalShortcutForwarding));
  addCommand(app, "terminal.newInEditor", "command.terminalNewEditorTerminal",
             {"terminal", "shell", "console", "tab", "editor"}, onApp(app, &App::SpawnEditorTerminal));
  addCommand(app, "terminal.toggle", "command.terminalToggleTerminal", {"terminal", "shell", "console", "bash"},
             [a] { toggleTerminal(*a); });
  addCommand(app, "terminal.fullscreen", "command.terminalToggleFullscreen", {"terminal", "shell", "maximize"},
             [a] { toggleTerminalFullscreen(*a); });
  addCommand(app, "terminal.close", "command.terminalClose", {"terminal", "shell", "kill"},
             onApp(app, &App::CloseActiveTerminal));
  addCommand(app, "terminal.closeAll", "command.terminalCloseAll", {"terminal", "shell"},
             onApp(app, &App::CloseAllTerminals));
}

void registerOther(App& app) {
  App* a = &app;
  addCommand(app, "view.keybindings", "command.keyboardShortcuts",
             {"view", "keybindings", "shortcuts", "remap", "rebind", "hotkeys"}, [a] {
               if (a->viewHooks.showKeybindings) a->viewHooks.showKeybindings("");
             });
  // Set during registration, so a replacement has to be assigned after registerViewCommands. The
  // command above reads the hook when it runs and picks up the replacement.
  app.viewHooks.showKeybindings = [a](const std::string& id) { showKeybindings(*a, id); };
  addCommand(app, "about", "command.aboutZUVEditor", {"help", "version", "info"}, onApp(app, &App::ShowAbout));
  addCommand(app, "update.check", "update.checkForUpdates", {"help", "version", "update", "upgrade"}, [a] {
    // Does nothing until installUpdateHooks has filled the hook.
    if (a->viewHooks.CheckForUpdates) a->viewHooks.CheckForUpdates();
  });
}

// Moves the focus one step through the visible regions in the order editor, sidebar, bottom,
// wrapping at both ends. The list is built anew on each call, so a region shown or hidden in
// between is taken into account.
void cycleFocus(App& app, bool next) {
  if (app.Root) {
    for (const auto& o : app.Root->Overlays) {
      // A modal overlay anywhere in the stack blocks the move, not just the topmost one; a
      // non-modal one such as the find bar does not.
      if (o.Modal) return;
    }
  }
  // The editor is always in the list, so the remainder taken below never divides by zero.
  std::vector<std::string> cycle{"editor"};
  if (app.Sidebar && app.Sidebar->Visible) cycle.push_back("sidebar");
  if (panelShown(app)) cycle.push_back("bottom");
  auto it = std::find(cycle.begin(), cycle.end(), app.focusedRegion());
  // The focus can still be in a region that has been hidden and is therefore not in the list;
  // there is no neighbour to step to, so the editor gets it.
  if (it == cycle.end()) {
    app.focusEditor();
    return;
  }
  size_t n = cycle.size(), i = static_cast<size_t>(it - cycle.begin());
  // n is added before 1 is taken away because size_t cannot go below zero. With three regions,
  // stepping back from the editor gives (0 + 3 - 1) % 3 = 2, the bottom panel.
  app.focusRegion(cycle[next ? (i + 1) % n : (i + n - 1) % n]);
}

}  // namespace

void registerViewCommands(App& app) {
  registerSidebarAndApps(app);
  registerScrolling(app);
  registerSidebarOrder(app);
  registerBottomPanel(app);
  registerFocus(app);
  registerTerminals(app);
  registerOther(app);
}

// Takes the names that cycleFocus puts in its list; any other name leaves the focus where it is.
void App::focusRegion(const std::string& name) {
  if (name == "bottom") {
    FocusPanel();
  } else if (name == "editor") {
    focusEditor();
  } else if (name == "sidebar") {
    FocusSidebar();
  }
}

void App::focusNextGroup() { cycleFocus(*this, true); }
void App::focusPrevGroup() { cycleFocus(*this, false); }

// Direction is -1 for up and 1 for down. A setting of 3 scrolls three lines; zero or a negative
// setting means half a page. The product is widened to 64 bits before multiplying, so a large
// setting cannot overflow an int.
void App::scrollEditor(int direction) {
  if (!EditorGroup) return;
  int lines = Settings.Editor.ScrollLines;
  if (lines > 0) {
    EditorGroup->ScrollLines(static_cast<int64_t>(direction) * lines);
  } else {
    EditorGroup->ScrollHalfPage(direction);
  }
}

void App::OpenGlobalSearch() {
  // Runs before ShowPanel, while the focus has not yet moved to the search panel, and also when
  // the window has no such panel.
  if (viewHooks.prefillSearchInput) viewHooks.prefillSearchInput();
  if (!Sidebar || !Sidebar->HasPanel("search")) return;
  ShowPanel("search", Sidebar->PanelWidget("search"));
}

// Switches replace mode off only when the search panel is in front with the mode on; coming from
// elsewhere always ends with it on. An unset searchReplaceMode counts as off.
void App::ToggleSearchReplace() {
  bool showing = Sidebar && Sidebar->Visible && Sidebar->ActivePanel == "search";
  bool on = showing ? !(viewHooks.searchReplaceMode && viewHooks.searchReplaceMode()) : true;
  if (viewHooks.SetReplaceMode) viewHooks.SetReplaceMode(on);
  // Also called when the mode goes off: the panel stays open and takes the focus, and the search
  // input is prefilled again.
  OpenGlobalSearch();
}

void App::showPanelChooser() {
  if (!BottomPanel) return;
  std::vector<widgets::SelectItem> items;
  for (const auto& p : BottomPanel->PanelEntries()) items.push_back({p.ID, p.Title});
  if (items.empty()) return;
  App* a = this;
  ShowSelectDialog(
      std::string(i18n::Text("keybindings.showPanel")), items,
      [a](const std::string& id) {
        // The page is chosen before FocusPanel, so that the focus lands on it and not on the page
        // shown before. The panel is tested again because the choice comes after this method has
        // returned.
        if (a->BottomPanel) a->BottomPanel->SetActivePanel(id);
        a->FocusPanel();
      },
      nullptr);
}

}  // namespace zuv::app
