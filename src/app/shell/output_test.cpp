/*
 * Runs the output commands by ID through a registry, on an app put together by hand from a bottom
 * panel, a sidebar, a split and a root. Results are read back from the widgets, the status bar and
 * the clipboard. No editor group is set, so "editor" appears here only as the fallback region.
 */
#include <gtest/gtest.h>

#include "app/shell/app.h"
#include "command/command.h"
#include "core/clipboard/clipboard.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

// app is declared before reg and so destroyed after it, which the handlers in reg need because
// they hold a pointer to app.
struct OutputWindow {
  App app;
  command::Registry reg;
  std::shared_ptr<widgets::Widget> problems = std::make_shared<widgets::LabelWidget>();
  std::shared_ptr<widgets::Widget> explorer = std::make_shared<widgets::LabelWidget>();
  OutputWindow() {
    app.Reg = &reg;
    // The callback is dropped, so nothing scheduled for later can change a notification before a
    // case reads it.
    app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app.Output = ui::NewOutputWidget();
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    app.BottomPanel->AddPanel("problems", "Problems", problems);
    app.BottomPanel->AddPanel("output", "Output", app.Output);
    // Starts on another panel so that "output.show" has a switch to make.
    app.BottomPanel->SetActivePanel("problems");
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", explorer);
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    app.Root = std::make_shared<ui::Root>(nullptr);
    // Needs app.Reg, set above; with no registry nothing would be registered.
    registerOutputCommands(app);
  }
};

TEST(OutputCommands, TitlesAndKeywords) {
  OutputWindow w;
  struct Case {
    const char* id;
    const char* title;
    std::vector<std::string> keywords;
  } cases[] = {
      {"output.clear", "Output: Clear", {"output", "clear", "log", "plugin", "lsp"}},
      {"output.show", "Output: Show Panel", {"output", "log", "panel", "show", "lsp"}},
      {"lsp.showServerLog", "LSP: Show Server Log", {"lsp", "language server", "log", "output", "status"}},
      {"output.copyLine", "Output: Copy Selected Line", {"output", "copy", "log", "line"}},
  };
  for (const auto& tc : cases) {
    auto [c, ok] = w.reg.Get(tc.id);
    ASSERT_TRUE(ok) << tc.id;
    EXPECT_EQ(c.Title, tc.title);
    EXPECT_EQ(c.Keywords, tc.keywords) << tc.id;
    EXPECT_FALSE(c.Hidden);
  }
}

// Follows the focus from none, to the output panel, to the sidebar, then checks that clearing also
// resumes following.
TEST(OutputCommands, ShowFocusesTheOutputAndClearFollowsAgain) {
  OutputWindow w;
  EXPECT_EQ(w.app.focusedRegion(), "editor");
  ASSERT_TRUE(w.reg.Execute("output.show"));
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "output");
  EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.Output.get()));
  EXPECT_EQ(w.app.focusedRegion(), "bottom");

  w.app.Root->SetFocus(w.explorer);
  EXPECT_EQ(w.app.focusedRegion(), "sidebar");

  w.app.Output->SetRect({0, 0, 40, 5});
  for (int i = 0; i < 3; i++) w.app.LogOutput("info", "x", std::to_string(i));
  // Moving up from the newest line stops the automatic scrolling, the state that "output.clear"
  // has to undo.
  w.app.Output->HandleEvent(tui::KeyEvent{tui::KeyUp, "", tui::ModNone});
  EXPECT_FALSE(w.app.Output->AutoScroll());
  ASSERT_TRUE(w.reg.Execute("output.clear"));
  EXPECT_TRUE(w.app.Output->Lines.empty());
  EXPECT_TRUE(w.app.Output->AutoScroll());
}

TEST(OutputCommands, CopyLineReportsOnlyWhenSomethingWasCopied) {
  clipboard::DisableSystem();
  OutputWindow w;
  // Execute reports that the command ran, not that it had a line to copy, so it succeeds on an
  // empty panel too.
  ASSERT_TRUE(w.reg.Execute("output.copyLine"));
  EXPECT_EQ(w.app.Status.Notification, "");
  w.app.LogOutput("warn", "src", "text");
  ASSERT_TRUE(w.reg.Execute("output.copyLine"));
  EXPECT_EQ(w.app.Status.Notification, "Output line copied to clipboard");
  // The first eight characters are skipped, which leaves the source and the text to compare.
  EXPECT_EQ(clipboard::Get().substr(8), " [src] text");

  int shown = 0;
  // Set after registration; the handler looks the hook up on each run.
  w.app.ShowLSPServerLog = [&] { shown++; };
  w.reg.Execute("lsp.showServerLog");
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace zuv::app
