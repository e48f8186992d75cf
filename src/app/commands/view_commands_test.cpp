/*
 * Runs the view commands by id or by key against a window made of real sidebar, bottom panel and
 * split widgets, with plain leaf widgets as most of the panels' contents. The fixture builds these
 * parts, registers the commands and binds the keys; a test then sets the layout flags, runs
 * commands and looks at focus, visibility and sizes. Some tests also read back the state file,
 * which lands in a temporary folder. Those that need shells call connectTerminals first.
 */
#include "app/commands/view_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "app/sourcecontrol/changes_panel.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "config/state.h"
#include "git/repository.h"
#include "terminal/terminal.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/termview/terminal_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "widgets/select.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using widgets::testing::Leaf;

// The command window plus a sidebar, a bottom panel and the splits around them, with
// the configuration folder in a temporary folder (layout changes write state.json).
struct ViewWindow : testing::EditorWindow {
  base::TempDir dir{"zuv-view"};
  // Kept as members so that a test can compare the focused widget with a particular panel's
  // content.
  std::shared_ptr<Leaf> explorer = std::make_shared<Leaf>(), search = std::make_shared<Leaf>();
  std::shared_ptr<Leaf> output = std::make_shared<Leaf>(), problems = std::make_shared<Leaf>();

  ViewWindow() {
    // Comes before the widgets are built, so that no layout change can reach the user's own
    // configuration.
    config::SetConfigDirOverride(dir.path());
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", explorer);
    app.Sidebar->AddPanel("search", "Search", search);
    app.Sidebar->SetActivePanel("explorer");
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    app.BottomPanel->AddPanel("output", "Output", output);
    app.BottomPanel->AddPanel("problems", "Problems", problems);
    app.BottomPanel->SetActivePanel("output");
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    app.ContentSplit->Top = app.EditorGroup;
    app.ContentSplit->Bottom = app.BottomPanel;
    // The height of 40 is the base of the terminal sizes expected below: 39 for full screen and 20
    // for half the split.
    app.ContentSplit->SetRect({31, 0, 69, 40});
    app.SplitPanel = std::make_shared<ui::SplitPanelWidget>();
    app.SplitPanel->Left = app.Sidebar;
    app.SplitPanel->Right = app.ContentSplit;
    // Registered once the parts are in place, and the keys are bound after that, since a shortcut
    // needs its command to exist.
    registerViewCommands(app);
    app.RebindKeys();
  }
  // The terminals end first, then the override is taken back. Both happen before the temporary
  // folder goes, because members are destroyed after the destructor's body.
  ~ViewWindow() {
    app.closeEveryTerminal();
    config::SetConfigDirOverride("");
  }
  // The terminal panel on a "terminal" page; terminals run sh.
  void connectTerminals() {
    // Added here and not in the constructor: without this call the window has just two bottom
    // pages, which ShowPanelTab counts.
    app.BottomPanel->AddPanel("terminal", "Terminal", std::make_shared<Leaf>());
    // A fixed shell without integration keeps the tests apart from the shell set up on the
    // machine. The settings have to be in place before a terminal is started.
    app.Settings.Terminal.Shell = "/bin/sh";
    app.Settings.Terminal.ShellIntegration = false;
    app.connectTerminals();
  }

  // Sets the flags directly, so nothing is saved and the focus does not move. The sidebar needs
  // two of them, its own and the one of the split that holds it.
  void layout(bool sidebar, bool bottom) {
    app.Sidebar->Visible = sidebar;
    app.SplitPanel->ShowLeft = sidebar;
    app.ContentSplit->ShowBottom = bottom;
  }
  std::string focus() { return app.focusedRegion(); }
};

