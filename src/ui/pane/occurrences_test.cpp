/*
 * Drives an editor pane through the multi-cursor commands and the clipboard, comparing text,
 * carets and undo depth afterwards. Carets are pairs of line and column, and a selection is set by
 * starting an anchor on a cursor and then copying the state back to the pane. Copied pieces are
 * joined with newlines and given to pasteText, so copy and paste are tested as a pair.
 */
#include <gtest/gtest.h>

#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;
using C = testing::Carets;
using L = testing::Lines;

// Puts newlines between the pieces and none at the end, so three pieces make a text of three
// lines.
std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) out += (i ? "\n" : "") + pieces[i];
  return out;
}

TEST(Occurrences, FirstPressSelectsTheWordThenEachPressAddsOne) {
  EditPane p("foo bar\nx foo\nfoo");
  p.At(0, 1);
  p->SelectNextOccurrence();
  EXPECT_TRUE(p->Selection->Active);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{0, 0}));
  EXPECT_EQ(p.Caret(), std::make_pair(0, 3));
  ASSERT_NE(p->Multi, nullptr);
  // The first press makes the cursor list but adds no second cursor.
  EXPECT_EQ(p->Multi->Cursors.size(), 1u);
  p->SelectNextOccurrence();
  EXPECT_EQ(p.AllCarets(), (C{{0, 3}, {1, 5}}));
  EXPECT_EQ(p->Multi->Cursors[1].Sel.Anchor, (selection::Position{1, 2}));
  EXPECT_EQ(p.Caret(), std::make_pair(0, 3));  // the primary stays
  p->SelectNextOccurrence();
  p->SelectNextOccurrence();  // every occurrence taken: nothing more
  EXPECT_EQ(p.AllCarets(), (C{{0, 3}, {1, 5}, {2, 3}}));
}

TEST(Occurrences, NextWrapsOnceThenAddsNothing) {
  EditPane p("foo foo");
  p.Select(0, 4, 0, 7);
  // The second "foo" is selected, so the search reaches the end of the only line and comes round
  // to column 0.
  p->SelectNextOccurrence();
  EXPECT_EQ(p.AllCarets(), (C{{0, 3}, {0, 7}}));
  p->SelectNextOccurrence();
  EXPECT_EQ(p.AllCarets(), (C{{0, 3}, {0, 7}}));
}

TEST(Occurrences, NextIsCaseSensitiveMatchesInsideWordsAndNeverAcrossLines) {
  EditPane p("Foo foo xfoox");
  p.Select(0, 0, 0, 3);
  p->SelectNextOccurrence();
  p->SelectNextOccurrence();
  // "foo" differs from "Foo" in case, so two presses add nothing.
  EXPECT_EQ(p.AllCarets(), (C{{0, 3}}));
  EditPane q("foo xfoox");
  q.Select(0, 0, 0, 3);
  q->SelectNextOccurrence();
  EXPECT_EQ(q.AllCarets(), (C{{0, 3}, {0, 8}}));
  EditPane r("a\nb\na\nb");
  r.Select(0, 0, 1, 1);
  // The selection runs over two lines, and although the same text follows, neither command adds a
  // cursor.
  r->SelectNextOccurrence();
  r->SelectAllOccurrences();
  EXPECT_EQ(r->Multi->Cursors.size(), 1u);
}

TEST(Occurrences, AllTakesOverlappingMatchesOnce) {
  EditPane p("aaaa");
  p.Select(0, 0, 0, 2);
  p->SelectAllOccurrences();
  EXPECT_EQ(p.AllCarets(), (C{{0, 2}, {0, 3}, {0, 4}}));
  // Made backwards: the caret goes to the end and no duplicate appears.
  EditPane q("ab x ab");
  q.Select(0, 2, 0, 0);
  q->SelectAllOccurrences();
  EXPECT_EQ(q.AllCarets(), (C{{0, 2}, {0, 7}}));
  for (const auto& c : q->Multi->Cursors) EXPECT_TRUE(c.Sel.Active);
}

TEST(Occurrences, SplitSelectionIntoLines) {
  EditPane p("l0\nl1\nline2\nl3\nl4\nl5\nl6");
  p.Select(2, 5, 6, 0);
  p->SplitSelectionToLines();
  EXPECT_EQ(p.AllCarets(), (C{{2, 5}, {3, 2}, {4, 2}, {5, 2}}));
  EXPECT_EQ(p.Caret(), std::make_pair(2, 5));
  EXPECT_FALSE(p->Selection->Active);
  for (const auto& c : p->Multi->Cursors) EXPECT_FALSE(c.Sel.Active);

  EditPane q("aa\nbb\nlonger");
  q.Select(0, 0, 2, 3);
  q->SplitSelectionToLines();
  // The last caret stays at column 3, where the selection ended, although the line goes on.
  EXPECT_EQ(q.AllCarets(), (C{{0, 2}, {1, 2}, {2, 3}}));

  EditPane one("ab\ncd");
  one.Select(0, 1, 1, 0);  // ends at the start of the next line: only one line
  one->SplitSelectionToLines();
  EXPECT_FALSE(one->Selection->Active);
  // The call returns before the cursor list is made.
  EXPECT_EQ(one->Multi, nullptr);
}

