/*
 * Checks the binding code by building a small application, sending key events to its root and
 * recording which commands ran. The fixture registers the given commands, stores the bindings and
 * rebinds once, so a test starts with filled key tables. Besides the commands that ran, the tests
 * look at the table entries and their scope flags, and at the shortcut texts in the registry. A
 * leaf that swallows raw keys stands in for a focused terminal.
 */
#include "app/commands/binder.h"

#include <gtest/gtest.h>

#include "app/shell/app.h"
#include "command/command.h"
#include "ui/workbench/capabilities.h"
#include "ui/workbench/root.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;

// A focused terminal: takes raw keys and swallows them.
class RawLeaf : public widgets::testing::Leaf, public ui::RawKeyConsumer {
 public:
  // Every event that reaches the leaf counts as handled, so a command that still runs while it has
  // focus was started by the root.
  RawLeaf() {
    onEvent = [](const tui::Event&) { return widgets::EventHandled; };
  }
  bool WantsRawKeys() override { return true; }
};

// The registered handlers capture this object's address, so a Bound must stay where it was built.
struct Bound {
  App app;
  command::Registry reg;
  std::vector<std::string> ran;
  explicit Bound(std::vector<config::KeyBinding> kb, std::vector<std::string> ids = {}) {
    app.Reg = &reg;
    app.Root = ui::NewRoot(std::make_shared<widgets::testing::Leaf>());
    app.Root->SetSize(80, 24);
    // Commands go in before the rebind, because a shortcut text is set only for a command the
    // registry already knows.
    for (const auto& id : ids) add(id);
    app.Keybindings = std::move(kb);
    app.RebindKeys();
  }
  void add(const std::string& id) {
    reg.Register({id, id, "", {}, [this, id] { ran.push_back(id); }, false});
  }
  void press(const tui::Event& ev) { app.Root->HandleEvent(ev); }
  std::string shortcut(const std::string& id) { return reg.Get(id).first.Shortcut; }
};

// The steps are left empty here; RebindKeys parses the key text into them.
config::KeyBinding kb(std::string key, std::string cmd) { return {std::move(key), std::move(cmd), {}}; }

// The near misses matter most: "editorx.y" only begins like an editor area, "search.clear" is not
// the listed "search.clearFind", and "diff" has no dot at all.
TEST(EditorChordCommand, Scope) {
  struct Case {
    const char* id;
    bool want;
  } cases[] = {
      {"file.save", true},     {"tab.pin", false},        {"editor.focus", false}, {"editor.quit", false},
      {"editor.undo", true},   {"diff.nextHunk", true},   {"fold.toggle", true},   {"multicursor.selectAll", true},
      {"about", false},        {"lsp.restartServer", false}, {"view.scrollLineDown", true}, {"view.keybindings", false},
      {"editorx.y", false},    {"search.clear", false},   {"diff", true},
  };
  for (const auto& c : cases) EXPECT_EQ(editorChordCommand(c.id), c.want) << c.id;
}

TEST(BindKeys, TwoKeysOneCommandBothRunAndTheLastSetsTheShortcut) {
  Bound b({kb("f10", "menu.file"), kb("alt+f", "menu.file")}, {"menu.file"});
  b.press(Key(tui::KeyF(10)));
  b.press(Char("f", tui::ModAlt));
  EXPECT_EQ(b.ran, (std::vector<std::string>{"menu.file", "menu.file"}));
  // The registry holds the text set last, while KeyFor stops at the first binding in the list.
  EXPECT_EQ(b.shortcut("menu.file"), "Alt+F");
  EXPECT_EQ(b.app.KeyFor("menu.file"), "F10");
  EXPECT_EQ(b.app.KeyFor("menu.edit"), "");
}

TEST(BindKeys, EarlierBindingOfOneKeyWins) {
  Bound b({kb("ctrl+s", "first"), kb("ctrl+s", "second")}, {"first", "second"});
  b.press(Key('S', "", tui::ModCtrl));
  EXPECT_EQ(b.ran, (std::vector<std::string>{"first"}));
}

TEST(BindKeys, UnknownCommandBindsWithoutShortcutAndRunsWhenRegisteredLater) {
  Bound b({kb("ctrl+e", "late.cmd"), kb("bogus+e", "x")});
  // The key is bound already, but the registry has no such command yet, so the press runs nothing.
  b.press(Key('E', "", tui::ModCtrl));
  EXPECT_TRUE(b.ran.empty());
  b.add("late.cmd");
  b.press(Key('E', "", tui::ModCtrl));
  EXPECT_EQ(b.ran, (std::vector<std::string>{"late.cmd"}));
  // Registering later makes the key work but sets no text, since texts are written only while
  // binding.
  EXPECT_EQ(b.shortcut("late.cmd"), "");
  EXPECT_EQ(b.app.Root->GlobalKeys.size(), 1u);  // the unparsable one is skipped
}

