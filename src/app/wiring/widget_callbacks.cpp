/*
 * Turns events from the window's widgets into application actions. registerWidgetCallbacks runs
 * the wire functions, which store lambdas in the widgets' callback fields and skip widgets that
 * are absent. Most of what the lambdas need is looked up through the App pointer when they fire,
 * so the App must outlive the callbacks. Menus are plain lists of rows that name commands by ID: a
 * builder makes the rows, openContextMenu shows them and the registry runs the chosen command.
 * Since a row carries no target, handlers first make the clicked tab, terminal or tree node the
 * current one.
 */
#include "app/wiring/widget_callbacks.h"

#include "app/shell/app.h"
#include "app/wiring/changes_menus.h"
#include "app/commands/search_commands.h"
#include "app/commands/workspace_replace.h"
#include "app/shell/find_bar.h"
#include "app/sourcecontrol/source_control.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"
#include "base/text.h"
#include "core/buffer/utf8.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/group/editor_group.h"
#include "ui/group/workbench_strip.h"
#include "ui/panels/explorer.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/search_widget.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tabbar_widget.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// Without a registry the request is dropped. The result of Execute is ignored, so the calling
// widget does not learn whether the command ran.
void run(App* a, const std::string& id) {
  if (a->Reg) a->Reg->Execute(id);
}

// A press that lands on a split's side moves the focus there, unless a modal overlay
// is open or a widget already took the focus during this press.
bool focusClickAllowed(const App* a) {
  // A missing root answers false, so a caller that got true may use a->Root without checking it
  // again, as the bottom click in wireSplits does.
  return a->Root && !a->Root->HasModalOverlay() && !a->Root->FocusClaimed();
}

// Gives the icon's code point as text for a button. A name that yields rune 0 gives an empty
// string rather than a NUL character.
std::string iconChar(std::string_view name) {
  std::string out;
  if (char32_t r = icons::Rune(name)) base::AppendRune(out, static_cast<int32_t>(r));
  return out;
}

// The commands are registered before the menu opens because its rows refer to them by ID. When no
// tab is hidden there are no rows, and no empty menu appears.
void showOverflowMenu(App* a, bool bottom, int64_t x, int64_t y) {
  auto rows = registerOverflowRows(*a, bottom);
  if (!rows.empty()) openContextMenu(*a, rows, x, y);
}

// Runs on each change of the active sidebar panel and brings highlights, outline and explorer in
// line with it. Going from "outline" to "explorer", for example, clears the editor's search, then
// calls StopSymbols and last ReloadExplorer. StopSymbols is called for each panel other than the
// outline, even if the outline was not the one left.
void sidebarPanelChanged(App* a, const std::string& id) {
  if (id == "search") {
    a->applySearchHighlights();
  } else if (a->EditorGroup) {
    a->EditorGroup->ClearSearch();
  }
  if (a->syncRepositoryObservation) a->syncRepositoryObservation();
  if (id == "outline") {
    if (a->hooks.RefreshSymbols) a->hooks.RefreshSymbols();
  } else if (a->hooks.StopSymbols) {
    a->hooks.StopSymbols();
  }
  if (id == "explorer" && a->hooks.ReloadExplorer) a->hooks.ReloadExplorer();
}

void activeTabChanged(App* a) {
  if (!a->Root) return;
  // Done before the find bar is consulted, because the early return below would otherwise leave
  // the hover of the previous tab in place.
  a->Root->ClearEditorLinkHover();
  // The find bar is an interface beside the widget class, so the cast looks sideways from the
  // overlay to it. No overlay, or one of another kind, gives null and the search panel's
  // highlights are applied as usual.
  if (auto* bar = dynamic_cast<findBar*>(a->Root->TopOverlayWidget().get())) {
    bar->EditorTabChanged();
    // A bar with a query keeps showing its own matches.
    if (!bar->Query().empty()) return;
  }
  // Reached without a find bar or with one whose query is empty. The new tab's document then needs
  // the search panel's matches applied to it.
  a->applySearchHighlights();
}

