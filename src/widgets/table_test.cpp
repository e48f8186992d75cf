/*
 * Checks the table through its public interface, partly on bare layouts and partly on drawn
 * surfaces. The layout tests set the geometry with layoutFor and compare widths and scroll
 * offsets. The others use a fixture that owns a widget, a surface and a settable clock; they send
 * mouse and key events and read back cells, selection and callback counts. Changes to the config
 * or the scroll offset show on the surface only after another Draw.
 */
#include "widgets/table.h"

#include <gtest/gtest.h>

#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Key;
using testing::Mouse;

TableColumn Col(std::string label, int64_t width = 0, int64_t minWidth = 0) {
  TableColumn c;
  c.Label = std::move(label);
  c.Width = width;
  c.MinWidth = minWidth;
  return c;
}

TEST(Table, ColumnWidthSharing) {
  auto t = NewTableWidget({.Columns = {Col("a"), Col("b"), Col("c")}});
  // The argument adds the 4 gap cells to the 20 to share: 6 each with 2 left over, which go to the
  // first two columns.
  EXPECT_EQ(t->effectiveWidths(20 + 4), (std::vector<int64_t>{7, 7, 6}));
  auto m = NewTableWidget({.Columns = {Col("a"), Col("b", 0, 15), Col("c")}});
  // The even share of 24 is 8, below b's minimum of 15, so b is fixed and the other two split the
  // 9 that remain.
  EXPECT_EQ(m->effectiveWidths(24 + 4), (std::vector<int64_t>{5, 15, 4}));
  // A fixed width keeps it even under a wider label; an action column never narrows.
  TableColumn act = Col("Actions", 2);
  act.Actions = {{.Label = "Open"}, {.Label = "Del"}};
  auto f = NewTableWidget({.Columns = {Col("a very long label", 10), act}});
  EXPECT_EQ(f->columnMinWidth(f->Config.Columns[0]), 10);
  // The actions need 4 + 1 + 3 = 8 cells, more than the label's 7 and the configured 2.
  EXPECT_EQ(f->columnMinWidth(f->Config.Columns[1]), 8);
}

TEST(Table, StepColumnAndGapHits) {
  // Column starts 0, 12, 30 on the line.
  auto t = NewTableWidget({.Columns = {Col("a", 10), Col("b", 16), Col("c", 20)}});
  t->layoutFor(10, 50);
  t->stepColumn(1);
  // One window width leads to 10, short of the next start at 12, so the step stops inside the
  // first column.
  EXPECT_EQ(t->ScrollLeft(), 10);
  t->layoutFor(20, 50);
  t->SetScrollLeft(0);
  t->stepColumn(1);
  // Now the window reaches 20, and the start at 12 lies before it.
  EXPECT_EQ(t->ScrollLeft(), 12);
  t->stepColumn(-1);
  EXPECT_EQ(t->ScrollLeft(), 0);
  EXPECT_EQ(t->columnAt(10), -1);  // the gap
  EXPECT_EQ(t->columnAt(12), 1);
}

// The clock callback captures this, so a fixture has to stay where it was built.
struct Drawn {
  std::shared_ptr<TableWidget> t;
  VirtualSurface s;
  // Starting above 500 matters: the widget's click fields begin at 0, and a lower clock would turn
  // a first click on cell 0, 0 into a double click.
  int64_t clock = 1000;
  Drawn(TableConfig c, int64_t w, int64_t h) : t(NewTableWidget(std::move(c))), s(w, h) {
    t->now = [this] { return clock; };
    Draw();
  }
  void Draw() {
    t->SetRect({0, 0, s.Size().W, s.Size().H});
    t->Render(s);
  }
};