TEST(BindKeys, SingleKeyQuitIsAForceKeyAChordIsNot) {
  Bound single({kb("ctrl+q", "editor.quit")}, {"editor.quit"});
  ASSERT_EQ(single.app.Root->ForceKeys.size(), 1u);
  EXPECT_FALSE(single.app.Root->ForceKeys[0].TerminalOnly);
  auto term = std::make_shared<RawLeaf>();
  single.app.Root->SetFocus(term);
  // The focused leaf would swallow this key, so the command can run only by way of the force
  // table.
  single.press(Key('Q', "", tui::ModCtrl));
  EXPECT_EQ(single.ran, (std::vector<std::string>{"editor.quit"}));

  Bound chord({kb("ctrl+k q", "editor.quit")}, {"editor.quit"});
  EXPECT_TRUE(chord.app.Root->ForceKeys.empty());
  ASSERT_EQ(chord.app.Root->ChordKeys.size(), 1u);
  EXPECT_FALSE(chord.app.Root->ChordKeys[0].EditorOnly);
  EXPECT_EQ(chord.shortcut("editor.quit"), "Ctrl+K Q");

  // Neither command is registered, yet both force entries exist: the registry is consulted for the
  // shortcut text, not for the binding itself.
  Bound terminal({kb("ctrl+k", "terminal.sendNextKey"), kb("ctrl+t", "terminal.toggleShortcutForwarding")});
  ASSERT_EQ(terminal.app.Root->ForceKeys.size(), 2u);
  EXPECT_TRUE(terminal.app.Root->ForceKeys[0].TerminalOnly);
  EXPECT_FALSE(terminal.app.Root->ForceKeys[0].WhileForwarding);
  EXPECT_TRUE(terminal.app.Root->ForceKeys[1].WhileForwarding);
}

TEST(BindKeys, ChordScopeFollowsTheCommand) {
  Bound b({kb("ctrl+k s", "file.save"), kb("ctrl+k enter", "tab.pin")}, {"file.save", "tab.pin"});
  ASSERT_EQ(b.app.Root->ChordKeys.size(), 2u);
  EXPECT_TRUE(b.app.Root->ChordKeys[0].EditorOnly);
  EXPECT_FALSE(b.app.Root->ChordKeys[1].EditorOnly);
  b.press(Key('K', "", tui::ModCtrl));
  b.press(Char("s"));
  EXPECT_EQ(b.ran, (std::vector<std::string>{"file.save"}));
  EXPECT_EQ(b.shortcut("file.save"), "Ctrl+K S");

  // With a terminal focused only the chord that is not editor-only completes.
  b.app.Root->SetFocus(std::make_shared<RawLeaf>());
  b.ran.clear();
  // This first chord does not complete here, as its entry is editor-only; the second one, ending
  // in Enter, does.
  b.press(Key('K', "", tui::ModCtrl));
  b.press(Char("s"));
  b.press(Key('K', "", tui::ModCtrl));
  b.press(Key(tui::KeyEnter));
  EXPECT_EQ(b.ran, (std::vector<std::string>{"tab.pin"}));
}

TEST(RebindKeys, LeavesNoStaleKeyAndForgetsAHalfTypedChord) {
  Bound b({kb("ctrl+s", "a"), kb("ctrl+k x", "b")}, {"a", "b", "c"});
  // Only the first step of "ctrl+k x" is typed, so the chord is waiting when the bindings are
  // replaced.
  b.press(Key('K', "", tui::ModCtrl));
  EXPECT_TRUE(b.app.Root->ChordInProgress());
  b.app.Keybindings = {kb("ctrl+d", "c")};
  b.app.RebindKeys();
  EXPECT_FALSE(b.app.Root->ChordInProgress());
  // If the rebind had kept the pending chord or the old tables, one of these two presses would run
  // "b" or "a".
  b.press(Char("x"));
  b.press(Key('S', "", tui::ModCtrl));
  EXPECT_TRUE(b.ran.empty());
  EXPECT_EQ(b.shortcut("a"), "");
  EXPECT_EQ(b.shortcut("b"), "");
  b.press(Key('D', "", tui::ModCtrl));
  EXPECT_EQ(b.ran, (std::vector<std::string>{"c"}));
  EXPECT_EQ(b.shortcut("c"), "Ctrl+D");
  EXPECT_EQ(b.app.Root->GlobalKeys.size(), 1u);
}

TEST(RebindKeys, ShortcutsFollowTheModifierSettingAndRefreshLabels) {
  Bound b({kb("ctrl+s", "a")}, {"a"});
  int refreshed = 0;
  // Set after the fixture's own rebind, so the count of one belongs to the rebind below.
  b.app.refreshSettingsShortcutLabels = [&] { refreshed++; };
  b.app.Root->SetControlModifiers(8);
  b.app.RebindKeys();
  EXPECT_EQ(b.shortcut("a"), "Super+S");
  EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace zuv::app
