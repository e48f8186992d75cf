/*
 * Checks what the wired callbacks do to a real window built in a sandbox folder. CallbackWired
 * builds the window with its commands and keys and can swap a command for a counter; testing::Full
 * also draws a frame, so that explorer rows have screen cells. The tests call callback fields
 * directly or send keys and mouse events through the root, then compare focus, menu labels, tabs
 * and registered commands. Anything that depends on layout, such as hidden tabs or a row's
 * position, needs a drawn frame first.
 */
#include "app/wiring/widget_callbacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "app/commands/search_commands.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/commit_detail.h"
#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/diff_open.h"
#include "app/sourcecontrol/pr_review.h"
#include "app/sourcecontrol/source_control.h"
#include "app/shell/find_bar.h"
#include "app/shell/testing_shell_test.h"
#include "app/wiring/registration.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/testing_menus_test.h"
#include "base/filepath.h"
#include "command/command.h"
#include "config/keys.h"
#include "terminal/terminal.h"
#include "ui/commitview/changes_group.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/group/workbench_strip.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/explorer.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tabbar_widget.h"
#include "widgets/button.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

// A built window with every command registered and the default keys bound.
struct CallbackWired {
  // The order of the members matters on teardown, which runs backwards: the window goes before the
  // registry its App points to, and before the folder its files are in.
  testing::Sandbox sb;
  command::Registry reg;
  std::unique_ptr<testing::Window> w;
  // Owned by the window and valid as long as it is.
  App* app = nullptr;

  explicit CallbackWired(std::vector<std::string> args = {}, int width = 100, int height = 30) {
    for (auto& a : args) {
      if (a == "proj") std::filesystem::create_directories(sb.Work("proj"));
      // The text is relied on below: "two" occurs twice, once as the whole second line and once at
      // the end of the third, which is 9 characters long. Other file types are not created here.
      if (a.ends_with(".txt")) sb.Write(a, "one\ntwo\nthree two\n");
    }
    w = std::make_unique<testing::Window>(args, config::AppConfig{}, width, height);
    app = w->app.get();
    w->Init();
    // The registry has to be in place before RegisterCommands, which also wires the widgets; the
    // keys are bound last, when both the bindings and the commands they name exist.
    app->Reg = &reg;
    app->Keybindings = config::DefaultKeybindings();
    RegisterCommands(*app);
    app->RebindKeys();
  }
  // Replaces a command with one that counts its runs.
  int* count(const std::string& id) {
    // The number is shared by the handler and the fixture, so the returned pointer stays valid for
    // the fixture's life even if the command is replaced again. Registering under an existing ID
    // replaces it, so call this after construction.
    auto n = std::make_shared<int>(0);
    counters.push_back(n);
    reg.Register({id, id, "", {}, [n] { ++*n; }});
    return n.get();
  }
  std::shared_ptr<ui::ContextMenuWidget> menu() { return testing::TopMenu(*app); }
  std::vector<std::string> labels() { return testing::MenuLabels(*app); }
  ui::EditorGroupWidget& group() { return *app->EditorGroup; }
  std::vector<std::shared_ptr<int>> counters;
};

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The focus command is replaced by a counter, so the expected value is how often it ran: once for
// a plain press, not at all when a dialog is open or the focus is claimed.
TEST(WidgetCallbacks, SidebarPressFocusesTheSidebarOnlyWithoutModalOverlayOrClaimedFocus) {
  struct Case {
    const char* name;
    bool modal, claimed;
    int want;
  } cases[] = {
      {"plain press", false, false, 1},
      {"modal dialog open", true, false, 0},
      {"focus claimed by the panel", false, true, 0},
  };
  for (const auto& c : cases) {
    // Each case gets its own window, because an open dialog or a claimed focus would carry over
    // into the next case.
    CallbackWired wd({"proj"});
    int* ran = wd.count("sidebar.focus");
    if (c.modal) wd.app->ShowDialog(std::make_shared<widgets::testing::Leaf>());
    if (c.claimed) wd.app->Root->ClaimFocus();
    ASSERT_TRUE(wd.app->SplitPanel->OnLeftClick) << c.name;
    wd.app->SplitPanel->OnLeftClick();
    EXPECT_EQ(*ran, c.want) << c.name;
  }
  // The same through the window: a press on the body of a panel that takes it.
  CallbackWired wd({"proj"});
  int* ran = wd.count("sidebar.focus");
  auto panel = std::make_shared<widgets::testing::Leaf>();
  // The panel reports the press as handled but does not claim the focus. Handling alone must not
  // keep the sidebar from being focused.
  panel->onEvent = [](const tui::Event&) { return widgets::EventHandled; };
  wd.app->Sidebar->ReplacePanelWidget(wd.app->Sidebar->ActivePanel, panel);
  // Draws a frame, so the new panel has its place before the press at column 5, row 8 is sent to
  // it.
  wd.w->RunQueued();
  wd.app->Root->HandleEvent(widgets::testing::Mouse(5, 8, tui::ButtonPrimary));
  // No buttons held means the release, which ends the press.
  wd.app->Root->HandleEvent(widgets::testing::Mouse(5, 8, 0));
  EXPECT_EQ(*ran, 1);
}

