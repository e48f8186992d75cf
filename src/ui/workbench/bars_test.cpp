/*
 * Draws the status bar and the menu bar into one-row areas of in-memory grids, then compares the
 * characters, the style numbers and the results of events sent to the widgets. Expected rows are
 * spelled out column by column, and the clicks use columns counted from those same rows, so a
 * change of spacing moves both. In the click tests a frame is rendered before the pointer is used.
 * Callbacks only bump counters or append to a vector, which shows both that a handler ran and that
 * its neighbour did not.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"
#include "term/screen_text.h"
#include "ui/surface/counting_test.h"
#include "ui/surface/surface.h"
#include "ui/workbench/fakes_test.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/statusbar_widget.h"

namespace zuv::ui {
namespace {

using namespace std::chrono_literals;
using testing::Key;
using testing::Mouse;

// A cell that holds no character becomes a dot, so a column nobody painted differs from one
// painted with a space.
std::string text(const CellGrid& g, int64_t y) {
  std::string out;
  for (const auto& c : g[y]) base::AppendRune(out, static_cast<int32_t>(c.Ch ? c.Ch : U'.'));
  return out;
}

struct Bar {
  std::shared_ptr<view::StatusBar> status = std::make_shared<view::StatusBar>();
  StatusBarWidget w;
  CellGrid grid;
  int64_t width;
  explicit Bar(int64_t wd) : grid(NewCellGrid(wd, 1)), width(wd) {
    w.Status = status;
    w.SetRect({0, 0, wd, 1});
  }
  // The grid is replaced before drawing, so cells left by the previous frame cannot make a row
  // look right.
  std::string render() {
    grid = NewCellGrid(width, 1);
    RenderSurface s(&grid, {0, 0, width, 1});
    w.Render(s);
    return text(grid, 0);
  }
  widgets::EventResult click(int x) { return w.HandleEvent(Mouse(x, 0, tui::ButtonPrimary)); }
};

view::StatusSegment seg(std::string id, std::string side, int64_t prio, std::string t, bool attached = false) {
  view::StatusSegment s;
  s.ID = std::move(id);
  s.Side = std::move(side);
  s.Priority = prio;
  s.Text = std::move(t);
  s.Attached = attached;
  return s;
}

TEST(StatusBarWidgetTest, SegmentsAndSpacing) {
  Bar b(30);
  int clicks = 0;
  auto pos = seg("pos", "left", 1, "1:1");
  pos.OnClick = [&] { clicks++; };
  b.status->SetSegment(pos);
  b.status->SetSegment(seg("enc", "right", 1, "UTF-8"));
  // The last argument sets Attached: LF follows UTF-8 after one column, while Tab, which is not
  // attached, stands three columns after LF.
  b.status->SetSegment(seg("eol", "right", 2, "LF", true));
  b.status->SetSegment(seg("ind", "right", 3, "Tab"));
  // Right side: 1 + 5 + 1 + 2 + 3 + 3 = 15 columns, starting at 15.
  EXPECT_EQ(b.render(), " 1:1" + std::string(11, ' ') + "UTF-8 LF   Tab ");
  EXPECT_EQ(b.grid[0][0].Style, 1);
  // Column 2 is the colon of "1:1", which covers columns 1 to 3.
  EXPECT_EQ(b.click(2), 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b.click(20), 0) << "a segment without a handler";
}

// Each character in a cell of the bar's style from column 1, a wide one's second column
// holding no character, the first character that does not fit ending the text; written
// in runs.
TEST(StatusBarWidgetTest, TextIsWrittenInRunsAsCellByCellWrites) {
  struct Case {
    int64_t width;
    std::string text;
    std::string row;  // each cell's character
  };
  // Text starts at column 1, so a width of 1 leaves room for none of it, and a width of 2 leaves
  // one column, too few for a wide character. At width 8 three wide characters fill columns 1 to 6
  // and column 7 stays blank. Each invalid byte gives one replacement character; the literal is
  // split before "b" because the hex escape would otherwise take it as another digit.
  const Case cases[] = {
      {12, "plain ascii", " plain ascii"},
      {40, std::string(70, 'x'), " " + std::string(39, 'x')},  // more than one run, cut
      {20, "wide \u4e2d\u6587 then", " wide \u4e2d \u6587  then     "},
      {8, "\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d", " \u4e2d \u4e2d \u4e2d  "},  // the fourth does not fit whole
      {9, "a\xff\xfe" "b", " a\uFFFD\uFFFDb    "},
      {1, "abc", " "},
      {2, "\u4e2d", "  "},
  };
  for (const Case& c : cases) {
    Bar b(c.width);
    b.status->EchoText = c.text;
    b.grid = NewCellGrid(c.width, 1);
    RenderSurface rs(&b.grid, {0, 0, c.width, 1});
    // The wrapper counts writes on their way to the grid. The picture alone could not tell runs
    // from single-cell writes, so the test also requires singles to stay 0.
    testing::CountingSurface counted(rs);
    b.w.Render(counted);
    std::string row;
    // Set after a wide character: the next cell must equal a default cell, style included, and is
    // entered in the row as a space.
    bool secondHalf = false;
    for (const auto& cell : b.grid[0]) {
      if (secondHalf) {
        EXPECT_EQ(cell, term::Cell{}) << c.text;
        row += ' ';
      } else {
        base::AppendRune(row, static_cast<int32_t>(cell.Ch));
        EXPECT_EQ(cell.Style, 1) << c.text;
      }
      secondHalf = term::DrawsWide(cell);
    }
    EXPECT_EQ(row, c.row) << c.text;
    EXPECT_EQ(counted.singles, 0) << c.text;
  }
}

// The left text ends at column 16, leaving three columns for a five-column segment. No part of it
// may appear, hence the search for just "UTF".
TEST(StatusBarWidgetTest, OverlappingRightSideIsHiddenWhole) {
  Bar b(20);
  b.status->SetSegment(seg("msg", "left", 1, "a long left text"));
  b.status->SetSegment(seg("enc", "right", 1, "UTF-8"));
  std::string row = b.render();
  EXPECT_EQ(row.find("UTF"), std::string::npos);
  EXPECT_EQ(row.substr(0, 17), " a long left text");
}

TEST(StatusBarWidgetTest, NotificationButtons) {
  Bar b(40);
  int acted = 0, second = 0;
  b.status->SetNotificationWithAction("Reload?", view::NotifyWarning, 10s, "Reload", [&] { acted++; });
  b.status->SecondaryLabel = "Keep";
  b.status->SecondaryAction = [&] { second++; };
  std::string row = b.render();
  // The text takes columns 0 to 20, Keep 21 to 28, Reload 29 to 38, and column 39 stays blank. The
  // clicks at 30 and 24 below therefore fall on Reload and Keep.
  EXPECT_EQ(row, " Reload?" + std::string(13, ' ') + " [Keep] " + " [Reload] " + " ");
  EXPECT_EQ(b.grid[0][0].Style, 62);
  EXPECT_EQ(b.click(30), 1);
  EXPECT_EQ(acted, 1);
  EXPECT_FALSE(b.status->IsNotificationActive()) << "a button click clears the notification";

  // The click above cleared the notification, so it is set up again before the second button is
  // tried.
  b.status->SetNotificationWithAction("Reload?", view::NotifyError, 10s, "Reload", [&] { acted++; });
  b.status->SecondaryLabel = "Keep";
  b.status->SecondaryAction = [&] { second++; };
  b.render();
  EXPECT_EQ(b.grid[0][0].Style, 61);
  EXPECT_EQ(b.click(24), 1);
  EXPECT_EQ(second, 1);
  // Still 1 from the first click: pressing Keep must not run the main action too.
  EXPECT_EQ(acted, 1);

  b.status->SetNotification("Saved", view::NotifyInfo, 10s);
  // A plain notification gets an OK button, and the Keep label of the previous one must not
  // return.
  EXPECT_EQ(b.render(), " Saved" + std::string(27, ' ') + " [OK] " + " ");
}

TEST(StatusBarWidgetTest, TooLongNotificationDropsButtons) {
  Bar b(20);
  int acted = 0;
  b.status->SetNotificationWithAction("a message that fills the bar", view::NotifyInfo, 10s, "Go", [&] { acted++; });
  std::string row = b.render();
  EXPECT_EQ(row, " a message that fill");
  // With a button, " [Go] " and the blank last column would fill 13 to 19, so column 17 would hit
  // it. Here that column is message text and the click does nothing.
  EXPECT_EQ(b.click(17), 0);
  EXPECT_EQ(acted, 0);
  EXPECT_TRUE(b.status->IsNotificationActive());
}

TEST(StatusBarWidgetTest, EchoHidesEverything) {
  Bar b(20);
  b.status->SetSegment(seg("pos", "left", 1, "1:1"));
  b.status->SetNotification("note", view::NotifyInfo, 10s);
  b.status->EchoText = "echo";
  EXPECT_EQ(b.render(), " echo" + std::string(15, ' '));
  EXPECT_EQ(b.w.PointerShapeAt(2, 0), "");
}

TEST(MenuBarWidgetTest, SpansSelectionAndPress) {
  MenuBarWidget m;
  m.Items = {{"File"}, {"Edit"}, {"View"}};
  m.SetRect({0, 0, 30, 1});
  std::vector<int64_t> opened;
  m.OnSelect = [&](int64_t i) { opened.push_back(i); };
  CellGrid g = NewCellGrid(30, 1);
  RenderSurface s(&g, {0, 0, 30, 1});
  m.Render(s);
  // Each name has a blank on both sides and one column separates the items: they cover columns 1
  // to 6, 8 to 13 and 15 to 20.
  EXPECT_EQ(text(g, 0), "  File   Edit   View" + std::string(10, ' '));
  EXPECT_EQ(m.ItemAnchorX(1), 8);
  // An index past the last item gives 0.
  EXPECT_EQ(m.ItemAnchorX(5), 0);
  EXPECT_EQ(g[0][1].Style, 10) << "the selected menu";
  EXPECT_EQ(g[0][8].Style, 9);

  EXPECT_EQ(m.HandleEvent(Mouse(9, 0, tui::ButtonPrimary)), 1);
  EXPECT_EQ(m.HandleEvent(Mouse(16, 0, tui::ButtonPrimary)), 0) << "holding and moving selects nothing";
  // A move with no button held ends the press, so that the next press at the same place counts as
  // new.
  m.HandleEvent(Mouse(16, 0, 0));
  EXPECT_EQ(m.HandleEvent(Mouse(16, 0, tui::ButtonPrimary)), 1);
  EXPECT_EQ(opened, (std::vector<int64_t>{1, 2}));
  m.HandleEvent(Key(tui::KeyRight));
  EXPECT_EQ(m.Selected, 2) << "the last menu stays";
  m.HandleEvent(Key(tui::KeyLeft));
  m.HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(opened.back(), 1);
  EXPECT_EQ(m.PointerShapeAt(9, 0), "pointer");
  // Column 7 is the gap between File and Edit and belongs to neither.
  EXPECT_EQ(m.PointerShapeAt(7, 0), "");
}

// The row is drawn again only when the names, the selection or the width changed, and
// always equals what a new bar draws (over a grid that held other cells).
TEST(MenuBarWidgetTest, FramesCopyTheRowWhileNothingChanged) {
  MenuBarWidget m;
  m.Items = {{"File"}, {"Edit"}, {"View"}};
  int64_t width = 30;
  auto draw = [&](MenuBarWidget& bar) {
    // The bar sits two columns in and one row down, surrounded by '#' cells. Whole grids are
    // compared, so the cells around the bar count too.
    CellGrid g = NewCellGrid(width + 4, 2);
    for (auto& row : g)
      for (auto& c : row) c = widgets::StyledCell(U'#', 7);
    RenderSurface s(&g, {2, 1, width, 1});
    bar.Render(s);
    return g;
  };
  struct step {
    const char* what;
    std::function<void()> change;
    size_t builds;
  };
  // The steps build on each other. The wide name takes four columns just as "Edit" does, so the
  // row must be rebuilt although no item changes its width. The narrower bar is built once and
  // then reused in the last step.
  const std::vector<step> steps = {
      {"the first frame", [] {}, 1},
      {"nothing changed", [] {}, 0},
      {"another menu selected", [&] { m.Selected = 2; }, 1},
      {"a menu renamed, wide", [&] { m.Items[1].Name = "\u7de8\u96c6"; }, 1},
      {"a menu added", [&] { m.Items.push_back({"Help"}); }, 1},
      {"a narrower bar", [&] { width = 12; }, 1},
      {"nothing changed again", [] {}, 0},
  };
  for (const auto& st : steps) {
    // RowsBuilt keeps counting over the life of the bar, so each step looks at the difference.
    const size_t before = m.RowsBuilt();
    st.change();
    const CellGrid got = draw(m);
    EXPECT_EQ(m.RowsBuilt() - before, st.builds) << st.what;
    MenuBarWidget fresh;
    fresh.Items = m.Items;
    fresh.Selected = m.Selected;
    EXPECT_TRUE(got == draw(fresh)) << st.what;
    // The position of the last item must also agree, since a reused row that looks right could
    // still go with outdated item columns.
    EXPECT_EQ(m.ItemAnchorX(static_cast<int64_t>(m.Items.size()) - 1),
              fresh.ItemAnchorX(static_cast<int64_t>(fresh.Items.size()) - 1))
        << st.what;
  }
}

}  // namespace
}  // namespace zuv::ui
