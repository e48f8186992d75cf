/*
 * Drives saving through a scripted editor window and checks the question shown, the bytes on disk
 * and the document's state. A typical test opens a file in a temporary folder, types a letter with
 * edit(), changes or replaces the file outside the editor, then saves and answers the dialogs by
 * button. One answer can bring up the next question, so presses follow the order in which a save
 * asks. Failed writes show up in the window's error list, a refused Save As in the status line,
 * and hooks record the steps around a write.
 */
#include "app/commands/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/commands/testing_commands_test.h"
#include "app/shell/watch.h"
#include "base/tempdir.h"
#include "core/buffer/testing_buffer_test.h"
#include "config/paths.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;

std::string readFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A freshly opened document has its cursor at the start, so the default turns "abc" into "zabc".
void edit(EditorWindow& w, const char* text = "z") { w.key(widgets::testing::Char(text)); }

// Changes the file behind the editor's back, with a later modification time.
void touchOnDisk(const std::string& path, const std::string& text) {
  // The temporary stream is destroyed, and so flushed and closed, at the end of this statement. A
  // stream still open could write later and undo the time set below.
  std::ofstream(path) << text;
  auto t = std::filesystem::last_write_time(path);
  // The five seconds keep the new time apart from the one seen at open, even when both writes fall
  // within one tick of the file system's clock.
  std::filesystem::last_write_time(path, t + std::chrono::seconds(5));
}

TEST(Save, CtrlSWritesAndRunsTheAfterSaveStepsInOrder) {
  base::TempDir dir;
  std::string path = dir.WriteFile("a.txt", "abc");
  EditorWindow w;
  std::vector<std::string> calls;
  auto& h = w.app.saveHooks;
  h.NotifyLSPSave = [&] { calls.push_back("lspSave"); };
  w.app.hooks.ScheduleDiagnosticPull = [&](const std::string&, bool now) {
    calls.push_back(now ? "diagnostics" : "diagnostics later");
  };
  w.app.hooks.RequestGitGutterForActiveFile = [&] { calls.push_back("gutter"); };
  w.app.hooks.RefreshSymbols = [&] { calls.push_back("symbols"); };
  w.app.hooks.DispatchPluginEvent = [&](const std::string& ev, const std::vector<PluginArg>& args) {
    // args.at(0) and std::get throw when the event has no argument or its first one is not a
    // string, so a changed event shape cannot pass unseen.
    calls.push_back(ev + " " + std::get<std::string>(args.at(0)));
  };
  h.InvalidateRepositoryPath = [&](const std::string& p) { calls.push_back("repo " + p); };
  h.RunCodeActionsOnSave = [&] { calls.push_back("codeActions"); };
  ASSERT_FALSE(w.group().OpenFile(path));
  edit(w);
  w.key(widgets::testing::Key('S', "", tui::ModCtrl));
  EXPECT_EQ(readFile(path), "zabc");
  EXPECT_FALSE(w.group().activeTab()->Buf->Dirty);
  // A document without a language gets no code actions and no language-server steps.
  EXPECT_EQ(calls, (std::vector<std::string>{"gutter", "symbols", "file.save " + path, "repo " + path}));

  // The document is clean after the first save, yet the second save is expected to run its steps
  // again. The list is emptied so that it holds only this round.
  calls.clear();
  w.group().activeTab()->DetectedLanguage = "go";
  w.app.Settings.Editor.FormatOnSave = true;
  h.FormatExternalOnSave = [&] {
    calls.push_back("external");
    return false;
  };
  h.FormatOnSave = [&] { calls.push_back("lspFormat"); };
  w.run("file.save");
  EXPECT_EQ(calls, (std::vector<std::string>{"codeActions", "external", "lspFormat", "lspSave", "diagnostics",
                                             "gutter", "symbols", "file.save " + path, "repo " + path}));
}

TEST(Save, ReadOnlyQuestionComesBeforeTheChangedOnDiskOne) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "abc");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  // The flag is set by hand and the file keeps its normal mode, so touchOnDisk can still write to
  // it.
  w.group().activeTab()->Buf->ReadOnlyOnDisk = true;
  touchOnDisk(path, "other");
  edit(w);
  w.run("file.save");
  EXPECT_EQ(w.message(), "notes.txt is read-only. Overwrite anyway?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Cancel", "&Overwrite"}));
  // This answer only passes the read-only question. The write waits for the next one, so Cancel
  // there still leaves "other" on disk and the typed text unsaved.
  w.press("Overwrite");
  EXPECT_EQ(w.message(), "notes.txt was modified on disk. Overwrite with your version?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Overwrite", "&Cancel"}));
  w.press("Cancel");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(readFile(path), "other");
  EXPECT_TRUE(w.group().activeTab()->Buf->Dirty);
}