TEST(WidgetCallbacks, ContentSplitClicksFollowTheSameRule) {
  CallbackWired wd({"proj"});
  // A widget outside the splits holds the focus at the start, so a move to either side is visible
  // and a blocked click leaves it here.
  auto other = std::make_shared<widgets::testing::Leaf>();
  wd.app->Root->SetFocus(other);
  wd.app->Root->ClaimFocus();
  // The claim made above stands for a widget that took the focus during this press, so the split
  // must leave it alone.
  wd.app->ContentSplit->OnTopClick();
  EXPECT_EQ(wd.app->Root->Focused, other);
  // A new press of the first button clears the claim.
  wd.app->Root->HandleEvent(widgets::testing::Mouse(0, 29, tui::ButtonPrimary));
  wd.app->Root->HandleEvent(widgets::testing::Mouse(0, 29, 0));
  // The press just sent may have moved the focus itself, so it is put back before the same click
  // is tried without a claim.
  wd.app->Root->SetFocus(other);
  wd.app->ContentSplit->OnTopClick();
  EXPECT_EQ(wd.app->Root->Focused.get(), static_cast<widgets::Widget*>(wd.app->EditorGroup.get()));
  wd.app->ContentSplit->OnBottomClick();
  EXPECT_EQ(wd.app->Root->Focused, wd.app->BottomPanel->ActiveWidget());
}

TEST(WidgetCallbacks, EditorTabMenuOffersOnlyMovesWithinTheTabsKind) {
  CallbackWired wd;
  auto& g = wd.group();
  for (const char* p : {"a.txt", "b.txt", "c.txt", "d.txt"}) ui::testing::AddTab(g, std::string("/t/") + p, p);
  // Pin the first two: a and b stay ahead of c and d.
  for (int i : {0, 1}) {
    // Pinning works on the active tab, so each one is switched to first. Going through them in
    // order keeps a ahead of b.
    g.SwitchTab(i);
    g.TogglePinTab();
  }
  ASSERT_EQ(g.pinnedCount, 2);
  struct Case {
    int index;
    const char* pin;
    bool left, right;
  } cases[] = {
      {0, "Unpin Tab", false, true},
      {1, "Unpin Tab", true, false},  // the last pinned tab: unpinned ones follow
      {2, "Pin Tab", false, true},    // the first unpinned tab: pinned ones precede
      {3, "Pin Tab", true, false},
  };
  for (const auto& c : cases) {
    // The rows are built for each index while the active tab stays the same, which shows that they
    // follow the argument and not the active tab.
    auto l = testing::RowLabels(editorTabMenuRows(*wd.app, c.index));
    EXPECT_TRUE(has(l, c.pin)) << c.index;
    EXPECT_EQ(has(l, "Move Tab Left"), c.left) << c.index;
    EXPECT_EQ(has(l, "Move Tab Right"), c.right) << c.index;
  }
}

// Covers both halves of the right-click: the switch to the clicked tab, and a menu whose commands
// then act on that tab.
TEST(WidgetCallbacks, TabRightClickSwitchesThenOpensTheMenuThatActsOnThatTab) {
  CallbackWired wd;
  auto& g = wd.group();
  for (const char* p : {"a.txt", "b.txt"}) ui::testing::AddTab(g, std::string("/t/") + p, p);
  // The tab added last is active. Clicking index 0 therefore needs a real switch.
  ASSERT_EQ(g.active, 1);
  g.TabBar->OnTabRightClick(0, 5, 2);
  EXPECT_EQ(g.active, 0);
  // Tab 0 of two unpinned tabs has a neighbour only on its right, so "Move Tab Right" is there and
  // "Move Tab Left" is not.
  const std::vector<std::string> want{"Close", "Close Others", "Close All", "Close All Saved", "-", "Pin Tab",
                                      "Move Tab Right", "-", "Copy Absolute Path", "Copy Relative Path",
                                      "Reveal in Explorer"};
  EXPECT_EQ(wd.labels(), want);
  // The items stand in the order of the labels above, separators included: 0 is "Close" and 5 is
  // "Pin Tab".
  auto m = wd.menu();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Items[0].Shortcut, wd.app->KeyFor("tab.close"));
  // Rules out that the comparison above passed only because both sides were empty.
  EXPECT_FALSE(m->Items[0].Shortcut.empty());
  // Choosing "Pin Tab" pins the tab the menu was opened on.
  m->OnExec(m->Items[5].Command);
  EXPECT_EQ(g.pinnedCount, 1);
  EXPECT_EQ(g.tabs[0].FilePath, "/t/a.txt");
}

TEST(WidgetCallbacks, TabCloseAndUnpinButtonsActOnTheirOwnTab) {
  CallbackWired wd;
  auto& g = wd.group();
  for (const char* p : {"a.txt", "b.txt", "c.txt"}) ui::testing::AddTab(g, std::string("/t/") + p, p);
  // The active tab is c, the last one added. That a is closed and b moves to index 0 proves that
  // the handler switches before it runs the command.
  g.TabBar->OnTabClose(0);
  ASSERT_EQ(g.TabCount(), 2);
  EXPECT_EQ(g.tabs[0].FilePath, "/t/b.txt");
  // With a gone, index 1 is c.
  g.SwitchTab(1);
  g.TogglePinTab();  // c moves to the front, pinned
  ASSERT_EQ(g.pinnedCount, 1);
  // The order is now c, b. Making b active means the unpin button of tab 0 is pressed on a tab
  // that is not active.
  g.SwitchTab(1);
  g.TabBar->OnTabUnpin(0);
  EXPECT_EQ(g.pinnedCount, 0);
}

