/*
 * Exercises the layout methods of App on a window assembled by hand, with the state file in a
 * temporary folder. The tests change widgets through App, then compare three places: the widgets
 * themselves, the State held in memory, and the file as read back by LoadState. Whether the file
 * exists at all is used as proof that a step did or did not save. Later tests cover the bottom
 * panel with real terminals, the menu bar and the settings file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/app.h"
#include "base/tempdir.h"
#include "command/command.h"
#include "config/paths.h"
#include "config/settings.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "terminal/terminal.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/statusbar_widget.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

// A window whose "state.json" lives in a temporary configuration folder.
struct LayoutWindow {
  // Declared before app so that it is destroyed after it; the folder still exists while the
  // application is torn down.
  base::TempDir dir{"zuv-layout"};
  App app;
  std::vector<std::string> errors;
  std::shared_ptr<widgets::Widget> explorer = std::make_shared<widgets::LabelWidget>();
  LayoutWindow() {
    // Has to come before LoadState below, or the state would be read from the user's own
    // configuration folder.
    config::SetConfigDirOverride(dir.path());
    // A timer that never fires keeps notifications in place until the test has read them.
    app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", explorer);
    app.SplitPanel = std::make_shared<ui::SplitPanelWidget>();
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    // The editor group is needed even by sidebar tests, because focus moves to it and search
    // highlights live in its pane.
    app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
    app.Root = std::make_shared<ui::Root>(nullptr);
    app.State = config::LoadState();
  }
  ~LayoutWindow() {
    // Ends the shells while the application's members are still intact. The override is global to
    // the process, so it is cleared for the tests that follow.
    app.closeEveryTerminal();
    config::SetConfigDirOverride("");
  }
  // The terminal panel on the bottom panel's "terminal" page; terminals run sh.
  void ConnectTerminals() {
    // The check allows a test to add the page itself or to call this twice.
    if (!app.BottomPanel->HasPanel("terminal"))
      app.BottomPanel->AddPanel("terminal", "Terminal", std::make_shared<widgets::LabelWidget>());
    app.Settings.Terminal.Shell = "/bin/sh";
    app.Settings.Terminal.ShellIntegration = false;
    app.connectTerminals();
  }
  std::string File() const { return dir.Join("state.json"); }
  bool Exists() const { return std::ifstream(File()).good(); }
  std::string Read() const {
    std::ifstream in(File());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Makes every save fail: the state file's place is taken by a folder.
  void BreakSaves() const { std::filesystem::create_directory(File()); }
};

TEST(SidebarLayout, NarrowWidthShowsButIsNotRemembered) {
  LayoutWindow w;
  w.app.SetSidebarWidth(40);
  EXPECT_EQ(config::LoadState().SidebarWidth, 40);

  // 10 lies below the limit of 15: it is applied on screen, while the 40 from before stays in the
  // file.
  w.app.SetSidebarWidth(10);
  EXPECT_EQ(w.app.SplitPanel->DividerPos, 10);
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(config::LoadState().SidebarWidth, 40);

  w.app.HideSidebar();
  EXPECT_FALSE(w.app.Sidebar->Visible);
  EXPECT_FALSE(w.app.SplitPanel->ShowLeft);
  EXPECT_TRUE(config::LoadState().SidebarHidden);
  w.app.ShowSidebar();
  EXPECT_TRUE(w.app.SplitPanel->ShowLeft);
  // The divider still stood at 10, so showing resets it to the default of 30. That value is wide
  // enough to be remembered and replaces the 40.
  EXPECT_EQ(w.app.SplitPanel->DividerPos, 30);
  auto st = config::LoadState();
  EXPECT_FALSE(st.SidebarHidden);
  EXPECT_EQ(st.SidebarWidth, 30);
}

TEST(SidebarLayout, WritesOnlyOnChange) {
  LayoutWindow w;
  // Divider and remembered width are made equal, so that showing finds nothing to save.
  w.app.SplitPanel->DividerPos = 30;
  w.app.State.SidebarWidth = 30;
  w.app.ShowSidebar();  // already shown at the remembered width
  EXPECT_FALSE(w.Exists());

  w.app.resizeSidebar(0);  // a drag that closes the sidebar is remembered only at its end
  EXPECT_FALSE(w.app.Sidebar->Visible);
  EXPECT_FALSE(w.Exists());
  // Opens the closed sidebar again at the dragged width; the save waits for persistSidebarLayout.
  w.app.resizeSidebar(25);
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.SplitPanel->DividerPos, 25);
  w.app.persistSidebarLayout();
  EXPECT_EQ(config::LoadState().SidebarWidth, 25);
  EXPECT_EQ(w.app.State.SidebarWidth, 25);
}

TEST(SidebarLayout, HidingMovesTheFocusOutOfTheSidebar) {
  LayoutWindow w;
  w.app.Root->SetFocus(w.explorer);
  // Without the focus in the sidebar, hiding would not need to move it and the test would prove
  // nothing.
  ASSERT_EQ(w.app.focusedRegion(), "sidebar");
  w.app.ToggleSidebar();
  EXPECT_FALSE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
  w.app.ToggleSidebar();
  EXPECT_TRUE(w.app.Sidebar->Visible);
}

TEST(SidebarLayout, SearchPanelMatchesComeAndGoWithTheSidebar) {
  LayoutWindow w;
  w.app.Sidebar->AddPanel("search", "Search", std::make_shared<widgets::LabelWidget>());
  w.app.Sidebar->SetActivePanel("search");
  SearchPanelQuery q{"AB", false, false};
  // Captures q by reference, so assigning a new q further down changes what the panel asks for.
  w.app.searchPanelQuery = [&] { return q; };
  int synced = 0;
  w.app.syncRepositoryObservation = [&] { synced++; };
  w.app.EditorGroup->NewFileFromText("ab x ab\nAb");
  auto pane = w.app.EditorGroup->Editor;

  w.app.HideSidebar();
  w.app.ShowSidebar();
  // One call from hiding and one from showing.
  EXPECT_EQ(synced, 2);
  EXPECT_EQ(pane->SearchQuery, "AB");
  // Ignoring case, "AB" is found twice in the first line and once in the second: three matches
  // spread over two indexed lines.
  EXPECT_EQ(pane->SearchMatches.size(), 3u);
  EXPECT_EQ(pane->searchByLine.size(), 2u);

  w.app.HideSidebar();
  EXPECT_EQ(pane->SearchQuery, "");
  EXPECT_TRUE(pane->SearchMatches.empty());
  EXPECT_TRUE(pane->searchByLine.empty());

  q = {"Ab", true, false};
  w.app.ShowSidebar();
  ASSERT_EQ(pane->SearchMatches.size(), 1u);
  EXPECT_EQ(pane->SearchMatches[0], (ui::FindMatch{1, 0, 2}));
  EXPECT_TRUE(pane->SearchOptions.CaseSensitive);

  // With another panel active the editor keeps its own query, searched again.
  w.app.HideSidebar();
  w.app.Sidebar->SetActivePanel("explorer");
  // Set after hiding, since hiding clears the pane's query. Showing then finds another panel
  // active and refreshes this one, which occurs once.
  pane->SearchQuery = "x";
  w.app.ShowSidebar();
  EXPECT_EQ(pane->SearchQuery, "x");
  EXPECT_EQ(pane->SearchMatches.size(), 1u);
}

TEST(SidebarLayout, KeepsFieldsAnotherProgramWrote) {
  LayoutWindow w;
  w.app.SetSidebarWidth(40);
  // Plays the part of another program: the file now holds fields that the application's State has
  // not seen.
  auto other = config::LoadState();
  other.RecentFolders = {"/src/a"};
  other.PanelHeight = 12;
  // SaveState returns an error value, so false means that the write succeeded.
  ASSERT_FALSE(config::SaveState(other));

  w.app.SetSidebarWidth(50);
  w.app.SetPanelPosition(ui::SplitPosition::Right);
  auto st = config::LoadState();
  EXPECT_EQ(st.SidebarWidth, 50);
  EXPECT_EQ(st.PanelPosition, "right");
  EXPECT_EQ(st.RecentFolders, std::vector<std::string>{"/src/a"});
  EXPECT_EQ(st.PanelHeight, 12);
  // The saves also bring the foreign fields into memory, where a write from stale State would have
  // erased them from the file.
  EXPECT_EQ(w.app.State.RecentFolders, std::vector<std::string>{"/src/a"});
}

TEST(Layout, FailedSavesAreReportedAndKeepTheNewValues) {
  struct Case {
    const char* name;
    std::function<void(App&)> act;
    std::string message;
    std::function<bool(const config::State&)> kept;
  } cases[] = {
      {"sidebar", [](App& a) { a.SetSidebarWidth(44); }, "Failed to save sidebar layout: ",
       [](const config::State& s) { return s.SidebarWidth == 44; }},
      {"order", [](App& a) { a.persistSidebarPanelOrder({"search", "explorer"}); }, "Failed to save sidebar order: ",
       [](const config::State& s) { return s.SidebarPanelOrder == std::vector<std::string>{"search", "explorer"}; }},
      {"position", [](App& a) { a.SetPanelPosition(ui::SplitPosition::Right); }, "Failed to save panel position: ",
       [](const config::State& s) { return s.PanelPosition == "right"; }},
      {"size",
       [](App& a) {
         // Set on the widget directly, as a drag would leave it; 9 is above the limit of 5, so
         // persistPanelSize tries to save.
         a.ContentSplit->BottomH = 9;
         a.persistPanelSize();
       },
       "Failed to save panel size: ", [](const config::State& s) { return s.PanelHeight == 9; }},
  };
  for (const auto& tc : cases) {
    // A fresh window for each case keeps one case's message and state from satisfying the next.
    LayoutWindow w;
    w.BreakSaves();
    tc.act(w.app);
    EXPECT_EQ(w.app.Status.NotifyLevel, view::NotifyError) << tc.name;
    // rfind with position 0 is a test for the prefix. The length check after it makes sure that
    // the error's own text follows.
    EXPECT_EQ(w.app.Status.Notification.rfind(tc.message, 0), 0u) << tc.name << ": " << w.app.Status.Notification;
    EXPECT_GT(w.app.Status.Notification.size(), tc.message.size()) << tc.name;
    // State takes the new value before the write is attempted, so the failure costs only the file.
    EXPECT_TRUE(tc.kept(w.app.State)) << tc.name;
  }
}

TEST(PanelLayout, OrderIsSavedEvenWhenUnchanged) {
  LayoutWindow w;
  w.app.persistSidebarPanelOrder({"explorer", "search"});
  EXPECT_EQ(config::LoadState().SidebarPanelOrder, (std::vector<std::string>{"explorer", "search"}));
  // With the file gone, the same order is saved again. State already holds that order, so the file
  // can only come back if no comparison is made.
  std::filesystem::remove(w.File());
  w.app.persistSidebarPanelOrder({"explorer", "search"});
  EXPECT_NE(w.Read().find("\"sidebarPanelOrder\""), std::string::npos);
}

TEST(PanelLayout, PositionWritesOnlyWhenItChanges) {
  LayoutWindow w;
  // The bottom is where the panel starts, so this changes nothing and no file appears.
  w.app.SetPanelPosition(ui::SplitPosition::Bottom);
  EXPECT_FALSE(w.Exists());
  w.app.SetPanelPosition(ui::SplitPosition::Right);
  EXPECT_EQ(w.app.ContentSplit->Position, ui::SplitPosition::Right);
  EXPECT_EQ(config::LoadState().PanelPosition, "right");
  w.app.SetPanelPosition(ui::SplitPosition::Bottom);
  EXPECT_EQ(config::LoadState().PanelPosition, "bottom");
}

TEST(PanelLayout, SizeBelowTheLimitsIsNotRemembered) {
  LayoutWindow w;
  // Both sizes are one below their limits of 5 and 30.
  w.app.ContentSplit->BottomH = 4;
  w.app.ContentSplit->RightW = 29;
  w.app.persistPanelSize();
  EXPECT_FALSE(w.Exists());
  w.app.ContentSplit->BottomH = 5;
  w.app.persistPanelSize();
  auto st = config::LoadState();
  EXPECT_EQ(st.PanelHeight, 5);
  // The width of 29 is still too small, so the file keeps 0, the value for a width never
  // remembered, although the height was saved in the same call.
  EXPECT_EQ(st.PanelWidth, 0);
  w.app.ContentSplit->RightW = 30;
  w.app.persistPanelSize();
  EXPECT_EQ(config::LoadState().PanelWidth, 30);
}

TEST(PanelLayout, ToggleNeverWritesAndFocusesTheEditorOnHide) {
  LayoutWindow w;
  auto out = std::make_shared<widgets::LabelWidget>();
  w.app.BottomPanel->AddPanel("output", "Output", out);
  // Focus is put on a widget outside the panel, so that a focus change on opening would show.
  w.app.Root->SetFocus(w.explorer);
  w.app.ToggleBottomPanel();
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.Root->Focused, w.explorer);  // showing leaves the focus alone
  // Now the focus is inside the panel that is about to vanish, and it has to end up in the editor.
  w.app.Root->SetFocus(out);
  w.app.ToggleBottomPanel();
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
  EXPECT_FALSE(w.Exists());
}

TEST(SidebarLayout, ShowPanelOpensAHiddenSidebarAndFocuses) {
  LayoutWindow w;
  auto search = std::make_shared<widgets::LabelWidget>();
  w.app.Sidebar->AddPanel("search", "Search", search);
  // 35 is wide enough to survive reopening; below 15 it would be reset to 30.
  w.app.SplitPanel->DividerPos = 35;
  w.app.HideSidebar();
  w.app.ShowPanel("search", search);
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.Sidebar->ActiveWidget(), search);
  EXPECT_EQ(w.app.Root->Focused, search);
  // HideSidebar stored true, so reading false shows that ShowPanel saved the reopening too.
  EXPECT_FALSE(config::LoadState().SidebarHidden);

  // Takes the focus out of the sidebar, so that FocusSidebar has to bring it back to the active
  // panel.
  w.app.Root->SetFocus(w.app.EditorGroup);
  w.app.HideSidebar();
  w.app.FocusSidebar();
  EXPECT_TRUE(w.app.SplitPanel->ShowLeft);
  EXPECT_EQ(w.app.Root->Focused, search);
}

TEST(SidebarLayout, MoveMenuOffersOnlyTheWaysTheActivePanelCanGo) {
  LayoutWindow w;
  using E = std::vector<widgets::MenuEntry>;
  const widgets::MenuEntry left{"Move Panel Left", "sidebar.movePanelLeft"};
  const widgets::MenuEntry right{"Move Panel Right", "sidebar.movePanelRight"};
  EXPECT_EQ(w.app.sidebarMoveMenuItems(), E{});  // a single panel goes nowhere
  // Gives the order explorer, search, changes, so the cases below cover the first, middle and last
  // position.
  for (const char* id : {"search", "changes"}) w.app.Sidebar->AddPanel(id, id, std::make_shared<widgets::LabelWidget>());
  struct Case {
    const char* active;
    E want;
  } cases[] = {{"explorer", {right}}, {"search", {left, right}}, {"changes", {left}}};
  for (const auto& tc : cases) {
    w.app.Sidebar->SetActivePanel(tc.active);
    EXPECT_EQ(w.app.sidebarMoveMenuItems(), tc.want) << tc.active;
  }
}

// A terminal is expected only if the panel was closed at the start and none exists. The other two
// cases each break one of these conditions.
TEST(PanelLayout, DragOpeningTheClosedPanelStartsOneTerminal) {
  struct Case {
    const char* name;
    bool startClosed;
    bool haveTerminal;
    size_t terminals;
  } cases[] = {
      {"from closed", true, false, 1},
      {"already open", false, false, 0},
      {"terminal exists", true, true, 1},
  };
  for (const auto& tc : cases) {
    LayoutWindow w;
    w.ConnectTerminals();
    // The split needs a size before terminals can be fitted into it.
    w.app.ContentSplit->SetRect({0, 0, 80, 40});
    if (tc.haveTerminal) {
      ASSERT_TRUE(w.app.SpawnTerminalSpec({}).ok());
    }
    w.app.ContentSplit->ShowBottom = !tc.startClosed;
    w.app.resizePanel(8);
    // The second step finds the panel open already. The terminal still starts at the end, because
    // the first step noted that the panel had been closed.
    w.app.resizePanel(12);
    EXPECT_TRUE(w.app.ContentSplit->ShowBottom) << tc.name;
    EXPECT_EQ(w.app.ContentSplit->BottomH, 12) << tc.name;
    if (tc.haveTerminal) {
      // Fewer than 12 rows means that the terminal was fitted inside the panel, which does not
      // give it its full height.
      EXPECT_LT(w.app.Terminals[0].Term->Size().second, 12) << tc.name;  // fitted while dragging
    }
    EXPECT_FALSE(w.Exists()) << tc.name;  // remembered only when the drag ends
    w.app.finishPanelResize();
    EXPECT_EQ(w.app.Terminals.size(), tc.terminals) << tc.name;
    EXPECT_FALSE(w.app.panelResizing);
    EXPECT_EQ(config::LoadState().PanelHeight, 12) << tc.name;
  }
}

TEST(PanelLayout, DragAtTheRightSetsTheWidthAndToggleSpawnsNothing) {
  LayoutWindow w;
  w.ConnectTerminals();
  // Opens the panel by command and not by dragging, which must start no terminal. The drag below
  // thus begins with the panel open.
  w.app.ToggleBottomPanel();
  EXPECT_TRUE(w.app.Terminals.empty());
  w.app.ContentSplit->Position = ui::SplitPosition::Right;
  w.app.resizePanel(40);
  EXPECT_EQ(w.app.ContentSplit->RightW, 40);
  // Closes the panel but leaves RightW at 40, and that is the width saved when the drag ends.
  w.app.resizePanel(0);
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
  w.app.finishPanelResize();
  EXPECT_TRUE(w.app.Terminals.empty());
  EXPECT_EQ(config::LoadState().PanelWidth, 40);
}

TEST(PanelLayout, TerminalPanelStartsATerminalOnlyWhenNoneExists) {
  LayoutWindow w;
  w.app.BottomPanel->AddPanel("problems", "Problems", std::make_shared<widgets::LabelWidget>());
  w.ConnectTerminals();
  // Another page is in front at first, so the method has to bring the terminal page forward
  // itself.
  w.app.BottomPanel->SetActivePanel("problems");
  w.app.showTerminalPanel();
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  ASSERT_EQ(w.app.Terminals.size(), 1u);

  // Puts the panel, its page and the focus back, so that the second call has to restore them using
  // the existing terminal.
  w.app.ContentSplit->ShowBottom = false;
  w.app.BottomPanel->SetActivePanel("problems");
  w.app.Root->SetFocus(w.app.EditorGroup);
  w.app.showTerminalPanel();
  EXPECT_EQ(w.app.Terminals.size(), 1u);
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "terminal");
  EXPECT_EQ(w.app.Root->Focused, w.app.TerminalPanel);
  EXPECT_FALSE(w.Exists());
}

// ConnectTerminals is left out, so TerminalPanel is not set. Both ways to start a terminal,
// opening the panel by command and dragging it open, check for it first.
TEST(PanelLayout, WithoutTheTerminalPanelNoTerminalStarts) {
  LayoutWindow w;
  w.app.Settings.Terminal.Shell = "/bin/sh";
  w.app.showTerminalPanel();
  w.app.ContentSplit->ShowBottom = false;
  w.app.resizePanel(10);
  w.app.finishPanelResize();
  EXPECT_TRUE(w.app.allTerminals().empty());
}

TEST(MenuBarLayout, HidingTakesItOutAndMovesItsFocus) {
  LayoutWindow w;
  command::Registry reg;
  w.app.Reg = &reg;
  w.app.MenuBar = std::make_shared<ui::MenuBarWidget>();
  w.app.StatusBar = std::make_shared<ui::StatusBarWidget>();
  w.app.RootBox = widgets::NewVStackWidget({w.app.MenuBar, w.app.SplitPanel, w.app.StatusBar});
  // Stands for an open menu, so that the reset to -1 on hiding can be seen.
  w.app.MenuBar->Selected = 2;
  w.app.Root->SetFocus(w.app.MenuBar);

  w.app.applyMenuBarVisibility(false);
  EXPECT_FALSE(w.app.MenuBar->Visible);
  EXPECT_EQ(w.app.MenuBar->Selected, -1);
  // The hidden menu bar leaves the column altogether, and the remaining widgets keep their order.
  EXPECT_EQ(w.app.RootBox->Children, (std::vector<widgets::WidgetPtr>{w.app.SplitPanel, w.app.StatusBar}));
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));

  w.app.Root->SetFocus(w.explorer);
  w.app.applyMenuBarVisibility(true);
  EXPECT_TRUE(w.app.MenuBar->Visible);
  EXPECT_EQ(w.app.RootBox->Children,
            (std::vector<widgets::WidgetPtr>{w.app.MenuBar, w.app.SplitPanel, w.app.StatusBar}));
  // Showing the menu bar does not claim the focus.
  EXPECT_EQ(w.app.Root->Focused, w.explorer);
  w.app.applyMenuBarVisibility(false);  // a menu bar without the focus leaves it alone
  EXPECT_EQ(w.app.Root->Focused, w.explorer);
}

TEST(MenuBarLayout, RestoreHintNamesTheShortcutWhenThereIsOne) {
  LayoutWindow w;
  command::Registry reg;
  w.app.Reg = &reg;
  const std::string palette =
      "Menu bar hidden: run \"View: Toggle Menu Bar\" from the command palette to show it";
  // No such command is registered yet. After Register it exists but has no shortcut, and the hint
  // has to be the same.
  EXPECT_EQ(w.app.menuBarRestoreHint(), palette);
  command::Command c;
  c.ID = "menubar.toggle";
  reg.Register(c);
  EXPECT_EQ(w.app.menuBarRestoreHint(), palette);
  // The shortcut is set in the registry after registration, and the hint picks it up because it
  // asks the registry anew on each call.
  reg.SetShortcut("menubar.toggle", "Ctrl+Alt+M");
  EXPECT_EQ(w.app.menuBarRestoreHint(), "Menu bar hidden: press Ctrl+Alt+M to show it");
}

TEST(MenuBarLayout, ToggleSavesTheSettingAndHintsOnlyWhenHiding) {
  LayoutWindow w;
  w.app.MenuBar = std::make_shared<ui::MenuBarWidget>();
  w.app.StatusBar = std::make_shared<ui::StatusBarWidget>();
  w.app.RootBox = widgets::NewVStackWidget({w.app.MenuBar, w.app.SplitPanel, w.app.StatusBar});
  // Another key of the settings file survives the write.
  {
    std::ofstream(w.dir.Join("settings.json")) << R"({"theme": "light", "custom": [1, 2]})";
  }
  // Loaded from the file, so the later save starts from its values and not from defaults.
  w.app.Settings = config::ReadSettings().settings;
  ASSERT_EQ(w.app.Settings.Theme, "light");

  w.app.ToggleMenuBar();
  EXPECT_FALSE(w.app.MenuBar->Visible);
  EXPECT_EQ(w.app.Status.Notification.rfind("Menu bar hidden:", 0), 0u) << w.app.Status.Notification;
  EXPECT_EQ(w.app.Status.NotifyLevel, view::NotifyInfo);
  auto saved = config::ReadSettings();
  ASSERT_FALSE(saved.error);
  // The setting is optional, so this checks that false was written explicitly and not merely left
  // unset.
  EXPECT_EQ(saved.settings.Editor.MenuBar, std::optional<bool>(false));
  EXPECT_EQ(saved.settings.Theme, "light");
  // Keys that the application does not know are kept in Extra and written back.
  EXPECT_EQ(saved.settings.Extra.count("custom"), 1u);
  EXPECT_EQ(w.app.appliedSettings.Editor.MenuBar, std::optional<bool>(false));

  // Emptied so that the check below shows that turning the menu bar on gives no hint.
  w.app.Status.Notification.clear();
  w.app.ToggleMenuBar();
  EXPECT_TRUE(w.app.MenuBar->Visible);
  EXPECT_EQ(w.app.Status.Notification, "");
  EXPECT_EQ(config::ReadSettings().settings.Editor.MenuBar, std::optional<bool>(true));
}

TEST(MenuBarLayout, ABrokenSettingsFileIsKeptAndTheToggleStillApplies) {
  LayoutWindow w;
  w.app.MenuBar = std::make_shared<ui::MenuBarWidget>();
  w.app.RootBox = widgets::NewVStackWidget({w.app.MenuBar, w.app.SplitPanel});
  {
    // Text that is not valid JSON makes the save refuse, because writing would destroy what the
    // user typed.
    std::ofstream(w.dir.Join("settings.json")) << "{ not json";
  }
  w.app.ToggleMenuBar();
  // The menu bar changes on screen even though the setting could not be stored; the user gets a
  // warning and not an error.
  EXPECT_FALSE(w.app.MenuBar->Visible);
  EXPECT_EQ(w.app.Status.NotifyLevel, view::NotifyWarning);
  EXPECT_EQ(w.app.Status.Notification.rfind("Could not save settings: ", 0), 0u) << w.app.Status.Notification;
  EXPECT_NE(w.app.Status.Notification.find("Fix the file and reload settings."), std::string::npos);
  std::ifstream in(w.dir.Join("settings.json"));
  std::stringstream ss;
  ss << in.rdbuf();
  // The file is unchanged down to the last character, so the user can still repair it.
  EXPECT_EQ(ss.str(), "{ not json");
}

TEST(Settings, TheConfigFileNamedAtStartIsTheOneWritten) {
  LayoutWindow w;
  // Named directly in place of a command-line argument; from here on persistSettings writes to
  // this path.
  w.app.settingsFile = w.dir.Join("mine.json");
  w.app.Settings.Theme = "light";
  EXPECT_TRUE(w.app.persistSettings());
  EXPECT_EQ(config::ReadSettingsFile(w.app.settingsFile).settings.Theme, "light");
  // The default file in the same folder was not created alongside it.
  EXPECT_FALSE(std::ifstream(w.dir.Join("settings.json")).good());
}

}  // namespace
}  // namespace zuv::app