// Another user's file: the question says the save takes it over.
TEST(Save, AnotherUsersFileAsksAndSaysItChangesOwner) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "abc");
  buffer::testing::ScopedDiskAccess otherUser(false, false);
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  edit(w);
  w.run("file.save");
  EXPECT_EQ(w.message(),
            "notes.txt belongs to another user and is read-only for you. Overwrite anyway? The file will then "
            "belong to you.");
  w.press("Cancel");
  EXPECT_EQ(readFile(path), "abc");
  // Cancel is not remembered: the second save has to ask again, or there would be no Overwrite
  // button to press.
  w.run("file.save");
  w.press("Overwrite");
  EXPECT_EQ(readFile(path), "zabc");
}

// Enter answers a question with its focused button: in every question that would throw
// text away or write over it, that is the answer that keeps it.
TEST(Questions, EnterKeepsWhatTheOtherAnswerWouldLose) {
  struct Case {
    const char* name;
    std::function<void(EditorWindow&, const std::string& path)> ask;
    const char* message;
    const char* disk;  // the file afterwards
  };
  // Each case starts with "abc" on disk and "zabc" in the editor. Closing the tab does not touch
  // the file, so "abc" stays; the two others first put "other" there, and Enter must leave that
  // text in place.
  const Case cases[] = {
      {"closing an edited tab", [](EditorWindow& w, const std::string&) { w.run("tab.close"); },
       "Save changes to notes.txt?", "abc"},
      {"saving over another program's change",
       [](EditorWindow& w, const std::string& p) {
         touchOnDisk(p, "other");
         w.run("file.save");
       },
       "notes.txt was modified on disk. Overwrite with your version?", "other"},
      {"reloading an edited file",
       [](EditorWindow& w, const std::string& p) {
         touchOnDisk(p, "other");
         w.app.ReloadActiveFile();
       },
       "Discard unsaved changes to notes.txt?", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    std::string path = dir.WriteFile("notes.txt", "abc");
    EditorWindow w;
    ASSERT_FALSE(w.group().OpenFile(path));
    edit(w);
    c.ask(w, path);
    EXPECT_EQ(w.message(), c.message);
    // The focused button need not be the first one: the changed-on-disk question lists Overwrite
    // before Cancel, yet Enter must not write.
    w.key(widgets::testing::Key(tui::KeyEnter));
    EXPECT_EQ(w.dialogs(), 0u);
    auto* t = w.group().activeTab();
    // Stops here when the tab is gone, as the lines below dereference it. For the closing case
    // this is the check that Enter kept the tab open.
    ASSERT_TRUE(t && t->Buf);
    EXPECT_EQ(t->FilePath, path);
    EXPECT_EQ(t->Buf->Lines().Strings(), (std::vector<std::string>{"zabc"}));
    EXPECT_TRUE(t->Buf->Dirty);
    EXPECT_EQ(readFile(path), c.disk);
  }
}

// A file opened with the copy an interrupted save left beside it: the window says so and
// offers to put the copy's text back or to delete the copy; Enter keeps both.
TEST(Save, ACopyLeftByAnInterruptedSaveIsAnnouncedOnOpen) {
  for (const char* answer : {"Enter", "Restore", "Delete"}) {
    SCOPED_TRACE(answer);
    base::TempDir dir;
    std::string path = dir.WriteFile("notes.txt", "cut sh");
    std::string copy = dir.WriteFile(".notes.txt.zuv-42.bak", "the whole old text\n");
    EditorWindow w;
    // Has to be set before OpenFile, since the copies are reported during the open.
    w.group().OnSaveCopies = [&w](const std::string& p, const std::vector<std::string>& copies) {
      announceSaveCopy(w.app, p, copies.front());
    };
    ASSERT_FALSE(w.group().OpenFile(path));
    EXPECT_EQ(w.message(),
              "A save of notes.txt was cut off before its end, so the file may be incomplete. The text it had "
              "before is kept in .notes.txt.zuv-42.bak.");
    EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Keep Both", "&Delete", "&Restore"}));
    if (std::string(answer) == "Enter") {
      w.key(widgets::testing::Key(tui::KeyEnter));
    } else {
      w.press(answer);
    }
    EXPECT_EQ(w.dialogs(), 0u);
    const bool restored = std::string(answer) == "Restore";
    EXPECT_EQ(readFile(path), restored ? "the whole old text\n" : "cut sh");
    // Restore removes the copy just as Delete does, once its text is back in the file; only Enter
    // leaves it there.
    EXPECT_EQ(std::filesystem::exists(copy), std::string(answer) == "Enter");
    EXPECT_EQ(w.group().activeTab()->Buf->Lines()[0].view(), restored ? "the whole old text" : "cut sh");
    EXPECT_FALSE(w.group().activeTab()->Buf->Dirty);
  }
}

// The process's own file keeps its owner however it is saved: the question promises no
// change of owner then.
TEST(Save, OwnReadOnlyFileInAForeignGroupIsJustReadOnly) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "abc");
  // The third argument is the only difference from the setup for another user's file, and it must
  // take the sentence about the new owner out of the question.
  buffer::testing::ScopedDiskAccess ownFileOtherGroup(false, false, true);
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  edit(w);
  w.run("file.save");
  EXPECT_EQ(w.message(), "notes.txt is read-only. Overwrite anyway?");
}