TEST(Table, PinnedActionColumnAndHorizontalBar) {
  TableColumn act = Col("Act");
  act.Actions = {{.Label = "Go", .Command = "go"}};
  std::vector<std::pair<std::string, int64_t>> cmds;
  Drawn d({.Columns = {Col("name", 20), Col("info", 20), act},
           .Rows = {{"first", "one"}, {"second", "two"}},
           .OnCommand = [&cmds](const std::string& c, int64_t r) { cmds.emplace_back(c, r); }},
          30, 6);
  EXPECT_GT(d.t->PinW(), 0);
  // Rows 2, 3 hold data; row 4 is empty; row 5 is the horizontal bar.
  EXPECT_EQ(CellOf(d.s, 0, 5).Ch, U'▄');
  // The full line is 20 + 2 + 20 + 2 + 3 = 47 cells. The pin takes 5 of them, window columns 25 to
  // 29: two of gap, then "Go" and a blank.
  EXPECT_EQ(d.s.RowText(2).substr(26), " Go ");
  d.t->SetScrollLeft(10);
  d.Draw();
  EXPECT_EQ(d.s.RowText(2).substr(0, 5), "     ");  // "first" scrolled away
  EXPECT_EQ(d.s.RowText(2).substr(26), " Go ");      // the pinned column stays
  // Screen row 3 is data row 1 after the header and separator; window column 27 maps to line
  // column 47 - 30 + 27 = 44, where the action starts.
  EXPECT_EQ(d.t->HandleEvent(Mouse(27, 3, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(cmds, (std::vector<std::pair<std::string, int64_t>>{{"go", 1}}));
}

TEST(Table, DoubleClickSelectsACellWithin500ms) {
  // The limit is strict: 499 ms still pairs the clicks, 500 ms does not.
  for (int64_t gap : {499, 500}) {
    Drawn d({.Columns = {Col("a", 5), Col("b", 5)}, .Rows = {{"xy", "zw"}}}, 20, 5);
    auto click = [&](int x) {
      d.t->HandleEvent(Mouse(x, 2, tui::ButtonPrimary));
      // Without this release the second press would count as held and could not complete a double
      // click.
      d.t->HandleEvent(Mouse(x, 2, 0));
    };
    click(1);
    d.clock += gap;
    click(1);
    d.Draw();
    if (gap == 499) {
      EXPECT_EQ(d.t->SelectedCellText(), std::optional<std::string>("xy"));
      EXPECT_EQ(CellOf(d.s, 0, 2).BgStyle, 13);
      // Changed texts drop the selection at the next draw.
      d.t->Config.Rows[0][0] = "changed";
      d.Draw();
      EXPECT_EQ(d.t->SelectedCellText(), std::nullopt);
    } else {
      EXPECT_EQ(d.t->SelectedCellText(), std::nullopt);
    }
  }
}

TEST(Table, LoadingTexts) {
  Drawn rows({.Columns = {Col("a")}, .Rows = {{"x"}}, .Loading = true}, 20, 6);
  // The notice sits at the right end of the header line, above the rows.
  EXPECT_EQ(rows.s.RowText(0).substr(11), "Loading… ");
  Drawn narrow({.Columns = {Col("a")}, .Rows = {{"x"}}, .Loading = true}, 12, 6);
  // It needs more than 12 free cells, so a width of exactly 12 leaves it out.
  EXPECT_EQ(narrow.s.RowText(0).find("Loading"), std::string::npos);
  Drawn empty({.Columns = {Col("a")}, .Loading = true}, 20, 10);
  // Eight data rows put the text at 2 + min(8 / 2, 2) = 4, and its 8 cells are centred after (20 -
  // 8) / 2 = 6 blanks.
  EXPECT_EQ(empty.s.RowText(4), "      Loading…      ");
}

TEST(Table, RightClickWithoutMenuSelectsQuietly) {
  int selects = 0;
  Drawn d({.Columns = {Col("a")}, .Rows = {{"x"}, {"y"}}, .OnSelect = [&selects](int64_t) { ++selects; }}, 20, 6);
  EXPECT_EQ(d.t->HandleEvent(Mouse(1, 3, tui::ButtonSecondary)), EventNotHandled);
  EXPECT_EQ(d.t->SelectedIndex(), 1);
  EXPECT_EQ(selects, 0);
  EXPECT_EQ(d.t->HandleEvent(Key(tui::KeyLeft)), EventNotHandled);  // the columns fit
  // With a menu: one request per right press, however many held reports follow.
  int menus = 0;
  d.t->Config.NodeMenu = {{.Label = "Copy", .Command = "copy"}};
  d.t->Config.OnMenu = [&menus](const std::vector<MenuEntry>&, int64_t, int64_t, int64_t) { ++menus; };
  // This report without buttons ends the earlier right press; otherwise the next one would count
  // as held and open no menu.
  d.t->HandleEvent(Mouse(1, 3, 0));
  EXPECT_EQ(d.t->HandleEvent(Mouse(1, 3, tui::ButtonSecondary)), EventHandled);
  EXPECT_EQ(d.t->HandleEvent(Mouse(2, 3, tui::ButtonSecondary)), EventHandled);
  EXPECT_EQ(menus, 1);
}

}  // namespace
}  // namespace zuv::widgets
