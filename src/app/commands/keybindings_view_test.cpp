/*
 * Checks the functions that edit binding lists on small hand-made lists, then the key-binding view
 * itself with a configuration folder of its own. ListWindow sets that folder and opens the view;
 * the tests call the widget's callbacks directly and answer questions by button label. Results are
 * read in three places: the key the app reports for a command, the notification text, and
 * keybindings.json, which must be absent whenever the bindings match the defaults.
 */
#include "app/commands/keybindings_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "config/paths.h"
#include "ui/panels/keybindings_widget.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using config::KeyBinding;

// Turns each binding into "key=command", which makes a failed comparison readable and leaves the
// third member of a binding out of it.
std::vector<std::string> flat(const std::vector<KeyBinding>& list) {
  std::vector<std::string> out;
  for (const auto& b : list) out.push_back(b.Key + "=" + b.Command);
  return out;
}

TEST(KeybindingsList, ReplaceResetAndClear) {
  // Command a has two keys, so that the cases show both of them going; b and d have no entry in
  // the defaults below.
  const std::vector<KeyBinding> list = {{"ctrl+k", "a", {}},
                                        {"ctrl+j", "a", {}},
                                        {"ctrl+shift+x", "b", {}},
                                        {"f3", "c", {}},
                                        {"ctrl+l", "d", {}}};
  // Command a has two defaults as well. Only the first, ctrl+k, may come back on a reset; ctrl+m
  // never appears in an expected list.
  const std::vector<KeyBinding> defaults = {{"ctrl+k", "a", {}}, {"ctrl+m", "a", {}}, {"f3", "c", {}}};
  // The cases can share one list because the functions return changed copies. In the reset of c,
  // the inner call first moves f3 to d, which drops ctrl+l=d and f3=c; the reset then removes f3=d
  // and appends f3=c, so d ends up without a key.
  struct Case {
    const char* what;
    std::vector<KeyBinding> got;
    std::vector<std::string> want;
  } cases[] = {
      {"a key another command uses moves",
       replaceKeyBinding(list, "d", "f3"),
       {"ctrl+k=a", "ctrl+j=a", "ctrl+shift+x=b", "f3=d"}},
      {"another order of modifiers is the same key",
       replaceKeyBinding(list, "d", "shift+ctrl+x"),
       {"ctrl+k=a", "ctrl+j=a", "f3=c", "shift+ctrl+x=d"}},
      {"two keys give way to the new one",
       replaceKeyBinding(list, "a", "f5"),
       {"ctrl+shift+x=b", "f3=c", "ctrl+l=d", "f5=a"}},
      {"reset without a default removes the keys",
       resetKeyBinding(list, defaults, "b"),
       {"ctrl+k=a", "ctrl+j=a", "f3=c", "ctrl+l=d"}},
      {"reset restores the first of two defaults",
       resetKeyBinding(list, defaults, "a"),
       {"ctrl+shift+x=b", "f3=c", "ctrl+l=d", "ctrl+k=a"}},
      {"reset takes the default key from another command",
       resetKeyBinding(replaceKeyBinding(list, "d", "f3"), defaults, "c"),
       {"ctrl+k=a", "ctrl+j=a", "ctrl+shift+x=b", "f3=c"}},
      {"also when it is spelled otherwise",
       resetKeyBinding(replaceKeyBinding(list, "d", "F3"), defaults, "c"),
       {"ctrl+k=a", "ctrl+j=a", "ctrl+shift+x=b", "f3=c"}},
      {"clear", clearKeyBinding(list, "a"), {"ctrl+shift+x=b", "f3=c", "ctrl+l=d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(flat(c.got), c.want) << c.what;
}

TEST(KeybindingsList, HoldersOfAKey) {
  // b is listed twice with the same keys and e has them in another spelling, so both the removal
  // of repeats and the comparison of parsed keys are exercised.
  const std::vector<KeyBinding> list = {{"ctrl+shift+x", "b", {}}, {"f3", "c", {}},     {"Shift+Ctrl+X", "e", {}},
                                        {"ctrl+k s", "f", {}},    {"ctrl+k", "g", {}}, {"ctrl+shift+x", "b", {}},
                                        {"bad+x", "h", {}}};
  struct Case {
    const char *command, *key;
    std::vector<std::string> want;
  } cases[] = {
      {"d", "shift+ctrl+x", {"b", "e"}},  // each holder once, whatever the spelling
      {"b", "ctrl+shift+x", {"e"}},       // the command's own keys hold nothing
      {"d", "esc", {}},
      {"d", "ctrl+k s", {"f"}},  // a chord is held by its own command, not by its first step
      {"d", "ctrl+k", {"g"}},
      {"d", "bad+x", {"h"}},  // a text that does not parse still matches itself
  };
  for (const auto& c : cases) EXPECT_EQ(keyHolders(list, c.command, c.key), c.want) << c.key;
}

struct ListWindow {
  // Declared ahead of the window, so it is created before it and destroyed after it.
  base::TempDir dir{"zuv-keys"};
  testing::EditorWindow w;
  ListWindow() {
    // In place before a view is opened, so the tests read and write the file in this folder and
    // not the user's own.
    config::SetConfigDirOverride(dir.path());
    registerViewCommandsForTest();
  }
  ~ListWindow() { config::SetConfigDirOverride(""); }
  // Provides the command whose title the last test filters by.
  void registerViewCommandsForTest() {
    w.app.Reg->Register({"about", "About ZUV Editor", "", {"help"}, [] {}, false});
  }
  // Each call puts another view on top of the overlays already open. The result is null when the
  // top overlay is not the key list, so the tests assert it before use.
  std::shared_ptr<ui::KeybindingsWidget> open(const std::string& id = "") {
    showKeybindings(w.app, id);
    return std::dynamic_pointer_cast<ui::KeybindingsWidget>(w.app.Root->TopOverlayWidget());
  }
  // Gives only the path; whether a file exists there is itself one of the results checked.
  std::string file() const { return dir.Join("keybindings.json"); }
};

TEST(KeybindingsView, ChangesApplySaveAndGoBackToNoFile) {
  ListWindow lw;
  auto kb = lw.open();
  ASSERT_TRUE(kb);
  // Unchanged, with two default keys: the same text both ways, so no mark.
  EXPECT_EQ(kb->GetShortcut("editor.goToImplementation"), kb->GetDefault("editor.goToImplementation"));
  EXPECT_EQ(kb->GetShortcut("editor.undo"), "Ctrl+Z");

  kb->OnEdit("editor.undo", "f3");
  // f3 belonged to search.findNext, so the edit stops at a question, and the bindings change only
  // with this answer.
  lw.w.press("Reassign");
  EXPECT_EQ(lw.w.app.KeyFor("editor.undo"), "F3");
  EXPECT_EQ(lw.w.app.KeyFor("search.findNext"), "");
  EXPECT_TRUE(fs::exists(lw.file()));
  EXPECT_NE(kb->GetDefault("editor.undo"), kb->GetShortcut("editor.undo"));

  // Neither reset meets a question. Ctrl+Z is held by no other command, and this first reset also
  // gives up F3, which leaves it free for search.findNext.
  kb->OnReset("editor.undo");
  kb->OnReset("search.findNext");
  EXPECT_EQ(lw.w.app.KeyFor("editor.undo"), "Ctrl+Z");
  // With both commands back on their defaults there is nothing left to record, so the file has to
  // be gone and not just rewritten.
  EXPECT_FALSE(fs::exists(lw.file()));

  // A key the parser refuses changes nothing and says why.
  kb->OnEdit("editor.undo", "0x115");
  EXPECT_EQ(lw.w.app.KeyFor("editor.undo"), "Ctrl+Z");
  EXPECT_FALSE(fs::exists(lw.file()));
  // Only the start is compared, because the rest of the message is the parser's own text.
  EXPECT_EQ(lw.w.app.Status.Notification.rfind("Cannot bind 0x115: ", 0), 0u) << lw.w.app.Status.Notification;

  kb->OnHelp();
  ASSERT_TRUE(lw.w.dialog());
  EXPECT_EQ(lw.w.dialog()->Title, "Keyboard Shortcuts Help");
  lw.w.app.DismissDialog();
  // Closing the help must uncover the same key list and give it back the focus.
  EXPECT_EQ(lw.w.app.Root->TopOverlayWidget(), kb);
  EXPECT_EQ(lw.w.app.Root->Focused, kb);
}

// A key another command holds is taken only after a question that names that command;
// Enter keeps the key where it was.
TEST(KeybindingsView, TakingAKeyAnotherCommandHoldsAsksFirst) {
  ListWindow lw;
  // Both commands are registered with titles, since the question would otherwise name them by id.
  lw.w.app.Reg->Register({"diff.toggleWordWrap", "Toggle Diff Word Wrap Default", "", {}, [] {}, false});
  lw.w.app.Reg->Register({"file.save", "Save File", "", {}, [] {}, false});
  auto kb = lw.open();
  ASSERT_TRUE(kb);
  kb->OnEdit("diff.toggleWordWrap", "ctrl+s");
  // Two overlays: the key list and the question above it.
  ASSERT_EQ(lw.w.dialogs(), 2u);
  EXPECT_EQ(lw.w.message(),
            "Ctrl+S is already the shortcut of Save File. Give it to Toggle Diff Word Wrap Default instead?");
  EXPECT_EQ(lw.w.buttons(), (std::vector<std::string>{"&Cancel", "&Reassign"}));
  lw.w.key(widgets::testing::Key(tui::KeyEnter));
  EXPECT_EQ(lw.w.dialogs(), 1u);
  EXPECT_EQ(lw.w.app.Root->Focused, kb);
  EXPECT_EQ(lw.w.app.KeyFor("file.save"), "Ctrl+S");
  EXPECT_EQ(lw.w.app.KeyFor("diff.toggleWordWrap"), "");
  EXPECT_FALSE(fs::exists(lw.file()));

  // Another spelling of the same keys is the same question; Reassign moves them.
  kb->OnEdit("diff.toggleWordWrap", "Ctrl+S");
  lw.w.press("Reassign");
  EXPECT_EQ(lw.w.dialogs(), 1u);
  EXPECT_EQ(lw.w.app.KeyFor("diff.toggleWordWrap"), "Ctrl+S");
  EXPECT_EQ(lw.w.app.KeyFor("file.save"), "");
  const std::string saved = zuv::testing::ReadFile(lw.file());
  EXPECT_NE(saved.find("\"diff.toggleWordWrap\": \"Ctrl+S\""), std::string::npos) << saved;
  // The file has to name the command that lost its key as well, not only the one that gained it.
  EXPECT_NE(saved.find("\"file.save\": \"\""), std::string::npos) << saved;

  // Resetting Save File wants its Ctrl+S back from the command now holding it: asked too.
  kb->OnReset("file.save");
  EXPECT_EQ(lw.w.message(),
            "Ctrl+S is already the shortcut of Toggle Diff Word Wrap Default. Give it to Save File instead?");
  // Cancel leaves the bindings as they were, which is why the second reset below meets the same
  // question again.
  lw.w.press("Cancel");
  EXPECT_EQ(lw.w.app.KeyFor("diff.toggleWordWrap"), "Ctrl+S");
  kb->OnReset("file.save");
  lw.w.press("Reassign");
  EXPECT_EQ(lw.w.app.KeyFor("file.save"), "Ctrl+S");
  EXPECT_EQ(lw.w.app.KeyFor("diff.toggleWordWrap"), "");
  // The reset leaves diff.toggleWordWrap without a key, as it was at the start, so the list
  // matches the defaults again and the file goes.
  EXPECT_FALSE(fs::exists(lw.file()));
}

TEST(KeybindingsView, AFailedSaveIsShownAndTheKeyStillWorks) {
  ListWindow lw;
  // A configuration "folder" that is a file cannot take keybindings.json, even for root.
  const std::string notDir = lw.dir.WriteFile("plain", "x");
  // Replaces the folder that ListWindow has set; it has to happen before the edit, which is what
  // tries to save.
  config::SetConfigDirOverride(notDir);
  auto kb = lw.open();
  ASSERT_TRUE(kb);
  kb->OnEdit("editor.undo", "f5");
  EXPECT_EQ(lw.w.app.Status.Notification.rfind("Could not save key bindings: ", 0), 0u)
      << lw.w.app.Status.Notification;
  EXPECT_EQ(lw.w.app.KeyFor("editor.undo"), "F5");
}

// The user's file that could not be read is neither replaced nor deleted by a change,
// which stays applied; the message says why the change was not saved.
TEST(KeybindingsView, ABrokenFileIsKeptAndTheChangeNotSaved) {
  ListWindow lw;
  const std::string broken = "{\n  \"editor.undo\": \"f2\",\n}\n";
  lw.dir.WriteFile("keybindings.json", broken);
  auto kb = lw.open();
  ASSERT_TRUE(kb);
  kb->OnEdit("editor.undo", "f5");  // would write the list in memory
  kb->OnReset("editor.undo");       // would delete the file: nothing differs
  // Compared byte for byte after both changes, so neither a rewrite nor a removal could go
  // unnoticed.
  EXPECT_EQ(zuv::testing::ReadFile(lw.file()), broken);
  EXPECT_EQ(lw.w.app.Status.Notification.rfind(
                "Key bindings were not saved, as the file could not be read: " + lw.file() + ": parse error at line 3",
                0),
            0u)
      << lw.w.app.Status.Notification;
  // After the reset the key is the default again, so one more edit is needed to show that a change
  // still takes effect without being saved.
  kb->OnEdit("editor.undo", "f5");
  EXPECT_EQ(lw.w.app.KeyFor("editor.undo"), "F5");
}

TEST(KeybindingsView, OpenedForACommandListsOnlyItsTitle) {
  ListWindow lw;
  auto kb = lw.open("about");
  ASSERT_TRUE(kb);
  // Needed before the loop, which would pass on an empty list, and before items[0] is read.
  ASSERT_FALSE(kb->items.empty());
  for (const auto& e : kb->items) EXPECT_NE(e.Title.find("About"), std::string::npos) << e.Title;
  EXPECT_EQ(kb->items[0].CmdID, "about");
  auto all = lw.open("no.such.command");
  // An unknown id must leave the list unfiltered, so the visible items are as many as all of them.
  EXPECT_EQ(all->items.size(), all->allItems.size());
}

}  // namespace
}  // namespace zuv::app
