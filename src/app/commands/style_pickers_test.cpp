/*
 * Opens the style pickers on a test window whose settings live in a temporary folder, answers the
 * select dialog through its own callback, and checks where the choice ends up. It is looked for in
 * three places: the settings in memory, the applied settings and the saved file. Escape must leave
 * the in-memory value as it was and write no file. The last test needs no window and calls the
 * item providers on a bare App, before and after its label table is built.
 */
#include "app/commands/style_pickers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "config/settings.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

struct Pickers : testing::SettingsWindow {
  Pickers() : SettingsWindow("zuv-pickers") {}
  // A failed ASSERT_TRUE leaves this helper but not the test that called it, so the checks after
  // the call still run.
  void choose(const std::string& id) {
    auto s = w.select();
    ASSERT_TRUE(s);
    // Copied out before the call, because choosing closes the dialog that shows this list.
    auto cb = s->Config.OnSelect;
    cb(id);
  }
};

std::string borderStyle(const config::Settings& s) { return s.Editor.BorderStyle; }

TEST(StylePickers, ChoicesTitlesAndWhatAChoiceStores) {
  struct Case {
    void (*open)(App&);
    std::string title;
    std::vector<std::string> labels;
    std::string choice;
    std::function<std::string(const config::Settings&)> stored;
    std::string want;
  } cases[] = {
      {ShowGutterStylePicker,
       "Gutter Style",
       {"Minimal", "Compact", "Extended"},
       "extended",
       [](const config::Settings& s) { return s.Editor.GutterStyle; },
       "extended"},
      {ShowBorderStylePicker,
       "Border Style",
       {"Default", "Rounded", "Sharp", "Double", "Bold", "ASCII", "None"},
       "ascii",
       borderStyle,
       "ascii"},
      {ShowEditorSelectionStylePicker,
       "Editor Selection Style",
       {"Background", "Invert"},
       "invert",
       [](const config::Settings& s) { return s.Editor.SelectionStyle; },
       "invert"},
      {ShowTerminalSelectionStylePicker,
       "Terminal Selection Style",
       {"Background", "Invert"},
       "invert",
       [](const config::Settings& s) { return s.Terminal.SelectionStyle; },
       "invert"},
      {ShowDiffViewModePicker,
       "Diff View Mode",
       {"Split", "Unified"},
       "unified",
       [](const config::Settings& s) { return s.Editor.DiffMode; },
       "unified"},
      {ShowDiffViewModePicker,
       "Diff View Mode",
       {"Split", "Unified"},
       "split",
       [](const config::Settings& s) { return s.Editor.DiffMode; },
       "split"},
      {ShowDiffContextPicker,
       "Diff Context",
       {"Changes Only", "Full File"},
       "full",
       [](const config::Settings& s) { return s.Editor.DiffContext; },
       "full"},
  };
  for (const auto& c : cases) {
    // A new window per case keeps one choice from carrying over. Diff View Mode is therefore tried
    // with both values: whichever is the default, the other one has to be stored by the picker.
    Pickers p;
    c.open(p.w.app);
    ASSERT_TRUE(p.w.dialog()) << c.title;
    EXPECT_EQ(p.w.dialog()->Title, c.title);
    EXPECT_EQ(p.w.selectLabels(), c.labels) << c.title;
    EXPECT_EQ(p.w.select()->Config.OnChange, nullptr) << c.title << ": no preview";
    p.choose(c.choice);
    EXPECT_EQ(p.w.dialogs(), 0u) << c.title;
    EXPECT_EQ(c.stored(p.w.app.Settings), c.want) << c.title;
    EXPECT_EQ(c.stored(p.w.app.appliedSettings), c.want) << c.title << ": applied";
    EXPECT_EQ(c.stored(p.saved()), c.want) << c.title << ": saved";
  }
}

TEST(StylePickers, TheValueAlreadySetIsWrittenAndAppliedAgain) {
  Pickers p;
  // Set in memory without saving, so the file found below comes from the picker. Borders is not
  // touched here either and has to be set by applying the choice.
  p.w.app.Settings.Editor.BorderStyle = "double";
  ShowBorderStylePicker(p.w.app);
  p.choose("double");
  ASSERT_TRUE(std::filesystem::exists(p.path));
  EXPECT_EQ(p.saved().Editor.BorderStyle, "double");
  EXPECT_EQ(p.w.app.Borders, term::DoubleBorderSet);
}

TEST(StylePickers, EscapeLeavesSettingAndFileAlone) {
  Pickers p;
  ShowGutterStylePicker(p.w.app);
  ASSERT_EQ(p.w.dialogs(), 1u);
  p.w.key(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(p.w.app.Settings.Editor.GutterStyle, "compact");
  EXPECT_FALSE(std::filesystem::exists(p.path));
}

TEST(StylePickers, ProvidersReadTheLabelsOfTheMoment) {
  // A SettingsWindow would build the labels in its constructor, and the first check needs them
  // absent.
  App app;
  EXPECT_EQ(gutterStyleItems(app).size(), 3u);
  EXPECT_EQ(gutterStyleItems(app)[0].Label, "") << "no table yet";
  initStyleText(app);
  EXPECT_EQ(app.styleText.size(), 12u);
  EXPECT_EQ(app.styleText.count("theme"), 0u);
  // Changing the table after an earlier call shows that labels are looked up at call time and not
  // kept.
  app.styleText["minimal"] = "Tiny";
  EXPECT_EQ(gutterStyleItems(app)[0].Label, "Tiny");
  std::vector<std::string> ids;
  for (const auto& i : borderStyleItems(app)) ids.push_back(i.ID);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"default", "rounded", "sharp", "double", "bold", "ascii", "none"}));
  auto wrap = wordWrapBreakItems();
  ASSERT_EQ(wrap.size(), 2u);
  EXPECT_EQ(wrap[0].ID, "word");
  EXPECT_EQ(wrap[0].Label, "Between words");
  EXPECT_EQ(wrap[1].ID, "character");
  EXPECT_EQ(wrap[1].Label, "Any character");
}

}  // namespace
}  // namespace zuv::app
