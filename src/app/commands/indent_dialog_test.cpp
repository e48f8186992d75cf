/*
 * Opens the indentation dialog over an editor window or a bare App and checks what reaches the
 * callback. The helpers take the dialog from the top overlay, find its two strips and run a
 * button's handler by position; tab clicks are made by calling OnTabClick directly. Calls records
 * each run of the callback, so the length of its record shows how often it ran as well as with
 * what.
 */
#include "app/commands/indent_dialog.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "widgets/containers.h"
#include "widgets/tabs.h"

namespace zuv::app {
namespace {

// The function from fn() points back at this object, so a Calls must stay where it is for as long
// as the dialog can still call it.
struct Calls {
  std::vector<std::pair<bool, int>> got;
  std::function<void(bool, int)> fn() {
    return [this](bool tabs, int size) { got.emplace_back(tabs, size); };
  }
};

// The root holds the dialog wrapped in an adapter, so two casts are needed. The result is null
// when the top overlay is something else, which the tests use to tell whether the dialog is still
// there.
std::shared_ptr<widgets::DialogWidget> topDialog(App& app) {
  auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(app.Root->TopOverlayWidget());
  return ad ? std::dynamic_pointer_cast<widgets::DialogWidget>(ad->Inner()) : nullptr;
}

// The two strips of the open dialog: spaces/tabs, then the sizes.
std::pair<std::shared_ptr<widgets::TabsWidget>, std::shared_ptr<widgets::TabsWidget>> strips(App& app) {
  auto d = topDialog(app);
  auto stack = d ? std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content) : nullptr;
  if (!stack || stack->Children.size() != 2) return {};
  return {std::dynamic_pointer_cast<widgets::TabsWidget>(stack->Children[0]),
          std::dynamic_pointer_cast<widgets::TabsWidget>(stack->Children[1])};
}

// Runs the handler of the button at index (Cancel, Auto, Apply).
void press(App& app, size_t index) {
  // This pointer keeps the dialog alive while its own handler takes it off the screen.
  auto d = topDialog(app);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(d);
  ASSERT_EQ(d->Buttons.size(), 3u);
  auto h = d->Buttons[index].Handler;
  h();
}
// Positions in the dialog's Buttons, so a change of the button order there has to be repeated
// here.
constexpr size_t kCancel = 0, kAuto = 1, kApply = 2;

TEST(IndentDialog, OpensOnThePaneAndApplyKeepsASizeOutsideTheChoices) {
  testing::EditorWindow w;
  w.tab("a.txt", "x\n");
  // 5 is not one of the offered sizes, so no size tab is active and Apply has to hand back the
  // pane's own value.
  w.group().SetTabSize(5);
  Calls calls;
  showIndentDialog(w.app, "File Indentation", calls.fn());
  auto d = topDialog(w.app);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Title, "File Indentation");
  EXPECT_EQ(d->BoxWidth, 40);
  std::vector<std::string> labels;
  for (const auto& b : d->Buttons) labels.push_back(b.Label);
  EXPECT_EQ(labels, (std::vector<std::string>{"&Cancel", "A&uto", "&Apply"}));
  auto [kind, sizes] = strips(w.app);
  ASSERT_TRUE(kind && sizes);
  EXPECT_EQ(kind->ActiveID(), "spaces");
  EXPECT_EQ(sizes->ActiveID(), "") << "5 is not offered";
  std::vector<std::string> ids;
  for (const auto& i : sizes->Config.Items) ids.push_back(i.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "6", "8"}));
  press(w.app, kApply);
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(calls.got, (std::vector<std::pair<bool, int>>{{false, 5}}));
}

TEST(IndentDialog, WithoutAPaneSpacesAndFourAndAutoStays) {
  App app;
  app.Root = ui::NewRoot(std::make_shared<widgets::testing::Leaf>());
  // Differs from 4 on purpose: the size strip below must still open on 4, as the setting is not
  // consulted when there is no pane.
  app.Settings.Editor.TabSize = 2;
  Calls calls;
  showIndentDialog(app, "Editor Indentation", calls.fn());
  auto [kind, sizes] = strips(app);
  ASSERT_TRUE(kind && sizes);
  EXPECT_EQ(kind->ActiveID(), "spaces");
  EXPECT_EQ(sizes->ActiveID(), "4");
  press(app, kAuto);
  EXPECT_TRUE(topDialog(app)) << "Auto has nothing to guess from";
  EXPECT_TRUE(calls.got.empty());
}

TEST(IndentDialog, AutoGuessesFromTheDocument) {
  // The pane's size is 6 in each case, so a 6 in the result means that the guess brought no width
  // and the opening size was used. The third text is indented by 2 and then 4, which gives a width
  // of 2.
  struct Case {
    std::string text;
    std::pair<bool, int> want;
  } cases[] = {
      {"a\n\tb\n\tc\n\t\td\n", {true, 6}},
      {"a\nb\nc\n", {false, 6}},
      {"a\n  b\n  c\n    d\n", {false, 2}},
  };
  for (const auto& c : cases) {
    testing::EditorWindow w;
    w.tab("a.txt", c.text);
    w.group().SetTabSize(6);
    Calls calls;
    showIndentDialog(w.app, "File Indentation", calls.fn());
    press(w.app, kAuto);
    EXPECT_EQ(w.dialogs(), 0u) << c.text;
    EXPECT_EQ(calls.got, (std::vector<std::pair<bool, int>>{c.want})) << c.text;
  }
}

TEST(IndentDialog, ChosenTabsAndSizeReachTheCallbackOnce) {
  testing::EditorWindow w;
  w.tab("a.txt", "x\n");
  Calls calls;
  showIndentDialog(w.app, "File Indentation", calls.fn());
  // Holding the strips here also keeps them alive after the dialog has gone. The second apply()
  // below therefore gets past the check for vanished strips, and it is the closed flag that stops
  // it.
  auto [kind, sizes] = strips(w.app);
  ASSERT_TRUE(kind && sizes);
  kind->Config.OnTabClick(1);
  // Index 5 is the sixth size, 8.
  sizes->Config.OnTabClick(5);
  EXPECT_EQ(kind->ActiveID(), "tabs");
  EXPECT_EQ(sizes->ActiveID(), "8");
  // Going back to spaces and then to tabs again shows that only the state at the time of Apply
  // counts.
  kind->Config.OnTabClick(0);
  kind->Config.OnTabClick(1);
  // Copied while the dialog is still open, since topDialog() cannot find it once the first call
  // has closed it.
  auto apply = topDialog(w.app)->Buttons[kApply].Handler;
  apply();
  apply();  // a second press of a gone dialog's button
  EXPECT_EQ(calls.got, (std::vector<std::pair<bool, int>>{{true, 8}}));
}

TEST(IndentDialog, CancelAndEscapeNeverCall) {
  // Escape goes in as a key through the window and Cancel as a direct call of its handler; both
  // must end in the same close, with nothing recorded.
  for (bool escape : {false, true}) {
    testing::EditorWindow w;
    w.tab("a.txt", "\tx\n");
    Calls calls;
    showIndentDialog(w.app, "File Indentation", calls.fn());
    if (escape) {
      w.key(widgets::testing::Key(tui::KeyEsc));
    } else {
      press(w.app, kCancel);
    }
    EXPECT_EQ(w.dialogs(), 0u) << escape;
    EXPECT_TRUE(calls.got.empty()) << escape;
  }
}

}  // namespace
}  // namespace zuv::app