void bottomTabClicked(App* a, int64_t index) {
  if (!a->BottomPanel) return;
  // The strip reports a position while the panel is activated by ID, so the index is translated
  // here. The size is made signed before comparing, so -1 is refused instead of becoming a huge
  // index.
  auto ids = a->BottomPanel->PanelIDs();
  if (index < 0 || index >= static_cast<int64_t>(ids.size())) return;
  a->BottomPanel->SetActivePanel(ids[static_cast<size_t>(index)]);
  // The widget is fetched after SetActivePanel, so the focus goes to the panel just shown and not
  // to the one it replaced.
  if (auto w = a->BottomPanel->ActiveWidget(); w && a->Root) a->Root->SetFocus(w);
}

// The menu bar's titles and the six commands that open its drop-downs; a right-click
// anywhere is routed by screen region.
void wireMenuBar(App* a) {
  // The order is shared with the menu bar's items: one index selects the ID, the item's name and
  // the drop-down. Index 1 is "menu.edit" and opens drop-down 1, so reordering one list means
  // reordering the other.
  static const char* const ids[kMenuBarMenus] = {"menu.file", "menu.edit",    "menu.selection",
                                                 "menu.view", "menu.options", "menu.help"};
  for (int64_t i = 0; i < kMenuBarMenus; ++i) {
    std::string name;
    // A missing menu bar or a short item list leaves the name empty, but the command is still
    // registered and its ID stays usable. The title is formatted only once, here: an item named
    // "File" gives "Menu: File".
    if (a->MenuBar && i < static_cast<int64_t>(a->MenuBar->Items.size()))
      name = a->MenuBar->Items[static_cast<size_t>(i)].Name;
    command::Command c;
    c.ID = ids[i];
    c.Title = i18n::Format("status.menu", {{"name", name}});
    // The index is captured by value, so each of the commands keeps its own drop-down after the
    // loop has moved on.
    c.Handler = [a, i] { openMenuBarDropdown(*a, i); };
    if (a->Reg) a->Reg->Register(std::move(c));
  }
  if (a->MenuBar) a->MenuBar->OnSelect = [a](int64_t i) { openMenuBarDropdown(*a, i); };
  a->menuHooks.BuildOptionsMenu = [a] { return BuildOptionsMenu(*a); };
  if (a->Root) a->Root->OnRightClick = [a](int64_t x, int64_t y) { handleRightClick(*a, x, y); };
}

void wireSplits(App* a) {
  if (auto sp = a->SplitPanel) {
    sp->OnLeftClick = [a] {
      // Goes through the registry instead of calling a method, so whatever is registered as
      // sidebar.focus at the time of the press is what runs.
      if (focusClickAllowed(a)) run(a, "sidebar.focus");
    };
    // A press on the content side is the content split's to answer.
    sp->OnRightClick = nullptr;
    // The width is applied by OnResize, while saving the layout is left to OnResizeEnd. That keeps
    // a drag from saving at every step.
    sp->OnResize = [a](int64_t w) { a->resizeSidebar(static_cast<int>(w)); };
    sp->OnResizeEnd = [a] { a->persistSidebarLayout(); };
  }
  if (auto cs = a->ContentSplit) {
    cs->OnResize = [a](int64_t size) { a->resizePanel(static_cast<int>(size)); };
    cs->OnResizeEnd = [a] { a->finishPanelResize(); };
    cs->OnTopClick = [a] {
      if (focusClickAllowed(a)) a->focusEditor();
    };
    cs->OnBottomClick = [a] {
      if (!focusClickAllowed(a) || !a->BottomPanel) return;
      if (auto w = a->BottomPanel->ActiveWidget()) a->Root->SetFocus(w);
    };
  }
}

