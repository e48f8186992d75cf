// The widgets together: a dialog holding a tree, a table, an input and buttons, drawn
// into one off-screen frame and copied onto the headless screen.
#include <gtest/gtest.h>

#include "term/tcell_screen.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/focus.h"
#include "widgets/input.h"
#include "widgets/table.h"
#include "widgets/tree.h"

namespace zuv::widgets {
namespace {

// Joins the text of one screen row for searching. Box glyphs take several bytes, so an offset in
// the result is not a column, and the test looks for words rather than positions.
std::string ScreenRow(term::SimScreen& sim, int y, int w) {
  std::string out;
  for (int x = 0; x < w; ++x) {
    tui::CellContent c = sim.Get(x, y);
    // A cell with neither width nor text adds nothing, while an empty cell that has a width
    // becomes a space.
    if (c.width == 0 && c.text.empty()) continue;
    out += c.text.empty() ? " " : c.text;
  }
  return out;
}

TEST(Gallery, DialogWithTreeTableInputAndButtons) {
  auto leaf = std::make_shared<TreeNode>();
  leaf->ID = leaf->Label = "main.cpp";
  auto dir = std::make_shared<TreeNode>();
  dir->ID = dir->Label = "src";
  dir->Children = {leaf};
  // The child is listed only under an expanded parent; both rows are checked below.
  dir->Expanded = true;
  auto tree = NewTreeWidget({.Items = {dir}});
  TableColumn name{.Label = "Name"}, size{.Label = "Size", .Width = 6, .Align = "right"};
  auto table = NewTableWidget({.Columns = {name, size}, .Rows = {{"main.cpp", "120"}, {"util.h", "42"}}});
  auto input = NewInputWidget({.Placeholder = "Filter"});
  auto treeBox = std::make_shared<BoxWidget>(tree);
  // The fixed heights pin the layout: the tree takes rows 5 and 6, the table rows 7 to 10, and the
  // input row 11.
  treeBox->FixedHeight = 2;
  auto tableBox = std::make_shared<BoxWidget>(table);
  tableBox->FixedHeight = 4;
  auto body = NewVStackWidget({treeBox, tableBox, input});
  // No blank rows between the three parts; any gap would shift the expected row numbers.
  body->Gap = 0;
  auto dialog = NewDialogWidget(50, term::RoundedBorderSet);
  dialog->Title = "Files";
  dialog->SetContent(body);
  int saved = 0;
  dialog->Buttons = {{"&Save", [&saved] { ++saved; }}, {"&Cancel", nullptr}};
  // Comes after the content and buttons are set and before Collect, so that the manager walks the
  // finished tree.
  dialog->Build();

  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(dialog);
  VirtualSurface frame(80, 24);
  // The dialog gets the whole frame as its rectangle and places its 50-wide box inside that.
  dialog->SetRect({0, 0, 80, 24});
  dialog->Render(frame);

  term::HeadlessScreen hs = term::NewHeadlessScreen(80, 24);
  // Copies cell by cell; where the frame has no cell, the screen keeps what it had.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 80; ++x)
      if (const term::Cell* c = frame.CellAt(x, y)) hs.screen->SetCell(x, y, *c);
  // The simulated screen is read only after Show has put the copied cells on it.
  hs.screen->Show();
  std::vector<std::string> rows;
  for (int y = 0; y < 24; ++y) rows.push_back(ScreenRow(*hs.sim, y, 80));
  // Box at column 15, row 2; title on row 3; content from row 5.
  EXPECT_EQ(hs.sim->Get(15, 2).text, "╭");
  // The box starts at (80 - 50) / 2 = 15, so its last column is 15 + 50 - 1 = 64.
  EXPECT_EQ(hs.sim->Get(64, 2).text, "╮");
  EXPECT_NE(rows[3].find("Files"), std::string::npos);
  EXPECT_NE(rows[5].find("src"), std::string::npos);
  EXPECT_NE(rows[6].find("main.cpp"), std::string::npos);
  EXPECT_NE(rows[7].find("Name"), std::string::npos);
  EXPECT_NE(rows[7].find("Size"), std::string::npos);
  // The header is on row 7 and the first data row on row 9, with one row between them.
  EXPECT_NE(rows[9].find("main.cpp"), std::string::npos);
  EXPECT_NE(rows[9].find("120"), std::string::npos);
  EXPECT_NE(rows[10].find("util.h"), std::string::npos);
  EXPECT_NE(rows[11].find("Filter"), std::string::npos);
  EXPECT_NE(rows[13].find("Save"), std::string::npos);
  EXPECT_NE(rows[13].find("Cancel"), std::string::npos);
  // The Save accelerator reaches its button through the dialog.
  dialog->HandleEvent(tui::KeyEvent{tui::KeyRune, "s", 0});
  // The key went straight to the dialog, not through the focus manager, so the button did not need
  // focus.
  EXPECT_EQ(saved, 1);
  // A lower bound, because Items counts each focusable widget in the tree, containers included.
  EXPECT_GE(fm.Items().size(), 4u);
}

}  // namespace
}  // namespace zuv::widgets