// Each row gives id, title, keywords and default shortcut, with an empty string for no shortcut.
// The terminal commands are not part of this table.
TEST(ViewCommands, Records) {
  ViewWindow w;
  testing::ExpectRecords(w.reg, {
      {"sidebar.toggle", "View: Toggle Sidebar", {"view", "panel", "show", "hide"}, "Ctrl+B"},
      {"menubar.toggle", "View: Toggle Menu Bar", {"view", "menu", "toolbar", "show", "hide"}, "Alt+Shift+M"},
      {"sidebar.explorer", "Show Explorer", {"view", "file", "tree", "browser"}, "Ctrl+K E"},
      {"sidebar.search", "Show Search", {"view", "search", "find", "grep"}, "Ctrl+K F"},
      {"sidebar.searchReplace",
       "Search and Replace in Files",
       {"view", "search", "find", "replace", "substitute"},
       "Ctrl+K R"},
      {"sidebar.changes", "Show Changes", {"view", "git", "diff", "source control"}, "Ctrl+K C"},
      {"sidebar.outline", "Show Outline", {"view", "symbols", "structure", "functions", "browser", "headings"}, ""},
      {"sidebar.apps", "Show Apps", {"view", "apps", "applications", "launch", "programs"}, ""},
      {"apps.add", "Add App", {}, ""},
      {"apps.openCurrentFileWith",
       "File: Open Current File With\u2026",
       {"file", "open", "apps", "preview", "external"},
       ""},
      {"sidebar.wider", "View: Increase Sidebar Width", {"view", "resize"}, "Alt+Shift+Right"},
      {"sidebar.narrower", "View: Decrease Sidebar Width", {"view", "resize"}, "Alt+Shift+Left"},
      {"sidebar.focus", "View: Focus Sidebar", {"view"}, "Ctrl+0"},
      {"view.scrollUp", "Scroll Up", {"view", "scroll", "page", "half", "up"}, ""},
      {"view.scrollDown", "Scroll Down", {"view", "scroll", "page", "half", "down"}, ""},
      {"view.scrollLineUp", "Scroll Line Up", {"view", "scroll", "line", "viewport", "up"}, "Ctrl+Up"},
      {"view.scrollLineDown", "Scroll Line Down", {"view", "scroll", "line", "viewport", "down"}, "Ctrl+Down"},
      {"sidebar.movePanelLeft",
       "View: Move Sidebar Panel Left",
       {"view", "sidebar", "panel", "tab", "reorder", "left"},
       ""},
      {"sidebar.movePanelRight",
       "View: Move Sidebar Panel Right",
       {"view", "sidebar", "panel", "tab", "reorder", "right"},
       ""},
      {"panel.toggle", "View: Toggle Panel", {"view", "bottom", "show", "hide"}, "Ctrl+K B"},
      {"panel.focus", "View: Focus Panel", {"view", "bottom"}, ""},
      {"panel.show", "View: Show Panel Tab", {"view", "bottom", "tab", "switch"}, ""},
      {"panel.taller",
       "View: Increase Panel Size",
       {"view", "resize", "bottom", "right", "height", "width"},
       ""},
      {"panel.shorter",
       "View: Decrease Panel Size",
       {"view", "resize", "bottom", "right", "height", "width"},
       ""},
      {"panel.dockRight", "View: Dock Panel Right", {"view", "panel", "terminal", "dock", "position", "side"}, ""},
      {"panel.dockBottom",
       "View: Dock Panel Bottom",
       {"view", "panel", "terminal", "dock", "position", "down"},
       ""},
      {"focus.nextGroup", "View: Focus Next Group", {"focus", "panel", "sidebar", "editor"}, "F6"},
      {"focus.prevGroup", "View: Focus Previous Group", {"focus", "panel", "sidebar", "editor"}, "Shift+F6"},
      {"view.keybindings",
       "Keyboard Shortcuts",
       {"view", "keybindings", "shortcuts", "remap", "rebind", "hotkeys"},
       "Ctrl+K Y"},
      {"about", "About ZUV Editor", {"help", "version", "info"}, ""},
      {"update.check", "Check for Updates\u2026", {"help", "version", "update", "upgrade"}, ""},
  });
  // The hidden command is found by its id although List leaves it out, so a menu can run it while
  // it stays out of listings.
  auto [hidden, ok] = w.reg.Get("apps.addOpenWith");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(hidden.Hidden);
  EXPECT_EQ(hidden.Title, "");
  EXPECT_TRUE(hidden.Keywords.empty());
  for (const auto& c : w.reg.List()) EXPECT_NE(c.ID, "apps.addOpenWith");
}