TEST(WidgetCallbacks, ReopenClosedTabIsDisabledUntilATabWasClosed) {
  CallbackWired wd({"notes.txt"});
  auto rows = wd.app->tabMoreMenu();
  EXPECT_EQ(testing::RowLabels(rows),
            (std::vector<std::string>{"Reopen Closed Tab", "-", "Close All", "Close All Saved"}));
  // Nothing has been closed in this window yet, so there is nothing to reopen. The row is shown
  // disabled rather than left out.
  EXPECT_TRUE(rows[0].Disabled);
  EXPECT_EQ(rows[0].Shortcut, wd.app->KeyFor("tab.reopenClosed"));
  EXPECT_FALSE(rows[2].Disabled);
  ASSERT_TRUE(wd.reg.Execute("tab.close"));
  // The rows are asked for again because the earlier vector is a snapshot: its first row would
  // still read as disabled.
  EXPECT_FALSE(wd.app->tabMoreMenu()[0].Disabled);
}

TEST(WidgetCallbacks, MoreButtonOfTheTabStripOpensTheTabMoreMenu) {
  CallbackWired wd({"notes.txt"});
  auto strip = std::dynamic_pointer_cast<ui::WorkbenchTabStrip>(wd.group().TabBar);
  // The handler is set only when the strip is of this type and has the button, so all three are
  // checked before the call.
  ASSERT_TRUE(strip && strip->Bar->MoreButton && strip->Bar->MoreButton->OnClick);
  strip->Bar->MoreButton->OnClick(96, 2);
  EXPECT_EQ(wd.labels(), (std::vector<std::string>{"Reopen Closed Tab", "-", "Close All", "Close All Saved"}));
}

// Opens the overflow menu twice to show that repeated registration replaces commands and does not
// pile them up.
TEST(WidgetCallbacks, OverflowMenuRegistersEachHiddenPanelOnceAndActivatesIt) {
  CallbackWired wd({"proj"}, 100, 30);
  auto& sb = *wd.app->Sidebar;
  // At 12 columns not all sidebar tabs fit. Which ones are hidden is settled by the frame drawn
  // next.
  wd.app->SetSidebarWidth(12);
  wd.w->RunQueued();  // a frame: the narrow strip hides tabs
  auto [ids, labels] = sb.HiddenTabs();
  ASSERT_FALSE(ids.empty());
  std::vector<std::string> registered;
  // Set after the window is built, so only registrations made by the overflow menu are recorded.
  wd.reg.OnRegister = [&](const command::Command& c) { registered.push_back(c.ID); };
  for (int i = 0; i < 2; ++i) {
    sb.Tabs->Config.OnOverflow(5, 2);
    EXPECT_EQ(wd.labels(), labels);
    // The menu is removed so that the second round opens its own instead of stacking on the first.
    wd.app->Root->PopOverlay();
  }
  // With two hidden panels, for example, two openings make four registrations, yet the list
  // counted below holds only two commands.
  EXPECT_EQ(registered.size(), 2 * ids.size());
  size_t overflowCommands = 0;
  for (const auto& c : wd.reg.List()) overflowCommands += c.ID.starts_with("sidebar.overflow.");
  EXPECT_EQ(overflowCommands, ids.size());
  auto [c, ok] = wd.reg.Get("sidebar.overflow." + ids.back());
  ASSERT_TRUE(ok);
  EXPECT_EQ(c.Title, labels.back());
  // Runs the command of the last hidden panel, which must then become the active one.
  wd.reg.Execute(c.ID);
  EXPECT_EQ(sb.ActivePanel, ids.back());
}

TEST(WidgetCallbacks, BottomOverflowCommandAlsoFocusesThePanel) {
  CallbackWired wd;
  auto rowsBefore = registerOverflowRows(*wd.app, true);
  EXPECT_TRUE(rowsBefore.empty());  // nothing drawn yet, nothing hidden
  // The panel has to be visible to be laid out. Docked right and 14 columns wide, its strip is too
  // narrow for all its tabs.
  wd.app->ContentSplit->ShowBottom = true;
  wd.app->ContentSplit->Position = ui::SplitPosition::Right;
  wd.app->ContentSplit->RightW = 14;
  wd.w->RunQueued();
  auto rows = registerOverflowRows(*wd.app, true);
  ASSERT_FALSE(rows.empty());
  wd.reg.Execute(rows.front().Command);
  // The ID ends in the panel's own ID, so prefix plus active panel must give back the command that
  // was run.
  EXPECT_EQ("bottom.overflow." + wd.app->BottomPanel->ActivePanel, rows.front().Command);
  EXPECT_EQ(wd.app->Root->Focused, wd.app->BottomPanel->ActiveWidget());
}

