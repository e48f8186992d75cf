/*
 * Runs server edits against real documents and compares the resulting text, undo history, tabs and
 * files on disk. The order and workspace tests go through EditsWindow, a fresh App with an editor
 * group over a temporary folder, so no state passes from one case to the next. The stray-byte test
 * drives a bare pane instead, with its own buffer and undo stack. Comparing a tab's text with the
 * file on disk tells an edit held in the editor from one that was saved.
 */
#include "app/lspfeatures/edits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "base/tempdir.h"
#include "core/buffer/buffer.h"
#include "core/undo/undo_stack.h"
#include "i18n/i18n.h"
#include "lsp/uri.h"
#include "term/cell.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

// Positions are zero-based and the end is exclusive, so equal start and end make an insertion. On
// "abcd", edit(0, 1, 0, 3, "R") replaces "bc" and gives "aRd".
lsp::TextEdit edit(int64_t sl, int64_t sc, int64_t el, int64_t ec, std::string text) {
  return {{{sl, sc}, {el, ec}}, std::move(text)};
}

// Line breaks go only between lines, so the result ends in one only when the last line is empty.
std::string joined(const buffer::Buffer& b) {
  std::string out;
  for (size_t i = 0; i < b.Lines().size(); ++i) out += (i ? "\n" : "") + b.Lines()[i].str();
  return out;
}

// An application with an editor group over files of a temporary folder.
struct EditsWindow {
  // Declared before app, so it is destroyed after it and the folder outlasts the application that
  // has its files open.
  base::TempDir dir{"zuv-edits"};
  App app;
  std::vector<std::string> saved;

