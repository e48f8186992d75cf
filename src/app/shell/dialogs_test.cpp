/*
 * Drives the application's overlays through an App assembled by hand: input, confirm, select and
 * info dialogs, a plugin drawer and a find bar. A typical test puts the focus on some widget,
 * opens an overlay through App, then sends key events to Root or calls the stored button and
 * select callbacks directly. The checks look mostly at Root's overlay stack and focused widget,
 * because a dismissal changes both. The focus has to be set before the overlay opens, since the
 * widget focused at that moment is the one a dismissal may return to.
 */
#include <gtest/gtest.h>

#include "app/shell/app.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

tui::Event KeyOf(int key) { return tui::KeyEvent{key, "", 0}; }
tui::Event Char(std::string text) { return tui::KeyEvent{tui::KeyRune, std::move(text), 0}; }

// A window with two side panels, an Output and a terminal list in the bottom panel.
struct DialogWindow {
  // Nothing starts this App up, so the constructor has to fill in the widgets that opening and
  // dismissing an overlay look at.
  App app;
  widgets::WidgetPtr explorer = std::make_shared<widgets::LabelWidget>();
  widgets::WidgetPtr search = std::make_shared<widgets::LabelWidget>();
  widgets::WidgetPtr output = std::make_shared<widgets::LabelWidget>();
  widgets::WidgetPtr terminal = std::make_shared<widgets::LabelWidget>();
  // Panels are added before one is made active, because SetActivePanel refers to them by id.
  // Explorer and Output start out active, which the focus tests rely on.
  DialogWindow() {
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", explorer);
    app.Sidebar->AddPanel("search", "Search", search);
    app.Sidebar->SetActivePanel("explorer");
    app.SplitPanel = std::make_shared<ui::SplitPanelWidget>();
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    app.ContentSplit->ShowBottom = true;
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    app.BottomPanel->AddPanel("terminal", "Terminal", terminal);
    app.BottomPanel->AddPanel("output", "Output", output);
    app.BottomPanel->SetActivePanel("output");
    app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
    app.Root = std::make_shared<ui::Root>(nullptr);
    // The terminal list takes the focus back only while Terminals has an entry, so one is needed
    // even without a widget behind it.
    app.Terminals.push_back({"terminal-0", "", nullptr, nullptr, nullptr});  // a register entry only
  }
  widgets::Widget* Focused() const { return app.Root->Focused.get(); }
  widgets::Widget* Editor() const { return app.EditorGroup.get(); }
  // A dialog sits on the overlay stack inside a ui::WidgetAdapter, hence the two casts. The result
  // is null when the top overlay is no adapter or wraps something other than a dialog.
  std::shared_ptr<widgets::DialogWidget> TopDialog() const {
    auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(app.Root->TopOverlayWidget());
    return ad ? std::dynamic_pointer_cast<widgets::DialogWidget>(ad->Inner()) : nullptr;
  }
  // Sends one key event per byte, so only ASCII text arrives as whole characters.
  void Type(const std::string& s) {
    for (char c : s) app.Root->HandleEvent(Char(std::string(1, c)));
  }
};

TEST(InputDialog, EmptyTextKeepsItOpenAndTheCallbackRunsAfterTheDismiss) {
  DialogWindow w;
  w.app.Root->SetFocus(w.output);
  std::vector<std::string> got;
  // 99 and the null focus below are values the callback cannot leave behind here, so the later
  // checks also prove that it ran.
  size_t overlaysAtCallback = 99;
  widgets::Widget* focusAtCallback = nullptr;
  // The callback records the state it sees while running. With the opposite order, a dialog opened
  // from such a callback would be on top when the dismissal came, and would be popped in place of
  // the input dialog.
  w.app.ShowInputDialogEx("Rename", "name", "", "Rename", [&](const std::string& s) {
    got.push_back(s);
    overlaysAtCallback = w.app.Root->Overlays.size();
    focusAtCallback = w.Focused();
  });
  ASSERT_EQ(w.app.Root->Overlays.size(), 1u);
  EXPECT_TRUE(w.app.Root->Overlays[0].Modal);
  EXPECT_EQ(w.TopDialog()->BoxWidth, 50);

  // The initial text is empty, so this Enter must neither call back nor close the dialog.
  w.app.Root->HandleEvent(KeyOf(tui::KeyEnter));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(w.app.Root->Overlays.size(), 1u);

  w.Type("  ");  // blanks are a text like any other
  w.app.Root->HandleEvent(KeyOf(tui::KeyEnter));
  EXPECT_EQ(got, std::vector<std::string>{"  "});
  EXPECT_EQ(overlaysAtCallback, 0u);
  EXPECT_EQ(focusAtCallback, w.output.get());
}

