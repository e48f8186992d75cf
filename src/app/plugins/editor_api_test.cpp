/*
 * Drives the editor object plugins reach as zuv.editor, both directly in C++ and through Lua code
 * run by a real plugin. The window struct opens a document in a headless tab and puts the API over
 * its editor group, so a test can edit through the API and then check the pane's text, undo stack
 * and selection. The C++ calls count lines and columns from 0, the Lua ones from 1.
 */
#include "app/plugins/editor_api.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "core/undo/undo_stack.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

// A headless window with a three-line document and the host editor over it.
struct EditorWindow : testing::EditorWindow {
  std::shared_ptr<plugin::EditorAPI> api;
  EditorWindow(std::string_view text = "one\ntwo\nthree") {
    tab("/d/f.txt", text);
    api = NewPluginEditorAPI(app.EditorGroup);
  }
  ui::EditorPaneWidget& pane() { return *group().Editor; }
  std::string text() { return api->BufferText(); }
  size_t undoDepth() { return pane().Undo->UndoDepth(); }
  // A plugin granted perms, wired into the window, that runs code.
  std::shared_ptr<plugin::Plugin> plugin(bool write, const std::string& code) {
    InstallPluginBridge(app);
    auto p = std::make_shared<plugin::Plugin>();
    p->Name = "ed";
    p->Granted.EditorRead = true;
    p->Granted.EditorWrite = write;
    // Set before InitFromSource, because the code runs while the plugin loads and may already call
    // the editor.
    p->Editor = api;
    EXPECT_FALSE(p->InitFromSource(std::string(plugin::testing::kShowPrelude) + "ed = require('zuv.editor')\n" + code));
    return p;
  }
};

TEST(PluginEditorAPI, EditsAreUndoSteps) {
  EditorWindow w;
  w.api->Replace(0, 0, 0, 3, "one");  // the same text: no edit
  EXPECT_EQ(w.undoDepth(), 0u);
  EXPECT_FALSE(w.group().tabs[0].Buf->Dirty);
  // Removes from column 1 of "one" to column 2 of "two", so "o", "X" and "o" join into one line,
  // as a single undo step.
  w.api->Replace(0, 1, 1, 2, "X");  // two lines into one
  EXPECT_EQ(w.text(), "oXo\nthree");
  EXPECT_EQ(w.undoDepth(), 1u);
  w.pane().Undo->Undo(*w.pane().Buf);
  EXPECT_EQ(w.text(), "one\ntwo\nthree");
  // A column past the end of the line is clamped to it, so the text is appended.
  w.api->Insert(0, 500, "!");
  EXPECT_EQ(w.api->GetLine(0), "one!");
  w.api->Insert(1, 1, "a\nb");
  EXPECT_EQ(w.text(), "one!\nta\nbwo\nthree");
  // The three inserts inside the group become one step, so the single Undo below takes back all
  // three.
  w.api->BeginUndoGroup();
  for (int i = 0; i < 3; i++) w.api->Insert(0, 0, "z");
  w.api->EndUndoGroup();
  EXPECT_EQ(w.api->GetLine(0), "zzzone!");
  w.pane().Undo->Undo(*w.pane().Buf);
  EXPECT_EQ(w.api->GetLine(0), "one!");
  w.api->SetLine(9, "x");
  EXPECT_EQ(w.api->GetLine(-1), "");
}

TEST(PluginEditorAPI, AReplacementNextToStrayBytesKeepsThem) {
  // Neither byte is valid UTF-8 on its own, and each counts as one column. If the "a" went before
  // the X came in, the two bytes would meet and read as one two-byte character. The literal is
  // split because "\xDFa" would be read as one longer hex escape.
  EditorWindow w(
      "\xDF"
      "a\x92");
  w.api->Replace(0, 1, 0, 2, "X");
  EXPECT_EQ(w.text(),
            "\xDF"
            "X\x92");
  w.pane().Undo->Undo(*w.pane().Buf);
  EXPECT_EQ(w.text(),
            "\xDF"
            "a\x92");
}

TEST(PluginEditorAPI, PositionsViewsAndHunks) {
  EditorWindow w("a\nb\nc\nd\ne");
  w.pane().Viewport->Height = 20;
  auto v = w.api->Viewport();
  // Five lines in a view 20 rows high: Bottom is the last line that exists, 4, not the last row.
  EXPECT_EQ(v.Bottom, 4);
  w.api->ScrollTo(-5);
  EXPECT_EQ(w.pane().Viewport->TopLine, 0);
  // Given end first; Selection() reports the two ends in document order.
  w.api->SetSelection(2, 1, 0, 0);
  auto s = w.api->Selection();
  EXPECT_TRUE(s.Active);
  EXPECT_EQ(std::vector<int64_t>({s.StartLine, s.StartCol, s.EndLine, s.EndCol}), std::vector<int64_t>({0, 0, 2, 1}));
  EXPECT_EQ(w.api->GoToDiffHunk(0).message(), "the active tab is not a diff");
  EXPECT_FALSE(w.api->DiffHunks());
}

// Hostile calls through zuv.editor: nothing changes, positions are clamped.
TEST(PluginEditorAPI, HostileCallsLeaveTheDocumentSound) {
  EditorWindow w;
  auto p = w.plugin(true, R"(
ed.insert(1e12, 1, "x")
ed.set_line(0, "x")
ed.replace(3, 1, 1, 1, "x")
ed.set_cursor(1e9, 1e9)
ed.set_selection(-5, 0, 1e9, 0)
got = show(ed.get_line(0/0), ed.byte_to_col("abc", 1e300), ed.cursor())
ed.set_search("(", true)
)");
  EXPECT_EQ(w.text(), "one\ntwo\nthree");
  EXPECT_EQ(w.undoDepth(), 0u);
  EXPECT_EQ(plugin::testing::GlobalText(*p, "got"), "\"\" 4 {col=1,line=3}");
  EXPECT_EQ(w.pane().Selection->Anchor.Line, 0);
  EXPECT_TRUE(w.pane().SearchMatches.empty());
  widgets::VirtualSurface s(100, 28);
  w.group().Render(s);
  w.key(widgets::testing::Char("!"));  // replaces the clamped selection
  EXPECT_EQ(w.text(), "!three");

  EditorWindow r;
  // pcall catches the refusal for the missing write permission, so the plugin itself still loads
  // without error.
  auto ro = r.plugin(false, "ok, err = pcall(function() ed.insert(1, 1, 'x') end)");
  EXPECT_EQ(plugin::testing::GlobalText(*ro, "ok"), "false");
  EXPECT_EQ(r.text(), "one\ntwo\nthree");
}

TEST(PluginEditorAPI, ContextMenuProvidersThatFailAddNothing) {
  EditorWindow w;
  auto p = w.plugin(false, "ed.register_context_menu(function() error('no') end)");
  // The hook was installed with the bridge and outlives the manager, so it has to cope with there
  // being none.
  w.app.PluginManager.reset();
  ASSERT_TRUE(w.app.menuHooks.editorContextMenuEntries);
  EXPECT_TRUE(w.app.menuHooks.editorContextMenuEntries(1, 1, "one").empty());  // no manager
  EXPECT_TRUE(p->EditorContextMenuItems(1, 1, "one").empty());
  EXPECT_EQ(p->ErrorCount(), 1);
}

}  // namespace
}  // namespace zuv::app