// A hidden region is skipped, and with both hidden the editor is its own neighbour. A new window
// for each case starts the cycle from the editor again.
TEST(ViewCommands, FocusCyclesTheVisibleRegions) {
  struct Case {
    const char* name;
    bool sidebar, bottom;
    std::vector<std::string> next;  // regions after each press, starting from the editor
  } cases[] = {
      {"both hidden", false, false, {"editor", "editor"}},
      {"both shown", true, true, {"sidebar", "bottom", "editor", "sidebar"}},
      {"only the panel", false, true, {"bottom", "editor"}},
  };
  for (const auto& c : cases) {
    ViewWindow w;
    w.layout(c.sidebar, c.bottom);
    for (const auto& want : c.next) {
      // Presses the real key, so this covers the F6 binding as well as the cycle.
      w.key(widgets::testing::Key(tui::KeyF(6)));
      EXPECT_EQ(w.focus(), want) << c.name;
    }
  }
  ViewWindow w;
  w.layout(true, true);
  // Stepping back from the editor wraps to the last region, the bottom panel, and the next step
  // back reaches the sidebar.
  w.run("focus.prevGroup");
  EXPECT_EQ(w.focus(), "bottom");
  EXPECT_EQ(w.app.Root->Focused, w.output);
  w.run("focus.prevGroup");
  EXPECT_EQ(w.app.Root->Focused, w.explorer);
}

TEST(ViewCommands, FocusCyclingUnderOverlaysAndFromNestedOrHiddenRegions) {
  ViewWindow w;
  w.layout(true, true);
  // A modal dialog blocks the cycle.
  auto dialog = std::make_shared<Leaf>();
  w.app.ShowDialog(dialog);
  w.run("focus.nextGroup");
  // The focus has to stay on the dialog itself, not just outside the side panels.
  EXPECT_EQ(w.app.Root->Focused, dialog);
  w.app.DismissDialog();

  // A non-modal overlay counts as the editor region.
  auto bar = std::make_shared<Leaf>();
  w.app.ShowFindBar(bar);
  w.app.Root->SetFocus(bar);
  // The step after the editor is the sidebar, so a move to the explorer shows that the bar was
  // taken for the editor.
  w.run("focus.nextGroup");
  EXPECT_EQ(w.app.Root->Focused, w.explorer);
  w.app.Root->RemoveOverlay(bar.get());

  // A widget nested inside a side panel is not the panel's own widget: "editor".
  w.app.Root->SetFocus(std::make_shared<Leaf>());
  // The new leaf belongs to none of the panels, which is enough to get the answer a nested widget
  // would get.
  EXPECT_EQ(w.focus(), "editor");
  w.run("focus.nextGroup");
  EXPECT_EQ(w.focus(), "sidebar");

  // The plugins tree counts as the sidebar.
  auto tree = std::make_shared<Leaf>();
  w.app.viewHooks.pluginsInstalledTree = [tree] { return tree; };
  w.app.Root->SetFocus(tree);
  EXPECT_EQ(w.focus(), "sidebar");

  // Focus in a region that is hidden now goes back to the editor.
  w.app.Root->SetFocus(w.output);
  // Hidden after it took the focus, so the current region is missing from the cycle. The editor is
  // expected, not the sidebar that follows it in the order.
  w.layout(true, false);
  w.run("focus.nextGroup");
  EXPECT_EQ(w.focus(), "editor");
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
}

// The same command switches bottom pages or editor tabs, depending on the focus. With the panel
// focused the page changes and tab index 2 stays; with the editor focused the tab wraps from 2 to
// 0.
TEST(ViewCommands, NextTabFollowsTheFocusedRegion) {
  ViewWindow w;
  w.layout(true, true);
  w.tab("/t/a");
  w.tab("/t/b");
  w.tab("/t/c");
  w.app.FocusPanel();
  w.run("tab.next");
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "problems");
  EXPECT_EQ(w.app.Root->Focused, w.problems);
  EXPECT_EQ(w.group().ActiveTabIndex(), 2);
  w.app.focusEditor();
  w.run("tab.next");
  EXPECT_EQ(w.group().ActiveTabIndex(), 0);
}

// Show Changes lands on the list of files, wherever the panel's focus was left: the keys
// typed next stage or open files and never become a commit message.
TEST(ViewCommands, ShowChangesFocusesTheListNotTheCommitMessage) {
  ViewWindow w;
  // A real changes panel and not a leaf, because the test is about the focus inside the panel.
  auto panel = NewChangesPanelWithProvider(std::make_shared<git::Provider>(), {});
  w.app.Sidebar->AddPanel("changes", "Changes", panel->Adapter);
  w.app.Changes = panel;
  w.run("sidebar.changes");
  ASSERT_EQ(w.app.Root->Focused, panel->Adapter);
  // Leaves the inner focus on the commit message before going to the editor, so the second run has
  // something to correct.
  ASSERT_TRUE(panel->Adapter->Focus().Focus(panel->Input.get()));
  w.app.focusEditor();
  w.run("sidebar.changes");
  EXPECT_EQ(w.app.Root->Focused, panel->Adapter);
  EXPECT_EQ(panel->Adapter->FocusedWidget(), panel->Tree);
  // Had the message kept the inner focus, this key would end up in its text.
  w.key(widgets::testing::Key(tui::KeyRune, "j"));
  EXPECT_EQ(panel->Input->Text(), "");
}

