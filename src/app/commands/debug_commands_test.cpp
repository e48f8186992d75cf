/*
 * Drives the debug commands through a test window whose posted events land in a vector and whose
 * timers fire at once, so steps that belong to later moments or other threads can be checked in
 * sequence. A test runs a command by its id, types into the dialog if there is one, and then looks
 * at the posted events, the status line or the files on disk. Nothing here delivers the posted
 * events, so the dump test takes the write request out of the vector and passes it to the handler
 * itself. After a click, the worker group has to be waited for before the vector is read.
 */
#include "app/commands/debug_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "app/commands/testing_commands_test.h"
#include "base/testing/testing.h"
#include "ui/panels/keybindings_widget.h"

namespace zuv::app {
namespace {

// The commands with their posts collected and their timers run at once.
struct DebugWindow : testing::EditorWindow {
  std::shared_ptr<DebugCommands> dc = std::make_shared<DebugCommands>();
  // Guards posted, because click workers call Post from their own threads. The tests read posted
  // without the lock, which holds once the workers have been waited for.
  std::mutex mu;
  std::vector<tui::Event> posted;
  std::vector<std::chrono::nanoseconds> delays;

  // Both hooks capture this while dc is shared with the registered commands, so the hooks may run
  // only as long as this window lives.
  DebugWindow() {
    dc->Post = [this](tui::Event ev) {
      std::lock_guard lock(mu);
      posted.push_back(std::move(ev));
    };
    // Runs the callback before returning, so a delayed step is finished when the command returns.
    // The requested delay is merely recorded for comparison.
    dc->After = [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      delays.push_back(d);
      fn();
    };
    registerDebugCommandsWith(app, dc);
  }
  std::string note() const { return app.Status.Notification; }
  // Types text into the focused input and presses Enter.
  void submit(const std::string& text) {
    // Sends one key event per byte, so the text has to be ASCII; a multi-byte character would
    // arrive in pieces.
    for (char c : text) key(widgets::testing::Char(std::string(1, c)));
    key(widgets::testing::Key(tui::KeyEnter));
  }
};

TEST(DebugCommands, RegisteredInOrderAndVisible) {
  App app;
  command::Registry reg;
  std::vector<std::string> ids;
  reg.OnRegister = [&](const command::Command& c) {
    ids.push_back(c.ID);
    EXPECT_FALSE(c.Hidden) << c.ID;
  };
  app.Reg = &reg;
  registerDebugCommands(app);
  EXPECT_EQ(ids, (std::vector<std::string>{"debug.simulateClick", "debug.runPlugin", "debug.screenshot",
                                           "debug.dumpState", "debug.keyboardTester"}));
}

TEST(DebugCommands, ParseClickText) {
  // Fields are split at blanks and tabs, and what follows the second is ignored, so "99 x" does no
  // harm. A field has to be a number up to its last character, which 5x is not, and has to fit an
  // int, which 99999999999 does not.
  struct Case {
    std::string text;
    int x, y;
    std::string warning;
  } cases[] = {
      {"10 5", 10, 5, ""},
      {"  10 \t  5   99 x ", 10, 5, ""},
      {"10", 0, 0, "Usage: x y"},
      {"", 0, 0, "Usage: x y"},
      {"a 5", 0, 0, "Invalid coordinates"},
      {"10 5x", 0, 0, "Invalid coordinates"},
      {"99999999999 1", 0, 0, "Invalid coordinates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseClickText(c.text);
    EXPECT_EQ(got.warning, c.warning);
    // The coordinates are compared for accepted text alone; what they hold beside a warning is
    // left open.
    if (c.warning.empty()) {
      EXPECT_EQ(std::make_pair(got.x, got.y), std::make_pair(c.x, c.y));
    }
  }
}

TEST(DebugCommands, SimulateClickPostsPressThenRelease) {
  DebugWindow w;
  ASSERT_TRUE(w.run("debug.simulateClick"));
  ASSERT_NE(w.dialog(), nullptr);
  EXPECT_EQ(w.dialog()->Title, "Simulate Click");
  w.submit("10 5");
  EXPECT_EQ(w.dialogs(), 0u);
  // The click is posted by a worker, so both events are certain to be there only after this wait.
  w.dc->workers.Wait();
  ASSERT_EQ(w.posted.size(), 2u);
  EXPECT_EQ(std::get<tui::MouseEvent>(w.posted[0]),
            (tui::MouseEvent{10, 5, tui::ButtonPrimary, tui::ModNone}));
  EXPECT_EQ(std::get<tui::MouseEvent>(w.posted[1]), (tui::MouseEvent{10, 5, tui::ButtonNone, tui::ModNone}));

  ASSERT_TRUE(w.run("debug.simulateClick"));
  w.submit("a 5");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(w.note(), "Invalid coordinates");
  EXPECT_EQ(w.app.Status.NotifyLevel, view::NotifyWarning);
  // Makes the count below conclusive: a click posted late would otherwise slip past the check.
  w.dc->workers.Wait();
  EXPECT_EQ(w.posted.size(), 2u);
}

// The dumps land under fixed names in the current folder; a link or FIFO planted under
// either name is refused and left as it was.
TEST(DebugCommands, DumpsCloseTheDialogAndRefusePlantedFiles) {
  base::TempDir dir{"zuv-debug"};
  // The dumps use relative names, so the test moves the whole process into a temporary folder and
  // goes back at the end.
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  DebugWindow w;
  w.app.ShowInputDialog("Q", "", "", nullptr);
  ASSERT_EQ(w.dialogs(), 1u);
  ASSERT_TRUE(w.run("debug.dumpState"));
  EXPECT_EQ(w.dialogs(), 0u);
  // The request is posted from a timer of 50 ms, not directly by the command.
  ASSERT_EQ(w.delays, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(50)}));
  ASSERT_EQ(w.posted.size(), 1u);
  auto* in = std::get_if<tui::InterruptEvent>(&w.posted[0]);
  ASSERT_NE(in, nullptr);
  // The request travels inside the event as a std::any. The pointer form of any_cast gives null
  // for another type instead of throwing, so the assertion below can report it.
  auto* req = std::any_cast<DebugWriteRequest>(&in->data);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->Kind, "state");
  EXPECT_EQ(req->Path, "debug-state.json");

