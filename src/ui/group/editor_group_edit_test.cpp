/*
 * Runs the group's editing commands on small documents and checks the text, the cursor and the
 * clipboard afterwards. Tests act on the group but often set the pane's cursor, selection or
 * viewport directly to reach a state quickly. Those that depend on a measured view set a rectangle
 * and render first, because layout gives the viewport its height. Tab state and pane state are
 * compared as well, since cursor sets must survive a tab switch.
 */
#include <gtest/gtest.h>

#include "core/clipboard/clipboard.h"
#include "core/undo/commands.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

// googletest makes a new fixture object for each test, so every test gets its own group. The
// clipboard is shared by the whole program and is therefore reset in SetUp.
class EditorGroupEditTest : public ::testing::Test {
 protected:
  // Only the program's own copy of the clipboard: no helpers, no terminal.
  void SetUp() override {
    // Has to come before Set, or the empty text could reach the system clipboard.
    clipboard::DisableSystem();
    clipboard::Set("");
  }
  std::shared_ptr<EditorGroupWidget> g = NewGroup();
  std::vector<std::string> lines() { return g->ActiveBuffer()->Lines().Strings(); }
  std::pair<int, int> cursor() { return {g->Editor->Cursor->Line, g->Editor->Cursor->Col}; }
};

TEST_F(EditorGroupEditTest, CopyAndCutWithoutSelectionTakeTheLine) {
  AddTab(*g, "a.txt", "one\ntwo\nthree");
  g->Editor->Cursor->Line = 1;
  g->Copy();
  EXPECT_EQ(clipboard::Get(), "two\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two", "three"}));
  g->Editor->Cursor->Line = 0;
  g->Cut();
  EXPECT_EQ(clipboard::Get(), "one\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"two", "three"}));

  // An active but empty selection copies the empty text.
  g->Editor->Selection->Start(0, 1);
  g->Editor->Cursor->Col = 1;
  g->Copy();
  EXPECT_EQ(clipboard::Get(), "");
  EXPECT_EQ(g->SelectedText(), "");

  // The anchor is still at column 1, so moving the cursor to 3 makes the selection "wo" in "two".
  g->Editor->Cursor->Col = 3;
  g->Cut();
  EXPECT_EQ(clipboard::Get(), "wo");
  EXPECT_EQ(lines(), (std::vector<std::string>{"t", "three"}));
}

TEST_F(EditorGroupEditTest, SeveralCursorsCopyPiecesAndCutInOneStep) {
  AddTab(*g, "a.txt", "alpha beta\ngamma\ndelta");
  auto& p = *g->Editor;
  // The selection is made before the first AddCursor, which carries the pane's cursor together
  // with its selection into the set.
  p.Selection->Start(0, 0);
  p.Cursor->Col = 5;  // "alpha" selected
  g->AddCursor(1, 0);
  g->AddCursor(2, 5);
  p.ensureMulti();
  // The third cursor selects "del".
  p.Multi->Cursors[2].Sel.Start(2, 0);
  // The cursor stood at column 5, the end of "delta"; with the anchor at 0 and the cursor at 3 it
  // covers "del".
  p.Multi->Cursors[2].Col = 3;
  ASSERT_EQ(p.Multi->Cursors.size(), 3u);
  const auto pieces = p.multiCopyPieces();
  g->Copy();
  EXPECT_EQ(clipboard::Get(), pieces[0] + "\n" + pieces[1] + "\n" + pieces[2]);
  // The middle cursor has no selection and gives its whole line, "gamma". The line breaks come
  // from the joining.
  EXPECT_EQ(clipboard::Get(), "alpha\ngamma\ndel");

  const size_t depth = g->tabs[0].Undo->UndoDepth();
  g->Cut();
  EXPECT_EQ(clipboard::Get(), "alpha\ngamma\ndel");
  EXPECT_EQ(lines(), (std::vector<std::string>{" beta", "ta"})) << "a cursor without selection cuts its line";
  // Three separate removals count as a single undo step.
  EXPECT_EQ(g->tabs[0].Undo->UndoDepth(), depth + 1);
  g->Undo();
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha beta", "gamma", "delta"}));
  EXPECT_FALSE(p.isMultiActive()) << "undo collapses to one cursor";
}

TEST_F(EditorGroupEditTest, UndoToTheSavePointClearsTheUnsavedMark) {
  auto& t = AddTab(*g, "a.txt", "abc\n");
  // Makes the untouched text the save point, so one undo after the paste returns exactly to it.
  t.Undo->MarkSaved();
  g->PasteText("x");
  EXPECT_TRUE(t.Buf->Dirty);
  g->Undo();
  EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
  EXPECT_FALSE(t.Buf->Dirty);
  g->Redo();
  EXPECT_EQ(lines(), (std::vector<std::string>{"xabc"}));
  EXPECT_TRUE(t.Buf->Dirty);

  // With another line ending than the saved one the document stays changed.
  t.Buf->LineEnding = "\r\n";
  g->Undo();
  EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
  EXPECT_TRUE(t.Buf->Dirty);
}

