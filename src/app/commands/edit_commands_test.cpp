/*
 * Checks the text editing commands by running them by id, or by key, in a window with real tabs
 * and comparing the text, the undo depth, the dirty flag and the clipboard. The helpers text and
 * selectLine0 read the active document and set up a selection within its first line. Several tests
 * are about commands that must do nothing: without a selection, in a read-only document, or while
 * the active tab shows no text.
 */
#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "core/buffer/utf8.h"
#include "core/clipboard/clipboard.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using widgets::testing::Char;
using widgets::testing::Key;

TEST(EditCommands, Records) {
  EditorWindow w;
  // The expected records name no shortcuts, so the bound ones are removed before comparing.
  w.reg.ClearAllShortcuts();
  testing::ExpectRecords(w.reg, {
                       {"editor.undo", "Undo", {"editor", "revert"}},
                       {"editor.redo", "Redo", {"editor"}},
                       {"editor.selectAll", "Select All", {"editor", "selection"}},
                       {"editor.copy", "Copy", {"editor", "clipboard"}},
                       {"editor.cut", "Cut", {"editor", "clipboard"}},
                       {"editor.paste", "Paste", {"editor", "clipboard"}},
                       {"editor.deleteWordLeft", "Delete Word Left", {"editor"}},
                       {"editor.deleteWordRight", "Delete Word Right", {"editor"}},
                       {"editor.upperCase", "Transform to Uppercase", {"editor", "case", "capitalize"}},
                       {"editor.lowerCase", "Transform to Lowercase", {"editor", "case"}},
                       {"editor.titleCase", "Transform to Titlecase", {"editor", "case", "capitalize"}},
                   });
}

// Uses a bare registry and an app without a window, so registration alone is seen and no key
// binding has filled in the shortcut text.
TEST(EditCommands, RegisteredWithoutShortcutTextUntilBound) {
  command::Registry reg;
  App app;
  app.Reg = &reg;
  registerEditorCommands(app);
  for (const auto& c : reg.List()) EXPECT_EQ(c.Shortcut, "") << c.ID;
}

// Joins the lines with a line feed whatever the buffer's own line ending is, so the text compares
// equal even after LineEnding has been changed.
std::string text(ui::EditorGroupWidget& g) {
  std::string out;
  for (const auto& l : g.activeTab()->Buf->Lines()) {
    if (!out.empty()) out += '\n';
    out += std::string_view(l);
  }
  return out;
}

// The cursor is the moving end of the selection, so setting the anchor and the cursor is enough.
// Columns count characters, not bytes.
void selectLine0(ui::EditorGroupWidget& g, int from, int to) {
  g.Editor->Selection->Active = true;
  g.Editor->Selection->Anchor = {0, from};
  g.Editor->Cursor->Line = 0;
  g.Editor->Cursor->Col = to;
}

TEST(EditCommands, CaseTransforms) {
  // Title case also lowers the rest of each word and does not restart after an apostrophe, so
  // "it's" becomes "It's". Letters outside ASCII change case as well.
  struct Case {
    const char* id;
    const char* in;
    const char* want;
  } cases[] = {
      {"editor.titleCase", "hELLO wORLD it's", "Hello World It's"},
      {"editor.upperCase", "abc Déf", "ABC DÉF"},
      {"editor.lowerCase", "ÀB Ç", "àb ç"},
  };
  for (const auto& c : cases) {
    EditorWindow w;
    w.tab("/t/a.txt", c.in);
    auto& g = w.group();
    // "abc Déf" has 7 characters but 8 bytes; the byte length would put the cursor past the end of
    // the line.
    selectLine0(g, 0, static_cast<int>(buffer::RuneCount(c.in)));
    w.run(c.id);
    EXPECT_EQ(text(g), c.want) << c.id;
    // The whole transformation has to come back with a single undo.
    EXPECT_EQ(g.activeTab()->Undo->UndoDepth(), 1u) << c.id;
  }
}

TEST(EditCommands, TransformWithoutSelectionOrChangeAddsNoUndoStep) {
  EditorWindow w;
  w.tab("/t/a.txt", "Hello World");
  auto& g = w.group();
  w.run("editor.upperCase");
  EXPECT_EQ(text(g), "Hello World");
  selectLine0(g, 0, 5);
  w.run("editor.titleCase");  // already title case
  // Neither the run without a selection nor the one that changed nothing may leave an undo step,
  // or Undo would seem to do nothing.
  EXPECT_EQ(g.activeTab()->Undo->UndoDepth(), 0u);
  EXPECT_FALSE(g.activeTab()->Buf->Dirty);
}

