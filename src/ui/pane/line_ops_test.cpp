/*
 * Drives the whole-line operations through an EditPane built from a text and checks the resulting
 * lines, the caret and often the undo depth. The depth shows whether an operation counts as one
 * step, several or none. Steps within a test often go on with the same pane, so later expectations
 * and depths build on earlier calls and their order matters.
 */
#include <gtest/gtest.h>

#include "ui/pane/move_lines.h"
#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;
using L = testing::Lines;

// Reports a fixed language id and ignores buffer updates, which is enough for choosing comment
// markers.
class LanguageHighlighter : public PaneHighlighter {
 public:
  explicit LanguageHighlighter(std::string id) : id_(std::move(id)) {}
  void SyncBuffer(const buffer::Buffer&) override {}
  std::string LanguageID() const override { return id_; }

 private:
  std::string id_;
};

TEST(LineOps, SelectedLineRange) {
  EditPane p("0\n1\n2\n3\n4\n5\n6");
  p.Select(2, 3, 5, 0);
  auto r = p->selectedLineRange();
  EXPECT_TRUE(r.Present);
  EXPECT_EQ(r.Start, 2);
  EXPECT_EQ(r.End, 4);
  // Start and end share a line here, so the column 0 rule must not drop it; otherwise End would be
  // 1, below Start.
  p.Select(2, 0, 2, 0);  // active but empty
  r = p->selectedLineRange();
  EXPECT_EQ(r.Start, 2);
  EXPECT_EQ(r.End, 2);
  p->Selection->Clear();
  EXPECT_FALSE(p->selectedLineRange().Present);
}

TEST(LineOps, MoveUpPastCollapsedFoldCarriesTheMarkAndUndoesInOneStep) {
  EditPane p("a\nhead\n  x\n  y\nz\nw");
  p->Folds = std::make_shared<fold::State>();
  p->refreshFolds();
  p->Folds->Collapse(1);  // lines 2..3 hidden under header 1
  p.At(4, 0);
  p->MoveLineUp();
  EXPECT_EQ(p.Lines(), (L{"a", "z", "head", "  x", "  y", "w"}));
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  EXPECT_TRUE(p->Folds->IsCollapsed(2));
  EXPECT_FALSE(p->Folds->IsCollapsed(1));
  // Text and fold mark change together in a single step.
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  p.UndoOnce();
  EXPECT_EQ(p.Lines(), (L{"a", "head", "  x", "  y", "z", "w"}));
  EXPECT_TRUE(p->Folds->IsCollapsed(1));
  EXPECT_EQ(p.Caret(), std::make_pair(4, 0));  // the block's start before the move
  // The header moving down takes its hidden lines along.
  p.At(1, 0);
  p->MoveLineDown();
  EXPECT_EQ(p.Lines(), (L{"a", "z", "head", "  x", "  y", "w"}));
  EXPECT_TRUE(p->Folds->IsCollapsed(2));
}

TEST(LineOps, MoveAtTheEdgesDoesNothing) {
  EditPane p("a\nb");
  p.At(0, 0);
  p->MoveLineUp();
  p.At(1, 0);
  p->MoveLineDown();
  EXPECT_EQ(p.Lines(), (L{"a", "b"}));
  // Both moves return before a command is built, so the history stays empty.
  EXPECT_EQ(p->Undo->UndoDepth(), 0u);
}

TEST(LineOps, MoveWithSeveralCursorsIsOneStep) {
  EditPane p("0\n1\n2\n3\n4\n5\n6\n7\n8\n\n");  // ends with an empty line
  p.Carets({{3, 0}, {7, 0}});
  p->MoveLineDown();
  EXPECT_EQ(p.Lines(), (L{"0", "1", "2", "4", "3", "5", "6", "8", "7", ""}));
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{4, 0}, {8, 0}}));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  // One cursor on the last line before the final empty line: nothing moves.
  p->MoveLineDown();
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
}