void wireSidebar(App* a) {
  auto sb = a->Sidebar;
  if (!sb) return;
  // Assigning the list replaces earlier actions, and the icon text is resolved at this moment
  // rather than when the strip is drawn.
  sb->Tabs->Config.Actions = {{iconChar("more"), [a](int64_t x, int64_t y) { a->ShowSidebarMoreMenu(x, y); }}};
  sb->Tabs->Config.OnOverflow = [a](int64_t x, int64_t y) { showOverflowMenu(a, false, x, y); };
  sb->OnPanelReorder = [a](const std::vector<std::string>& order) { a->persistSidebarPanelOrder(order); };
  sb->OnPanelChange = [a](const std::string& id) { sidebarPanelChanged(a, id); };
}

void wireBottomPanel(App* a) {
  auto bp = a->BottomPanel;
  if (!bp) return;
  bp->Tabs->Config.OnTabClick = [a](int64_t i) { bottomTabClicked(a, i); };
  bp->Tabs->Config.OnOverflow = [a](int64_t x, int64_t y) { showOverflowMenu(a, true, x, y); };
  // The order of this list is the order of the buttons. The first ignores the click position
  // because it opens no menu; the second builds its rows at the click, so the docking row fits
  // where the panel is docked then.
  bp->Tabs->Config.Actions = {
      {iconChar("add"), [a](int64_t, int64_t) { run(a, "terminal.new"); }},
      {iconChar("more"), [a](int64_t x, int64_t y) { openContextMenu(*a, bottomPanelMenuRows(*a), x, y); }},
  };
  auto panel = a->TerminalPanel;
  if (!panel) return;
  // A right-click on a numbered tab makes it the active terminal and offers closing.
  panel->TabBar->OnRightClick = [a](int64_t index, int64_t x, int64_t y) {
    if (!a->TerminalPanel) return;
    // The rows below carry command IDs and no tab index. The clicked terminal therefore has to be
    // active before "terminal.close" can be chosen for it.
    a->TerminalPanel->SetActive(index);
    if (a->Root) a->Root->SetFocus(a->TerminalPanel);
    openContextMenu(*a, {menuRow("menu.closeTerminal", "terminal.close"), menuRow("menu.closeAllTerminals", "terminal.closeAll")}, x, y);
  };
}

void wireEditorGroup(App* a) {
  auto g = a->EditorGroup;
  if (!g) return;
  g->OnActiveTabChange = [a] { activeTabChanged(a); };
  g->OnEmpty = [a] {
    // Both tests are made when the last tab goes, not at wiring, so a flag set or a folder added
    // later counts. With a folder open the welcome page stays away even if the flag is set.
    if (a->welcomeWhenEmpty && a->Workspace.Paths().empty()) a->ShowEmptyState();
  };
  auto strip = g->TabBar;
  if (!strip) return;
  strip->OnTabClose = [a](int i) {
    if (!a->EditorGroup) return;
    // tab.close takes no index, so the tab whose button was pressed is made active first. Without
    // this, pressing the button of tab 0 while tab 2 is active would close tab 2.
    a->EditorGroup->SwitchTab(i);
    run(a, "tab.close");
  };
  strip->OnTabUnpin = [a](int i) {
    if (!a->EditorGroup) return;
    // TogglePinTab works on the active tab and flips its state. The handler therefore relies on
    // the strip sending this only for a pinned tab; an unpinned one would get pinned.
    a->EditorGroup->SwitchTab(i);
    a->EditorGroup->TogglePinTab();
  };
  strip->OnTabRightClick = [a](int i, int64_t x, int64_t y) { showEditorTabMenu(*a, i, x, y); };
  // The button exists only on this kind of strip, so another kind is left without the handler.
  // tabMoreMenu runs at each click, which keeps the disabled state of its rows current.
  if (auto ws = std::dynamic_pointer_cast<ui::WorkbenchTabStrip>(strip); ws && ws->Bar->MoreButton)
    ws->Bar->MoreButton->OnClick = [a](int64_t x, int64_t y) { openContextMenu(*a, a->tabMoreMenu(), x, y); };
}

