/*
 * Tests the life of the one-line prompt: when it may open, what replacing it does, and where the
 * focus goes when it closes. Each test builds a full window in a sandbox and drives the prompt
 * through the App calls or through key events sent to the root.
 */
#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "ui/group/editor_group.h"
#include "ui/panels/command_line.h"
#include "ui/panels/output_widget.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

// The member order matters: the sandbox must exist before the window, and the reference is bound
// to the window's app, so it comes after both.
struct PromptWindow {
  testing::Sandbox sb;
  testing::Window w{{}};
  App& a;
  PromptWindow() : a(*w.app) { w.Init(); }
  widgets::WidgetPtr focused() { return a.Root->Focused; }
  void enter() { a.Root->HandleEvent(widgets::testing::Key(tui::KeyEnter)); }
};

TEST(CommandLine, NotOverADialog) {
  PromptWindow t;
  // Puts an overlay that is not a prompt on the window, which must make ShowCommandLine refuse and
  // leave the focus on the dialog.
  t.a.ShowInputDialog("Q", "", "", nullptr);
  auto dialog = t.focused();
  EXPECT_EQ(t.a.ShowCommandLine(":", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(t.focused(), dialog);
  EXPECT_EQ(t.a.commandLine, nullptr);
}

TEST(CommandLine, ReplacingKeepsTheFirstSavedFocus) {
  PromptWindow t;
  // A focus other than the editor group, so that restoring it cannot be confused with the
  // fallback.
  t.a.Root->SetFocus(t.a.Output);
  bool firstCancelled = false;
  auto first = t.a.ShowCommandLine(":", nullptr, nullptr, [&] { firstCancelled = true; });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(t.focused(), first);
  auto second = t.a.ShowCommandLine(">", nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(firstCancelled) << "a replaced prompt's callbacks are not called";
  EXPECT_EQ(t.a.Root->Overlays.size(), 1u);
  EXPECT_EQ(t.focused(), second);
  t.a.HideCommandLine();
  EXPECT_EQ(t.focused(), t.a.Output);
  EXPECT_TRUE(t.a.Root->Overlays.empty());
}

TEST(CommandLine, SubmitClosesBeforeCallingSoTheCallbackMayOpenAnother) {
  PromptWindow t;
  std::string got;
  std::shared_ptr<ui::CommandLineWidget> next;
  auto cl = t.a.ShowCommandLine(
      ":", nullptr,
      [&](const std::string& text) {
        got = text;
        // The old prompt is already gone inside its own callback, so the new one opens normally
        // instead of replacing it.
        EXPECT_EQ(t.a.commandLine, nullptr);
        next = t.a.ShowCommandLine(":", nullptr, nullptr, nullptr);
      },
      nullptr);
  ASSERT_NE(cl, nullptr);
  cl->Input().SetText("go");
  cl.reset();  // the window holds the only reference, as it does for a plugin's prompt
  t.enter();
  EXPECT_EQ(got, "go");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(t.a.commandLine, next);
  EXPECT_EQ(t.focused(), next);
}

TEST(CommandLine, ClosingWithNothingRememberedFocusesTheEditorGroup) {
  PromptWindow t;
  // With no focus to remember, closing has to take the fallback to the editor group.
  t.a.Root->Focused = nullptr;
  auto cl = t.a.ShowCommandLine(":", nullptr, nullptr, nullptr);
  ASSERT_NE(cl, nullptr);
  t.a.Root->HandleEvent(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(t.a.commandLine, nullptr);
  EXPECT_EQ(t.focused(), t.a.EditorGroup);
}

}  // namespace
}  // namespace zuv::app
