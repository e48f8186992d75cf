/*
 * Runs commands against a real buffer and checks what the history makes of them: how many steps
 * result, which text and cursor each undo or redo gives, and where the save point ends up. Most
 * edits go through Do and Type, which keep the buffer and the stack in step; a command pushed
 * without being applied would make the later undo remove something that was never there. The
 * larger tests are tables of cases, and each case gets a new buffer and stack so that no grouping
 * or save point carries over.
 */
#include "core/undo/undo_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/undo/commands.h"

namespace zuv::undo {
namespace {

using buffer::Buffer;
using buffer::LineList;

// Applies a command, then pushes it, as the editor pane does.
template <class T, class... A>
void Do(UndoStack& s, Buffer& b, A... args) {
  auto cmd = std::make_unique<T>(args...);
  cmd->Apply(b);
  s.Push(std::move(cmd));
}

// Advances the column by one per character, which is what lets neighbouring inserts group; the
// blanks in the text alone then decide where a new step begins.
void Type(UndoStack& s, Buffer& b, int64_t line, int64_t col, std::u32string text) {
  for (char32_t r : text) Do<InsertRuneCommand>(s, b, line, col++, r);
}

// Compares just the undo depth after each set of edits. In "ab  c" the first space follows a
// letter and opens a second step, the second space follows a blank and joins it, and so does the
// c, giving 2.
TEST(UndoStackTest, Grouping) {
  struct Case {
    std::string name;
    std::function<void(UndoStack&, Buffer&)> edits;
    size_t steps;
  };
  const std::vector<Case> cases = {
      {"a b space space c", [](UndoStack& s, Buffer& b) { Type(s, b, 0, 0, U"ab  c"); }, 2},
      {"foo bar baz", [](UndoStack& s, Buffer& b) { Type(s, b, 0, 0, U"foo bar baz"); }, 3},
      {"blank after tab joins", [](UndoStack& s, Buffer& b) { Type(s, b, 0, 0, U"a\t \tb"); }, 2},
      {"gap in columns",
       [](UndoStack& s, Buffer& b) {
         Do<InsertRuneCommand>(s, b, 0, 5, U'x');
         // Column 7 is not 5 + 1, so the second insert cannot extend the run.
         Do<InsertRuneCommand>(s, b, 0, 7, U'y');
       },
       2},
      {"other line",
       [](UndoStack& s, Buffer& b) {
         Do<InsertRuneCommand>(s, b, 0, 0, U'x');
         // The column does follow on from 0, so the line number is the one thing that separates
         // these two.
         Do<InsertRuneCommand>(s, b, 1, 1, U'y');
       },
       2},
      {"three backspaces",
       [](UndoStack& s, Buffer& b) {
         // Each deletion lies one column left of the one before, as with repeated backspace.
         for (int64_t c : {2, 1, 0}) Do<DeleteRuneCommand>(s, b, 0, c);
       },
       1},
      {"three forward deletes",
       [](UndoStack& s, Buffer& b) {
         // Text moves left under a cursor that stays put, so forward deletes repeat column 4.
         for (int i = 0; i < 3; i++) Do<DeleteRuneCommand>(s, b, 0, 4);
       },
       1},
      {"backspace and delete alternate",
       [](UndoStack& s, Buffer& b) {
         // The steps 4 to 4, 4 to 3 and 3 to 3 each satisfy one of the two column rules, so mixing
         // the keys does not split the run.
         for (int64_t c : {4, 4, 3, 3}) Do<DeleteRuneCommand>(s, b, 0, c);
       },
       1},
      {"backspace after typing",
       [](UndoStack& s, Buffer& b) {
         Type(s, b, 0, 0, U"ab");
         // Removes the b just typed, yet a deletion never extends a run of inserts, so it opens a
         // second step.
         Do<DeleteRuneCommand>(s, b, 0, 1);
       },
       2},
      {"typing after backspace",
       [](UndoStack& s, Buffer& b) {
         Do<DeleteRuneCommand>(s, b, 0, 1);
         Do<InsertRuneCommand>(s, b, 0, 1, U'x');
       },
       2},
      {"break group",
       [](UndoStack& s, Buffer& b) {
         Type(s, b, 0, 0, U"ab");
         s.BreakGroup();
         // Column 2 follows on from the b, so without BreakGroup this would still be one step.
         Type(s, b, 0, 2, U"cd");
       },
       2},
      {"other command between",
       [](UndoStack& s, Buffer& b) {
         Type(s, b, 0, 0, U"ab");
         // A swap is no character edit, so it switches grouping off and is stored unwrapped; the
         // typing after it needs a new batch.
         Do<SwapLineCommand>(s, b, 0, 1);
         Type(s, b, 0, 2, U"cd");
       },
       3},
      {"continue group after a batch",
       [](UndoStack& s, Buffer& b) {
         // Replaces a selection by a typed character. Push stores the finished batch without
         // turning grouping on, so ContinueGroup has to do it; y at column 1 then follows the x at
         // column 0 that ends the batch, and z follows y.
         s.BreakGroup();
         auto batch = std::make_unique<BatchCommand>();
         batch->Commands.push_back(std::make_unique<DeleteSelectionCommand>(0, 0, 0, 2));
         batch->Commands.push_back(std::make_unique<InsertRuneCommand>(0, 0, U'x'));
         batch->Apply(b);
         s.Push(std::move(batch));
         s.ContinueGroup();
         Type(s, b, 0, 1, U"yz");
       },
       1},
      {"typing after the save point",
       [](UndoStack& s, Buffer& b) {
         Type(s, b, 0, 0, U"ab");
         s.MarkSaved();
         // MarkSaved has ended the run, so these characters form a step of their own and the saved
         // depth stays distinct.
         Type(s, b, 0, 2, U"cd");
       },
       2},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.SetLines(LineList{"0123456789", "abcdef"});
    UndoStack s;
    c.edits(s, b);
    EXPECT_EQ(s.UndoDepth(), c.steps) << c.name;
  }
}

// A typed run, then undo to the start and redo to the end: every step lands on the
// text, cursor and change notices of the key that began or ended it.
TEST(UndoStackTest, TypedRunUndoesAndRedoesThroughEveryStep) {
  struct Case {
    std::string name;
    std::string line;
    int64_t col;
    std::u32string typed;
    std::vector<size_t> starts;  // the keys that begin a step
  };
  // The starts follow from the blank rule. In "a  \tb c" the first space opens a step at key 1,
  // the next space, the tab and the b join it, and the space at key 5 opens the third. In the last
  // case the invalid byte counts as one column, and so does each wide character.
  const std::vector<Case> cases = {
      {"one word", "", 0, U"hello", {0}},
      {"words split at their blanks", "int v;", 3, U" ab cd", {0, 3}},
      {"blanks after a blank stay", "x", 1, U"a  \tb c", {0, 1, 5}},
      {"wide characters", "\xff;", 1, U"\u20ac\u00e9\U0001F600 z", {0, 3}},
  };
  const std::vector<buffer::Change> kOneLine{{1, 1, 1}};
  for (const auto& c : cases) {
    Buffer b;
    b.SetLines(LineList{"above", std::string_view(c.line), "below"});
    UndoStack s;
    // Entry k holds the text after k keys, with the untouched text at 0, so the key numbers in
    // starts and ends index it directly.
    std::vector<std::vector<std::string>> states{b.Lines().Strings()};
    for (size_t k = 0; k < c.typed.size(); ++k) {
      // Taken before the edit, so that ChangesSince reports this edit's notices and no older ones.
      const uint64_t v = b.Version();
      Do<InsertRuneCommand>(s, b, 1, c.col + int64_t(k), c.typed[k]);
      states.push_back(b.Lines().Strings());
      std::vector<buffer::Change> seen;
      b.ChangesSince(v, [&](const buffer::Change& ch) { seen.push_back(ch); });
      EXPECT_EQ(seen, kOneLine) << c.name << " key " << k;
    }
    ASSERT_EQ(s.UndoDepth(), c.starts.size()) << c.name;
    // A step ends where the next begins, and the last ends with the typing: starts of 0, 1, 5 over
    // seven keys give ends of 1, 5, 7.
    std::vector<size_t> ends(c.starts.begin() + 1, c.starts.end());
    ends.push_back(c.typed.size());
    // The decrement sits in the condition so the unsigned counter visits 0 and then stops.
    for (size_t step = c.starts.size(); step-- > 0;) {
      const uint64_t v = b.Version();
      auto at = s.Undo(b);
      EXPECT_EQ(b.Lines().Strings(), states[c.starts[step]]) << c.name << " undo " << step;
      ASSERT_TRUE(at) << c.name;
      EXPECT_EQ(*at, (CursorPos{1, c.col + int64_t(c.starts[step])})) << c.name << " undo " << step;
      std::vector<buffer::Change> seen;
      b.ChangesSince(v, [&](const buffer::Change& ch) { seen.push_back(ch); });
      // Undoing a step reports one notice per character it held, so the step from key 1 to key 5
      // gives four.
      EXPECT_EQ(seen, std::vector<buffer::Change>(ends[step] - c.starts[step], kOneLine[0])) << c.name;
    }
    for (size_t step = 0; step < c.starts.size(); ++step) {
      auto at = s.Redo(b);
      EXPECT_EQ(b.Lines().Strings(), states[ends[step]]) << c.name << " redo " << step;
      ASSERT_TRUE(at) << c.name;
      // Redo leaves the cursor to the right of the step's last character, while undo put it where
      // the first one had stood.
      EXPECT_EQ(*at, (CursorPos{1, c.col + int64_t(ends[step])})) << c.name << " redo " << step;
    }
    EXPECT_FALSE(s.CanRedo()) << c.name;
  }
}

// The c becomes a second step because saving ended the run. Undoing it brings the depth from 2
// back to the saved 1.
TEST(UndoStackTest, UndoingAfterTheSavePointReturnsToIt) {
  Buffer b;
  UndoStack s;
  Type(s, b, 0, 0, U"ab");
  s.MarkSaved();
  Type(s, b, 0, 2, U"c");
  EXPECT_FALSE(s.AtSavePoint());
  s.Undo(b);
  EXPECT_TRUE(s.AtSavePoint());
  EXPECT_EQ(b.Lines()[0].view(), "ab");
}

TEST(UndoStackTest, TypingAfterUndoingPastTheSavePointLosesIt) {
  Buffer b;
  UndoStack s;
  Type(s, b, 0, 0, U"ab");
  s.MarkSaved();
  s.Undo(b);
  // The saved state was at depth 1 and now sits in the redo list. This push clears that list and
  // brings the depth to 1 again with different text, so the save point must be dropped, not
  // compared.
  Type(s, b, 0, 0, U"x");
  EXPECT_EQ(s.SavePoint(), -1);
  EXPECT_FALSE(s.AtSavePoint());
  s.Undo(b);
  EXPECT_FALSE(s.AtSavePoint());
  s.MarkSaved();
  EXPECT_TRUE(s.AtSavePoint());
}

// The three edits turn abc, def into new, abc, def, then new, def, abc, and finally nef, abc.
// Later edits rely on lines moved by earlier ones, so the single undo restores the text only if
// the batch runs backwards.
TEST(UndoStackTest, NestedTransactionIsOneStep) {
  Buffer b;
  b.SetLines(LineList{"abc", "def"});
  UndoStack s;
  s.BeginTransaction();
  s.BeginTransaction();
  Do<InsertLineCommand>(s, b, 0, std::string("new"), true);
  Do<SwapLineCommand>(s, b, 1, 2);
  Do<DeleteSelectionCommand>(s, b, 0, 1, 1, 1);
  s.EndTransaction();
  EXPECT_EQ(s.UndoDepth(), 3u) << "the inner end folds nothing";
  EXPECT_TRUE(s.InTransaction());
  s.EndTransaction();
  ASSERT_EQ(s.UndoDepth(), 1u);
  auto* batch = dynamic_cast<const BatchCommand*>(s.Top());
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->Commands.size(), 3u);
  s.Undo(b);
  EXPECT_EQ(b.Lines().Strings(), (std::vector<std::string>{"abc", "def"}));
  EXPECT_FALSE(s.CanUndo());
  s.Redo(b);
  EXPECT_EQ(b.Lines().Strings(), (std::vector<std::string>{"nef", "abc"}));
  s.EndTransaction();  // unmatched
  EXPECT_EQ(s.UndoDepth(), 1u);
}

// The start and the depth are both 1 at the end, so nothing is folded; otherwise an empty batch
// would sit on top as a step that undoes nothing.
TEST(UndoStackTest, EmptyTransactionChangesNothing) {
  Buffer b;
  UndoStack s;
  Type(s, b, 0, 0, U"a");
  s.BeginTransaction();
  s.EndTransaction();
  EXPECT_EQ(s.UndoDepth(), 1u);
  EXPECT_EQ(dynamic_cast<const BatchCommand*>(s.Top())->Commands.size(), 1u);
}

// The two characters share one batch before the fold, so the folded step has two children, a batch
// and the split, not three.
TEST(UndoStackTest, TypedCharactersGroupInsideATransaction) {
  Buffer b;
  UndoStack s;
  s.BeginTransaction();
  Type(s, b, 0, 0, U"ab");
  Do<SplitLineCommand>(s, b, 0, 2);
  s.EndTransaction();
  ASSERT_EQ(s.UndoDepth(), 1u);
  auto* batch = dynamic_cast<const BatchCommand*>(s.Top());
  ASSERT_EQ(batch->Commands.size(), 2u);
  EXPECT_NE(dynamic_cast<const BatchCommand*>(batch->Commands[0].get()), nullptr);
}

// The transaction starts at 4 and ends at 7 steps, which fold into 1. Saving at 4 is untouched, 5
// and 6 fall inside the fold and give -1, and 7 becomes 7 - 3 + 1 = 5. Without a save the initial
// 0 remains.
TEST(UndoStackTest, TransactionMovesTheSavePoint) {
  struct Case {
    int saveAfter;  // commands pushed before MarkSaved; -1 for none
    int64_t want;
  };
  // Depth 4 before the transaction, three commands inside it.
  const std::vector<Case> cases = {{-1, 0}, {0, 4}, {1, -1}, {2, -1}, {3, 5}};
  for (const auto& c : cases) {
    Buffer b;
    b.SetLines(LineList{"a", "b", "c", "d", "e"});
    UndoStack s;
    // Swaps never group, so four of them give a depth of exactly 4.
    for (int i = 0; i < 4; i++) Do<SwapLineCommand>(s, b, 0, 1);
    s.BeginTransaction();
    for (int i = 0; i < 3; i++) {
      if (c.saveAfter == i) s.MarkSaved();
      Do<SwapLineCommand>(s, b, 1, 2);
    }
    if (c.saveAfter == 3) s.MarkSaved();
    s.EndTransaction();
    EXPECT_EQ(s.UndoDepth(), 5u);
    EXPECT_EQ(s.SavePoint(), c.want) << c.saveAfter;
  }
}

TEST(UndoStackTest, NoopPushKeepsRedo) {
  Buffer b;
  b.SetLines(LineList{"abcdef", "x", "y"});
  UndoStack s;
  Type(s, b, 0, 0, U"q");
  s.Undo(b);
  ASSERT_EQ(s.RedoDepth(), 1u);
  // The range starts and ends at the same spot, so Push returns before it clears the redo list.
  // The deletion further down removes a character and does clear it.
  Do<DeleteSelectionCommand>(s, b, 2, 5, 2, 5);
  EXPECT_EQ(s.RedoDepth(), 1u);
  EXPECT_EQ(s.UndoDepth(), 0u);
  Do<DeleteSelectionCommand>(s, b, 0, 0, 0, 1);
  EXPECT_EQ(s.RedoDepth(), 0u);
}

TEST(UndoStackTest, UndoRedoOnEmptyListsGiveNothing) {
  Buffer b;
  UndoStack s;
  EXPECT_FALSE(s.Undo(b).has_value());
  EXPECT_FALSE(s.Redo(b).has_value());
}

// Its cursor columns, 8 and 9, have nothing to do with the edit at column 0, so they can appear in
// a result only if CursorAfter asked LineCursor. They also lie past the end of the line, which
// shows that columns are not clamped.
struct PaneCommand : EditCommand, LineCursor {
  void Apply(Buffer& b) override { b.InsertRune(0, 0, U'p'); }
  void Undo(Buffer& b) override { b.DeleteRune(0, 0); }
  CursorPos RedoCursor() const override { return {0, 9}; }
  CursorPos UndoCursor() const override { return {0, 8}; }
};

// Makes the same edit without LineCursor, so CursorAfter finds no match and returns no position.
struct PlainCommand : EditCommand {
  void Apply(Buffer& b) override { b.InsertRune(0, 0, U'p'); }
  void Undo(Buffer& b) override { b.DeleteRune(0, 0); }
};

TEST(UndoStackTest, CursorAfterUndoAndRedo) {
  struct Case {
    std::string name;
    std::function<CommandPtr()> make;
    bool deleteCursorStart;
    std::optional<CursorPos> undo, redo;
  };
  // Inserts at columns 1 to 3, so undo ends at the first command's column, 1, and redo to the
  // right of the last, at 4.
  auto typed = [] {
    auto b = std::make_unique<BatchCommand>();
    for (int64_t c = 1; c < 4; c++) b->Commands.push_back(std::make_unique<InsertRuneCommand>(1, c, U'x'));
    return b;
  };
  // Columns count characters, not bytes: "é\xff!" is four bytes but three characters, so redo at
  // column 2 ends at 5. The 6 in both joins is the length of "second", the line that the next one
  // is joined to.
  const std::vector<Case> cases = {
      {"insert rune", [] { return std::make_unique<InsertRuneCommand>(1, 2, U'x'); }, false, CursorPos{1, 2},
       CursorPos{1, 3}},
      {"delete rune", [] { return std::make_unique<DeleteRuneCommand>(1, 2); }, false, CursorPos{1, 3},
       CursorPos{1, 2}},
      {"split line", [] { return std::make_unique<SplitLineCommand>(1, 2); }, false, CursorPos{1, 2},
       CursorPos{2, 0}},
      {"join line", [] { return std::make_unique<JoinLineCommand>(2); }, false, CursorPos{1, 6},
       CursorPos{1, 6}},
      {"join next line", [] { return std::make_unique<JoinNextLineCommand>(1); }, false, CursorPos{1, 6},
       CursorPos{1, 6}},
      {"insert line above", [] { return std::make_unique<InsertLineCommand>(1, "n", true); }, false,
       CursorPos{1, 0}, CursorPos{1, 0}},
      {"insert line below", [] { return std::make_unique<InsertLineCommand>(2, "n", false); }, false,
       CursorPos{1, 0}, CursorPos{2, 0}},
      {"insert line below at 0", [] { return std::make_unique<InsertLineCommand>(0, "n", false); }, false,
       CursorPos{0, 0}, CursorPos{0, 0}},
      {"delete line", [] { return std::make_unique<DeleteLineCommand>(1); }, false, CursorPos{1, 0},
       CursorPos{1, 0}},
      {"swap lines", [] { return std::make_unique<SwapLineCommand>(0, 2); }, false, CursorPos{0, 0},
       CursorPos{2, 0}},
      {"delete range, cursor at end", [] { return std::make_unique<DeleteSelectionCommand>(0, 1, 1, 2); },
       false, CursorPos{1, 2}, CursorPos{0, 1}},
      {"delete range, cursor at start", [] { return std::make_unique<DeleteSelectionCommand>(0, 1, 1, 2); },
       true, CursorPos{0, 1}, CursorPos{0, 1}},
      {"insert string", [] { return std::make_unique<InsertStringCommand>(1, 2, "é\xff!"); }, false,
       CursorPos{1, 2}, CursorPos{1, 5}},
      {"replace lines",
       [] {
         return std::make_unique<ReplaceLinesCommand>(1, std::vector<buffer::Line>{buffer::Line("second")},
                                                      std::vector<buffer::Line>{});
       },
       false, CursorPos{1, 0}, CursorPos{1, 0}},
      {"paste one line", [] { return std::make_unique<PasteCommand>(1, 2, "ab\xe9", "cond"); }, false,
       CursorPos{1, 2}, CursorPos{1, 5}},
      {"paste three lines", [] { return std::make_unique<PasteCommand>(1, 2, "ab\nc\nd\xe9", "cond"); },
       false, CursorPos{1, 2}, CursorPos{3, 2}},
      {"typed batch", typed, false, CursorPos{1, 1}, CursorPos{1, 4}},
      {"empty batch", [] { return std::make_unique<BatchCommand>(); }, false, std::nullopt, std::nullopt},
      {"pane command", [] { return std::make_unique<PaneCommand>(); }, false, CursorPos{0, 8},
       CursorPos{0, 9}},
      {"other command", [] { return std::make_unique<PlainCommand>(); }, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.SetLines(LineList{"first", "second", "third"});
    UndoStack s;
    s.DeleteCursorStart = c.deleteCursorStart;
    CommandPtr cmd = c.make();
    cmd->Apply(b);
    s.Push(std::move(cmd));
    // Undo has to come first, since it fills the redo list that the next check takes from.
    EXPECT_EQ(s.Undo(b), c.undo) << c.name;
    EXPECT_EQ(s.Redo(b), c.redo) << c.name;
  }
}

TEST(UndoStackTest, CursorLineIsClampedToTheBuffer) {
  Buffer b;
  b.SetLines(LineList{"abc", "d", "e", "f", "g", "h", "i", "j"});
  UndoStack s;
  Do<InsertStringCommand>(s, b, 7, 1, std::string("xyz"));
  // The document shrinks to one line behind the stack's back.
  b.SetLines(LineList{"j"});
  auto pos = s.Undo(b);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(*pos, (CursorPos{0, 1}));
}

}  // namespace
}  // namespace zuv::undo
