/*
 * Exercises the settings form in a test window: the tests open it, edit controls found by category
 * title and row label, run the apply and cancel commands, then check the status text, the live
 * settings and the saved file. Form supplies the window and the lookups. These depend on the
 * widget tree that ShowSettings and buildRow produce, so a change of layout there has to be
 * matched in findControl and tabbedOf. Apply refreshes controls in place, which lets a test go on
 * using a widget pointer afterwards.
 */
#include "app/commands/settings_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands/palette_commands.h"
#include "app/commands/style_pickers.h"
#include "app/commands/testing_commands_test.h"
#include "base/file.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

using widgets::testing::Key;

// The control of the row labelled `label` under `w`, or null.
widgets::WidgetPtr findControl(const widgets::WidgetPtr& w, const std::string& label) {
  // buildRow makes each row a horizontal stack of exactly a name label and its control. The text
  // must match as displayed, restart suffix included, as in "Scrollback (restart)".
  if (auto h = std::dynamic_pointer_cast<widgets::HStackWidget>(w); h && h->Children.size() == 2) {
    auto l = std::dynamic_pointer_cast<widgets::LabelWidget>(h->Children[0]);
    if (l && l->Config.Text == label) return h->Children[1];
  }
  // Searches depth first and returns the first match, so a label that occurs twice in a pane
  // yields the upper row.
  if (auto* c = dynamic_cast<widgets::ContainerWidget*>(w.get())) {
    for (const auto& child : c->WidgetChildren())
      if (auto found = findControl(child, label)) return found;
  }
  return nullptr;
}

widgets::TabbedWidget* tabbedOf(const settingsView& v) {
  auto root = std::dynamic_pointer_cast<widgets::VStackWidget>(v.adapter->Inner());
  // ShowSettings puts the tabbed widget first in the root stack, ahead of the divider and the
  // button bar.
  return root ? dynamic_cast<widgets::TabbedWidget*>(root->Children[0].get()) : nullptr;
}

// A window with the palette commands (the settings view's among them) and its
// settings file in a temporary folder.
struct Form : testing::SettingsWindow {
  Form() : SettingsWindow("zuv-settings-view") {
    registerPaletteCommands(w.app);
    // As the window's start does: the tab's closing forgets the view.
    w.group().OnContentTabClose = [this](const std::string& id) {
      if (id == "settings" && w.app.hooks.forgetSettingsView) w.app.hooks.forgetSettingsView();
    };
  }
  // Valid only while the form is open; the pointer is null before ShowSettings and after the tab
  // closes.
  settingsView& view() { return *w.app.settingsView; }
  // Null when the category or the row is missing, or when the control is of another type. The pane
  // index equals the category index because ShowSettings adds one pane per category in the same
  // order.
  template <class T>
  std::shared_ptr<T> control(const std::string& category, const std::string& label) {
    auto* tabbed = tabbedOf(view());
    EXPECT_TRUE(tabbed);
    if (!tabbed) return nullptr;
    for (size_t i = 0; i < view().categories.size(); i++)
      if (view().categories[i].Title == category)
        return std::dynamic_pointer_cast<T>(findControl(tabbed->Children[i], label));
    return nullptr;
  }
  std::shared_ptr<widgets::InputWidget> input(const std::string& category, const std::string& label) {
    return control<widgets::InputWidget>(category, label);
  }
  // Goes through a key event so that OnChange runs and working is updated; setting Config.Checked
  // would change the display alone. A failed ASSERT here leaves only this helper, and the calling
  // test continues.
  void toggle(const std::string& category, const std::string& label) {
    auto box = control<widgets::CheckboxWidget>(category, label);
    ASSERT_TRUE(box) << label;
    box->SetFocused(true);
    box->HandleEvent(Key(tui::KeyEnter));
    box->SetFocused(false);
  }
  std::string status() { return view().status->Config.Text; }
  // Tells whether a save took place only as long as the test has not created the file itself.
  bool saved() const { return std::filesystem::exists(path); }
  std::string file() { return base::ReadRegularFile(path).value_or(""); }
};