  HandleDebugWriteRequest(w.app, *req);
  EXPECT_EQ(w.note(), "State saved: debug-state.json");
  EXPECT_NE(zuv::testing::ReadFile(dir.Join("debug-state.json")).find("\"screen\""), std::string::npos);

  const std::string target = dir.WriteFile("target.txt", "keep");
  struct Case {
    const char* kind;
    const char* path;
    bool fifo;
    const char* error;
  } cases[] = {
      {"screenshot", "screenshot.txt", false, "Screenshot error: "},
      {"state", "debug-state.json", true, "Dump error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Clears the name first, since neither mkfifo nor create_symlink replaces an existing entry;
    // the state dump written above is still there.
    std::filesystem::remove(dir.Join(c.path));
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(dir.Join(c.path).c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink(target, dir.Join(c.path));
    }
    HandleDebugWriteRequest(w.app, {c.kind, c.path});
    // A search backwards from position 0 matches only at the start, so this checks the prefix and
    // leaves the system's own error text open.
    EXPECT_EQ(w.note().rfind(c.error, 0), 0u) << w.note();
    EXPECT_EQ(w.app.Status.NotifyLevel, view::NotifyError);
    EXPECT_EQ(zuv::testing::ReadFile(target), "keep");
  }
  struct stat st;
  // lstat looks at the entry itself and does not open it, which shows that the FIFO was not
  // replaced by a regular file.
  ASSERT_EQ(::lstat(dir.Join("debug-state.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::filesystem::current_path(old);
}

TEST(DebugCommands, KeyTesterNamesTheBoundCommandAndNeverOpensOverADialog) {
  DebugWindow w;
  w.app.Keybindings = {{"ctrl+k ctrl+c", "editor.comment", {}}, {"ctrl+k", "other", {}}};
  w.app.ShowInputDialog("Q", "", "", nullptr);
  ASSERT_TRUE(w.run("debug.keyboardTester"));
  // The command counts as run, but the count stays at one because it opens nothing over the input
  // dialog.
  EXPECT_EQ(w.dialogs(), 1u);
  w.app.DismissDialog();

  ASSERT_TRUE(w.run("debug.keyboardTester"));
  auto kt = std::dynamic_pointer_cast<ui::KeyTesterWidget>(w.app.Root->TopOverlayWidget());
  ASSERT_NE(kt, nullptr);
  EXPECT_EQ(kt->lines, (std::vector<std::string>{"Press any key combination..."}));
  EXPECT_EQ(kt->LookupBinding("ctrl+k ctrl+c"), "editor.comment");
  // The lookup compares the key text exactly, so another capitalisation finds no binding.
  EXPECT_EQ(kt->LookupBinding("Ctrl+K Ctrl+C"), "");
  w.key(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(w.dialogs(), 0u);
}

}  // namespace
}  // namespace zuv::app