TEST(LineOps, DuplicateAndDelete) {
  EditPane p("0\n1\n2\n3\n4\n5\n6\n7");
  p.Select(4, 1, 6, 1);
  p->DuplicateLine();
  EXPECT_EQ(p.Lines(), (L{"0", "1", "2", "3", "4", "5", "6", "4", "5", "6", "7"}));
  EXPECT_EQ(p->Selection->Anchor.Line, 7);
  EXPECT_EQ(p.Caret(), std::make_pair(9, 1));
  EXPECT_EQ(p->Undo->UndoDepth(), 3u);
  // Selects the three copies, so deleting them brings back the starting text.
  p.Select(7, 0, 9, 1);
  p->DeleteLine();
  EXPECT_EQ(p.Lines(), (L{"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(p.Caret(), std::make_pair(7, 0));
  EXPECT_FALSE(p->Selection->Active);

  EditPane one("only");
  one->DeleteLine();
  // The single line is emptied by a text deletion, as a document keeps at least one line.
  EXPECT_EQ(one.Lines(), (L{""}));
  one->DeleteLine();  // an empty last line: nothing to record
  EXPECT_EQ(one->Undo->UndoDepth(), 1u);
}

TEST(LineOps, JoinLines) {
  // The rows pin down the seam: the next line's indent is dropped and one space is put in between,
  // but none is added when the first line already ends in one or is empty. The caret lands where
  // the first line ended, at 3, 4 and 0.
  struct Case {
    std::string text;
    std::string want;
    int col;
  } cases[] = {
      {"foo\n    bar", "foo bar", 3},
      {"foo \nbar", "foo bar", 4},
      {"\n  bar", "bar", 0},
  };
  for (const auto& c : cases) {
    EditPane p(c.text);
    p->JoinLines();
    EXPECT_EQ(p.Text(), c.want);
    EXPECT_EQ(p.Caret(), std::make_pair(0, c.col)) << c.text;
  }
  EditPane p("a\nb\nc\nd");
  p.Select(0, 1, 2, 1);
  p->JoinLines();
  EXPECT_EQ(p.Lines(), (L{"a b c", "d"}));
  // Three selected lines take two joins, each its own undo step.
  EXPECT_EQ(p->Undo->UndoDepth(), 2u);
  p.At(1, 0);
  p->JoinLines();  // last line: nothing
  EXPECT_EQ(p->Undo->UndoDepth(), 2u);
}

TEST(LineOps, InsertLines) {
  EditPane p("  a\nb");
  p.At(0, 2);
  p->InsertLineBelow();
  EXPECT_EQ(p.Lines(), (L{"  a", "", "b"}));
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  p.At(2, 1);
  p->InsertLineAbove();
  EXPECT_EQ(p.Lines(), (L{"  a", "", "", "b"}));
  EXPECT_EQ(p.Caret(), std::make_pair(2, 0));
}

TEST(LineOps, ToggleComment) {
  EditPane p("    x = 1");
  p.At(0, 0);
  p->ToggleLineComment();
  EXPECT_EQ(p.Lines()[0], "    // x = 1");
  // The caret moves by the marker's two characters plus the space, from 0 to 3, though it stood
  // before the indent.
  EXPECT_EQ(p.Caret(), std::make_pair(0, 3));
  p->ToggleLineComment();
  EXPECT_EQ(p.Lines()[0], "    x = 1");
  EXPECT_EQ(p->Undo->UndoDepth(), 2u);

  // "//x" has no space after the marker, so two characters are removed and not three.
  EditPane q("//x\na\n\n// b");
  q->ToggleLineComment();
  EXPECT_EQ(q.Lines()[0], "x");
  // "a" has no marker, so "// b" gains a second one, while the empty line between them is skipped.
  q.Select(1, 0, 3, 4);
  q->ToggleLineComment();
  EXPECT_EQ(q.Lines(), (L{"x", "// a", "", "// // b"}));

  EditPane blank("  \n");
  blank.Select(0, 0, 1, 0);
  blank->ToggleLineComment();
  EXPECT_EQ(blank->Undo->UndoDepth(), 0u);
}

// Toggles twice for each language, so adding and removing must be exact opposites. "Ruby" checks
// that case is ignored, and "go" takes the default marker.
TEST(LineOps, CommentMarkersFollowTheLanguage) {
  struct Case {
    std::string id;
    std::string want;
  } cases[] = {
      {"python", "# x"},       {"shellscript", "# x"}, {"Ruby", "# x"},
      {"lua", "-- x"},         {"go", "// x"},         {"html", "<!-- x -->"},
      {"xml", "<!-- x -->"},
  };
  for (const auto& c : cases) {
    EditPane p("x");
    p->Highlighter = std::make_shared<LanguageHighlighter>(c.id);
    p->ToggleLineComment();
    EXPECT_EQ(p.Lines()[0], c.want) << c.id;
    p->ToggleLineComment();
    EXPECT_EQ(p.Lines()[0], "x") << c.id;
  }
}

TEST(LineOps, SortReverseUniqueTrim) {
  struct Case {
    // A member pointer lets one loop run all the operations.
    void (EditorPaneWidget::*op)();
    std::string text;
    L want;
  } cases[] = {
      {&EditorPaneWidget::SortLinesAsc, "b\nB\na", {"B", "a", "b"}},
      {&EditorPaneWidget::SortLinesDesc, "b\nB\na", {"b", "a", "B"}},
      {&EditorPaneWidget::SortLinesAsc, "b\na\n\n", {"a", "b", ""}},  // the final empty line stays last
      {&EditorPaneWidget::ReverseLines, "1\n2\n3", {"3", "2", "1"}},
      {&EditorPaneWidget::UniqueLines, "x\ny\nx\nX", {"x", "y", "X"}},
      {&EditorPaneWidget::TrimTrailingWhitespaceLines, "a \t\nb\xc2\xa0 ", {"a", "b\xc2\xa0"}},
  };
  for (const auto& c : cases) {
    EditPane p(c.text);
    (p.pane.get()->*c.op)();
    EXPECT_EQ(p.Lines(), c.want) << c.text;
    // Each row's text changes as one replacement, whatever the number of lines.
    EXPECT_EQ(p->Undo->UndoDepth(), 1u) << c.text;
  }
  EditPane clean("a\nb");
  clean->TrimTrailingWhitespaceLines();
  // Trimming lines that have nothing to trim must leave no undo step.
  EXPECT_EQ(clean->Undo->UndoDepth(), 0u);
  EditPane ro("a ");
  ro->ReadOnly = true;
  ro->TrimTrailingWhitespaceLines();
  EXPECT_EQ(ro.Lines()[0], "a ");
  // Unique shortens the document: the cursor comes back inside it.
  EditPane u("x\nx\nx");
  u.At(2, 1);
  u->UniqueLines();
  EXPECT_EQ(u.Caret(), std::make_pair(0, 1));
}

TEST(LineOps, LineOperationsCollapseCursors) {
  EditPane p("a\nb\nc");
  p.Carets({{0, 0}, {2, 0}});
  p->DuplicateLine();
  EXPECT_EQ(p->Multi, nullptr);
  EXPECT_EQ(p.Lines(), (L{"a", "a", "b", "c"}));
}

}  // namespace
}  // namespace zuv::ui