TEST(InputDialog, ButtonsCarryAcceleratorsAndCancelOrEscapeDismiss) {
  for (bool viaEscape : {false, true}) {
    DialogWindow w;
    w.app.Root->SetFocus(w.explorer);
    bool called = false;
    w.app.ShowInputDialog("Save As", "", "notes.txt", [&](const std::string&) { called = true; });
    auto dlg = w.TopDialog();
    ASSERT_TRUE(dlg);
    // Cancel comes first and the confirm button second. These local handles keep the dialog and
    // its buttons alive while the cancel button's own click handler takes the dialog off the
    // stack.
    auto buttons = dlg->Footer()->Children;
    ASSERT_EQ(buttons.size(), 2u);
    auto cancel = std::dynamic_pointer_cast<widgets::ButtonWidget>(buttons[0]);
    auto save = std::dynamic_pointer_cast<widgets::ButtonWidget>(buttons[1]);
    EXPECT_EQ(cancel->AccelRune(), U'C');
    EXPECT_EQ(save->AccelRune(), U'S');
    EXPECT_EQ(save->ShownLabel(), "Save");

    if (viaEscape)
      w.app.Root->HandleEvent(KeyOf(tui::KeyEsc));
    else
      cancel->Config.OnClick();
    EXPECT_FALSE(w.app.Root->HasOverlay());
    EXPECT_FALSE(called);
    EXPECT_EQ(w.Focused(), w.explorer.get());
  }
}

TEST(InputDialog, TheConfirmButtonSubmitsTheInitialText) {
  DialogWindow w;
  std::string got;
  w.app.ShowInputDialog("Save As", "", "a b", [&](const std::string& s) { got = s; });
  // The temporary handles last until the end of the statement, so the button outlives the
  // dismissal its click causes. Nothing was typed: the initial text is submitted with its blank
  // intact.
  std::dynamic_pointer_cast<widgets::ButtonWidget>(w.TopDialog()->Footer()->Children[1])->Config.OnClick();
  EXPECT_EQ(got, "a b");
  EXPECT_FALSE(w.app.Root->HasOverlay());
}

// The decision is taken when the dialog is dismissed, not when it opens: a widget that was fine to
// return to may since have been hidden or lost its active panel, and then the editor group gets
// the focus.
TEST(DialogFocus, ReturnsOnlyWhereTheFocusStillMakesSense) {
  // For each row, before may also arrange the window, as the terminal rows do by activating their
  // panel, and meanwhile runs with the dialog already open. In the editor group's row both
  // outcomes are the same widget.
  struct Case {
    const char* what;
    std::function<widgets::WidgetPtr(DialogWindow&)> before;  // focus before the dialog
    std::function<void(DialogWindow&)> meanwhile;               // what changes while it is open
    bool back;                                            // focus returns there (else editor)
  } cases[] = {
      {"active side panel", [](DialogWindow& w) { return w.explorer; }, [](DialogWindow&) {}, true},
      {"the sidebar itself", [](DialogWindow& w) { return w.app.Sidebar; }, [](DialogWindow&) {}, true},
      {"side panel no longer active", [](DialogWindow& w) { return w.explorer; },
       [](DialogWindow& w) { w.app.Sidebar->SetActivePanel("search"); }, false},
      {"hidden sidebar", [](DialogWindow& w) { return w.explorer; }, [](DialogWindow& w) { w.app.Sidebar->Visible = false; },
       false},
      {"output panel", [](DialogWindow& w) { return w.output; }, [](DialogWindow&) {}, true},
      {"output panel no longer active", [](DialogWindow& w) { return w.output; },
       [](DialogWindow& w) { w.app.BottomPanel->SetActivePanel("terminal"); }, false},
      {"the bottom panel itself", [](DialogWindow& w) { return w.app.BottomPanel; }, [](DialogWindow&) {}, true},
      {"hidden bottom panel", [](DialogWindow& w) { return w.app.BottomPanel; },
       [](DialogWindow& w) { w.app.ContentSplit->ShowBottom = false; }, false},
      {"terminal list with a terminal", [](DialogWindow& w) { w.app.BottomPanel->SetActivePanel("terminal"); return w.terminal; },
       [](DialogWindow&) {}, true},
      {"terminal list after the last terminal closed",
       [](DialogWindow& w) { w.app.BottomPanel->SetActivePanel("terminal"); return w.terminal; },
       [](DialogWindow& w) { w.app.Terminals.clear(); }, false},
      {"the editor group", [](DialogWindow& w) { return w.app.EditorGroup; }, [](DialogWindow&) {}, false},
  };
  for (const auto& c : cases) {
    DialogWindow w;
    auto target = c.before(w);
    w.app.Root->SetFocus(target);
    w.app.ShowConfirmDialogEx("", "Sure?", {"OK"}, {[] {}});
    c.meanwhile(w);
    w.app.DismissDialog();
    EXPECT_FALSE(w.app.Root->HasOverlay()) << c.what;
    EXPECT_EQ(w.Focused(), c.back ? target.get() : w.Editor()) << c.what;
  }
}