TEST(EditCommands, CtrlDeleteAndAltDeleteBothDeleteTheWordRight) {
  for (uint16_t mod : {tui::ModCtrl, tui::ModAlt}) {
    // A new window for each modifier puts the cursor back at the start. Only the word goes; the
    // blank after it stays.
    EditorWindow w;
    w.tab("/t/a.txt", "alpha beta");
    w.key(Key(tui::KeyDelete, "", mod));
    EXPECT_EQ(text(w.group()), " beta") << mod;
  }
  EditorWindow w;
  w.tab("/t/a.txt", "alpha beta");
  w.group().Editor->Cursor->Col = 0;
  w.run("editor.deleteWordLeft");  // at column 0: nothing
  EXPECT_EQ(text(w.group()), "alpha beta");
}

TEST(EditCommands, UndoToTheSavedStateClearsTheMarkerUnlessTheLineEndingChanged) {
  EditorWindow w;
  w.tab("/t/a.txt", "abc");
  auto& g = w.group();
  w.key(Char("x"));
  ASSERT_TRUE(g.activeTab()->Buf->Dirty);
  w.key(Key('Z', "", tui::ModCtrl));
  EXPECT_EQ(text(g), "abc");
  // The dirty flag follows the content: back at the saved text it clears, and the redo below sets
  // it again.
  EXPECT_FALSE(g.activeTab()->Buf->Dirty);
  w.key(Key('Y', "", tui::ModCtrl));
  EXPECT_EQ(text(g), "xabc");
  EXPECT_TRUE(g.activeTab()->Buf->Dirty);

  // After this the undo restores the saved text but not the saved line ending, so the document
  // still differs from its file and stays dirty.
  g.activeTab()->Buf->LineEnding = "\r\n";
  w.run("editor.undo");
  EXPECT_EQ(text(g), "abc");
  EXPECT_TRUE(g.activeTab()->Buf->Dirty);
}

TEST(EditCommands, ReadOnlyDocumentsRefuseEditsButSelectAll) {
  EditorWindow w;
  auto& t = w.tab("/t/a.txt", "one two\nthree");
  t.ReadOnly = true;
  // Read-only is set on the tab; the pane that receives the edits takes it over when the tabs are
  // synchronised.
  w.group().syncTabs();
  auto& g = w.group();
  ASSERT_TRUE(g.Editor->ReadOnly);
  // In the middle of the line both word deletions would have something to remove, so an edit that
  // got through would show.
  g.Editor->Cursor->Col = 3;
  for (const char* id : {"editor.deleteWordLeft", "editor.deleteWordRight", "editor.upperCase", "editor.cut"}) {
    w.run(id);
  }
  clipboard::DisableSystem();
  // Known text on the clipboard makes a paste that got through visible.
  clipboard::Set("pasted");
  w.run("editor.paste");
  EXPECT_EQ(text(g), "one two\nthree");
  w.run("editor.selectAll");
  EXPECT_TRUE(g.Editor->Selection->Active);
  EXPECT_EQ(g.Editor->Selection->Anchor, (selection::Position{0, 0}));
  EXPECT_EQ(g.Editor->Cursor->Line, 1);
  EXPECT_EQ(g.Editor->Cursor->Col, 5);
  // Uppercase ran without a selection above. With everything selected, it can be refused only
  // because the document is read-only.
  w.run("editor.selectAll");
  w.run("editor.upperCase");
  EXPECT_EQ(text(g), "one two\nthree");
}

TEST(EditCommands, ContentTabsAndEmptyGroupsAreLeftAlone) {
  EditorWindow w;
  for (const char* id : {"editor.undo", "editor.redo", "editor.deleteWordLeft", "editor.deleteWordRight",
                         "editor.upperCase", "editor.selectAll", "editor.copy", "editor.cut", "editor.paste"}) {
    w.run(id);  // only the placeholder tab: nothing breaks
  }
  w.tab("/t/a.txt", "keep");
  auto card = std::make_shared<widgets::testing::Leaf>();
  // The content tab becomes active over the text tab, whose text the commands must not reach
  // meanwhile.
  w.group().openContentFileTab("/t/b.bin", card);
  ASSERT_TRUE(w.group().activeTab()->Content);
  for (const char* id : {"editor.undo", "editor.redo", "editor.deleteWordLeft", "editor.upperCase", "editor.paste"}) {
    w.run(id);
  }
  w.group().SwitchTab(0);
  EXPECT_EQ(text(w.group()), "keep");
}

TEST(EditCommands, CopyCutAndPasteThroughTheEditor) {
  clipboard::DisableSystem();
  EditorWindow w;
  w.tab("/t/a.txt", "first\nsecond");
  auto& g = w.group();
  w.run("editor.copy");  // no selection: the whole line and a line feed
  EXPECT_EQ(clipboard::Get(), "first\n");
  // Anchor 1 and cursor 3 select the two characters "ir" of "first". The cut leaves the cursor at
  // column 1, so the paste restores the line.
  selectLine0(g, 1, 3);
  w.run("editor.cut");
  EXPECT_EQ(clipboard::Get(), "ir");
  EXPECT_EQ(text(g), "fst\nsecond");
  w.run("editor.paste");
  EXPECT_EQ(text(g), "first\nsecond");
}

}  // namespace
}  // namespace zuv::app