void wireExplorer(App* a) {
  auto ex = a->Explorer;
  if (!ex) return;
  ex->OnAction = [a](const std::string& id) { run(a, id); };
  ex->OnOpenFile = [a](const std::string& path) {
    if (!a->EditorGroup) return;
    // The group reports a failed open itself.
    (void)a->EditorGroup->OpenFile(path);
    if (a->Settings.Editor.FocusOnOpen) a->focusOpenedDocument();
  };
  ex->OnRightClick = [a](const widgets::TreeNodePtr& node, int64_t x, int64_t y) {
    // Stored before the menu opens, since the rows hold no path and the node is the only record of
    // which row was clicked.
    a->ExplorerContextNode = node;
    openContextMenu(*a, explorerNodeMenuRows(*a), x, y);
  };
  ex->OnRootMenu = [a](const widgets::TreeNodePtr& node, int64_t x, int64_t y) {
    a->ExplorerContextNode = node;
    openContextMenu(*a, explorerRootMenuRows(*a, node ? node->ID : std::string()), x, y);
  };
}

void wireSearchPanel(App* a) {
  auto sp = a->Search;
  if (!sp) return;
  sp->OnClear = [a] {
    if (a->EditorGroup) a->EditorGroup->ClearSearch();
  };
  // Called on search workers: only posts. The queue is held weakly, so a worker
  // finishing after the screen is gone posts nothing.
  if (a->Screen) {
    // The workers get this weak reference and not the App pointer, so they never touch application
    // state. Without a screen there is no queue, and PostBatch is left unset.
    std::weak_ptr<tui::EventQueue> queue = a->Screen->SharedEvents();
    sp->PostBatch = [queue](ui::SearchBatch b) {
      // The locked pointer keeps the queue alive for the length of the Post call, even if the
      // screen lets go of it meanwhile. The batch is moved into the event, not copied.
      if (auto q = queue.lock()) (void)q->Post(tui::InterruptEvent{std::any(std::move(b))});
    };
  }
  sp->DiffSources = [a] { return DiffSearchSources(*a); };
  sp->OnOpenMatch = [a](const std::string& path, int64_t line, int64_t col) {
    NavigateToSearchMatch(*a, path, line, col);
  };
  sp->OnPreview = [a](const std::string& path, const std::vector<search::Match>& matches,
                      const std::string& replacement, const ui::SearchOptions& options) {
    PreviewSearchReplace(*a, path, matches, replacement, options);
  };
  sp->OnReplaceRequest = [a](const ui::SearchReplaceRequest& r) { startSearchReplace(*a, r); };
  sp->OnCancelReplace = [a] { cancelSearchReplace(*a); };
}

}  // namespace

namespace {

// The first row, the "Open with" row when the applications offer one, then the rest.
std::vector<ui::ContextMenuItem> withOpenWith(const App& app, const MenuRowDef& first,
                                              std::initializer_list<MenuRowDef> rest) {
  // The hook's row always comes second, directly after the first one. Without the hook nothing
  // takes its place, so the positions of later rows shift by one.
  std::vector<ui::ContextMenuItem> rows{menuRow(first.key, first.command)};
  if (app.menuHooks.appsOpenWithMenu) rows.push_back(app.menuHooks.appsOpenWithMenu());
  for (auto& r : menuRows(rest)) rows.push_back(std::move(r));
  return rows;
}

}  // namespace

std::vector<ui::ContextMenuItem> explorerNodeMenuRows(const App& app) {
  return withOpenWith(app, {"general.open", "explorer.open"},
                      {kMenuSep,
                       {"general.newFile", "explorer.newFile"},
                       {"general.newFolder", "explorer.newFolder"},
                       kMenuSep,
                       {"menu.copyAbsolutePath", "explorer.copyAbsolutePath"},
                       {"menu.copyRelativePath", "explorer.copyRelativePath"},
                       kMenuSep,
                       {"menu.revealInFileManager", "explorer.reveal"},
                       {"menu.openInTerminal", "explorer.openInTerminal"},
                       kMenuSep,
                       {"general.rename", "explorer.rename"},
                       {"general.delete", "explorer.delete"},
                       kMenuSep,
                       {"general.expandAll", "explorer.expandAll"},
                       {"general.collapseAll", "explorer.collapseAll"}});
}

