/*
 * Runs the multi-cursor edits directly on a pane and checks the resulting text, the carets and, in
 * places, the undo history. A typical test places carets, calls one pane method and compares the
 * outcome. Edits first load the pane's own caret and selection into the primary cursor, so
 * selections set straight on the cursors are copied to the pane with syncFromMulti before an edit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;
using C = testing::Carets;
using L = testing::Lines;

// The joins run from the bottom: "gh" joins "ef" with its caret at (2, 2), which the next join
// takes to (1, 4) and the last to (0, 6). Undo also ends the multi-cursor state.
TEST(MultiEdit, BackspaceAtLineStartsJoinsEachAndUndoesAtOnce) {
  EditPane p("ab\ncd\nef\ngh");
  p.Carets({{1, 0}, {2, 0}, {3, 0}});
  p->multiExecBackspace();
  EXPECT_EQ(p.Lines(), (L{"abcdefgh"}));
  EXPECT_EQ(p.AllCarets(), (C{{0, 2}, {0, 4}, {0, 6}}));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  EXPECT_TRUE(p->bufferDirty);
  p.UndoOnce();
  EXPECT_EQ(p.Lines(), (L{"ab", "cd", "ef", "gh"}));
  EXPECT_EQ(p->Multi, nullptr);
}

// The last caret joins "gh" and stays at (2, 2); the joins above then carry it to (1, 4) and (0,
// 6).
TEST(MultiEdit, DeleteAtLineEndsJoinsWithTheNextLine) {
  EditPane p("ab\ncd\nef\ngh");
  p.Carets({{0, 2}, {1, 2}, {2, 2}});
  p->multiExecDelete();
  EXPECT_EQ(p.Lines(), (L{"abcdefgh"}));
  EXPECT_EQ(p.AllCarets(), (C{{0, 2}, {0, 4}, {0, 6}}));
}

// The caret at 4 removes "d" and lands on 3. The one at 3 then removes "c", lands on 2 and pulls
// the other to 2 as well.
TEST(MultiEdit, BackspacingCaretsThatMeetMerge) {
  EditPane p("abcdef");
  p.Carets({{0, 3}, {0, 4}});
  p->multiExecBackspace();
  EXPECT_EQ(p.Lines(), (L{"abef"}));
  EXPECT_EQ(p.AllCarets(), (C{{0, 2}}));
  EXPECT_EQ(p->Multi->Cursors.size(), 1u);
}

// Brackets are on, so a closer would show up if selections took the pairing path. The second caret
// goes from 5 to 2 when "one" is removed, then to 3 when "(" is typed before it.
TEST(MultiEdit, TypingReplacesSelectionsWithoutPairing) {
  EditPane p("one two");
  p->AutoClosing.Brackets = true;
  p->AutoClosing.PlainText = true;
  p.Carets({{0, 3}, {0, 7}});
  p->Multi->Cursors[0].Sel.Start(0, 0);
  p->Multi->Cursors[1].Sel.Start(0, 4);
  p->syncFromMulti();
  p->multiExecRune(U'(');
  EXPECT_EQ(p.Lines(), (L{"( ("}));
  EXPECT_EQ(p.AllCarets(), (C{{0, 1}, {0, 3}}));
  EXPECT_FALSE(p->Selection->Active);
}

// Removing a selection that sits between a stray lead byte and a stray continuation
// byte joins the two; what replaces the selection still goes between them, with one
// cursor or several, and undo gives the bytes back.
TEST(MultiEdit, TextReplacingASelectionLandsBetweenStrayBytes) {
  // The "a" and the "b" selected by one cursor each.
  auto two = [](EditPane& p) {
    // Each stray byte takes a column of its own, which puts "a" at column 1 and "b" at column 5.
    p.Carets({{0, 2}, {0, 6}});
    p->Multi->Cursors[0].Sel.Start(0, 1);
    p->Multi->Cursors[1].Sel.Start(0, 5);
    p->syncFromMulti();
    p->TabSize = 4;
  };
  struct Case {
    const char* name;
    std::function<void(EditPane&)> edit;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"typed", [](EditPane& p) { p->execRune(U'X'); },
       "\xDFX\x92;\xDF"
       "b\x92"},
      {"pasted", [](EditPane& p) { p->pasteText("XY"); },
       "\xDFXY\x92;\xDF"
       "b\x92"},
      {"pasted over lines", [](EditPane& p) { p->pasteText("X\nY"); },
       "\xDFX\nY\x92;\xDF"
       "b\x92"},
      {"Enter", [](EditPane& p) { p->execEnter(); },
       "\xDF\n\x92;\xDF"
       "b\x92"},
      {"typed at two cursors",
       [&](EditPane& p) {
         two(p);
         p->multiExecRune(U'X');
       },
       "\xDFX\x92;\xDFX\x92"},
      {"Tab at two cursors",
       [&](EditPane& p) {
         two(p);
         p->multiExecTab();
       },
       "\xDF    \x92;\xDF    \x92"},
      {"pasted at two cursors",
       [&](EditPane& p) {
         two(p);
         // Two lines for two cursors: each cursor receives one of them.
         p->multiPasteText("X\nY");
       },
       "\xDFX\x92;\xDFY\x92"},
      {"Enter at two cursors",
       [&](EditPane& p) {
         two(p);
         p->multiExecEnter();
       },
       "\xDF\n\x92;\xDF\n\x92"},
  };
  // The literals are split because "a" and "b" are hex digits and would otherwise be read as part
  // of the \xDF escape.
  const std::string text =
      "\xDF"
      "a\x92;\xDF"
      "b\x92";
  for (const auto& c : cases) {
    EditPane p(text);
    p.Select(0, 1, 0, 2);  // the "a"
    c.edit(p);
    EXPECT_EQ(p.Text(), c.want) << c.name;
    while (p->Undo->CanUndo()) p.UndoOnce();
    // Undo ran until nothing was left, so the test does not depend on how many steps an edit
    // records.
    EXPECT_EQ(p.Text(), text) << c.name;
  }
}

TEST(MultiEdit, TabInsertsTheUnitAtEveryCursor) {
  EditPane p("ab\ncd");
  // A size of 0 falls back to four spaces, as the expected lines show.
  p->TabSize = 0;
  p.Carets({{0, 1}, {1, 0}});
  p->multiExecTab();
  EXPECT_EQ(p.Lines(), (L{"a    b", "    cd"}));
  EXPECT_EQ(p.AllCarets(), (C{{0, 5}, {1, 4}}));
  p->UseTabs = true;
  p.Carets({{0, 0}, {0, 1}});
  p->multiExecTab();
  EXPECT_EQ(p.Lines()[0], "\ta\t    b");
}

// Splitting at column 2 leaves two of the four spaces on each side; the copied four then make six
// before "abc". The inserted indentation belongs to the same undo step.
TEST(MultiEdit, EnterCopiesTheWholeIndentation) {
  EditPane p("    abc\nxy");
  p.Carets({{0, 2}, {1, 1}});
  p->multiExecEnter();
  EXPECT_EQ(p.Lines(), (L{"  ", "      abc", "x", "y"}));
  EXPECT_EQ(p.AllCarets(), (C{{1, 4}, {3, 0}}));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
}

TEST(MultiEdit, AddCursorVertical) {
  EditPane p("abcdef\nab\nabcdef");
  p.At(0, 4);
  p->addCursorVertical(1);
  p->addCursorVertical(1);
  // Every new cursor aims at the primary's column.
  EXPECT_EQ(p.AllCarets(), (C{{0, 4}, {1, 2}, {2, 4}}));
  p->addCursorVertical(1);  // from the last row: nothing
  EXPECT_EQ(p->Multi->Cursors.size(), 3u);
  p->addCursorVertical(-1);  // above the first row: nothing
  EXPECT_EQ(p->Multi->Cursors.size(), 3u);
}

TEST(MultiEdit, UndoLastCursor) {
  EditPane p("abc\nabc\nabc");
  p.At(0, 1);
  p->addCursorVertical(1);
  p->addCursorVertical(1);
  p->UndoLastCursor();
  EXPECT_EQ(p.AllCarets(), (C{{0, 1}, {1, 1}}));
  p->UndoLastCursor();
  EXPECT_EQ(p->Multi, nullptr);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 1));
  // After an arrow move the added cursors no longer match their history.
  p->addCursorVertical(1);
  p->multiMoveAll([](multicursor::CursorState& c) { ++c.Col; });
  p->UndoLastCursor();
  EXPECT_EQ(p.AllCarets(), (C{{0, 2}, {1, 2}}));
}

TEST(MultiEdit, MoveAllDropsSelectionsAndMerges) {
  EditPane p("abcd");
  p.Carets({{0, 1}, {0, 2}});
  p->Multi->Cursors[1].Sel.Start(0, 0);
  p->multiMoveAll([](multicursor::CursorState& c) { c.Col = 0; });
  EXPECT_EQ(p.AllCarets(), (C{{0, 0}}));
  EXPECT_FALSE(p->Multi->Cursors[0].Sel.Active);
}

// The primary is the caret given first, although it is the lower one. The selection is started on
// the pane only, so collapsing overwrites it.
TEST(MultiEdit, CollapseKeepsThePrimary) {
  EditPane p("abc\nabc");
  p.Carets({{1, 2}, {0, 0}});
  p->Selection->Start(1, 0);
  p->collapseMulti();
  EXPECT_EQ(p->Multi, nullptr);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 2));
  EXPECT_FALSE(p->Selection->Active);
}

}  // namespace
}  // namespace zuv::ui