TEST(Clipboard, PastePieces) {
  EXPECT_EQ(pastePieces("a\nb\nc", 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(pastePieces("a\nb\n", 2), (std::vector<std::string>{"a", "b"}));
  // Three lines do not suit two cursors, so both get everything.
  EXPECT_EQ(pastePieces("a\nb\nc", 2), (std::vector<std::string>{"a\nb\nc", "a\nb\nc"}));
  // A single cursor gets the text unchanged, final newline included.
  EXPECT_EQ(pastePieces("x\n", 1), (std::vector<std::string>{"x\n"}));
  EXPECT_TRUE(pastePieces("x", 0).empty());
}

TEST(Clipboard, CopyThreeLettersAndPasteThemBack) {
  EditPane p("a b c");
  p.Carets({{0, 1}, {0, 3}, {0, 5}});
  p->Multi->Cursors[0].Sel.Start(0, 0);
  p->Multi->Cursors[1].Sel.Start(0, 2);
  p->Multi->Cursors[2].Sel.Start(0, 4);
  p->syncFromMulti();
  const std::string text = join(p->multiCopyPieces());
  EXPECT_EQ(text, "a\nb\nc");

  EditPane three("1\n2\n3");
  three.Carets({{0, 1}, {1, 1}, {2, 1}});
  three->pasteText(text);
  EXPECT_EQ(three.Lines(), (L{"1a", "2b", "3c"}));
  EXPECT_EQ(three.AllCarets(), (C{{0, 2}, {1, 2}, {2, 2}}));
  // Three insertions, but one undo step.
  EXPECT_EQ(three->Undo->UndoDepth(), 1u);

  EditPane two("xy\nzw");
  two.Carets({{0, 1}, {1, 1}});
  two->pasteText(text);
  // Each caret gets all three lines: the text before it joins "a" and the text after it joins "c".
  // The second caret's result starts three lines down because the first paste added two lines.
  EXPECT_EQ(two.Lines(), (L{"xa", "b", "cy", "za", "b", "cw"}));
  EXPECT_EQ(two.AllCarets(), (C{{2, 1}, {5, 1}}));
}

TEST(Clipboard, CopyWholeLinesWithoutSelections) {
  EditPane p("zero\none\ntwo\nthree");
  p.Carets({{1, 0}, {3, 2}});
  EXPECT_EQ(join(p->multiCopyPieces()), "one\nthree");
}

TEST(Clipboard, PasteWithFinalNewline) {
  EditPane p("ab\ncd");
  p.Carets({{0, 1}, {1, 1}});
  p->pasteText("x\ny\n");
  // Two lines for two cursors, so the final newline is not pasted.
  EXPECT_EQ(p.Lines(), (L{"axb", "cyd"}));
  EditPane q("ab\ncd\nef");
  q.Carets({{0, 1}, {1, 1}, {2, 1}});
  q->pasteText("x\ny\n");
  // With three cursors the whole text is pasted, and its final newline puts the rest of each line
  // on a line of its own. The carets stand at column 0 because the last piece is empty.
  EXPECT_EQ(q.Lines(), (L{"ax", "y", "b", "cx", "y", "d", "ex", "y", "f"}));
  EXPECT_EQ(q.AllCarets(), (C{{2, 0}, {5, 0}, {8, 0}}));
}

TEST(Clipboard, CutWholeLinesAndSelections) {
  EditPane p("l0\nl1\nl2\nl3");
  p.Carets({{1, 0}, {1, 2}, {3, 1}});
  const auto pieces = p->multiCopyPieces();
  EXPECT_EQ(pieces.size(), 3u);
  p->multiCut();
  EXPECT_EQ(p.Lines(), (L{"l0", "l2"}));
  // Both remaining carets end at the start of "l2" and become one.
  EXPECT_EQ(p.AllCarets(), (C{{1, 0}}));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);

  EditPane one("only");
  one.Carets({{0, 1}, {0, 3}});
  EXPECT_EQ(join(one->multiCopyPieces()), "only\nonly");
  one->multiCut();
  // The only line is emptied, since the buffer has to keep a line.
  EXPECT_EQ(one.Lines(), (L{""}));
  EXPECT_EQ(one.AllCarets(), (C{{0, 0}}));
  one.UndoOnce();
  EXPECT_EQ(one.Lines(), (L{"only"}));

  EditPane sel("abc def");
  sel.Carets({{0, 2}, {0, 6}});
  sel->Multi->Cursors[0].Sel.Start(0, 0);
  sel->Multi->Cursors[1].Sel.Start(0, 4);
  sel->syncFromMulti();
  sel->multiCut();
  EXPECT_EQ(sel.Lines(), (L{"c f"}));
  // Cutting "ab" pulls the second caret from column 4 back to 2.
  EXPECT_EQ(sel.AllCarets(), (C{{0, 0}, {0, 2}}));
}

}  // namespace
}  // namespace zuv::ui