std::vector<ui::ContextMenuItem> explorerRootMenuRows(const App& app, const std::string& folder) {
  // An index of 0 is a favourite too, so the test is for not negative. It picks the one favourites
  // row that applies; adding and removing are never offered together.
  const bool favorite = app.favoriteIndex(folder) >= 0;
  return withOpenWith(app, {"general.refresh", "explorer.refresh"},
                      {{"menu.copyPath", "explorer.copyAbsolutePath"},
                       {"menu.openInTerminal", "explorer.openInTerminal"},
                       kMenuSep,
                       favorite ? MenuRowDef{"menu.removeFromFavorites", "welcome.removeFavorite"}
                                : MenuRowDef{"menu.addToFavorites", "welcome.addFavorite"},
                       {"menu.removeFromWorkspace", "explorer.removeRoot"},
                       kMenuSep,
                       {"general.expandAll", "explorer.expandAll"},
                       {"general.collapseAll", "explorer.collapseAll"}});
}

std::vector<ui::ContextMenuItem> editorTabMenuRows(const App& app, int index) {
  const auto* g = app.EditorGroup.get();
  const int count = g ? g->TabCount() : 0;
  const int pinned = g ? g->pinnedCount : 0;
  // The pinned tabs fill the indices from 0 to pinned - 1. With four tabs and two pinned, tab 1
  // may only move left, as tab 2 is of the other kind, and tab 2 may only move right.
  auto isPinned = [&](int i) { return i < pinned; };
  std::vector<ui::ContextMenuItem> rows{
      menuRow("general.close", "tab.close", app.KeyFor("tab.close")),
      menuRow("menu.closeOthers", "tab.closeOthers"),
      menuRow("menu.closeAll", "tab.closeAll"),
      menuRow("menu.closeAllSaved", "tab.closeAllSaved"),
      menuSeparator(),
      menuRow(isPinned(index) ? "menu.unpinTab" : "menu.pinTab", "tab.pin", app.KeyFor("tab.pin")),
  };
  // A tab moves only among tabs of its own kind: pinned tabs stay ahead of the rest.
  if (index > 0 && index - 1 < count && isPinned(index - 1) == isPinned(index))
    rows.push_back(menuRow("menu.moveTabLeft", "tab.moveLeft"));
  // The bound excludes the last tab: for index 3 of four tabs, 4 < 4 fails. Without an editor
  // group the count is 0, so neither move row is added.
  if (index >= 0 && index + 1 < count && isPinned(index + 1) == isPinned(index))
    rows.push_back(menuRow("menu.moveTabRight", "tab.moveRight"));
  rows.push_back(menuSeparator());
  rows.push_back(menuRow("menu.copyAbsolutePath", "file.copyAbsolutePath"));
  rows.push_back(menuRow("menu.copyRelativePath", "file.copyRelativePath"));
  rows.push_back(menuRow("menu.revealInExplorer", "explorer.revealActiveFile"));
  return rows;
}

void showEditorTabMenu(App& app, int index, int64_t x, int64_t y) {
  if (!app.EditorGroup) return;
  // The switch comes first for two reasons: the diff submenu is added for the active tab, and the
  // commands in the rows act on the active tab.
  app.EditorGroup->SwitchTab(index);
  openContextMenu(app, app.withActiveDiffViewSubmenu(editorTabMenuRows(app, index)), x, y);
}