TEST(SettingsView, NumberFieldsAcceptSignsAndSpacesAndRefuseOutOfRange) {
  // The refusals come from different checks: "3x" and "" fail to parse, while "0", "-1" and
  // "99999999999" are valid integers outside the field's range. Zero is refused for the tab size
  // but accepted for scroll lines, which shows that the lower bound belongs to the field.
  struct Case {
    std::string category, label, typed;
    bool ok;
    std::string shownAfter;  // "" keeps what was typed
  } cases[] = {
      {"Editor", "Tab size", " 12 ", true, ""},
      {"Editor", "Scroll lines (0: half page)", "+5", true, ""},
      {"Editor", "Tab size", "0", false, "4"},
      {"Editor", "Scroll lines (0: half page)", "-1", false, "0"},
      {"Editor", "Scroll lines (0: half page)", "0", true, ""},
      {"Editor", "Tab size", "3x", false, "4"},
      {"Editor", "Tab size", "99999999999", false, "4"},
      {"Editor", "Tab size", "", false, "4"},
  };
  for (const auto& c : cases) {
    // A new window for each case, since a file or working value left by an earlier one would spoil
    // the saved() and shownAfter checks.
    Form f;
    ShowSettings(f.w.app);
    auto in = f.input(c.category, c.label);
    ASSERT_TRUE(in) << c.label;
    in->SetText(c.typed);
    f.w.run("settings.apply");
    if (c.ok) {
      EXPECT_EQ(f.status(), "Settings applied") << c.typed;
      EXPECT_TRUE(f.saved()) << c.typed;
    } else {
      EXPECT_EQ(f.status(), "Invalid value for " + c.category + " \u2192 " + c.label) << c.typed;
      // The refused text has been replaced by the value in working, here still the one the form
      // opened with.
      EXPECT_EQ(in->Text(), c.shownAfter) << c.typed;
      EXPECT_FALSE(f.saved()) << c.typed;
    }
  }
  // The loop checks status and file existence only; this part follows " 12 " through trimming into
  // the live settings and back out of the file.
  Form f;
  ShowSettings(f.w.app);
  f.input("Editor", "Tab size")->SetText(" 12 ");
  f.w.run("settings.apply");
  EXPECT_EQ(f.w.app.Settings.Editor.TabSize, 12);
  EXPECT_EQ(config::ReadSettingsFile(f.path).settings.Editor.TabSize, 12);
}

TEST(SettingsView, BadFieldsAreListedInCategoryOrderAndNothingIsWritten) {
  Form f;
  ShowSettings(f.w.app);
  // Filled in with Terminal before Editor, yet the message names Editor first, because the commits
  // run in the order the panes were built.
  f.input("Terminal", "Scrollback (restart)")->SetText("0");
  f.input("Editor", "Tab size")->SetText("-2");
  f.input("Appearance", "Wrap width")->SetText("60");
  f.toggle("Editor", "Word wrap");
  f.w.run("settings.apply");
  // The message uses the bare field label, so "Scrollback" appears without the restart suffix
  // needed to find its row.
  EXPECT_EQ(f.status(), "Invalid value for Editor \u2192 Tab size, Terminal \u2192 Scrollback");
  EXPECT_FALSE(f.saved());
  EXPECT_FALSE(f.w.app.Settings.Editor.WordWrap);
  // 60 was accepted into working, but apply returned before commitTo, so the live width is still
  // 80.
  EXPECT_EQ(f.w.app.Settings.Markdown.WrapWidth, 80);
  EXPECT_EQ(f.view().working.Markdown.WrapWidth, 60) << "valid fields reach the working copy";
}

