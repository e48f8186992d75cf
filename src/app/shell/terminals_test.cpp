/*
 * Runs real shells in an application window over a headless screen and checks how terminals are
 * started, listed, switched, configured and closed. Each test makes the Sandbox before the Window,
 * so the window is built with the temporary folders in place and is destroyed before they go. Most
 * tests call App directly with no loop running, so exit records wait unhandled in the queue; the
 * exit test runs the loop through LoopSteps to have them handled.
 */
#include "app/shell/terminals.h"

#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "terminal/terminal.h"
#include "ui/group/editor_group.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/termview/terminal_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {
namespace {

using testing::LoopSteps;
using testing::Sandbox;
using testing::Window;

// The sleep keeps the terminal alive after the script, so a test can inspect it without its tab
// going away. With exec it replaces the shell instead of running as its child.
TerminalSpec shellRunning(const std::string& script, bool inEditor = false) {
  TerminalSpec s;
  s.Shell = "/bin/sh";
  s.Args = {"-c", script + "; exec sleep 60"};
  s.InEditor = inEditor;
  return s;
}

// Shell output arrives from another thread, so the condition is polled: 2000 waits of 5 ms, about
// 10 seconds, and one last check.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

TEST(Terminals, RegisterStartsListsAndFindsTerminals) {
  Sandbox sb;
  Window w({});
  w.Init();
  App& a = *w.app;

  // A working folder that is a file: an error, nothing added, no number used.
  const std::string file = sb.Write("f", "x");
  TerminalSpec bad;
  bad.Cwd = file;
  auto failed = a.SpawnTerminalSpec(bad);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "terminal cwd " + file + ": not a directory");
  EXPECT_EQ(a.Status.Notification, "Failed to open terminal: terminal cwd " + file + ": not a directory");
  EXPECT_TRUE(a.allTerminals().empty());

  TerminalSpec first = shellRunning("printf ok; env");
  // A negative padding is stored as 0, as checked below.
  first.PaddingX = -3;
  auto id = a.SpawnTerminalSpec(first);
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_EQ(*id, "terminal-0");
  EXPECT_EQ(a.Terminals[0].Widget->PaddingX, 0);
  // Takes number 1 between two panel terminals, so the listing below can show that order goes by
  // place first: 0, 2, then 1.
  auto ed = a.SpawnTerminalSpec(shellRunning("true", true));
  ASSERT_TRUE(ed.ok());
  EXPECT_EQ(*ed, "terminal-1");
  auto second = a.SpawnTerminalSpec(shellRunning("true"));
  ASSERT_TRUE(second.ok());

  // Before the first layout a terminal is 80×24; panel terminals come first.
  const auto list = a.ListTerminals();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ID, "terminal-0");
  EXPECT_EQ(list[0].Location, "panel");
  EXPECT_EQ(list[0].Cols, 80);
  EXPECT_EQ(list[0].Rows, 24);
  EXPECT_EQ(list[1].ID, "terminal-2");
  EXPECT_EQ(list[2].ID, "terminal-1");
  EXPECT_EQ(list[2].Location, "editor");

  // The script prints "ok" before env, so once the variable shows up the start of the output is
  // there as well.
  ASSERT_TRUE(eventually([&] { return a.TerminalTail("terminal-0", 0)->find("ZUV_FORWARD_SOCKET=") != std::string::npos; }));
  EXPECT_EQ(a.TerminalTail("terminal-0", 0)->substr(0, 2), "ok");
  EXPECT_EQ(a.TerminalTail("terminal-0", 1)->size(), 1u);

  // TerminalScreen words its error differently from the other three.
  EXPECT_EQ(a.SendToTerminal("x", "y").message(), "no terminal \"x\"");
  EXPECT_EQ(a.TerminalTail("x", 0).error().message(), "no terminal \"x\"");
  EXPECT_EQ(a.FocusTerminal("x").message(), "no terminal \"x\"");
  EXPECT_EQ(a.TerminalScreen("x").error().message(), "terminal \"x\" not found");

  // Closing all panel terminals leaves the editor terminal running.
  a.CloseAllTerminals();
  EXPECT_TRUE(a.Terminals.empty());
  EXPECT_TRUE(a.TerminalPanel->widgets.empty());
  ASSERT_EQ(a.EditorTerminals.size(), 1u);
  EXPECT_FALSE(a.EditorTerminals[0].Term->Exited());
  // Held here so the terminal can still be asked about its state after its record is gone.
  auto term = a.EditorTerminals[0].Term;
  a.CloseTerminal("terminal-1");
  EXPECT_TRUE(a.EditorTerminals.empty());
  // Checked without waiting: the terminal must count as exited as soon as CloseTerminal returns.
  EXPECT_TRUE(term->Exited());
}