// A FIFO or device where the file was is refused, as the open refuses it.
TEST(Save, AFifoInTheFilesPlaceIsRefused) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "abc");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  edit(w);
  std::filesystem::remove(path);
  std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, path);
  w.run("file.save");
  w.press("Overwrite");  // the FIFO in its place counts as a change on disk
  // The refusal must come before a plain open for writing: on a FIFO that waits for a reader, and
  // there is none, so the test would hang.
  ASSERT_EQ(w.errors.size(), 1u);
  EXPECT_EQ(w.errors[0], "Cannot save " + path + ": not a regular file");
  // The FIFO is checked by type, not read, because reading one with no writer would block. It also
  // shows that the save did not put a regular file in its place.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(w.group().activeTab()->Buf->Dirty);
}

TEST(Save, ChangedOnDiskOverwriteWrites) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "abc");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  touchOnDisk(path, "other");
  edit(w);
  w.run("file.save");
  w.press("Overwrite");
  EXPECT_EQ(readFile(path), "zabc");
}

TEST(Save, MissingFolderAsksAndCreateMakesTheParents) {
  base::TempDir dir;
  std::string path = dir.WriteFile("gone/deeper/notes.txt", "abc");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  // Removes both levels, so Create has to make gone and gone/deeper. The file is missing too, but
  // the folder question is the only one asked: no dialog is left after Create.
  std::filesystem::remove_all(dir.Join("gone"));
  edit(w);
  w.run("file.save");
  EXPECT_EQ(w.message(), "The folder " + dir.Join("gone/deeper") + " does not exist. Create it and save the file?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Cancel", "&Create"}));
  w.press("Create");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(readFile(path), "zabc");
  struct stat st {};
  ASSERT_EQ(::stat(dir.Join("gone").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. A new folder
  // gets 0755 less the masked bits: a mask of 077 leaves 0700, and 022 leaves all of 0755.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
}

TEST(Save, SaveAsPathResolution) {
  EditorWindow w;
  // Relative names go under the first folder, /w, and not under /other. The dots are resolved in
  // the text: "sub/../n.txt" becomes /w/n.txt though no sub is created here.
  w.app.Workspace.Folders = {{"/w", false}, {"/other", false}};
  EXPECT_EQ(w.app.saveAsPath("notes.txt"), "/w/notes.txt");
  EXPECT_EQ(w.app.saveAsPath("sub/../n.txt"), "/w/n.txt");
  EXPECT_EQ(w.app.saveAsPath("/tmp/a.txt"), "/tmp/a.txt");
  std::string home = config::HomeDir();
  if (!home.empty()) {
    EXPECT_EQ(w.app.saveAsPath("~/notes.txt"), home + "/notes.txt");
  }
  w.app.Workspace.Folders.clear();
  EXPECT_EQ(w.app.saveAsPath("notes.txt"), "notes.txt");
}

TEST(Save, ReplaceAndSamePathRules) {
  base::TempDir dir;
  std::string a = dir.WriteFile("a.txt", "a");
  std::string b = dir.WriteFile("b.txt", "b");
  std::filesystem::create_directory(dir.Join("folder"));
  std::filesystem::create_directory_symlink(dir.Join("folder"), dir.Join("link"));
  EXPECT_TRUE(saveAsReplaces(a, b));
  EXPECT_TRUE(saveAsReplaces("", b));
  EXPECT_FALSE(saveAsReplaces(a, a));
  // No folder sub exists here, so the two paths are found equal only by cleaning "sub/.." out of
  // the text.
  EXPECT_FALSE(saveAsReplaces(a, dir.Join("sub/../a.txt")));
  EXPECT_FALSE(saveAsReplaces(a, dir.Join("none.txt")));
  EXPECT_FALSE(saveAsReplaces(a, dir.Join("folder")));
  EXPECT_FALSE(saveAsReplaces(a, dir.Join("link")));
  EXPECT_EQ(missingSaveDirectory(dir.Join("x/y.txt")), (std::pair<std::string, bool>{dir.Join("x"), true}));
  EXPECT_EQ(missingSaveDirectory(a), (std::pair<std::string, bool>{dir.path(), false}));
}

TEST(Save, SaveAsAsksBeforeReplacingAnotherFile) {
  base::TempDir dir;
  std::string a = dir.WriteFile("a.txt", "mine");
  std::string b = dir.WriteFile("b.txt", "theirs");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(a));
  w.key(widgets::testing::Key('K', "", tui::ModCtrl));
  w.key(widgets::testing::Char("s"));
  EXPECT_EQ(w.dialog()->Title, "Save As");
  EXPECT_EQ(w.inputText(), a);
  w.submit(b);
  EXPECT_EQ(w.message(), "b.txt already exists. Replace it?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Cancel", "&Replace"}));
  w.press("Replace");
  EXPECT_EQ(readFile(b), "mine");
  EXPECT_EQ(w.group().activeTab()->FilePath, b);

  // Onto the document's own file: no question.
  w.run("file.saveAs");
  // Replace has made b the tab's own path, so the same name that raised the question above now
  // passes without one.
  w.submit(b);
  EXPECT_EQ(w.dialogs(), 0u);
}