TEST(SettingsView, ApplyWritesOnlyChangedRows) {
  Form f;
  // Leaves the setting without a value, to show that an unset row is displayed as checked and
  // stays out of the file until it is edited.
  f.w.app.Settings.Editor.MenuBar.reset();
  ShowSettings(f.w.app);
  // Toggled there and back: nothing for that row, but the file is still saved.
  f.toggle("Editor", "Word wrap");
  f.toggle("Editor", "Word wrap");
  EXPECT_TRUE(f.control<widgets::CheckboxWidget>("Appearance", "Menu bar")->Config.Checked);
  // Changed elsewhere while the form is open, row untouched: survives.
  f.w.app.Settings.Editor.LineNumbers = false;
  f.w.run("settings.apply");
  EXPECT_EQ(f.status(), "Settings applied");
  auto saved = config::ReadSettingsFile(f.path).settings;
  EXPECT_FALSE(saved.Editor.WordWrap);
  EXPECT_FALSE(saved.Editor.LineNumbers);
  // The row equalled baseline, so commitTo skipped it and the outside change stood; the refresh
  // then loaded that value into the checkbox.
  EXPECT_FALSE(f.control<widgets::CheckboxWidget>("Editor", "Line numbers")->Config.Checked)
      << "the form shows the live value after Apply";
  EXPECT_EQ(f.file().find("menuBar"), std::string::npos);

  f.toggle("Appearance", "Menu bar");
  f.w.run("settings.apply");
  EXPECT_NE(f.file().find("\"menuBar\": false"), std::string::npos) << f.file();
  // Toggling back writes an explicit true: once edited, the row does not return to being unset.
  f.toggle("Appearance", "Menu bar");
  f.w.run("settings.apply");
  EXPECT_NE(f.file().find("\"menuBar\": true"), std::string::npos) << f.file();
}

TEST(SettingsView, ASaveFailureKeepsTheRowsForTheNextApply) {
  Form f;
  // A settings file that does not parse makes the save fail.
  std::ofstream(f.path) << "{ broken";
  ShowSettings(f.w.app);
  f.toggle("Editor", "Word wrap");
  f.w.run("settings.apply");
  EXPECT_EQ(f.status(), "Settings were not saved. Fix the file and reload settings.");
  // commitTo runs before the save, so the live value has changed although the file has not.
  EXPECT_TRUE(f.w.app.Settings.Editor.WordWrap);
  // Someone turns it back off elsewhere; the second Apply writes the row again.
  f.w.app.Settings.Editor.WordWrap = false;
  std::ofstream(f.path) << "{}";
  f.w.run("settings.apply");
  EXPECT_EQ(f.status(), "Settings applied");
  // Working is still true and baseline still false, so the row counts as edited. Had the failed
  // Apply moved baseline forward, the false set in between would have been saved.
  EXPECT_TRUE(config::ReadSettingsFile(f.path).settings.Editor.WordWrap);
}

TEST(SettingsView, Controls) {
  Form f;
  // A value outside the offered choices: the select shows it as it is, with the selection at index
  // 0.
  f.w.app.Settings.Editor.BorderStyle = "fancy";
  f.w.app.Settings.Terminal.Shell = "  /bin/sh  ";
  // Removes the command's binding so that its button starts out with the "Set shortcut" label.
  std::erase_if(f.w.app.Keybindings,
                [](const config::KeyBinding& b) { return b.Command == "terminal.sendNextKey"; });
  f.w.app.RebindKeys();
  ShowSettings(f.w.app);
  auto border = f.control<widgets::SelectWidget>("Appearance", "Border style");
  ASSERT_TRUE(border);
  EXPECT_EQ(border->Input().Config.Placeholder, "fancy");
  EXPECT_EQ(border->Selected(), 0);
  auto gutter = f.control<widgets::SelectWidget>("Appearance", "Gutter style");
  EXPECT_EQ(gutter->Input().Config.Placeholder, "Compact");
  EXPECT_EQ(gutter->Selected(), 1);

  // Opening a second list closes the first.
  border->SetFocused(true);
  border->HandleEvent(Key(tui::KeyEnter));
  ASSERT_TRUE(border->IsOpen());
  gutter->SetFocused(true);
  gutter->HandleEvent(Key(tui::KeyEnter));
  EXPECT_TRUE(gutter->IsOpen());
  EXPECT_FALSE(border->IsOpen());
  // Choosing stores the value in the working copy and shows its label.
  gutter->Config.OnSelect("extended");
  EXPECT_EQ(f.view().working.Editor.GutterStyle, "extended");
  EXPECT_EQ(gutter->Input().Config.Placeholder, "Extended");

  // Restart rows say so; a text row keeps its spaces.
  EXPECT_TRUE(f.control<widgets::InputWidget>("Terminal", "Shell (restart)"));
  auto shell = f.input("Terminal", "Shell (restart)");
  EXPECT_EQ(shell->Text(), "  /bin/sh  ");
  shell->SetText(" zsh ");
  f.w.run("settings.apply");
  // Spaces survive in a text row, unlike in number rows, where they are trimmed before parsing.
  EXPECT_EQ(f.w.app.Settings.Terminal.Shell, " zsh ");

  // The shortcut button follows the bindings.
  auto button = f.control<widgets::ButtonWidget>("General", "Send next key to terminal");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->ShownLabel(), "Set shortcut");
  config::KeyBinding bound;
  bound.Key = "ctrl+alt+n";
  bound.Command = "terminal.sendNextKey";
  f.w.app.Keybindings.push_back(bound);
  // Rebinding alone updates the open form; the same button object is checked again without
  // reopening it.
  f.w.app.RebindKeys();
  EXPECT_EQ(button->ShownLabel(), f.w.app.KeyFor("terminal.sendNextKey"));
  EXPECT_NE(button->ShownLabel(), "Set shortcut");
  std::string asked;
  f.w.app.viewHooks.showKeybindings = [&](const std::string& id) { asked = id; };
  button->Config.OnClick();
  EXPECT_EQ(asked, "terminal.sendNextKey");
}

