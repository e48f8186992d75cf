/*
 * Checks vertical cursor moves over wrapped rows in a pane of fixed width: the remembered display
 * column, its loss after an edit, the skipping of deleted-line rows, and the mapping from display
 * cell to character. Each test places the cursor directly and then moves it through the pane's own
 * methods.
 */
#include <gtest/gtest.h>

#include "core/undo/commands.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

std::shared_ptr<EditorPaneWidget> WrappedPane(std::string_view text, int64_t width) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(text);
  auto vp = std::make_shared<view::Viewport>();
  vp->Width = width;
  vp->Height = 10;
  auto pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), vp);
  pane->WordWrap = true;
  pane->WrapWords = true;
  return pane;
}

TEST(WrappedMoves, KeepTheDisplayColumnAcrossShortRows) {
  auto p = WrappedPane("0123456789abc\nxy\n0123456789012345", 10);
  *p->Cursor = {0, 7};
  const std::pair<int, int> want[] = {{0, 13}, {1, 2}, {2, 7}, {2, 16}};
  for (auto [line, col] : want) {
    p->moveCursorWrapped(1);
    EXPECT_EQ(*p->Cursor, (cursor::Cursor{line, col}));
  }
  // The last row: nothing below.
  p->moveCursorWrapped(1);
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{2, 16}));
  // The first row: nothing above.
  *p->Cursor = {0, 3};
  p->moveCursorWrapped(-1);
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{0, 3}));
}

TEST(WrappedMoves, AnEditDropsTheRememberedColumn) {
  auto p = WrappedPane("0123456789abc\nxy\n0123456789012345", 10);
  *p->Cursor = {0, 7};
  p->moveCursorWrapped(1);
  p->moveCursorWrapped(1);  // on "xy" at its end, remembering column 7
  ASSERT_EQ(*p->Cursor, (cursor::Cursor{1, 2}));
  // The insertion is on another line, so the cursor stays put and only the document version makes
  // the remembered 7 stale; the next move starts from column 2.
  p->exec(std::make_unique<undo::InsertRuneCommand>(0, 0, U'z'));
  p->moveCursorWrapped(1);
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{2, 2}));
}

TEST(WrappedMoves, DeletedLineRowsAreSkipped) {
  auto p = WrappedPane("abc\ndef", 10);
  auto o = std::make_shared<DiffOverlay>();
  o->Deleted[1] = {diff::SideLine{1, "old one", diff::LineKind::Removed}, diff::SideLine{2, "old two", diff::LineKind::Removed}};
  p->SetDiffOverlay(o);
  *p->Cursor = {0, 1};
  p->moveCursorWrapped(1);
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{1, 1}));
  p->moveCursorWrapped(-1);
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{0, 1}));
  // A page move past the phantoms lands on the nearest text row.
  EXPECT_EQ(p->wrappedRowMove(0, 1, 2, -1).Line, 1);
  // Two rows up from "def" is a removed row; "abc" is the nearest text, and display column 5 is
  // cut to its end, 3.
  EXPECT_EQ(p->wrappedRowMove(1, 0, -2, 5).Col, 3);
}

TEST(WrappedMoves, ColumnUnderADisplayColumn) {
  // The tab fills cells 0 to 3, a and b take 4 and 5, the wide character 6 and 7, c and d 8 and 9.
  auto p = WrappedPane("\tab\u4e2dcd", 40);
  auto& l = p->rowLayout(40);
  EXPECT_EQ(l.colAtX(0, 0), 0);
  EXPECT_EQ(l.colAtX(0, 3), 0);  // inside the tab
  EXPECT_EQ(l.colAtX(0, 4), 1);
  EXPECT_EQ(l.colAtX(0, 7), 3);  // the second cell of the wide character
  EXPECT_EQ(l.colAtX(0, 99), 6);
}

}  // namespace
}  // namespace zuv::ui