TEST(Terminals, AnExitedShellsTabGoes) {
  Sandbox sb;
  Window w({});
  w.Init();
  App& a = *w.app;
  TerminalSpec quick;
  quick.Shell = "/bin/sh";
  quick.Args = {"-c", "exit 0"};
  TerminalSpec kept = quick;
  kept.KeepOpen = true;
  ASSERT_TRUE(a.SpawnTerminalSpec(kept).ok());
  ASSERT_TRUE(a.SpawnTerminalSpec(quick).ok());
  // Both shells may have ended by now, but no loop has run to handle their exit records, so both
  // tabs are still there.
  EXPECT_EQ(a.TerminalPanel->widgets.size(), 2u);
  // The loop's end closes every terminal, so the checks run inside it.
  LoopSteps(w)
      .Until([&] { return a.Terminals.size() == 1; })
      .Do([&] {
        EXPECT_EQ(a.Terminals[0].ID, "terminal-0");  // the kept one stays
        // The last terminal going while the terminal page shows hides the area.
        a.CloseTerminal("terminal-0");
        EXPECT_FALSE(a.ContentSplit->ShowBottom);
        EXPECT_EQ(a.Root->Focused, a.EditorGroup);
        // With the Output page showing the area stays.
        ASSERT_TRUE(a.SpawnTerminalSpec(shellRunning("true")).ok());
        // Changes only the visible page; the panel's active index still points at the new
        // terminal, so CloseActiveTerminal finds it.
        a.BottomPanel->SetActivePanel("output");
        a.CloseActiveTerminal();
        EXPECT_TRUE(a.ContentSplit->ShowBottom);
      })
      .Run();
  EXPECT_TRUE(a.allTerminals().empty());
}

TEST(Terminals, NextAndPrevious) {
  Sandbox sb;
  Window w({});
  w.Init();
  App& a = *w.app;
  // With no terminals this must return early, since the wrap-around would divide by zero.
  a.NextTerminal();
  EXPECT_TRUE(a.Terminals.empty());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.SpawnTerminalSpec(shellRunning("true")).ok());
  // Starts from a known tab. Going back gives (0 - 1 + 3) % 3 = 2, and forward again (2 + 1 + 3) %
  // 3 = 0.
  a.TerminalPanel->SetActive(0);
  a.PrevTerminal();
  EXPECT_EQ(a.TerminalPanel->active, 2);
  a.NextTerminal();
  EXPECT_EQ(a.TerminalPanel->active, 0);
  a.CloseAllTerminals();
}

TEST(Terminals, AppliedSettingsReachEveryView) {
  Sandbox sb;
  Window w({});
  w.Init();
  App& a = *w.app;
  ASSERT_TRUE(a.SpawnTerminalSpec(shellRunning("true")).ok());
  ASSERT_TRUE(a.SpawnTerminalSpec(shellRunning("true", true)).ok());
  // The third case: an editor terminal with its own padding, next to a panel one and an editor one
  // that follow the setting.
  TerminalSpec own = shellRunning("true", true);
  own.PaddingX = 2;
  ASSERT_TRUE(a.SpawnTerminalSpec(own).ok());

  config::Settings s = a.Settings;
  s.Terminal.PaddingX = 4;
  // Inverted rather than set, so the new value differs from the one the views started with.
  s.Terminal.CtrlVPastes = !s.Terminal.CtrlVPastes;
  s.Keyboard.ModifierKey = "super";
  a.ApplySettings(s);
  EXPECT_EQ(a.TerminalPanel->PaddingX, 4);
  for (const TerminalTab& t : a.allTerminals()) {
    EXPECT_EQ(t.Widget->CtrlVPastes, s.Terminal.CtrlVPastes) << t.ID;
    EXPECT_TRUE(t.Widget->SuperShortcuts) << t.ID;
  }
  EXPECT_EQ(a.EditorTerminals[0].Tab->PaddingX, 4);
  EXPECT_EQ(a.EditorTerminals[1].Tab->PaddingX, 2);  // its own padding wins
  // CloseAllTerminals would leave the two editor shells running.
  a.closeEveryTerminal();
}

}  // namespace
}  // namespace zuv::app
