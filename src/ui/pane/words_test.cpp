#include "ui/pane/words.h"

#include <gtest/gtest.h>

#include "core/buffer/utf8.h"
#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;

std::vector<int> stops(std::string_view line, int from, bool right) {
  std::u32string chars = buffer::DecodeRunes(line);
  std::vector<int> out;
  int col = from;
  for (int k = 0; k < 8; ++k) {
    const int next = static_cast<int>(right ? wordBoundaryRight(chars, col) : wordBoundaryLeft(chars, col));
    if (next == col) break;
    out.push_back(col = next);
  }
  return out;
}

TEST(WordBoundary, StopsAtEveryClassChange) {
  struct Case {
    std::string line;
    int from;
    bool right;
    std::vector<int> want;
  } cases[] = {
      {"foo bar", 7, false, {4, 3, 0}},
      {"foo bar", 0, true, {3, 4, 7}},
      {"foo::bar", 0, true, {3, 5, 8}},
      {"foo::bar", 8, false, {5, 3, 0}},
      {"a.b", 0, true, {1, 2, 3}},
      // Letters outside ASCII are "other": the word splits around them.
      {"h\u00e9llo", 0, true, {1, 2, 5}},
      // No-break space is white space.
      {"a\u00a0\u00a0b", 0, true, {1, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(stops(c.line, c.from, c.right), c.want) << c.line << " from " << c.from;
}

TEST(WordBoundary, Edges) {
  EXPECT_EQ(wordBoundaryLeft(U"", 0), 0);
  EXPECT_EQ(wordBoundaryLeft(U"abc", 0), 0);
  EXPECT_EQ(wordBoundaryLeft(U"ab cd", 99), 3);  // past the end: from the last character
  EXPECT_EQ(wordBoundaryRight(U"abc", 3), 3);
  EXPECT_EQ(wordBoundaryRight(U"abc", 7), 3);
}

TEST(CaseTransforms, TitleUpperLower) {
  EXPECT_EQ(titleCaseText("mcdonald's BIG-deal 3rd"), "Mcdonald's Big-Deal 3rd");
  EXPECT_EQ(titleCaseText("don't stop"), "Don't Stop");
  EXPECT_EQ(titleCaseText("x'y"), "X'y");
  EXPECT_EQ(titleCaseText("'quoted'"), "'Quoted'");
  EXPECT_EQ(upperCaseText("stra\u00dfe \u00e9t\u00e9"), "STRA\u00dfE \u00c9T\u00c9");  // simple mapping keeps ß
  EXPECT_EQ(lowerCaseText("\u00c9T\u00c9 ABC"), "\u00e9t\u00e9 abc");
  // A stray byte survives every transform.
  EXPECT_EQ(upperCaseText("a\xff"), "A\xff");
  EXPECT_EQ(titleCaseText("\xff" "ab"), "\xff" "Ab");
}

TEST(WordMotion, MovesAndLineWraps) {
  EditPane p("l0\nl1\nl2\nl3\nfour\nfoo bar");
  p.At(5, 0);
  p->MoveWordLeft(false);
  EXPECT_EQ(p.Caret(), std::make_pair(4, 4));  // end of the previous line
  p.At(0, 0);
  p->MoveWordLeft(false);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 0));
  p.At(4, 4);
  p->MoveWordRight(false);
  EXPECT_EQ(p.Caret(), std::make_pair(5, 0));
  p.At(5, 7);
  p->MoveWordRight(false);
  EXPECT_EQ(p.Caret(), std::make_pair(5, 7));  // end of the document
  // Extending keeps the anchor where the move started.
  p.At(5, 7);
  p->MoveWordLeft(true);
  EXPECT_TRUE(p->Selection->Active);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{5, 7}));
  EXPECT_EQ(p.Caret(), std::make_pair(5, 4));
  p->MoveWordLeft(false);
  EXPECT_FALSE(p->Selection->Active);
}

