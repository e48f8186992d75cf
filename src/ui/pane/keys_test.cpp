/*
 * Drives an editing pane through key events and compares its text, carets, undo depth and change
 * reports with the expected ones. Most tests set text and caret, press keys through the pane's
 * event entry, then look at the result, so the key dispatch is covered along with the edits.
 * Change reports come only from a flush, so tests that count them call FlushOnChange after acting.
 * A few call the pane's edit methods directly, to set those edits apart from typed ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/undo/commands.h"
#include "tui/event.h"
#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;
using L = testing::Lines;

// The text holds the typed character and is given only with KeyRune; the result tells whether the
// pane took the key.
widgets::EventResult press(EditPane& p, int key, uint16_t mod = tui::ModNone, std::string text = {}) {
  tui::KeyEvent ev;
  ev.key = key;
  ev.mod = mod;
  ev.text = std::move(text);
  return p->HandleEvent(tui::Event{ev});
}

// Sends one event per byte, so the string must be ASCII.
void type(EditPane& p, std::string_view s) {
  for (char c : s) press(p, tui::KeyRune, tui::ModNone, std::string(1, c));
}

// Each case must end with an undo depth of 1, even "\tf()", which takes two splits and two
// inserts.
TEST(Keys, EnterIndents) {
  struct Case {
    std::string line;
    int col;
    bool tabs;
    L want;
    std::pair<int, int> caret;
  } cases[] = {
      {"    if x:", 9, false, {"    if x:", "        "}, {1, 8}},
      {"\tf()", 3, true, {"\tf(", "\t\t", "\t)"}, {1, 2}},
      {"[}", 1, false, {"[", "    ", "}"}, {1, 4}},
      {"    ab", 2, false, {"  ", "      ab"}, {1, 4}},  // the whole indentation is copied
      {"x", 1, false, {"x", ""}, {1, 0}},
  };
  for (const auto& c : cases) {
    EditPane p(c.line);
    p->UseTabs = c.tabs;
    p.At(0, c.col);
    EXPECT_EQ(press(p, tui::KeyEnter), widgets::EventHandled);
    EXPECT_EQ(p.Lines(), c.want) << c.line;
    EXPECT_EQ(p.Caret(), c.caret) << c.line;
    EXPECT_EQ(p->Undo->UndoDepth(), 1u) << c.line;
  }
  // With AutoIndent off neither the two leading spaces nor the colon before the caret has an
  // effect.
  EditPane plain("  a:");
  plain->AutoIndent = false;
  plain.At(0, 4);
  press(plain, tui::KeyEnter);
  EXPECT_EQ(plain.Lines(), (L{"  a:", ""}));
}

// The table mixes both backspace codes, which share one path. At the start of the text, and for
// Delete at its end, nothing changes.
TEST(Keys, BackspaceAndDelete) {
  struct Case {
    std::string text;
    int line, col;
    int key;
    L want;
    std::pair<int, int> caret;
  } cases[] = {
      {"      ", 0, 6, tui::KeyBackspace2, {"    "}, {0, 4}},
      {"    ", 0, 4, tui::KeyBackspace, {""}, {0, 0}},
      {" x", 0, 1, tui::KeyBackspace2, {"x"}, {0, 0}},
      {"\t  ", 0, 3, tui::KeyBackspace2, {""}, {0, 0}},  // blanks back to the tab stop, tabs included
      {"ab\ncd", 1, 0, tui::KeyBackspace2, {"abcd"}, {0, 2}},
      {"ab", 0, 0, tui::KeyBackspace2, {"ab"}, {0, 0}},
      {"ab\ncd", 0, 2, tui::KeyDelete, {"abcd"}, {0, 2}},
      {"ab\ncd", 1, 2, tui::KeyDelete, {"ab", "cd"}, {1, 2}},
      {"abc", 0, 1, tui::KeyDelete, {"ac"}, {0, 1}},
  };
  for (const auto& c : cases) {
    EditPane p(c.text);
    p.At(c.line, c.col);
    press(p, c.key);
    EXPECT_EQ(p.Lines(), c.want) << c.text << " " << c.col;
    EXPECT_EQ(p.Caret(), c.caret) << c.text << " " << c.col;
  }
}

TEST(Keys, ModifiersReadOnlyAndTypingGroups) {
  EditPane p("ab");
  p.At(0, 2);
  type(p, "cd");
  // The caret stays at 4 because the pane leaves Alt keys alone.
  EXPECT_EQ(press(p, tui::KeyLeft, tui::ModAlt), widgets::EventNotHandled);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 4));
  type(p, "e");  // the Alt key still ended the step
  // "cd" is one step and "e" the second.
  EXPECT_EQ(p->Undo->UndoDepth(), 2u);
  EXPECT_EQ(press(p, tui::KeyRune, tui::ModShift, "A"), widgets::EventNotHandled);
  EXPECT_EQ(press(p, tui::KeyEsc), widgets::EventNotHandled);
  // Editing keys are now swallowed without effect, not handed on.
  p->ReadOnly = true;
  EXPECT_EQ(press(p, tui::KeyRune, tui::ModNone, "z"), widgets::EventHandled);
  EXPECT_EQ(press(p, tui::KeyEnter), widgets::EventHandled);
  EXPECT_EQ(press(p, tui::KeyBackspace2), widgets::EventHandled);
  EXPECT_EQ(p.Lines(), (L{"abcde"}));
  EXPECT_EQ(press(p, tui::KeyLeft), widgets::EventHandled);  // moves still work
  EXPECT_EQ(p.Caret(), std::make_pair(0, 4));
}

// The first character replaces the selection and "ey" joins the same step, so one undo brings
// "hello" back.
TEST(Keys, TypingOverASelectionIsOneStepWithWhatFollows) {
  EditPane p("hello world");
  p.Select(0, 0, 0, 5);
  type(p, "hey");
  EXPECT_EQ(p.Lines(), (L{"hey world"}));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  p.UndoOnce();
  EXPECT_EQ(p.Lines(), (L{"hello world"}));
}

TEST(Keys, ClosingBracketDedents) {
  EditPane p("      ");
  p.At(0, 6);
  // The closer takes one unit of 4 off the 6 blanks and lands at column 2.
  type(p, ")");
  EXPECT_EQ(p.Lines(), (L{"  )"}));
  EditPane q("      ");
  // With blanks also after the caret no indentation is removed: 2 stay before the bracket and 4
  // after it.
  q.At(0, 2);
  type(q, ")");
  EXPECT_EQ(q.Lines(), (L{"  )    "}));
}

TEST(Keys, TabAndBacktab) {
  EditPane p("ab\ncd\nef");
  p.At(0, 1);
  // Tab inserts a full unit of 4 wherever the caret stands, so column 1 becomes 5 and not the next
  // tab stop.
  press(p, tui::KeyTab);
  EXPECT_EQ(p.Lines()[0], "a    b");
  EXPECT_EQ(p.Caret(), std::make_pair(0, 5));
  p.Select(0, 1, 0, 3);  // a selection inside one line indents the line
  press(p, tui::KeyTab);
  EXPECT_EQ(p.Lines()[0], "    a    b");
  // The selection ends at column 0 of the last line, and that line is not indented.
  p.Select(0, 0, 2, 0);
  press(p, tui::KeyTab);
  EXPECT_EQ(p.Lines(), (L{"        a    b", "    cd", "ef"}));
  press(p, tui::KeyBacktab);
  press(p, tui::KeyBacktab);
  EXPECT_EQ(p.Lines(), (L{"a    b", "cd", "ef"}));

  // One press removes a whole tab, or the 2 spaces there are when the indentation is shorter than
  // a unit.
  EditPane q("\tx\n  y");
  q.At(0, 2);
  press(q, tui::KeyBacktab);
  q.At(1, 3);
  press(q, tui::KeyBacktab);
  EXPECT_EQ(q.Lines(), (L{"x", "y"}));
  EXPECT_EQ(q.Caret(), std::make_pair(1, 1));
}

// The edits run without anything to record them, and each flush must still report one change.
TEST(Keys, IndentingWithoutAnUndoStackStillMarksTheChange) {
  EditPane p("a\nb");
  p->Undo = nullptr;
  int changes = 0;
  p->OnChange = [&] { ++changes; };
  p.Select(0, 0, 1, 1);
  press(p, tui::KeyTab);
  EXPECT_EQ(p.Lines(), (L{"    a", "    b"}));
  p->FlushOnChange();
  EXPECT_EQ(changes, 1);
  press(p, tui::KeyBacktab);
  p->FlushOnChange();
  EXPECT_EQ(changes, 2);
}

// The change callback can tell typing from the other edits of a flush.
TEST(Keys, AFlushSaysWhetherItsEditsWereTyped) {
  EditPane p("ab\ncd");
  std::vector<bool> typed;
  p->OnChange = [&] { typed.push_back(p->ChangeWasTyped()); };
  // Returns what was reported during one action and the flush after it; the clear drops earlier
  // reports.
  const auto flushed = [&](const std::function<void()>& act) {
    typed.clear();
    act();
    p->FlushOnChange();
    return typed;
  };
  using B = std::vector<bool>;
  p.At(0, 2);
  EXPECT_EQ(flushed([&] { type(p, "x"); }), B{true});
  EXPECT_EQ(flushed([&] { press(p, tui::KeyBackspace2); }), B{true});
  EXPECT_EQ(flushed([&] { press(p, tui::KeyEnter); }), B{true});
  // The dirty flag is set by hand here so that the flush has a change to report.
  EXPECT_EQ(flushed([&] {
              p.UndoOnce();
              p->bufferDirty = true;
            }),
            B{false})
      << "an undo";
  EXPECT_EQ(flushed([&] { p->pasteText("zz"); }), B{false}) << "a paste";
  EXPECT_EQ(flushed([&] { p->exec(std::make_unique<undo::InsertStringCommand>(0, 0, "q")); }), B{false})
      << "an edit made for someone else";
  // The arrow key must not make the later insert count as typed.
  EXPECT_EQ(flushed([&] {
              press(p, tui::KeyLeft);
              p->exec(std::make_unique<undo::InsertStringCommand>(0, 0, "q"));
            }),
            B{false})
      << "a key that edits nothing";
  // The action flushes once itself, so the typed "y" and the paste are reported apart.
  EXPECT_EQ(flushed([&] {
              type(p, "y");
              p->FlushOnChange();
              p->pasteText("zz");
            }),
            (B{true, false}))
      << "each flush says it of its own edits";
}

TEST(Keys, ArrowsAndSelection) {
  EditPane p("abc\nde\nfghij");
  p.At(0, 3);
  press(p, tui::KeyRight);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  press(p, tui::KeyLeft);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 3));
  // The line below has only 2 characters, so column 3 becomes 2, while the anchor keeps the old
  // position.
  press(p, tui::KeyDown, tui::ModShift);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 2));  // column clamped, no goal column
  EXPECT_TRUE(p->Selection->Active);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{0, 3}));
  press(p, tui::KeyDown);
  EXPECT_EQ(p.Caret(), std::make_pair(2, 2));
  EXPECT_FALSE(p->Selection->Active);
  press(p, tui::KeyEnd);
  EXPECT_EQ(p.Caret(), std::make_pair(2, 5));
  // The presses go from (2, 5) to (1, 2) and (0, 2); the third has no line above and changes
  // nothing.
  press(p, tui::KeyUp);
  press(p, tui::KeyUp);
  press(p, tui::KeyUp);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 2));
}

TEST(Keys, SeveralCursorsDropSelectionsOnArrows) {
  EditPane p("abcd\nabcd");
  p.Carets({{0, 2}, {1, 2}});
  p->Multi->Cursors[0].Sel.Start(0, 0);
  p->Multi->Cursors[1].Sel.Start(1, 0);
  p->syncFromMulti();
  // Even with Shift the selections are dropped, not extended, and both carets move from 2 to 3.
  press(p, tui::KeyRight, tui::ModShift);
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 3}, {1, 3}}));
  for (const auto& c : p->Multi->Cursors) EXPECT_FALSE(c.Sel.Active);
  type(p, "x");
  EXPECT_EQ(p.Lines(), (L{"abcxd", "abcxd"}));
  press(p, tui::KeyBacktab);  // edits nothing with several cursors
  EXPECT_EQ(p.Lines(), (L{"abcxd", "abcxd"}));
}

TEST(Keys, UpAndDownStepOverCollapsedFolds) {
  EditPane p("a\nb\n  c\n  d\ne");
  p->Folds = std::make_shared<fold::State>();
  p->refreshFolds();
  p->Folds->Collapse(1);
  p.At(0, 0);
  press(p, tui::KeyDown);
  press(p, tui::KeyDown);
  EXPECT_EQ(p.Caret(), std::make_pair(4, 0));
  press(p, tui::KeyUp);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  // Typing on a collapsed header expands it first.
  type(p, "x");
  EXPECT_FALSE(p->Folds->IsCollapsed(1));
}

TEST(Keys, PageDownMovesOneViewHeight) {
  std::string text = "x";
  // With 1000 lines a page of 40 is not cut short by the end of the text.
  for (int i = 1; i < 1000; ++i) text += "\nx";
  EditPane p(text);
  p->Viewport->Height = 40;
  press(p, tui::KeyPgDn);
  EXPECT_EQ(p.Caret(), std::make_pair(40, 0));
  // Only as far as the cursor needs: it is the last visible row.
  EXPECT_EQ(p->Viewport->TopLine, 1);
  press(p, tui::KeyPgUp);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 0));
}

TEST(Keys, RightAtTheEndOfACollapsedHeaderExpandsIt) {
  EditPane p("head\n  a\n  b\nz");
  p->Folds = std::make_shared<fold::State>();
  p->refreshFolds();
  p->Folds->Collapse(0);
  p.At(0, 4);
  press(p, tui::KeyRight);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  EXPECT_FALSE(p->Folds->IsCollapsed(0));
}

}  // namespace
}  // namespace zuv::ui