// Undoing a long paste leaves the view on the cursor, not past the end of the text.
TEST_F(EditorGroupEditTest, UndoAndRedoShowTheCursor) {
  AddTab(*g, "a.txt", "one\ntwo\nthree");
  // The viewport needs a real size before the paste, or the scroll positions checked below would
  // mean nothing.
  g->SetRect({0, 0, 40, 12});
  widgets::VirtualSurface s(40, 12);
  g->Render(s);
  std::string many;
  for (int i = 0; i < 500; i++) many += "line\n";
  g->Editor->Cursor->Line = 2;
  g->PasteText(many);
  g->Render(s);
  ASSERT_GT(g->Editor->Viewport->TopLine, 400);
  // The order matters: redo needs the step that undo has just taken back.
  for (bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    if (undo)
      g->Undo();
    else
      g->Redo();
    g->Render(s);
    const auto& v = *g->Editor->Viewport;
    // The cursor's line must lie in the half-open range from TopLine to TopLine + Height.
    EXPECT_LE(v.TopLine, g->Editor->Cursor->Line);
    EXPECT_LT(g->Editor->Cursor->Line, v.TopLine + v.Height);
    if (undo) {
      EXPECT_EQ(v.TopLine, 0) << "the whole text fits";
    }
  }
  EXPECT_EQ(cursor(), (std::pair{502, 0}));
}

// Text another program left on the clipboard pastes with the document's line ends.
TEST_F(EditorGroupEditTest, PasteFromTheClipboardLeavesNoCarriageReturn) {
  auto& t = AddTab(*g, "a.txt", "x\r\ny\r\n");
  // The buffer took its line ending from the text it was opened with; the lines themselves hold no
  // carriage return.
  ASSERT_EQ(t.Buf->LineEnding, "\r\n");
  g->Editor->Cursor->Col = 1;
  clipboard::Set("A\r\nB");
  g->Paste();
  EXPECT_EQ(lines(), (std::vector<std::string>{"xA", "B", "y"}));
  // A lone carriage return breaks the line too, so "C" gets a line of its own.
  g->PasteText("\rC");
  EXPECT_EQ(lines(), (std::vector<std::string>{"xA", "B", "C", "y"}));
}

TEST_F(EditorGroupEditTest, ReadOnlyTabsRefuseChangesButNotCursorWork) {
  auto& t = AddTab(*g, "a.txt", "one\ntwo");
  // Made while the tab is still editable, so the Undo below has a step it could take back. The "x"
  // that remains shows it was refused.
  g->PasteText("x");
  t.ReadOnly = true;
  g->syncTabs();
  clipboard::Set("pasted");
  g->Paste();
  g->PasteText("y");
  g->Undo();
  g->Cut();
  g->DeleteLine();
  g->UpperCase();
  EXPECT_EQ(lines(), (std::vector<std::string>{"xone", "two"}));

  g->SelectAll();
  EXPECT_TRUE(g->Editor->Selection->Active);
  EXPECT_EQ(cursor(), (std::pair{1, 3}));
  EXPECT_EQ(g->SelectedText(), "xone\ntwo");
  EXPECT_EQ(g->ActiveSelection(), (SelectionRange{true, 0, 0, 1, 3}));
  // SelectAll left the cursor on the last line, so there is a line above to take the new one.
  g->AddCursorAbove();
  EXPECT_TRUE(g->Editor->isMultiActive());
  EXPECT_EQ(g->tabs[0].Multi, g->Editor->Multi) << "the tab keeps the cursor set";
  g->CollapseMultiCursor();
  EXPECT_FALSE(g->Editor->isMultiActive());
}

TEST_F(EditorGroupEditTest, ContentTabsReceiveNoPaneCommands) {
  AddTab(*g, "a.txt", "one");
  // A plain BaseWidget is neither a diff nor a commit view, so Copy finds nothing to take and
  // "kept" stays.
  g->OpenPluginTab("panel", "Panel", std::make_shared<BaseWidget>());
  clipboard::Set("kept");
  g->Copy();
  g->PasteText("x");
  g->DuplicateLine();
  g->SelectAll();
  EXPECT_EQ(clipboard::Get(), "kept");
  EXPECT_EQ(g->tabs[0].Buf->Lines().Strings(), (std::vector<std::string>{"one"}));
  EXPECT_EQ(g->SelectedText(), "");
  EXPECT_FALSE(g->PlaceCursor(1, 1));
  EXPECT_EQ(g->ActiveSelection(), SelectionRange{});
  EXPECT_EQ(g->ActiveFileName(), "panel");
  // Leaves the group without any tab, the case in which the name falls back to "untitled".
  g->tabs.clear();
  EXPECT_EQ(g->ActiveFileName(), "untitled");
}