TEST(WordMotion, SeveralCursorsMoveTogetherAndDropSelections) {
  EditPane p("foo bar\nfoo bar");
  p.Carets({{0, 7}, {1, 7}});
  p->Multi->Cursors[1].Sel.Start(1, 5);
  p->MoveWordLeft(false);
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 4}, {1, 4}}));
  EXPECT_FALSE(p->Multi->Cursors[1].Sel.Active);
  // Extending moves only the primary cursor.
  p->MoveWordLeft(true);
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 4}, {1, 4}}));
  EXPECT_EQ(p.Caret(), std::make_pair(0, 3));
}

TEST(WordDeletion, DeletesOneRunOnTheLine) {
  EditPane p("foo   \nbar baz");
  p.At(0, 6);
  p->DeleteWordLeft();
  EXPECT_EQ(p.Lines()[0], "foo");
  EXPECT_EQ(p.Caret(), std::make_pair(0, 3));
  p.At(1, 0);
  p->DeleteWordLeft();  // no join at column 0
  EXPECT_EQ(p.Lines().size(), 2u);
  p->DeleteWordRight();
  EXPECT_EQ(p.Lines()[1], " baz");
  p.At(1, 4);
  p->DeleteWordRight();  // no join at the line end
  EXPECT_EQ(p.Lines(), (testing::Lines{"foo", " baz"}));
  // Two deletions, two undo steps.
  EXPECT_EQ(p->Undo->UndoDepth(), 2u);
  // An active selection is deleted instead.
  p.Select(1, 0, 1, 2);
  p->DeleteWordRight();
  EXPECT_EQ(p.Lines()[1], "az");
}

TEST(LineEdges, SmartHomeAndEnd) {
  EditPane p("    x\n   \nab");
  p.At(0, 2);
  p->MoveToLineEdge(false, false);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 4));
  p->MoveToLineEdge(false, false);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 0));
  p->MoveToLineEdge(false, false);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 4));
  // A line of blanks: its end, then column 0.
  p.At(1, 1);
  p->MoveToLineEdge(false, false);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 3));
  p->MoveToLineEdge(false, false);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  p.At(2, 0);
  p->MoveToLineEdge(true, true);
  EXPECT_EQ(p.Caret(), std::make_pair(2, 2));
  EXPECT_TRUE(p->Selection->Active);
  // With two cursors Shift+End moves both and selects nothing.
  p.Carets({{0, 0}, {2, 0}});
  p->MoveToLineEdge(true, true);
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 5}, {2, 2}}));
  EXPECT_FALSE(p->Selection->Active);
}

TEST(FileEdges, CollapseCursorsAndSkipFolds) {
  EditPane p("a\nb\n  c\n  d");
  p->Folds = std::make_shared<fold::State>();
  p->Folds->SetRanges({{1, 3}});
  p->Folds->Collapse(1);
  p.Carets({{0, 0}, {1, 0}});
  p->MoveToFileEdge(true, false);
  EXPECT_EQ(p->Multi, nullptr);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 1));  // the last line is hidden: its fold's header
  EXPECT_FALSE(p->revealGapRow);
  p->MoveToFileEdge(false, true);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 0));
  EXPECT_TRUE(p->Selection->Active);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{1, 1}));
}

TEST(CaseTransforms, SelectionFollowsTheNewTextInOneStep) {
  EditPane p("one\ntwo three\nfour five");
  p.Select(2, 2, 0, 1);  // backwards from (2,2) to (0,1)
  p->UpperCase();
  EXPECT_EQ(p.Lines(), (testing::Lines{"oNE", "TWO THREE", "FOur five"}));
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{0, 1}));
  EXPECT_EQ(p.Caret(), std::make_pair(2, 2));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  p->UpperCase();  // nothing changes: nothing pushed
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  p.UndoOnce();
  EXPECT_EQ(p.Lines(), (testing::Lines{"one", "two three", "four five"}));
  p.Select(1, 0, 1, 9);
  p->TitleCase();
  EXPECT_EQ(p.Lines()[1], "Two Three");
  p->Selection->Clear();
  p->LowerCase();  // no selection: nothing
  EXPECT_EQ(p.Lines()[1], "Two Three");
}

}  // namespace
}  // namespace zuv::ui