  EditsWindow() {
    // The callback is dropped without being run, so nothing scheduled through this timer can
    // change the status while a test reads it.
    app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
    // Keeps the saved paths in the order of saving, which the rename test compares with its
    // expected list.
    app.saveHooks.AfterSave = [this](const std::string& path, const std::string&) { saved.push_back(path); };
  }
  std::string file(const std::string& name, const std::string& text) { return dir.WriteFile(name, text); }
  std::string open(const std::string& name, const std::string& text) {
    std::string p = file(name, text);
    EXPECT_FALSE(app.EditorGroup->OpenFile(p));
    return p;
  }
  // The pointer leads into the group's own tabs, so look it up again after opening or closing a
  // file instead of keeping it.
  ui::editorTab* tab(const std::string& path) {
    for (auto& t : app.EditorGroup->tabs)
      if (t.FilePath == path) return &t;
    return nullptr;
  }
  std::string text(const std::string& path) {
    auto* t = tab(path);
    // A marker no test uses as content, so a missing tab can't pass for an empty document.
    if (!t) return "<not open>";
    std::string out;
    for (size_t i = 0; i < t->Buf->Lines().size(); ++i) out += (i ? "\n" : "") + t->Buf->Lines()[i].str();
    return out;
  }
  // A file that can't be opened reads as an empty string, not as an error.
  std::string disk(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string active() {
    auto* t = app.EditorGroup->activeTab();
    return t ? t->FilePath : "";
  }
};

// All ranges name places in the text before any edit. For "abcd" with E at 3, R over 1 to 3 and A
// at 1, E goes in first and gives "abcEd"; R and A share a start, so they become "RA" over 1 to 3
// and give "aRAEd". Had the front been edited first, column 3 would no longer be the place the
// server meant.
TEST(TextEdits, OrderOfApplication) {
  struct Case {
    const char* name;
    const char* text;
    // In the order the server lists them, which decides the result only for edits with equal
    // starts. Columns are UTF-16 units: the astral character takes two, so column 2 is the place
    // right after it.
    std::vector<lsp::TextEdit> edits;
    const char* want;
  } cases[] = {
      {"from the start forwards", "abcdef", {edit(0, 1, 0, 2, "X"), edit(0, 4, 0, 5, "Y")}, "aXcdYf"},
      {"from the end backwards", "abcdef", {edit(0, 4, 0, 5, "Y"), edit(0, 1, 0, 2, "X")}, "aXcdYf"},
      {"two insertions at one place", "abc", {edit(0, 1, 0, 1, "A"), edit(0, 1, 0, 1, "B")}, "aABbc"},
      {"three insertions", "abc", {edit(0, 1, 0, 1, "A"), edit(0, 1, 0, 1, "B"), edit(0, 1, 0, 1, "C")}, "aABCbc"},
      {"insertions then a replacement",
       "abcd",
       {edit(0, 1, 0, 1, "A"), edit(0, 1, 0, 1, "B"), edit(0, 1, 0, 3, "R")},
       "aABRd"},
      {"a replacement then an insertion at its start", "abcd", {edit(0, 1, 0, 3, "R"), edit(0, 1, 0, 1, "A")}, "aRAd"},
      {"an insertion on each side of a replacement",
       "abcd",
       {edit(0, 1, 0, 1, "A"), edit(0, 1, 0, 3, "R"), edit(0, 1, 0, 1, "B")},
       "aARBd"},
      {"a replacement, an insertion at its start, one at its end",
       "abcd",
       {edit(0, 3, 0, 3, "E"), edit(0, 1, 0, 3, "R"), edit(0, 1, 0, 1, "A")},
       "aRAEd"},
      {"a line deleted then a line inserted in its place",
       "one\ntwo\nthree",
       {edit(1, 0, 2, 0, ""), edit(1, 0, 1, 0, "2\n")},
       "one\n2\nthree"},
      {"a line break splits the line", "hello world", {edit(0, 5, 0, 6, "\nX ")}, "hello\nX world"},
      {"across lines", "one\ntwo\nthree", {edit(0, 2, 2, 1, "-"), edit(2, 3, 2, 5, "")}, "on-hr"},
      {"UTF-16 columns after an astral character", "\xF0\x9F\x98\x80" "ab", {edit(0, 2, 0, 3, "X")}, "\xF0\x9F\x98\x80" "Xb"},
      {"nothing to do", "abc", {edit(0, 1, 0, 1, "")}, "abc"},
  };
  for (const auto& c : cases) {
    EditsWindow w;
    const std::string p = w.open("f.txt", c.text);
    ApplyTextEdits(w.app, c.edits);
    EXPECT_EQ(w.text(p), c.want) << c.name;
    // However many edits, one undo step.
    w.app.EditorGroup->Undo();
    EXPECT_EQ(w.text(p), c.text) << c.name;
  }
}

// Removing text next to stray bytes can join them into one character: every edit still
// replaces the bytes its range named in the text the server saw, undone in one step.
TEST(TextEdits, EditsNextToStrayBytesReplaceTheBytesTheyNamed) {
  // 0xDF followed by 0x92 forms one valid UTF-8 character. In the first case, taking "a" out
  // before putting "X" in would join the two bytes, and column 1 would then lie after both of
  // them.
  struct Case {
    const char* name;
    std::string text;
    std::vector<lsp::TextEdit> edits;
    std::string want;
  } cases[] = {
      {"a removal that would join the bytes around it",
       "\xDF"
       "a\x92",
       {edit(0, 1, 0, 2, "X")},
       "\xDF"
       "X\x92"},
      {"a later edit completing a character before an earlier one's end",
       "\xDF"
       "a",
       {edit(0, 0, 0, 1, "X"), edit(0, 1, 0, 2, "\x92")},
       "X\x92"},
      {"a line break between them",
       "\xE2"
       "a\x82\xAC",
       {edit(0, 1, 0, 2, "\n")},
       "\xE2\n\x82\xAC"},
  };
  for (const auto& c : cases) {
    auto buf = std::make_shared<buffer::Buffer>();
    buf->SetText(c.text);
    auto pane =
        ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    // The stack is set by hand because this pane has no editor group around it, and the checks
    // below need the edits recorded.
    pane->Undo = std::make_shared<undo::UndoStack>();
    // The columns are converted against the lines as they are before any edit, since that is the
    // text the server's ranges refer to.
    applyRuneTextEdits(*pane, runeTextEdits(buf->Lines().Strings(), c.edits));
    EXPECT_EQ(joined(*buf), c.want) << c.name;
    pane->Undo->Undo(*buf);
    EXPECT_EQ(joined(*buf), c.text) << c.name;
    // The text is back after one undo and nothing is left to undo, so the edits made exactly one
    // step.
    EXPECT_FALSE(pane->Undo->CanUndo()) << c.name;
  }
}

TEST(TextEdits, ACursorIsSetAfterTheEditsAndOnlyTextTabsAreEdited) {
  EditsWindow w;
  const std::string p = w.open("f.txt", "abc\ndef\n");
  applyRuneTextEdits(w.app, {edit(1, 0, 1, 0, "xy")}, cursor::Cursor{1, 2});
  EXPECT_EQ(w.text(p), "abc\nxydef");
  EXPECT_EQ(w.app.EditorGroup->Editor->Cursor->Line, 1);
  EXPECT_EQ(w.app.EditorGroup->Editor->Cursor->Col, 2);

  App none;
  ApplyTextEdits(none, {edit(0, 0, 0, 0, "x")});  // no editor group: nothing happens
}

TEST(WorkspaceEdits, AFileNotOpenIsOpenedEditedAndLeftUnsaved) {
  EditsWindow w;
  const std::string a = w.open("a.txt", "alpha\n");
  const std::string b = w.file("b.txt", "beta\n");
  lsp::WorkspaceEdit we;
  we.Changes[lsp::FileURI(b)] = {edit(0, 0, 0, 4, "BETA")};
  EXPECT_TRUE(applyServerWorkspaceEdit(w.app, we).Applied);
  EXPECT_EQ(w.text(b), "BETA");
  EXPECT_TRUE(w.tab(b)->Buf->Dirty);
  EXPECT_EQ(w.disk(b), "beta\n");
  EXPECT_EQ(w.active(), a);  // the tab active before is active again
}

TEST(WorkspaceEdits, WithoutAnActiveTabTheLastOpenedFileStaysActive) {
  EditsWindow w;
  const std::string a = w.file("a.txt", "a\n"), b = w.file("b.txt", "b\n");
  // Only the untouched untitled tab, which the first opened file takes over.
  lsp::WorkspaceEdit we;
  we.Changes[lsp::FileURI(a)] = {edit(0, 0, 0, 0, "1")};
  we.Changes[lsp::FileURI(b)] = {edit(0, 0, 0, 0, "2")};
  // a.txt is handled before b.txt, so b.txt is the last one opened. There was no earlier file to
  // return to, and both files count as edited.
  EXPECT_EQ(applyWorkspaceEditBatches(w.app, *we.TextEdits(), false), (std::pair<int, bool>{2, true}));
  EXPECT_EQ(w.active(), b);
  // The first file's tab, opened as a preview, kept its place and its edit.
  EXPECT_EQ(w.text(a), "1a");
}

TEST(WorkspaceEdits, AReadOnlyTabIsRefusedAndTheOtherFilesApplied) {
  EditsWindow w;
  const std::string ro = w.file("ro.txt", "fixed\n");
  const std::string ok = w.file("ok.txt", "open\n");
  w.app.EditorGroup->OpenFileReadOnly(ro, "ro.txt");
  lsp::WorkspaceEdit we;
  we.Changes[lsp::FileURI(ro)] = {edit(0, 0, 0, 0, "x")};
  we.Changes[lsp::FileURI(ok)] = {edit(0, 0, 0, 0, "y")};
  const lsp::ApplyWorkspaceEditResult r = applyServerWorkspaceEdit(w.app, we);
  // A refusal doesn't mean that nothing changed: one refused file is enough for it, while the edit
  // of ok.txt stays in place.
  EXPECT_FALSE(r.Applied);
  EXPECT_EQ(r.FailureReason, "The language server's workspace edit could not be applied");
  EXPECT_EQ(w.text(ok), "yopen");
  EXPECT_EQ(w.text(ro), "fixed");
}

TEST(WorkspaceEdits, FileOperationsChangeNothing) {
  EditsWindow w;
  const std::string a = w.open("a.txt", "a\n");
  lsp::WorkspaceEdit we;
  lsp::DocumentChange del;
  del.Kind = "delete";
  lsp::DocumentChange change;
  change.TextDocument.URI = lsp::FileURI(a);
  change.Edits = {edit(0, 0, 0, 0, "x")};
  // The text change stands before the deletion, yet a.txt must stay as it was: the whole edit is
  // turned down before any file is touched.
  we.DocumentChanges = std::vector<lsp::DocumentChange>{change, del};
  EXPECT_FALSE(applyServerWorkspaceEdit(w.app, we).Applied);
  EXPECT_EQ(w.app.Status.Notification,
            "The language server's edit creates, renames or deletes files, which zuv does not support yet");
  EXPECT_EQ(w.text(a), "a");
}

TEST(WorkspaceEdits, ARenameSavesOnlyWhenAsked) {
  for (bool save : {false, true}) {
    EditsWindow w;
    w.app.Settings.LSP.SaveOnRename = save;
    const std::string a = w.open("a.txt", "old\n");
    const std::string b = w.file("b.txt", "use old\n");
    lsp::WorkspaceEdit we;
    we.Changes[lsp::FileURI(a)] = {edit(0, 0, 0, 3, "new")};
    we.Changes[lsp::FileURI(b)] = {edit(0, 4, 0, 7, "new")};
    ApplyWorkspaceEdit(w.app, we);
    EXPECT_EQ(w.app.Status.Notification, "Renamed across 2 file(s)") << save;
    EXPECT_EQ(w.text(b), "use new") << save;
    EXPECT_EQ(w.disk(a), save ? "new" : "old\n") << save;  // saved without a final newline
    EXPECT_EQ(w.disk(b), save ? "use new" : "use old\n") << save;
    EXPECT_EQ(w.tab(b)->Buf->Dirty, !save) << save;
    // Both files are saved once, in the order they were edited, and without the setting the save
    // hook doesn't run at all.
    const std::vector<std::string> wantSaved = save ? std::vector<std::string>{a, b} : std::vector<std::string>{};
    EXPECT_EQ(w.saved, wantSaved) << save;
    EXPECT_EQ(w.active(), a);
  }
}

}  // namespace
}  // namespace zuv::app