// Each dialog remembers its own return focus, so dismissals unwind one step at a time: from the
// second dialog to the first, then to the output panel.
TEST(DialogFocus, ADialogOpenedFromADialogReturnsToIt) {
  DialogWindow w;
  w.app.Root->SetFocus(w.output);
  w.app.ShowConfirmDialogEx("", "first", {"OK"}, {[] {}});
  // The focus goes to the overlay's widget, which is the adapter around the dialog, so that is
  // what gets compared later.
  auto first = w.app.Root->TopOverlayWidget();
  w.app.ShowConfirmDialogEx("", "second", {"OK"}, {[] {}});
  w.app.DismissDialog();
  EXPECT_EQ(w.app.Root->Focused, first);
  w.app.DismissDialog();
  EXPECT_EQ(w.Focused(), w.output.get());
}

TEST(DialogFocus, DismissWithoutAnOverlayFocusesTheEditorGroup) {
  DialogWindow w;
  w.app.Root->SetFocus(w.output);
  // This widget was never pushed as an overlay: the dismissal must clear the record even when
  // there is nothing to pop. The focus then goes to the editor group although the output panel is
  // still visible and active.
  w.app.approvalDialog = w.search;
  w.app.DismissDialog();
  EXPECT_EQ(w.Focused(), w.Editor());
  EXPECT_FALSE(w.app.approvalDialog);
  EXPECT_FALSE(w.app.canRestoreFocus(nullptr));
}

TEST(DismissDialog, ReleasesTheQuickOpenTaskOnlyWithItsPalette) {
  DialogWindow w;
  auto palette = std::make_shared<widgets::LabelWidget>();
  auto task = NewTask<int>(w.app, {});
  // Palette and task are recorded together, and the task goes only when the overlay being popped
  // is that palette. With the stack at palette, question, the first dismissal leaves both records
  // and the one registered task; the second empties them.
  w.app.quickOpen = {palette, AppTask::Of(task)};
  w.app.ShowDialog(palette);
  w.app.ShowConfirmDialogEx("", "on top", {"OK"}, {[] {}});

  w.app.DismissDialog();  // the question above the palette
  EXPECT_EQ(w.app.quickOpen.palette, palette);
  EXPECT_EQ(w.app.tasks.tasks.size(), 1u);

  w.app.DismissDialog();
  EXPECT_FALSE(w.app.quickOpen.palette);
  EXPECT_TRUE(w.app.tasks.tasks.empty());
}

// Handlers pair with labels by position, and the labels gain an accelerator mark, "Save" becoming
// "&Save". Typing "s" therefore runs the third handler. Unlike the input and select dialogs, this
// one does not dismiss itself before calling back.
TEST(ConfirmDialog, HandlersAreInstalledAsGivenAndEscapeDismisses) {
  DialogWindow w;
  std::vector<std::string> ran;
  auto dlg = w.app.ShowConfirmDialogEx("", "Save changes to notes.txt?", {"Discard", "Cancel", "Save"},
                                       {[&] { ran.push_back("discard"); }, [&] { ran.push_back("cancel"); },
                                        [&] { ran.push_back("save"); }});
  ASSERT_EQ(dlg, w.TopDialog());
  EXPECT_EQ(dlg->BoxWidth, 50);
  ASSERT_EQ(dlg->Buttons.size(), 3u);
  EXPECT_EQ(dlg->Buttons[0].Label, "&Discard");
  EXPECT_EQ(dlg->Buttons[2].Label, "&Save");
  w.app.Root->HandleEvent(Char("s"));
  EXPECT_EQ(ran, std::vector<std::string>{"save"});
  EXPECT_TRUE(w.app.Root->HasOverlay());  // closing is the handler's business
  w.app.Root->HandleEvent(KeyOf(tui::KeyEsc));
  EXPECT_FALSE(w.app.Root->HasOverlay());
}