TEST(ViewCommands, SidebarWidth) {
  ViewWindow w;
  w.layout(false, false);
  w.app.SplitPanel->DividerPos = 24;
  // Narrowing a hidden sidebar neither shows it nor touches the stored 24.
  w.run("sidebar.narrower");
  EXPECT_FALSE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.SplitPanel->DividerPos, 24);

  // Widening shows the sidebar at 24 + 1 = 25 and saves both the width and the fact that it is
  // shown.
  w.run("sidebar.wider");
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.SplitPanel->DividerPos, 25);
  EXPECT_EQ(config::LoadState().SidebarWidth, 25);
  EXPECT_FALSE(config::LoadState().SidebarHidden);

  // Two steps from 25 give 23, now that the sidebar is visible.
  w.run("sidebar.narrower");
  w.run("sidebar.narrower");
  EXPECT_EQ(w.app.SplitPanel->DividerPos, 23);
  EXPECT_EQ(config::LoadState().SidebarWidth, 23);
}

TEST(ViewCommands, PanelSize) {
  ViewWindow w;
  w.connectTerminals();
  // A running terminal makes the fitting visible: its row count changes only when the panel's size
  // has been passed on to it.
  ASSERT_TRUE(w.app.SpawnTerminalSpec({}).ok());
  // Set by hand after the start, so the first command meets a hidden panel whatever starting a
  // terminal did to the layout.
  w.app.ContentSplit->ShowBottom = false;
  auto rows = [&] { return w.app.Terminals[0].Term->Size().second; };
  w.app.ContentSplit->BottomH = 12;
  // Taken before the first command. Writing BottomH directly tells the terminal nothing, so this
  // is still the size it was started with.
  const int started = rows();
  w.run("panel.shorter");
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.ContentSplit->BottomH, 12);
  EXPECT_EQ(rows(), started);  // not laid out while hidden

  w.run("panel.taller");
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.ContentSplit->BottomH, 13);
  EXPECT_EQ(config::LoadState().PanelHeight, 13);
  // Only the difference of one row is compared, so the test does not depend on how many rows the
  // panel uses for its own frame.
  const int taller = rows();
  w.run("panel.shorter");
  EXPECT_EQ(w.app.ContentSplit->BottomH, 12);
  EXPECT_EQ(rows(), taller - 1);

  // The position is saved as a word, checked in both directions so that a value left from the
  // first command cannot pass for the second.
  w.run("panel.dockRight");
  EXPECT_EQ(w.app.ContentSplit->Position, ui::SplitPosition::Right);
  EXPECT_EQ(config::LoadState().PanelPosition, "right");
  w.run("panel.dockBottom");
  EXPECT_EQ(config::LoadState().PanelPosition, "bottom");
}

TEST(ViewCommands, ShowPanelTab) {
  ViewWindow w;
  // The bottom panel starts hidden here; choosing a page has to show it as well.
  w.run("panel.show");
  auto d = w.dialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Title, "Show Panel");
  auto sel = std::dynamic_pointer_cast<widgets::SelectWidget>(d->Content);
  ASSERT_TRUE(sel);
  // The items follow the order in which the pages were added, which puts Problems at index 1.
  ASSERT_EQ(sel->Config.Items.size(), 2u);
  EXPECT_EQ(sel->Config.Items[1].ID, "problems");
  EXPECT_EQ(sel->Config.Items[1].Label, "Problems");
  // Calls the selection handler directly. The dialog has to close before the focus moves, or the
  // chosen page would not keep it.
  sel->Config.OnSelect("problems");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "problems");
  EXPECT_EQ(w.app.Root->Focused, w.problems);

  // With no bottom panels there is nothing to choose.
  testing::EditorWindow bare;
  // Here the panel exists but has no pages, which is a different case from having no panel.
  bare.app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
  registerViewCommands(bare.app);
  bare.run("panel.show");
  EXPECT_EQ(bare.dialogs(), 0u);
}