TEST(Save, SaveAsOntoAnotherTabsChangedFileIsRefused) {
  base::TempDir dir;
  std::string notes = dir.WriteFile("notes.txt", "n\n");
  std::string other = dir.WriteFile("other.txt", "o\n");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(notes));
  // The edit leaves notes.txt dirty in its tab while other.txt comes to the front. Writing over it
  // would leave that tab's unsaved text at odds with the file, so a refusal is expected and not
  // the Replace question.
  edit(w);
  ASSERT_FALSE(w.group().OpenFile(other));
  w.run("file.saveAs");
  w.submit(notes);
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(w.app.Status.Notification,
            "Cannot save as notes.txt: already open with unsaved changes; save or close that tab first");
  EXPECT_EQ(readFile(notes), "n\n");
}

TEST(Save, ContinuationRunsOnceAfterSuccessNeverAfterCancelOrFailure) {
  base::TempDir dir;
  std::string path = dir.WriteFile("a.txt", "abc");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  int ran = 0;
  auto then = [&] { ran++; };
  edit(w);
  w.app.saveFile(then);
  EXPECT_EQ(ran, 1);

  touchOnDisk(path, "other");
  edit(w);
  w.app.saveFile(then);
  w.press("Cancel");
  EXPECT_EQ(ran, 1);

  // A write that fails (the path is now a folder) stops the chain without Save As.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  // Called directly, doSaveFile goes to the write without the changed-on-disk question, which
  // file.save does ask further down for the same folder.
  w.app.doSaveFile(then);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(w.dialogs(), 0u);
  ASSERT_EQ(w.errors.size(), 1u);
  EXPECT_EQ(w.errors[0], "Cannot save " + path + ": not a regular file");

  // Without a continuation the failure opens Save As with the path filled in.
  w.run("file.save");
  w.press("Overwrite");  // the folder in its place counts as a change on disk
  ASSERT_TRUE(w.dialog());
  EXPECT_EQ(w.dialog()->Title, "Save As");
  EXPECT_EQ(w.inputText(), path);
}

TEST(Save, UntitledInAChainAsksSaveAsWithItsName) {
  base::TempDir dir;
  EditorWindow w;
  edit(w);  // the group's first tab is an untitled document
  int ran = 0;
  // With a continuation the title names the document; the plain command at the end of the test
  // shows just "Save As". The continuation is kept while the box is open and runs after the
  // submitted path is written.
  w.app.saveFile([&] { ran++; });
  ASSERT_TRUE(w.dialog());
  EXPECT_EQ(w.dialog()->Title, "Save As: untitled");
  EXPECT_EQ(w.inputText(), "");
  w.submit(dir.Join("new.txt"));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(readFile(dir.Join("new.txt")), "z");

  w.run("file.new");
  edit(w);
  w.run("file.save");
  EXPECT_EQ(w.dialog()->Title, "Save As");
  w.app.DismissDialog();
}

}  // namespace
}  // namespace zuv::app