// A file reference the user Ctrl+clicks in the bottom terminal opens in the editor,
// and the keys typed next go to it, not back to the shell under the pointer.
TEST(WidgetCallbacks, AFileLinkClickedInTheTerminalGivesTheDocumentTheFocus) {
  CallbackWired wd({"proj"});
  std::string text;
  for (int i = 1; i <= 50; i++) text += "line " + std::to_string(i) + "\n";
  wd.sb.Write("proj/zpipe.c", text);
  wd.app->Settings.Terminal.Shell = "/bin/sh";
  wd.app->Settings.Terminal.ShellIntegration = false;
  wd.app->SpawnTerminal();
  ASSERT_EQ(wd.app->Terminals.size(), 1u);
  // The new terminal holds the focus, so finding it in the editor group later must be the work of
  // the click.
  ASSERT_EQ(wd.app->Root->Focused, wd.app->TerminalPanel);
  auto term = wd.app->Terminals[0].Term;
  // The number is passed as an argument to printf. The echoed command thus reads "%d" where the
  // output reads "46", and the search below can match only the output. The carriage return acts as
  // Enter.
  term->WriteString("printf 'zpipe.c:%d:5: error\\n' 46\r");
  const std::string shown = "zpipe.c:46:5: error";
  // The line on the screen: the shell's output, not the echoed command.
  int row = -1;
  // The shell answers in its own time, so the screen is polled: up to 600 rounds with 20 ms
  // between them, about 12 seconds, ending at the first match.
  for (int tries = 0; tries < 600 && row < 0; tries++) {
    wd.w->RunQueued();
    for (int y = 0; y < 30 && row < 0; y++)
      if (wd.w->Row(y).find(shown) != std::string::npos) row = y;
    if (row < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(row, 0) << wd.w->Screen();
  // Two cells into the match puts the pointer on the link and not on its edge. The byte offset
  // serves as the column only because each cell is one byte here.
  const int x = static_cast<int>(wd.w->Row(row).find(shown)) + 2;  // rows here are one byte per cell
  // First a move with Ctrl held and no button, then the press and the release, as a real pointer
  // would send them.
  wd.app->Root->HandleEvent(widgets::testing::Mouse(x, row, 0, tui::ModCtrl));
  wd.app->Root->HandleEvent(widgets::testing::Mouse(x, row, tui::ButtonPrimary, tui::ModCtrl));
  wd.app->Root->HandleEvent(widgets::testing::Mouse(x, row, 0, tui::ModCtrl));
  EXPECT_EQ(base::Base(wd.group().ActiveFilePath()), "zpipe.c");
  ASSERT_TRUE(wd.group().ActiveCursor());
  // The link counts lines from 1 and the cursor from 0, so 46 becomes 45.
  EXPECT_EQ(wd.group().ActiveCursor()->Line, 45);
  EXPECT_EQ(wd.app->Root->Focused.get(), static_cast<widgets::Widget*>(wd.app->EditorGroup.get()));
  // The shell is a real process, so it is closed before the window and its folder are torn down.
  wd.app->closeEveryTerminal();
}

// The same for a search result clicked in the sidebar.
TEST(WidgetCallbacks, ASearchResultClickedInTheSidebarKeepsTheDocumentFocused) {
  CallbackWired wd({"proj", "proj/a.txt"});
  wd.app->FocusSidebar();
  // The sidebar has the focus at this point, and the click below would run sidebar.focus and take
  // it back. It stays in the editor only because the navigation claims it for the rest of the
  // press.
  NavigateToSearchMatch(*wd.app, wd.sb.Work("proj/a.txt"), 2, 0);
  wd.app->SplitPanel->OnLeftClick();  // as the press that opened it ends in the sidebar
  EXPECT_EQ(wd.app->Root->Focused.get(), static_cast<widgets::Widget*>(wd.app->EditorGroup.get()));
}

// Every source-control view opened by a press in the sidebar keeps the focus once the
// press ends there.
TEST(WidgetCallbacks, ASourceControlViewOpenedFromTheSidebarKeepsTheFocus) {
  struct Case {
    const char* name;
    // Opens one view in the given window. The focus check after it is the same for each case.
    std::function<void(CallbackWired&)> open;
  } cases[] = {
      {"current changes",
       [](CallbackWired& wd) {
         changesGroup g;
         g.Dir = wd.sb.Work("proj");
         g.Name = "proj";
         wd.app->Changes->groups.push_back(g);
         OpenCurrentChanges(*wd.app);
       }},
      {"commit detail", [](CallbackWired& wd) { OpenCommitDetail(*wd.app, wd.sb.Work("proj"), "0123456789abcdef", "0123456"); }},
      {"pull-request description",
       [](CallbackWired& wd) {
         ui::ChangesGroup g;
         g.Dir = wd.sb.Work("proj");
         g.Name = "PR #1";
         g.IsPR = true;
         g.PRURL = "https://example.invalid/o/r/pull/1";
         OpenPRDetail(*wd.app, g);
       }},
      {"changed file", [](CallbackWired& wd) { wd.app->Changes->OnOpenFile(wd.sb.Work("proj/a.txt")); }},
      {"conflicted file", [](CallbackWired& wd) { openConflictedFile(*wd.app, wd.sb.Work("proj/a.txt"), "a.txt"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackWired wd({"proj", "proj/a.txt"});
    // The panel is swapped for one without a provider. The callbacks set during registration
    // belong to the old panel, so the new one has to be wired again.
    wd.app->Changes = NewChangesPanelWithProvider(nullptr, {});
    wireChangesPanel(*wd.app);
    // Set outright, so the result does not hang on the default of the setting.
    wd.app->Settings.Editor.FocusOnOpen = true;
    // Starts in the sidebar, as a press there would, so the focus has to be moved by the view that
    // opens.
    wd.app->FocusSidebar();
    c.open(wd);
    wd.app->SplitPanel->OnLeftClick();  // the press that opened it ends in the sidebar
    EXPECT_EQ(wd.app->Root->Focused.get(), static_cast<widgets::Widget*>(wd.app->EditorGroup.get()));
  }
}

TEST(WidgetCallbacks, BottomTabClickActivatesAndFocusesButIgnoresIndicesPastTheEnd) {
  CallbackWired wd;
  auto& bp = *wd.app->BottomPanel;
  const auto before = bp.ActivePanel;
  auto focused = wd.app->Root->Focused;
  // The number of panels is the first index past the end; together with -1 below it tests both
  // edges of the range.
  bp.Tabs->Config.OnTabClick(static_cast<int64_t>(bp.PanelIDs().size()));
  bp.Tabs->Config.OnTabClick(-1);
  EXPECT_EQ(bp.ActivePanel, before);
  EXPECT_EQ(wd.app->Root->Focused, focused);
  const auto ids = bp.PanelIDs();
  // Index 3 presumes at least four bottom panels. The same position in the ID list names the panel
  // that must become active.
  bp.Tabs->Config.OnTabClick(3);
  EXPECT_EQ(bp.ActivePanel, ids[3]);
  EXPECT_EQ(wd.app->Root->Focused, bp.ActiveWidget());
}

TEST(WidgetCallbacks, BottomPanelActionsAndMenu) {
  CallbackWired wd;
  // The list filled in by the wiring: 0 is the add button, 1 the more button.
  auto& actions = wd.app->BottomPanel->Tabs->Config.Actions;
  ASSERT_EQ(actions.size(), 2u);
  // The button runs its command by ID, so a replacement made after the wiring is what it reaches,
  // and no shell is started.
  int* terminals = wd.count("terminal.new");
  actions[0].OnClick(0, 0);
  EXPECT_EQ(*terminals, 1);
  actions[1].OnClick(60, 20);
  EXPECT_EQ(wd.labels(), (std::vector<std::string>{"New Terminal", "-", "Close Terminal", "Close All Terminals", "-",
                                                   "Dock Right", "Close Panel"}));
  // The rows are built from the split's position at each call. Moving the panel changes row 5 at
  // once, both its label and its command.
  wd.app->ContentSplit->Position = ui::SplitPosition::Right;
  EXPECT_EQ(bottomPanelMenuRows(*wd.app)[5].Label, "Dock Bottom");
  EXPECT_EQ(bottomPanelMenuRows(*wd.app)[5].Command, "panel.dockBottom");
}

TEST(WidgetCallbacks, EmptyEditorAreaShowsTheWelcomePageOnlyWhenAskedAndWithoutFolders) {
  struct Case {
    const char* name;
    bool flag, folder, want;
  } cases[] = {
      {"flag set, no folder", true, false, true},
      {"flag unset", false, false, false},
      {"flag set, a folder open", true, true, false},
  };
  for (const auto& c : cases) {
    // The window starts with a single file, so closing that tab empties the group and fires its
    // callback.
    CallbackWired wd({"notes.txt"});
    // Set after the window was built; the callback reads it only when the group becomes empty.
    wd.app->welcomeWhenEmpty = c.flag;
    if (c.folder) wd.app->Workspace.AddFolder(wd.sb.Work());
    ASSERT_TRUE(wd.reg.Execute("tab.close")) << c.name;
    EXPECT_EQ(wd.app->welcomeIsEmptyState, c.want) << c.name;
    EXPECT_EQ(wd.group().EmptyStateID == "welcome", c.want) << c.name;
  }
}

TEST(WidgetCallbacks, SidebarSwitchDropsAndRestoresTheWorkspaceSearchHighlights) {
  CallbackWired wd({"proj", "notes.txt"});
  auto& sb = *wd.app->Sidebar;
  // Stands in for the search panel's input, so the highlights have a query without any typing.
  wd.app->searchPanelQuery = [] { return SearchPanelQuery{"two"}; };
  auto& pane = *wd.group().Editor;
  sb.SetActivePanel("search");
  EXPECT_EQ(pane.SearchQuery, "two");
  // One match is the second line, the other is at the end of the third.
  EXPECT_EQ(pane.SearchMatches.size(), 2u);
  sb.SetActivePanel("explorer");
  // Another panel drops the matches from the document.
  EXPECT_TRUE(pane.SearchMatches.empty());
  sb.SetActivePanel("search");
  // Coming back finds them again from the panel's query, which was kept while another panel was
  // shown.
  EXPECT_EQ(pane.SearchMatches.size(), 2u);
}

TEST(WidgetCallbacks, SidebarSwitchRefreshesOrStopsTheOutlineAndReloadsTheExplorer) {
  CallbackWired wd({"proj"});
  std::vector<std::string> calls;
  // The hooks are replaced once the window is up, so only the two switches below are recorded.
  wd.app->hooks.RefreshSymbols = [&] { calls.push_back("refresh"); };
  wd.app->hooks.StopSymbols = [&] { calls.push_back("stop"); };
  wd.app->hooks.ReloadExplorer = [&] { calls.push_back("reload"); };
  wd.app->Sidebar->SetActivePanel("outline");
  wd.app->Sidebar->SetActivePanel("explorer");
  // The outline gives "refresh" alone. The explorer then gives "stop" before "reload", since the
  // outline is handled first.
  EXPECT_EQ(calls, (std::vector<std::string>{"refresh", "stop", "reload"}));
}

// The screen cell of the explorer row for path, as the last frame drew it.
std::pair<int, int> explorerCell(App& app, const std::string& path) {
  const auto& tree = *app.Explorer->Tree;
  const auto& flat = tree.FlatList();
  // A row's place is the top of the tree plus its index minus the rows scrolled away: with the
  // tree at row 3, index 4 and 2 rows scrolled, it is row 5. That holds only after a frame has
  // laid the tree out.
  for (size_t i = 0; i < flat.size(); ++i)
    if (flat[i]->ID == path)
      return {static_cast<int>(flat[i]->LabelX()),
              static_cast<int>(tree.GetRect().Y + static_cast<int64_t>(i) - tree.ScrollTop())};
  // Marks the test as failed but does not stop it; the cell returned is only a filler.
  ADD_FAILURE() << "no explorer row for " << path;
  return {0, 0};
}

// Sends the press and the release, so that no button is left held for the next event.
void rightClick(App& app, std::pair<int, int> at) {
  app.Root->HandleEvent(widgets::testing::Mouse(at.first, at.second, tui::ButtonSecondary));
  app.Root->HandleEvent(widgets::testing::Mouse(at.first, at.second, 0));
}

TEST(WidgetCallbacks, ExplorerRowMenuRemembersTheRowUntilItCloses) {
  testing::Full f;
  const std::string notes = f.box.Work("proj/notes.txt");
  // "Open with" is the applications' row.
  const std::vector<std::string> want{"Open", "Open with", "-", "New File", "New Folder", "-",
                                      "Copy Absolute Path", "Copy Relative Path", "-", "Reveal in File Manager",
                                      "Open in Terminal", "-", "Rename", "Delete", "-", "Expand All",
                                      "Collapse All"};
  // Twice: the first menu's closing must not keep the second from opening.
  for (int i = 0; i < 2; ++i) {
    rightClick(*f.app, explorerCell(*f.app, notes));
    ASSERT_TRUE(f.app->ExplorerContextNode) << i;
    EXPECT_EQ(f.app->ExplorerContextNode->ID, notes);
    EXPECT_EQ(f.labels(), want);
    // Escape closes the menu, and with it the remembered row must go. A stale node would let a
    // later command act on a row nobody chose.
    f.app->Root->HandleEvent(widgets::testing::Key(tui::KeyEsc));
    EXPECT_EQ(f.app->ExplorerContextNode, nullptr);
    EXPECT_EQ(f.menu(), nullptr);
    // A fresh frame gives the row its cell again before the second round looks it up.
    f.frame();
  }
  // Without applications support the row is left out.
  f.app->menuHooks.appsOpenWithMenu = nullptr;
  auto rows = explorerNodeMenuRows(*f.app);
  // The full menu has 17 rows; one fewer leaves 16, and the separator that followed "Open with"
  // moves up to index 1.
  ASSERT_EQ(rows.size(), want.size() - 1);
  EXPECT_TRUE(rows[1].IsSep);
}

TEST(WidgetCallbacks, ExplorerRootMenuOffersToAddOrRemoveTheFavourite) {
  testing::Full f;
  const std::string root = f.box.Work("proj");
  // Builds the rows anew at each call, so a change to the favourites shows in the next one.
  auto labels = [&] { return testing::RowLabels(explorerRootMenuRows(*f.app, root)); };
  EXPECT_EQ(labels(), (std::vector<std::string>{"Refresh", "Open with", "Copy Path", "Open in Terminal", "-",
                                                "Add to Favorites", "Remove from Workspace", "-", "Expand All",
                                                "Collapse All"}));
  // The folder's path is what is looked up, so putting it in the list is enough to flip the row.
  f.app->Settings.Welcome.Favorites = {root};
  EXPECT_TRUE(has(labels(), "Remove from Favorites"));
  EXPECT_FALSE(has(labels(), "Add to Favorites"));
  rightClick(*f.app, explorerCell(*f.app, root));
  ASSERT_TRUE(f.app->ExplorerContextNode);
  EXPECT_EQ(f.app->ExplorerContextNode->ID, root);
  // The menu opened by a real right-click on the folder's row must match the rows built directly
  // for that folder.
  EXPECT_EQ(f.labels(), labels());
}

TEST(WidgetCallbacks, ExplorerOpensFilesAndRunsCommands) {
  for (bool focusOnOpen : {false, true}) {
    testing::Full f;
    // Written after the window was built, so the explorer has to reload and be drawn before the
    // file has a row to click.
    f.box.Write("proj/other.txt", "x\n");
    f.app->Settings.Editor.FocusOnOpen = focusOnOpen;
    f.app->Explorer->Reload();
    f.frame();
    auto at = explorerCell(*f.app, f.box.Work("proj/other.txt"));
    f.app->Root->HandleEvent(widgets::testing::Mouse(at.first, at.second, tui::ButtonPrimary));
    f.app->Root->HandleEvent(widgets::testing::Mouse(at.first, at.second, 0));
    EXPECT_EQ(f.app->EditorGroup->ActiveFilePath(), f.box.Work("proj/other.txt"));
    // The file opens in both rounds; the setting decides only whether the editor group also gets
    // the focus.
    EXPECT_EQ(f.app->Root->Focused == f.app->EditorGroup, focusOnOpen);
  }
  testing::Full f;
  int ran = 0;
  // An ID the wiring has never seen: the explorer's action is passed on as a command ID without a
  // list of known ones.
  f.reg.Register({"x.run", "x", "", {}, [&] { ++ran; }});
  f.app->Explorer->OnAction("x.run");
  EXPECT_EQ(ran, 1);
}

// A find bar standing over the editor.
class fakeFindBar : public widgets::testing::Leaf, public findBar {
 public:
  // The class is a widget, so it can be the top overlay, and a findBar, so the tab handler's cast
  // finds it. The test sets this text directly.
  std::string query;
  int tabChanges = 0;
  std::string Query() override { return query; }
  int64_t CurrentMatch() const override { return 0; }
  void Refresh() override {}
  void EditorTabChanged() override { ++tabChanges; }
};

TEST(WidgetCallbacks, TabChangeKeepsTheFindBarsMatchesWhileItHasAQuery) {
  CallbackWired wd({"proj"});
  auto& g = wd.group();
  for (const char* p : {"a.txt", "b.txt"}) ui::testing::AddTab(g, std::string("/t/") + p, "two two\n");
  // With the search panel active and its query "two", a tab change would highlight "two" unless
  // the find bar holds it off.
  wd.app->Sidebar->SetActivePanel("search");
  wd.app->searchPanelQuery = [] { return SearchPanelQuery{"two"}; };
  auto bar = std::make_shared<fakeFindBar>();
  wd.app->ShowFindBar(bar);
  bar->query = "x";
  // The second tab is active, so this is a real change. The bar is told of it, and its query "x"
  // keeps the panel's "two" out of the editor.
  g.SwitchTab(0);
  EXPECT_EQ(bar->tabChanges, 1);
  EXPECT_NE(g.Editor->SearchQuery, "two");
  // An empty bar has no matches to protect. It is still told of the change, but the panel's
  // highlights come through.
  bar->query.clear();
  g.SwitchTab(1);
  EXPECT_EQ(bar->tabChanges, 2);
  EXPECT_EQ(g.Editor->SearchQuery, "two");
}

TEST(WidgetCallbacks, SidebarMoreMenuRowsByPanel) {
  CallbackWired wd({"proj"});
  auto& sb = *wd.app->Sidebar;
  bool replacing = false;
  // Reads the local flag by reference, so setting it below changes the answer without replacing
  // the hook.
  wd.app->viewHooks.searchReplaceMode = [&] { return replacing; };
  sb.SetActivePanel("search");
  auto rows = sidebarMoreMenuRows(*wd.app);
  ASSERT_FALSE(rows.empty());
  // The row names the mode it leads to: "Replace" while searching, "Search" while replacing.
  EXPECT_EQ(rows[0].Label, "Replace");
  replacing = true;
  rows = sidebarMoreMenuRows(*wd.app);
  EXPECT_EQ(rows[0].Label, "Search");
  EXPECT_EQ(rows[0].Command, "sidebar.searchReplace");

  // A panel whose own rows end in a separator gets no second one before the moves.
  wd.app->viewHooks.BuildChangesPanelMenu = [] {
    ui::ContextMenuItem r{"Refresh", "", "changes.refresh"};
    ui::ContextMenuItem sep;
    sep.IsSep = true;
    return std::vector<ui::ContextMenuItem>{r, sep};
  };
  sb.SetActivePanel("changes");
  auto l = testing::RowLabels(sidebarMoreMenuRows(*wd.app));
  // The hook's rows end in a separator already, so exactly one stands before the moves.
  EXPECT_EQ(l, (std::vector<std::string>{"Refresh", "-", "Move Panel Left", "Move Panel Right"}));
}

TEST(WidgetCallbacks, PluginPanelEntriesKeepTheirCheckStates) {
  CallbackWired wd({"proj"});
  auto& sb = *wd.app->Sidebar;
  sb.AddPanel("plugin.demo", "Demo", std::make_shared<widgets::testing::Leaf>());
  sb.SetActivePanel("plugin.demo");
  std::string asked;
  // Entries of each kind: ticked, not ticked, a separator that also carries a tick, and one that
  // gives no check state.
  wd.app->viewHooks.pluginSidebarMenuEntries = [&](const std::string& id) {
    asked = id;
    return std::vector<widgets::MenuEntry>{
        {"On", "demo.on", false, true}, {"Off", "demo.off", false, false}, {"", "", true, true}, {"Plain", "demo.p"}};
  };
  auto rows = sidebarMoreMenuRows(*wd.app);
  EXPECT_EQ(asked, "plugin.demo");
  ASSERT_GE(rows.size(), 4u);
  // The row tells three states apart: 2 is ticked, 1 can be ticked but is not, 0 has no check
  // mark. The separator stays at 0 although its entry says true.
  EXPECT_EQ(rows[0].Checked, 2);
  EXPECT_EQ(rows[1].Checked, 1);
  EXPECT_TRUE(rows[2].IsSep);
  EXPECT_EQ(rows[2].Checked, 0);
  EXPECT_EQ(rows[3].Checked, 0);
  EXPECT_EQ(rows[3].Command, "demo.p");
}

TEST(WidgetCallbacks, SidebarMoreMenuOpensOnlyWithRows) {
  CallbackWired wd({"proj"});
  auto& sb = *wd.app->Sidebar;
  // A lone plugin panel with no entries and nowhere to move: no menu at all.
  for (const auto& id : sb.PanelIDs()) sb.RemovePanel(id);
  sb.AddPanel("plugin.demo", "Demo", std::make_shared<widgets::testing::Leaf>());
  sb.SetActivePanel("plugin.demo");
  // One button only, so index 0 is the more button.
  ASSERT_EQ(sb.Tabs->Config.Actions.size(), 1u);
  sb.Tabs->Config.Actions[0].OnClick(10, 2);
  // No rows means no overlay at all, not an empty box.
  EXPECT_FALSE(wd.menu());
  sb.AddPanel("outline", "Outline", std::make_shared<widgets::testing::Leaf>());
  sb.SetActivePanel("outline");
  sb.Tabs->Config.Actions[0].OnClick(10, 2);
  auto l = wd.labels();
  // The outline brings "Refresh". With two panels, the active one can move in a single direction,
  // so one move row follows the separator.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Refresh");
  EXPECT_EQ(l[1], "-");
}

TEST(WidgetCallbacks, OutlineRevealMovesToTheLineAndKeepsAnOutOfRangeColumn) {
  CallbackWired wd({"notes.txt"});
  // No tab is changed in this test, so the reference stays on the same cursor throughout.
  auto& cur = *wd.group().Editor->Cursor;
  auto other = std::make_shared<widgets::testing::Leaf>();
  wd.app->Root->SetFocus(other);
  struct Case {
    int64_t line, col, wantCol;
  } cases[] = {{2, 3, 3}, {1, 0, 0}, {1, 99, 0}, {2, 9, 9}};
  for (const auto& c : cases) {
    revealOutlineSymbol(*wd.app, c.line, c.col, false);
    EXPECT_EQ(cur.Line, c.line) << c.line << "," << c.col;
    EXPECT_EQ(cur.Col, c.wantCol) << c.line << "," << c.col;
  }
  // None of the reveals above was a jump, so the cursor moved while the focus stayed with the
  // other widget.
  EXPECT_EQ(wd.app->Root->Focused, other);
  revealOutlineSymbol(*wd.app, 0, 1, true);
  EXPECT_EQ(wd.app->Root->Focused.get(), static_cast<widgets::Widget*>(wd.app->EditorGroup.get()));
}

TEST(WidgetCallbacks, MenuCommandsAreNamedAfterTheMenuBarAndOpenItsDropDowns) {
  CallbackWired wd;
  struct Case {
    const char* id;
    const char* title;
  } cases[] = {{"menu.file", "Menu: File"}, {"menu.selection", "Menu: Selection"}, {"menu.help", "Menu: Help"}};
  for (const auto& c : cases) {
    auto [cmd, ok] = wd.reg.Get(c.id);
    ASSERT_TRUE(ok) << c.id;
    EXPECT_EQ(cmd.Title, c.title);
    // The commands are meant to be found by their titles, so they must not be hidden.
    EXPECT_FALSE(cmd.Hidden);
  }
  ASSERT_TRUE(wd.reg.Execute("menu.edit"));
  auto m = wd.menu();
  ASSERT_TRUE(m);
  // The second entry of the menu bar, matching the position of "menu.edit" in the ID list.
  EXPECT_EQ(wd.app->MenuBar->Selected, 1);
  // Closes the first drop-down, so the menu found after the next call is the one opened by the
  // bar's own callback.
  m->OnDismiss();
  wd.app->MenuBar->OnSelect(3);
  ASSERT_TRUE(wd.menu());
  // Index 3 arrives through the bar's callback and not a command, yet selects the same way: both
  // lead to the same function.
  EXPECT_EQ(wd.app->MenuBar->Selected, 3);
}

}  // namespace
}  // namespace zuv::app
