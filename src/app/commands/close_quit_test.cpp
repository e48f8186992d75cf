/*
 * Drives closing tabs and quitting through a whole editor window, using keys, commands and dialog
 * buttons. The tests follow one path: a changed buffer brings up a question, the chosen button
 * saves, discards or cancels, and the outcome shows in the remaining tabs, the files on disk and
 * the Running flag. Buffers are changed either by typing, which goes to the active tab, or by
 * setting Dirty directly where the text does not matter. Paths under /t are only names for tabs,
 * while tests that save use a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "terminal/terminal.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using widgets::testing::Char;
using widgets::testing::Key;

// A file that cannot be opened reads as an empty string, so a save that never happened fails the
// comparison with the expected text.
std::string readFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const auto kCtrlW = Key('W', "", tui::ModCtrl);
const auto kCtrlQ = Key('Q', "", tui::ModCtrl);

TEST(CloseTab, CleanTabsCloseAtOnceChangedOnesAsk) {
  EditorWindow w;
  w.tab("/t/a.txt");
  w.tab("/t/notes.txt");
  // Typing changes only the tab opened last, so a.txt stays unchanged and can close later without
  // a question.
  w.key(Char("z"));
  w.key(kCtrlW);
  EXPECT_EQ(w.dialog()->Title, "");
  EXPECT_EQ(w.message(), "Save changes to notes.txt?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Discard", "&Cancel", "&Save"}));
  w.press("Cancel");
  // Cancel must leave both tabs open and the change in place, so that the next close asks again.
  EXPECT_EQ(w.group().TabCount(), 2);
  w.key(kCtrlW);
  w.press("Discard");
  EXPECT_EQ(ui::testing::Paths(w.group()), (std::vector<std::string>{"/t/a.txt"}));
  w.key(kCtrlW);  // clean: no question
  EXPECT_EQ(w.dialogs(), 0u);
}

TEST(CloseTab, SaveWritesAndCloses) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "abc");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  w.key(Char("z"));
  w.run("tab.close");
  w.press("Save");
  // The caret starts at the beginning of the opened file, so typing z into "abc" gives "zabc".
  EXPECT_EQ(readFile(path), "zabc");
  EXPECT_EQ(w.dialogs(), 0u);
  // Looks only for the saved path, so the test does not depend on which other tabs the window
  // still has.
  for (const auto& p : ui::testing::Paths(w.group())) EXPECT_NE(p, path);
}

// Save on a tab without a path turns into Save As, and the close is not carried on afterwards: the
// tab stays, now with the chosen path and an unchanged buffer.
TEST(CloseTab, SaveOnAnUntitledTabOpensSaveAsAndKeepsTheTab) {
  base::TempDir dir;
  EditorWindow w;
  w.key(Char("z"));
  w.run("tab.close");
  EXPECT_EQ(w.message(), "Save changes to untitled?");
  w.press("Save");
  ASSERT_TRUE(w.dialog());
  EXPECT_EQ(w.dialog()->Title, "Save As");
  w.submit(dir.Join("kept.txt"));
  EXPECT_EQ(w.group().TabCount(), 1);
  EXPECT_EQ(w.group().activeTab()->FilePath, dir.Join("kept.txt"));
  EXPECT_FALSE(w.group().activeTab()->Buf->Dirty);
}

// A content tab that edits a buffer no other tab shows (a live diff).
ui::editorTab& liveDiffTab(EditorWindow& w, const std::string& path) {
  auto& doc = w.tab(path, "text");
  // Taken before the text tab is closed, because the content tab below is given this same buffer.
  auto buf = doc.Buf;
  w.group().CloseTab();
  w.group().openContentFileTab(path, std::make_shared<widgets::testing::Leaf>());
  auto* t = w.group().activeTab();
  t->Buf = buf;
  // Marked as changed only now; had it been changed before the text tab closed, that tab would
  // have been the one holding unsaved text.
  buf->Dirty = true;
  return *t;
}

TEST(CloseTab, ContentTabHoldingTheOnlyChangedCopyOfABufferAsks) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "text");
  EditorWindow w;
  w.tab("/t/other.txt");
  liveDiffTab(w, path);
  w.run("tab.close");
  EXPECT_EQ(w.message(), "Save changes to notes.txt?");
  // Save has to work from a content tab as well; it then closes, and only the other file's tab
  // remains.
  w.press("Save");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_FALSE(w.group().tabs.empty());
  EXPECT_EQ(ui::testing::Paths(w.group()), (std::vector<std::string>{"/t/other.txt"}));
}

// Closing loses nothing here, since the notes.txt tab still shows the same changed buffer. That is
// why no question appears although Dirty is set.
TEST(CloseTab, ContentTabWhoseBufferAnotherTabShowsClosesWithoutAsking) {
  EditorWindow w;
  auto& doc = w.tab("/t/notes.txt", "text");
  auto buf = doc.Buf;
  buf->Dirty = true;
  w.group().openContentFileTab("/t/notes.txt (diff)", std::make_shared<widgets::testing::Leaf>());
  w.group().activeTab()->Buf = buf;
  w.run("tab.close");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(w.group().TabCount(), 1);
}

TEST(CloseOthersAndAll, AskWhenAnyCountedTabIsChanged) {
  EditorWindow w;
  // The pinned tab is the only changed one, so it alone causes the question below, even though
  // closing the others leaves pinned tabs open.
  w.tab("/t/pinned").Buf->Dirty = true;
  w.run("tab.pin");
  w.tab("/t/clean");
  w.tab("/t/active");
  w.run("tab.closeOthers");
  EXPECT_EQ(w.message(), "Other tabs have unsaved changes.");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Abort", "&Close Saved", "&Discard All"}));
  w.press("Discard All");
  EXPECT_EQ(ui::testing::Paths(w.group()), (std::vector<std::string>{"/t/pinned", "/t/active"}));

  w.tab("/t/changed").Buf->Dirty = true;
  w.tab("/t/clean2");
  w.run("tab.closeAll");
  EXPECT_EQ(w.message(), "You have unsaved changes.");
  // Close Saved removes the two unchanged tabs, /t/active and /t/clean2. The pinned tab and the
  // changed one remain.
  w.press("Close Saved");
  EXPECT_EQ(ui::testing::Paths(w.group()), (std::vector<std::string>{"/t/pinned", "/t/changed"}));
}

TEST(Quit, NothingUnsavedEndsTheLoopAtOnceAfterClosingTerminals) {
  EditorWindow w;
  TerminalSpec sh;
  sh.Shell = "/bin/sh";
  ASSERT_TRUE(w.app.SpawnTerminalSpec(sh).ok());
  // Held separately because quitting empties the Terminals list, and the test must still ask this
  // terminal whether it has exited.
  auto term = w.app.Terminals[0].Term;
  w.tab("/t/a").Buf->Dirty = false;
  w.key(kCtrlQ);
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(w.app.Terminals.empty());
  EXPECT_TRUE(term->Exited());
  EXPECT_FALSE(w.app.Running->load());
}

TEST(Quit, AsksAndASecondQuitKeyForceQuits) {
  EditorWindow w;
  w.tab("/t/a").Buf->Dirty = true;
  w.key(kCtrlQ);
  EXPECT_EQ(w.dialog()->Title, "Unsaved changes");
  EXPECT_EQ(w.message(), "Press Ctrl+Q to force quit.");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Cancel", "&Quit"}));
  // The pending state lasts as long as the question is open, and the loop keeps running until the
  // second key.
  EXPECT_TRUE(w.app.quitPending);
  EXPECT_TRUE(w.app.Running->load());
  w.key(kCtrlQ);  // a force key: reaches the application over the dialog
  EXPECT_FALSE(w.app.Running->load());
}

TEST(Quit, CancelAndEscapeReturnToIdle) {
  EditorWindow w;
  w.tab("/t/a").Buf->Dirty = true;
  w.run("editor.quit");
  w.press("Cancel");
  EXPECT_FALSE(w.app.quitPending);
  // Cancelling must drop the stored action along with the pending flag, so that nothing of the
  // abandoned quit is left to run later.
  EXPECT_FALSE(w.app.quitAction);
  EXPECT_EQ(w.dialogs(), 0u);
  w.run("editor.quit");
  w.key(Key(tui::KeyEsc));
  EXPECT_FALSE(w.app.quitPending);
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(w.app.Running->load());

  // Without a key for quit the message is empty; during an update nothing happens.
  w.app.Keybindings.clear();
  w.app.RebindKeys();
  w.run("editor.quit");
  EXPECT_EQ(w.message(), "");
  w.press("Cancel");
  // While an update is being installed the command does nothing, even with a changed tab open, so
  // no dialog may appear.
  w.app.updateInstalling = [] { return true; };
  w.run("editor.quit");
  EXPECT_EQ(w.dialogs(), 0u);
}

TEST(Quit, SaveAllAndQuitButtonFollowsTheSettings) {
  EditorWindow w;
  w.tab("/t/a").Buf->Dirty = true;
  w.run("file.new");  // a clean untitled tab
  struct Case {
    bool all, exceptUnnamed;
    size_t buttons;
  } cases[] = {{false, false, 2}, {true, false, 3}, {true, true, 2}};
  // With an untitled tab open, the third button appears for the first setting alone and goes away
  // again when the exception is also on. Cancel resets the state between rounds.
  for (const auto& c : cases) {
    w.app.Settings.Editor.SaveAllOnQuit = c.all;
    w.app.Settings.Editor.SaveAllOnQuitExceptUnnamed = c.exceptUnnamed;
    w.run("editor.quit");
    EXPECT_EQ(w.buttons().size(), c.buttons) << c.all << c.exceptUnnamed;
    w.press("Cancel");
  }
}

TEST(Quit, SaveAllSavesFilesInTabOrderThenTheUntitledOneThenQuits) {
  base::TempDir dir;
  std::string a = dir.WriteFile("a.txt", "a");
  std::string b = dir.WriteFile("b.txt", "b");
  EditorWindow w;
  w.app.Settings.Editor.SaveAllOnQuit = true;
  // Typed into the untitled tab the window starts with, so that tab comes before both files in tab
  // order and still has to be saved last.
  w.key(Char("u"));
  ASSERT_FALSE(w.group().OpenFile(a));
  w.key(Char("1"));
  ASSERT_FALSE(w.group().OpenFile(b));
  w.key(Char("2"));
  w.run("editor.quit");
  w.press("Save All & Quit");
  // The question is already settled at this point: both files are written and only the untitled
  // tab holds up the end of the loop.
  EXPECT_FALSE(w.app.quitPending);
  EXPECT_EQ(readFile(a), "1a");
  EXPECT_EQ(readFile(b), "2b");
  ASSERT_TRUE(w.dialog());
  EXPECT_EQ(w.dialog()->Title, "Save As: untitled");
  EXPECT_TRUE(w.app.Running->load());
  w.submit(dir.Join("u.txt"));
  EXPECT_EQ(readFile(dir.Join("u.txt")), "u");
  EXPECT_FALSE(w.app.Running->load());
}

TEST(Quit, CancellingSaveAsInsideSaveAllLeavesTheProgramRunning) {
  EditorWindow w;
  w.app.Settings.Editor.SaveAllOnQuit = true;
  w.key(Char("u"));
  w.run("editor.quit");
  w.press("Save All & Quit");
  ASSERT_TRUE(w.dialog());
  // Escape in Save As abandons the whole quit, not just this one file, so the program runs on and
  // a later quit starts again with the question.
  w.key(Key(tui::KeyEsc));
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(w.app.Running->load());
  EXPECT_FALSE(w.app.quitPending);
  w.run("editor.quit");  // asks again
  EXPECT_EQ(w.dialog()->Title, "Unsaved changes");
}

TEST(Quit, ChangedContentTabBufferCountsAsUnsaved) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "text");
  EditorWindow w;
  // No text tab shows this buffer, so a check that looked only at text tabs would let the change
  // be lost.
  liveDiffTab(w, path);
  w.run("editor.quit");
  EXPECT_EQ(w.dialog()->Title, "Unsaved changes");
}

TEST(Headless, OpenTypeSaveCloseAndQuitThroughTheRoot) {
  base::TempDir dir;
  std::string first = dir.WriteFile("first.txt", "hello");
  std::string second = dir.WriteFile("second.txt", "other");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(first));
  for (const char* c : {"a", "b"}) w.key(Char(c));
  w.key(Key('S', "", tui::ModCtrl));
  EXPECT_EQ(readFile(first), "abhello");

  ASSERT_FALSE(w.group().OpenFile(second));
  w.key(Char("x"));
  w.key(kCtrlW);
  EXPECT_EQ(w.message(), "Save changes to second.txt?");
  w.press("Discard");
  // Discard must leave the file on disk as it was, without the typed x.
  EXPECT_EQ(readFile(second), "other");

  // The first file was saved and the second discarded, so nothing is unsaved and the quit needs no
  // question.
  w.key(kCtrlQ);
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_FALSE(w.app.Running->load());
}

}  // namespace
}  // namespace zuv::app