TEST(SettingsView, TabLife) {
  Form f;
  f.w.run("settings.apply");
  EXPECT_EQ(f.w.app.Status.Notification, "No settings editor open");
  // Cleared so that the second check cannot pass on the message left by the first command.
  f.w.app.Status.Notification.clear();
  f.w.run("settings.cancel");
  EXPECT_EQ(f.w.app.Status.Notification, "No settings editor open");

  f.w.tab("/w/a.txt");
  f.w.run("settings.openUI");
  // Holding the pointer keeps this view allocated, so a later view cannot reuse its address and
  // the comparisons below stay meaningful.
  auto first = f.w.app.settingsView;
  ASSERT_TRUE(first);
  EXPECT_EQ(f.w.group().activeTab()->FilePath, "settings");
  EXPECT_EQ(f.w.group().activeTab()->Title, "Settings");
  f.toggle("Editor", "Word wrap");
  // Moves to the other tab first, so that the command has to bring the existing form to the front.
  f.w.group().SwitchTab(0);
  f.w.run("settings.openUI");
  EXPECT_EQ(f.w.app.settingsView, first);
  EXPECT_EQ(f.w.group().activeTab()->FilePath, "settings");
  EXPECT_TRUE(f.view().working.Editor.WordWrap) << "the edits are still there";
  size_t tabs = f.w.group().tabs.size();

  // Cancel drops the edits; the next opening starts from the live settings.
  f.w.run("settings.cancel");
  EXPECT_FALSE(f.w.app.settingsView);
  EXPECT_EQ(f.w.group().tabs.size(), tabs - 1);
  EXPECT_FALSE(f.saved());
  // Changed while no form is open, to show that a new view copies the live settings instead of
  // reviving the old working copy.
  f.w.app.Settings.Editor.TabSize = 6;
  f.w.run("settings.openUI");
  ASSERT_TRUE(f.w.app.settingsView);
  EXPECT_NE(f.w.app.settingsView, first);
  EXPECT_EQ(f.input("Editor", "Tab size")->Text(), "6");
  EXPECT_FALSE(f.view().working.Editor.WordWrap);

  // Closed another way: forgotten too.
  auto second = f.w.app.settingsView;
  // Bypasses cancel, so it is the tab-close handler that must clear the app's pointer through
  // forgetSettingsView.
  ASSERT_TRUE(f.w.group().ClosePluginTab("settings"));
  EXPECT_FALSE(f.w.app.settingsView);
  f.w.run("settings.openUI");
  EXPECT_NE(f.w.app.settingsView, second);
}

}  // namespace
}  // namespace zuv::app