TEST(ViewCommands, SearchAndReplaceInFiles) {
  ViewWindow w;
  bool replace = false;
  int prefilled = 0;
  // These hooks take the place of the search panel's own logic, with replace holding the mode that
  // the command reads and sets.
  w.app.viewHooks.searchReplaceMode = [&] { return replace; };
  w.app.viewHooks.SetReplaceMode = [&](bool on) { replace = on; };
  w.app.viewHooks.prefillSearchInput = [&] { prefilled++; };
  w.layout(false, false);

  // The sidebar is hidden at first, so the mode goes on; the two runs after it find the search
  // panel in front and flip the mode off and on again.
  w.run("sidebar.searchReplace");
  EXPECT_TRUE(replace);
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.Sidebar->ActivePanel, "search");
  EXPECT_EQ(w.app.Root->Focused, w.search);
  w.run("sidebar.searchReplace");
  EXPECT_FALSE(replace);
  w.run("sidebar.searchReplace");
  EXPECT_TRUE(replace);

  // Another side panel showing: always on.
  w.run("sidebar.explorer");
  EXPECT_EQ(w.app.Root->Focused, w.explorer);
  // The mode was already on when the explorer came to the front. A plain flip would switch it off
  // here.
  w.run("sidebar.searchReplace");
  EXPECT_TRUE(replace);
  // The command ran four times and prefilled each time, also when it switched the mode off.
  // Showing the explorer adds nothing.
  EXPECT_EQ(prefilled, 4);

  // A side panel that is not in the window: nothing happens.
  w.app.focusEditor();
  // No outline panel was added to this sidebar, so the active page and the focus both stay.
  w.run("sidebar.outline");
  EXPECT_EQ(w.app.Sidebar->ActivePanel, "search");
  EXPECT_EQ(w.focus(), "editor");
}

// A positive setting is a number of lines; zero and negative values scroll half of the ten-row
// viewport, which gives 5.
TEST(ViewCommands, ScrollByTheSettingOrHalfAPage) {
  struct Case {
    int scrollLines;
    int want;
  } cases[] = {{3, 3}, {0, 5}, {-2, 5}};
  for (const auto& c : cases) {
    ViewWindow w;
    std::string text;
    // The text is far longer than any step, so the end of the document cannot cut a scroll short.
    for (int i = 0; i < 100; i++) text += "line\n";
    w.tab("/t/long", text);
    w.group().Editor->Viewport->Height = 10;
    w.app.Settings.Editor.ScrollLines = c.scrollLines;
    w.run("view.scrollDown");
    EXPECT_EQ(w.group().Editor->Cursor->Line, c.want) << c.scrollLines;
    // The same distance back must end exactly on the first line.
    w.run("view.scrollUp");
    EXPECT_EQ(w.group().Editor->Cursor->Line, 0) << c.scrollLines;
  }
}

TEST(ViewCommands, ToggleTerminalMakesAnUnusableHeightHalfTheSplit) {
  // In a split of 40 rows 3 is too small and 37 lies above 40 - 4 = 36, so both become 20, half
  // the split; 12 is usable and stays.
  for (int64_t stored : {3, 37, 12}) {
    ViewWindow w;
    w.connectTerminals();
    w.layout(true, false);
    w.app.ContentSplit->BottomH = stored;
    w.run("terminal.toggle");
    EXPECT_TRUE(w.app.ContentSplit->ShowBottom) << stored;
    EXPECT_EQ(w.app.ContentSplit->BottomH, stored == 12 ? 12 : 20) << stored;
    ASSERT_EQ(w.app.Terminals.size(), 1u) << stored;  // none existed: one starts
    EXPECT_EQ(w.app.Root->Focused, w.app.TerminalPanel);
    // The second toggle hides the panel but does not end the shell, so the terminal count is still
    // one.
    w.run("terminal.toggle");
    EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
    EXPECT_EQ(w.focus(), "editor");
    EXPECT_EQ(w.app.Terminals.size(), 1u);
  }
}

// With another bottom tab showing, the toggle brings the terminal forward instead of
// hiding the panel the user meant to type into.
TEST(ViewCommands, ToggleTerminalOverAnotherTabShowsTheTerminal) {
  ViewWindow w;
  w.connectTerminals();
  w.layout(true, true);
  // Page and focus are both set, as they would be for a user working in Output.
  w.app.BottomPanel->SetActivePanel("output");
  w.app.Root->SetFocus(w.output);
  w.run("terminal.toggle");
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "terminal");
  ASSERT_EQ(w.app.Terminals.size(), 1u);
  EXPECT_EQ(w.app.Root->Focused, w.app.TerminalPanel);
  // Now the terminal itself is in front, so the same command hides the panel.
  w.run("terminal.toggle");
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.focus(), "editor");

  // The same for the full-screen toggle over a full-screen Output.
  w.run("terminal.fullscreen");
  w.app.BottomPanel->SetActivePanel("output");
  w.run("terminal.fullscreen");
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "terminal");
  EXPECT_EQ(w.app.ContentSplit->BottomH, 39);
  w.run("terminal.fullscreen");
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
}