TEST(SelectDialog, ChoosingDismissesFirst) {
  DialogWindow w;
  std::string chosen;
  size_t overlays = 99;
  std::vector<std::string> seen;
  w.app.ShowSelectDialog(
      "Theme", {{"dark", "Dark"}, {"light", "Light"}},
      [&](const std::string& id) {
        chosen = id;
        overlays = w.app.Root->Overlays.size();
      },
      [&](const std::string& id) { seen.push_back(id); });
  auto dlg = w.TopDialog();
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->Buttons.empty());
  auto sel = std::dynamic_pointer_cast<widgets::SelectWidget>(dlg->Content);
  ASSERT_TRUE(sel);
  ASSERT_TRUE(sel->Config.OnChange);
  // OnChange reports a choice being looked at and reaches the last callback, while OnSelect makes
  // the choice final. By the time the first callback runs, the stack is already empty, as with the
  // input dialog.
  sel->Config.OnChange("light");
  sel->Config.OnSelect("light");
  EXPECT_EQ(seen, std::vector<std::string>{"light"});
  EXPECT_EQ(chosen, "light");
  EXPECT_EQ(overlays, 0u);
}

TEST(InfoDialog, ShowsEntriesWithOneCloseButton) {
  DialogWindow w;
  w.app.ShowInfoDialogEx("About", {{"Version", "1.0"}}, true);
  auto dlg = w.TopDialog();
  ASSERT_TRUE(dlg);
  EXPECT_EQ(dlg->BoxWidth, 60);
  ASSERT_EQ(dlg->Buttons.size(), 1u);
  EXPECT_EQ(dlg->Buttons[0].Label, "&Close");
  // This button's own handler does the dismissing, and the local dlg keeps that handler alive
  // while it runs.
  dlg->Buttons[0].Handler();
  EXPECT_FALSE(w.app.Root->HasOverlay());
}

// The count lives in the test, not in the panel, because closing the drawer releases the
// application's handle, the only one, and the panel is destroyed with it.
struct FakePanel : DrawerPanel {
  int* closed;
  explicit FakePanel(int* c) : closed(c) {}
  void Close() override { ++*closed; }
};

TEST(PluginDrawer, ClosingGivesTheFocusBackOnlyWhenItHeldIt) {
  // In the first round the drawer is the top overlay and has the focus; in the second a dialog
  // opened above it does, so the drawer must be taken out from below.
  for (bool holdsFocus : {true, false}) {
    DialogWindow w;
    w.app.Root->SetFocus(w.output);
    int closed = 0;
    auto drawer = widgets::NewDrawerWidget({});
    w.app.pluginDrawer = w.app.ShowDrawer(drawer);
    w.app.pluginDrawerPanel = std::make_shared<FakePanel>(&closed);
    EXPECT_EQ(w.app.Root->Focused, w.app.pluginDrawer);
    EXPECT_TRUE(w.app.Root->Overlays.back().Modal);
    // This dialog's return focus is the drawer. Once the drawer is gone that target is stale, so
    // closing the drawer has to hand its own return focus on to the dialog.
    if (!holdsFocus) w.app.ShowConfirmDialogEx("", "above the drawer", {"OK"}, {[] {}});
    auto focusBefore = w.app.Root->Focused;

    w.app.ClosePluginDrawer();
    EXPECT_FALSE(w.app.pluginDrawer);
    EXPECT_FALSE(w.app.pluginDrawerPanel);
    EXPECT_EQ(closed, 1);
    if (holdsFocus) {
      EXPECT_FALSE(w.app.Root->HasOverlay());
      EXPECT_EQ(w.Focused(), w.output.get());
    } else {
      EXPECT_EQ(w.app.Root->Overlays.size(), 1u);  // the dialog stays
      EXPECT_EQ(w.app.Root->Focused, focusBefore);
      w.app.DismissDialog();  // its return focus was the drawer's: now the output
      EXPECT_EQ(w.Focused(), w.output.get());
    }
    w.app.ClosePluginDrawer();  // nothing recorded: nothing happens
    EXPECT_EQ(closed, 1);
  }
}

// A find bar is pushed on the same overlay stack as the dialogs, but it is not modal, and showing
// it does not move the focus.
TEST(FindBar, IsNotModalAndLeavesTheFocus) {
  DialogWindow w;
  w.app.Root->SetFocus(w.output);
  auto bar = std::make_shared<widgets::LabelWidget>();
  w.app.ShowFindBar(bar);
  ASSERT_EQ(w.app.Root->Overlays.size(), 1u);
  EXPECT_FALSE(w.app.Root->Overlays[0].Modal);
  EXPECT_EQ(w.Focused(), w.output.get());
}

}  // namespace
}  // namespace zuv::app