TEST_F(EditorGroupEditTest, CursorPlacementIsClamped) {
  auto& t = AddTab(*g, "/w/a.txt", "one\n  two\n  three\nfour");
  t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
  t.Folds->Collapse(0);
  struct Case {
    // The request counts from 1, while want holds the cursor's own position, counted from 0.
    int64_t line, col;
    std::pair<int, int> want;
  };
  const std::vector<Case> cases{
      {0, 0, {0, 0}},    // line 0 is line 1
      {99, 1, {3, 0}},   // past the end: the last line
      {3, 99, {2, 7}},   // past the line's end: its end
      {2, 3, {1, 2}},
      {-4, -4, {0, 0}},
  };
  for (const auto& c : cases) {
    g->GoToLineCol(c.line, c.col);
    EXPECT_EQ(cursor(), c.want) << c.line << ":" << c.col;
  }
  EXPECT_FALSE(t.Folds->HasCollapsedFolds()) << "the fold hiding line 2 opened";
  EXPECT_EQ(g->ActiveFileName(), "a.txt");
}

TEST_F(EditorGroupEditTest, GoToLinePutsTheLineAThirdDown) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "line\n";
  AddTab(*g, "a.txt", text);
  g->SetRect({0, 0, 40, 12});
  widgets::VirtualSurface s(40, 12);
  g->Render(s);
  // Read after rendering, so the expected top follows the real layout and not a fixed number.
  const int64_t h = g->Editor->Viewport->Height;
  ASSERT_GT(h, 0);
  g->GoToLine(50);
  EXPECT_EQ(cursor(), (std::pair{49, 0}));
  EXPECT_EQ(g->Editor->Viewport->TopLine, 49 - h / 3);
}

TEST_F(EditorGroupEditTest, ScrollingKeepsAtLeastOneRow) {
  AddTab(*g, "a.txt", "1\n2\n3\n4\n5\n6");
  auto& vp = *g->Editor->Viewport;
  // Half of 1 is 0 in whole numbers, so this case rests on the minimum of one row. Height 4 then
  // moves by 2: from 1 to 3 and back.
  vp.Height = 1;
  g->ScrollHalfPage(1);
  EXPECT_EQ(cursor().first, 1);
  vp.Height = 4;
  g->ScrollHalfPage(1);
  EXPECT_EQ(cursor().first, 3);
  g->ScrollHalfPage(-1);
  EXPECT_EQ(cursor().first, 1);
}

TEST_F(EditorGroupEditTest, AddCursorKeepsPositionsInsideAndTheSetWithTheTab) {
  AddTab(*g, "a.txt", "one\ntwo");
  g->AddCursor(1, 1);
  g->AddCursor(7, 9);  // clamped to the end of the last line
  g->AddCursor(1, 1);  // already there
  ASSERT_TRUE(g->Editor->isMultiActive());
  std::vector<std::pair<int, int>> at;
  for (const auto& c : g->Editor->Multi->Cursors) at.emplace_back(c.Line, c.Col);
  // The first entry is the pane's own cursor, and the repeated (1,1) adds none, so three remain.
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {1, 3}}));

  AddTab(*g, "b.txt", "b");
  EXPECT_FALSE(g->Editor->isMultiActive());
  g->SwitchTab(0);
  EXPECT_EQ(g->Editor->Multi->Cursors.size(), 3u) << "switching back restores the cursors";
}

TEST_F(EditorGroupEditTest, PositionAtNamesTheWord) {
  AddTab(*g, "a.txt", "foo_bar9 baz");
  g->SetRect({0, 0, 40, 12});
  widgets::VirtualSurface s(40, 12);
  g->Render(s);
  const auto r = g->Editor->GetRect();
  // Columns start to the right of the gutter, so its width is added to reach column 0.
  const int64_t left = r.X + g->Editor->GutterWidth();
  EXPECT_EQ(g->PositionAt(left + 2, r.Y), (PositionResult{0, 2, "foo_bar9", true}));
  // "foo_bar9" fills columns 0 to 7; column 8 is the space, which belongs to no word but is still
  // a valid position.
  EXPECT_EQ(g->PositionAt(left + 8, r.Y), (PositionResult{0, 8, "", true}));
  EXPECT_EQ(g->PositionAt(r.X + r.W, r.Y), PositionResult{}) << "right edge is outside";
}

}  // namespace
}  // namespace zuv::ui