TEST(ViewCommands, FullscreenTerminalTwiceHidesTheArea) {
  ViewWindow w;
  w.connectTerminals();
  w.layout(true, false);
  w.run("terminal.fullscreen");
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  // One row of the split's 40 remains outside the panel.
  EXPECT_EQ(w.app.ContentSplit->BottomH, 39);
  EXPECT_EQ(w.app.Terminals.size(), 1u);
  w.run("terminal.fullscreen");
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.focus(), "editor");
}

TEST(ViewCommands, ShortcutForwardingIsAnnouncedAndNotSaved) {
  ViewWindow w;
  // No terminal is connected here: the switch belongs to the window's root and not to a single
  // terminal.
  w.run("terminal.toggleShortcutForwarding");
  EXPECT_TRUE(w.app.Root->ForwardShortcuts);
  EXPECT_EQ(w.app.Status.Notification, "Shortcuts forwarded to terminal");
  w.run("terminal.toggleShortcutForwarding");
  EXPECT_FALSE(w.app.Root->ForwardShortcuts);
  EXPECT_EQ(w.app.Status.Notification, "ZUV shortcuts take priority");
  // The folder is this window's own and starts out empty, so a settings file there could only have
  // come from these commands.
  EXPECT_FALSE(std::filesystem::exists(w.dir.Join("settings.json")));
}

TEST(ViewCommands, SendNextKeyArmsOnlyAFocusedTerminalWithoutOverlays) {
  ViewWindow w;
  w.connectTerminals();
  ASSERT_TRUE(w.app.SpawnTerminalSpec({}).ok());
  auto& view = *w.app.Terminals[0].Widget;
  // Set explicitly, because starting a terminal may have moved the focus to it.
  w.app.Root->SetFocus(w.app.EditorGroup);
  w.run("terminal.sendNextKey");
  EXPECT_FALSE(view.sendNextKey);  // the editor has the focus

  // The terminal has the focus before the dialog opens, so the dialog is the one thing that can
  // stop the key from being armed.
  w.app.Root->SetFocus(w.app.TerminalPanel);
  w.app.ShowConfirmDialogEx("", "Sure?", {"OK"}, {[] {}});
  w.run("terminal.sendNextKey");
  EXPECT_FALSE(view.sendNextKey);  // a dialog is open
  w.app.Root->PopOverlay();

  // Focused again after the dialog is gone, which leaves both conditions met for the last run.
  w.app.Root->SetFocus(w.app.TerminalPanel);
  w.run("terminal.sendNextKey");
  EXPECT_TRUE(view.sendNextKey);
}

TEST(ViewCommands, HooksOfLaterPanels) {
  ViewWindow w;
  std::vector<std::string> calls;
  // A remembered explorer row lets the hook below tell whether it was cleared before the call or
  // still held.
  w.app.ExplorerContextNode = std::make_shared<widgets::TreeNode>();
  w.app.viewHooks.showAddApp = [&](bool openWith) {
    calls.push_back(openWith ? "addOpenWith" : "add");
    if (w.app.ExplorerContextNode) calls.push_back("row kept");
  };
  // Replaces the hook that registerViewCommands set in the constructor; the command reads it when
  // it runs, so the new one is called.
  w.app.viewHooks.showKeybindings = [&](const std::string& id) { calls.push_back("keys:" + id); };
  // The order counts: apps.add has to run first, since apps.addOpenWith clears the row for
  // whatever follows.
  for (const char* id : {"apps.add", "apps.addOpenWith", "view.keybindings"}) EXPECT_TRUE(w.run(id));
  // Only the explorer's "Open with" entry forgets the explorer row.
  EXPECT_EQ(calls, (std::vector<std::string>{"add", "row kept", "addOpenWith", "keys:"}));
  EXPECT_EQ(w.app.ExplorerContextNode, nullptr);
  // Unset hooks do nothing.
  for (const char* id : {"sidebar.apps", "apps.openCurrentFileWith", "update.check"}) EXPECT_TRUE(w.run(id));
}

}  // namespace
}  // namespace zuv::app
