/*
 * Checks how note texts become indented rows, first through the free functions that wrap, split
 * and measure, then through an overlay, and last through an editor pane. The pane test edits the
 * buffer and then syncs, so it covers the whole path from a changed line to new indents and moved
 * phantom rows. Widths in the expected values include the one space that stands before each row's
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pane/diff_overlay.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

// Keeps only the text of the rows, so a test can compare them in one go and check indent and style
// apart.
std::vector<std::string> texts(const std::vector<NoteRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Text);
  return out;
}

TEST(Notes, WrapTable) {
  struct Case {
    const char* name;
    NoteText note;
    int64_t width;
    std::vector<std::string> rows;
    int64_t indent;
  };
  const std::string letters(100, 'x');
  // In the long word case, width 31 leaves 30 columns after the leading space, so 100 letters give
  // rows of 30, 30, 30 and 10.
  const std::vector<Case> cases{
      {"paragraphs", {"first paragraph\n\nsecond", 0, 0, 0}, 40, {" first paragraph", " ", " second"}, 0},
      {"blank note", {" \n \t ", 0, 0, 0}, 40, {}, 0},
      {"deep indent in a narrow pane", {"a b", 30, 0, 0}, 50, {" a b"}, 0},
      {"long word", {letters, 0, 0, 0}, 31, {" " + letters.substr(0, 30), " " + letters.substr(30, 30),
                                            " " + letters.substr(60, 30), " " + letters.substr(90)}, 0},
      {"words fill a row", {"aa bb cc", 0, 0, 0}, 6, {" aa bb", " cc"}, 0},
      {"surrounding space trimmed", {"  hi there  ", 0, 0, 0}, 40, {" hi there"}, 0},
  };
  for (const auto& c : cases) {
    const auto rows = wrapNoteText(c.note, c.width);
    EXPECT_EQ(texts(rows), c.rows) << c.name;
    for (const auto& r : rows) EXPECT_EQ(r.Indent, c.indent) << c.name;
  }
}

TEST(Notes, IndentAndMaxWidthDecideTheWrapWidth) {
  // Indent 20 in 50 columns keeps its indent and wraps at 29.
  const std::string word29(29, 'a');
  // The first word fills the 29 columns exactly, so "b" has to go to a second row.
  auto rows = wrapNoteText({word29 + " b", 20, 3, 0}, 50);
  EXPECT_EQ(texts(rows), (std::vector<std::string>{" " + word29, " b"}));
  EXPECT_EQ(rows[0].Indent, 20);
  EXPECT_EQ(rows[0].Style, 3);
  // A cap of 80 in a 200-column pane.
  std::string words;
  for (int i = 0; i < 30; ++i) words += "abcd ";
  // Sixteen words take 16 * 4 + 15 = 79 columns and a seventeenth would need 84, so the first row
  // holds 80 bytes with its leading space.
  rows = wrapNoteText({words, 0, 0, 80}, 200);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_LE(rows[0].Text.size(), 81u);
  EXPECT_GT(rows[0].Text.size(), 75u);
}

TEST(Notes, SplitWideCountsWideCharactersTwice) {
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "漢";
  const auto pieces = splitWide(wide, 30);
  ASSERT_EQ(pieces.size(), 2u);
  // Fifteen characters of two columns fill the width of 30, and each takes three bytes in UTF-8.
  EXPECT_EQ(pieces[0].size(), 15u * 3);
  EXPECT_EQ(splitWide("漢字", 1), (std::vector<std::string>{"漢", "字"}));
  EXPECT_EQ(splitWide("short", 30), (std::vector<std::string>{"short"}));
}

TEST(Notes, LeadingIndentTable) {
  EXPECT_EQ(leadingIndent("\t  x", 4), 6);
  // A tab width of 0 falls back to 4, which gives the same result as the line above.
  EXPECT_EQ(leadingIndent("\t  x", 0), 6);
  EXPECT_EQ(leadingIndent(" \tx", 8), 8);
  EXPECT_EQ(leadingIndent("x\t", 4), 0);
}

TEST(Notes, WrapNotesKeysRowsBelowTheLineAndOnlyWhenNeeded) {
  DiffOverlay o;
  EXPECT_FALSE(o.wrapNotes(40, true));  // nothing to wrap
  o.NoteTexts[2] = {NoteText{"one", 0, 1, 0}, NoteText{"two", 0, 2, 0}};
  o.NoteTexts[4] = {NoteText{"   ", 0, 1, 0}};
  EXPECT_TRUE(o.wrapNotes(40, false));
  EXPECT_EQ(texts(o.Notes[3]), (std::vector<std::string>{" one", " two"}));
  EXPECT_EQ(o.Notes.count(5), 0u);  // a blank note gives no rows
  EXPECT_EQ(o.phantoms(), (PhantomMap{{3, 2}}));
  // Same width and no force, so the rows are left alone.
  EXPECT_FALSE(o.wrapNotes(40, false));
  EXPECT_TRUE(o.wrapNotes(40, true));
}

TEST(Notes, PaneReindentsAndMovesNotesWithEdits) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText("a\n  b\nc");
  auto vp = std::make_shared<view::Viewport>();
  auto pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), vp);
  auto o = NewAnnotationOverlay();
  o->NoteTexts[1] = {NoteText{"on b", 2, 1, 80}};
  o->NoteTexts[2] = {NoteText{"on c", 0, 1, 80}};
  pane->SetDiffOverlay(o);
  pane->rewrapNotes(40);
  // A note on the last line is shown after it.
  EXPECT_EQ(pane->phantoms, (PhantomMap{{2, 1}, {3, 1}}));
  const uint64_t gen = pane->phantomGen;

  buf->SetLine(1, "      b");  // re-indented, no line moved
  EXPECT_TRUE(pane->syncDiffOverlay());
  EXPECT_EQ(o->Notes[2][0].Indent, 6);
  // The number of rows is the same as before, so the phantom map alone would not show the change;
  // the generation has to grow.
  EXPECT_GT(pane->phantomGen, gen);

  buf->InsertLine(0, "top");
  EXPECT_TRUE(pane->syncDiffOverlay());
  EXPECT_EQ(pane->phantoms, (PhantomMap{{3, 1}, {4, 1}}));
  // Four lines and two note rows.
  EXPECT_EQ(pane->rowLayout(40).total(), 6);

  buf->DeleteLine(3);  // the line of "on c" goes; nothing takes its place
  EXPECT_TRUE(pane->syncDiffOverlay());
  EXPECT_EQ(pane->phantoms, (PhantomMap{{3, 1}}));
}

}  // namespace
}  // namespace zuv::ui