std::vector<ui::ContextMenuItem> bottomPanelMenuRows(const App& app) {
  // Without a content split the panel counts as docked at the bottom, so the row offers docking it
  // right.
  const bool right = app.ContentSplit && app.ContentSplit->Position == ui::SplitPosition::Right;
  return {menuRow("menu.newTerminal", "terminal.new"),
          menuSeparator(),
          menuRow("menu.closeTerminal", "terminal.close"),
          menuRow("menu.closeAllTerminals", "terminal.closeAll"),
          menuSeparator(),
          right ? menuRow("menu.dockBottom", "panel.dockBottom") : menuRow("menu.dockRight", "panel.dockRight"),
          menuRow("menu.closePanel", "panel.toggle")};
}

std::vector<ui::ContextMenuItem> registerOverflowRows(App& app, bool bottom) {
  std::vector<ui::ContextMenuItem> rows;
  // The two panels have different types, so each is cast to the common base to give the expression
  // one type. A null panel stays null and is caught below.
  ui::TabbedPanel* panel = bottom ? static_cast<ui::TabbedPanel*>(app.BottomPanel.get())
                                  : static_cast<ui::TabbedPanel*>(app.Sidebar.get());
  if (!panel || !app.Reg) return rows;
  const std::string prefix = bottom ? "bottom.overflow." : "sidebar.overflow.";
  // What is hidden is known from the last layout: before a first frame the lists are empty and so
  // is the menu.
  auto [ids, labels] = panel->HiddenTabs();
  App* a = &app;
  for (size_t i = 0; i < ids.size() && i < labels.size(); ++i) {
    command::Command c;
    // The ID depends only on the side and the panel, such as "sidebar.overflow.outline". Opening
    // the menu again therefore replaces the command instead of adding another.
    c.ID = prefix + ids[i];
    c.Title = labels[i];
    // The panel is looked up when the command runs: the menu may outlive a rebuild.
    c.Handler = [a, bottom, id = ids[i]] {
      // Only the bottom panel also takes the focus; a sidebar panel chosen here is just shown.
      if (bottom) {
        if (!a->BottomPanel) return;
        a->BottomPanel->SetActivePanel(id);
        a->FocusPanel();
      } else if (a->Sidebar) {
        a->Sidebar->SetActivePanel(id);
      }
    };
    // Registered as a copy and not moved, because the row below still reads the ID from c.
    app.Reg->Register(c);
    ui::ContextMenuItem r;
    r.Label = labels[i];
    r.Command = c.ID;
    rows.push_back(std::move(r));
  }
  return rows;
}

void revealOutlineSymbol(App& app, int64_t line, int64_t col, bool jump) {
  auto g = app.EditorGroup;
  if (!g) return;
  g->GoToLine(line + 1);
  // Only a text document takes the column, and only one inside the line.
  auto* t = g->activeTab();
  auto& p = g->Editor;
  // A tab with Content shows something other than text and has no column to set. Column 0 needs no
  // work, since GoToLine leaves the cursor at the start of the line.
  if (t && !t->Content && p && p->Buf && p->Cursor && col > 0) {
    // The check uses the line the cursor really reached, not the one asked for. Columns are
    // counted in runes and the end of the line is allowed: in "three two", 9 is taken, while in
    // "two", 99 is ignored and the column stays 0.
    const int64_t l = p->Cursor->Line;
    if (l >= 0 && l < p->Buf->LineCount() &&
        col <= buffer::RuneCount(p->Buf->Lines()[static_cast<size_t>(l)].view()))
      p->Cursor->Col = static_cast<int>(col);
  }
  if (jump && app.Root) app.Root->SetFocus(g);
}

// The registry must be set before this runs: the menu-bar commands are registered only if it is
// there at this moment. Widgets must exist by now as well, because an absent one is passed over
// and not wired later.
void registerWidgetCallbacks(App& app) {
  App* a = &app;
  wireMenuBar(a);
  wireSplits(a);
  wireSidebar(a);
  wireBottomPanel(a);
  wireEditorGroup(a);
  wireExplorer(a);
  wireSearchPanel(a);
  wireChangesPanel(app);
  wireChangesMenus(app);
}

}  // namespace zuv::app
