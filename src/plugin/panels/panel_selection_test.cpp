/*
 * Tests the selection on two levels: the bare state struct over small virtual surfaces, then a
 * whole plugin panel driven through its event handler. The struct tests set anchor and end by hand
 * or feed mouse events to track(). The panel tests load a Lua source, draw a frame so that the
 * widget tree and the snapshot exist, send presses and keys, and compare the clipboard or the
 * selection state. A new highlight shows only after another draw.
 */
#include "plugin/panels/panel_selection.h"

#include <gtest/gtest.h>

#include "core/clipboard/clipboard.h"
#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_testutil.h"
#include "plugin/panels/panel_widget.h"
#include "widgets/input.h"
#include "widgets/surface.h"
#include "widgets/table.h"

namespace zuv::plugin {
namespace {

// A snapshot of rows drawn as text.
panelSelection drawn(const std::vector<std::string>& rows, int64_t w) {
  // Columns after a row's text are not drawn, and text() trims them as trailing blanks.
  widgets::VirtualSurface s(w, static_cast<int64_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) s.DrawText(0, static_cast<int64_t>(y), rows[y], w, 0);
  panelSelection sel;
  sel.snapshot(s);
  return sel;
}

TEST(PanelSelection, TextFollowsReadingOrder) {
  struct Case {
    cellPos anchor, end;
    std::string want;
  } cases[] = {
      {{3, 0}, {1, 2}, "ha beta\n\nga"},  // a blank middle row is an empty line
      {{1, 2}, {3, 0}, "ha beta\n\nga"},  // dragged backwards
      {{0, 0}, {9, 0}, "alpha beta"},    {{6, 0}, {9, 2}, "beta\n\ngamma"},  // trailing blanks removed
      {{20, 0}, {0, 1}, "\n"},                                               // a start beyond the last column
  };
  // In the first case row 0 gives columns 3 to 11, "ha beta" and two blanks that are trimmed, row
  // 1 is blank, and row 2 gives columns 0 and 1, "ga".
  for (const auto& c : cases) {
    auto sel = drawn({"alpha beta", "", "gamma"}, 12);
    sel.anchor = c.anchor;
    sel.end = c.end;
    sel.active = true;
    EXPECT_EQ(sel.text(), c.want) << c.anchor.x << "," << c.anchor.y << " " << c.end.x << "," << c.end.y;
  }
  auto sel = drawn({"abc"}, 5);
  sel.anchor = {0, 0};
  sel.end = {4, 0};
  // The span covers the whole row, but each() visits nothing until active is set.
  EXPECT_EQ(sel.text(), "") << "inactive";

  // Upward from (5,3) to (2,1): row 1 from column 2, row 2 whole, row 3 to column 5.
  sel = drawn({"", "", "", ""}, 8);
  sel.anchor = {5, 3};
  sel.end = {2, 1};
  sel.active = true;
  std::vector<std::string> spans;
  sel.each([&](int64_t y, int64_t a, int64_t b) {
    spans.push_back(std::to_string(y) + ":" + std::to_string(a) + "-" + std::to_string(b));
  });
  EXPECT_EQ(spans, (std::vector<std::string>{"1:2-7", "2:0-7", "3:0-5"}));
}

TEST(PanelSelection, WideCharactersAreCopiedOnceAndHighlightKeepsTheirLook) {
  // The letter a takes column 0, the wide characters 1-2 and 3-4, and b column 5. The walk must
  // step over columns 2 and 4, or the text would gain a space after each wide character.
  auto sel = drawn({"a\u4e2d\u6587b e\u0301"}, 10);
  sel.anchor = {0, 0};
  sel.end = {9, 0};
  sel.active = true;
  EXPECT_EQ(sel.text(), "a\u4e2d\u6587b e\u0301");

  widgets::VirtualSurface s(10, 1);
  s.DrawText(0, 0, "a\u4e2db", 10, 42);
  sel.snapshot(s);
  sel.highlight(s);
  // These are the columns where a character starts: a at 0, the wide one at 1 and b at 3.
  for (int64_t x : {0, 1, 3}) {
    EXPECT_EQ(s.CellAt(x, 0)->Style, 42) << x;
    EXPECT_EQ(s.CellAt(x, 0)->BgStyle, kStylePanelSelection) << x;
  }
  EXPECT_EQ(s.CellAt(1, 0)->Ch, U'\u4e2d') << "only the background changes";
  EXPECT_EQ(s.CellAt(3, 0)->Ch, U'b');
  EXPECT_EQ(s.CellAt(2, 0)->BgStyle, 0) << "the right half of a wide character is skipped";
}

// Press and motion look the same here, both with the button down; track() tells them apart by its
// own pressed flag.
tui::MouseEvent mouse(int x, int y, bool down) {
  return tui::MouseEvent{x, y, static_cast<uint16_t>(down ? tui::ButtonPrimary : tui::ButtonNone)};
}

TEST(PanelSelection, TrackingStartsOffTheAnchorAndClampsToThePanel) {
  // The panel covers screen columns 10 to 17 and rows 5 to 7, so its own cells run from (0,0) to
  // (7,2).
  widgets::Rect r{10, 5, 8, 3};
  panelSelection sel;
  // A press and release on one cell selects nothing and is left to the widgets.
  EXPECT_FALSE(sel.track(mouse(12, 6, true), r, false).second);
  // The button is still down on the anchor cell, which does not yet count as a drag.
  EXPECT_FALSE(sel.track(mouse(12, 6, true), r, false).second);
  EXPECT_FALSE(sel.track(mouse(12, 6, false), r, false).second);
  EXPECT_FALSE(sel.active);

  EXPECT_FALSE(sel.track(mouse(12, 6, true), r, false).second);
  // Relative to the panel this is (30,45), which is clamped to the last cell, (7,2).
  auto [res, consumed] = sel.track(mouse(40, 50, true), r, false);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(res, widgets::EventCapture);
  EXPECT_TRUE(sel.active);
  EXPECT_EQ(sel.end.x, 7);
  EXPECT_EQ(sel.end.y, 2);
  // Here the relative position is (-10,-5), clamped to (0,0). The drag has already begun, so it
  // goes on wherever the pointer is.
  sel.track(mouse(0, 0, true), r, false);
  EXPECT_EQ(sel.end.x, 0);
  EXPECT_EQ(sel.end.y, 0);
  EXPECT_EQ(sel.track(mouse(0, 0, false), r, false), std::make_pair(widgets::EventHandled, true));
  EXPECT_TRUE(sel.active) << "the release keeps the selection";

  // A press on a widget that selects by itself never becomes a panel selection.
  EXPECT_FALSE(sel.track(mouse(12, 6, true), r, true).second);
  // Even a blocked press clears the selection left by the drag before it.
  EXPECT_FALSE(sel.active);
  // The pointer has left the anchor cell, but the blocked flag stored at the press still holds.
  EXPECT_FALSE(sel.track(mouse(15, 7, true), r, true).second);
  EXPECT_FALSE(sel.active);
}

TEST(PanelSelection, ASnapshotRemadeAtAnotherSizeIsNeverReadPastItsEnd) {
  panelSelection sel = drawn({"abcdefgh", "ijklmnop", "qrstuvwx"}, 8);
  sel.anchor = {7, 2};
  sel.end = {0, 0};
  sel.active = true;
  widgets::VirtualSurface small(3, 1);
  small.DrawText(0, 0, "xyz", 3, 0);
  // The anchor row 2 no longer exists in the 3 by 1 grid. After the swap the span starts at (0,0),
  // and only row 0 with columns 0 to 2 is left of it.
  sel.snapshot(small);
  EXPECT_EQ(sel.text(), "xyz");
  sel.highlight(small);

  // A surface without read-back keeps no snapshot and selects nothing.
  struct Blind : widgets::Surface {
    widgets::Extent Size() const override { return {4, 1}; }
    widgets::Point Origin() const override { return {}; }
    void SetCell(int64_t, int64_t, const term::Cell&) override { ++writes; }
    int64_t DrawText(int64_t, int64_t, std::string_view, int64_t, term::Style) override { return 0; }
    void DrawBorder(int64_t, int64_t, int64_t, int64_t, const term::BorderSet&, term::Style) override {}
    void ClearRect(int64_t, int64_t, int64_t, int64_t, term::Style) override {}
    void Fill(const term::Cell&) override {}
    std::unique_ptr<widgets::Surface> Sub(widgets::Rect) override { return nullptr; }
    int writes = 0;
  } blind;
  // The selection is still active, so it is the emptied snapshot alone that stops the writes.
  sel.snapshot(blind);
  sel.highlight(blind);
  EXPECT_EQ(blind.writes, 0);
  EXPECT_EQ(sel.text(), "");
}

// A loaded plugin's panel over its global render.
struct SelectionPanel {
  testing::PanelHarness h;
  std::shared_ptr<PluginPanelWidget> panel;
  widgets::VirtualSurface s{20, 6};
  explicit SelectionPanel(const std::string& src) : h(src, 20, 6) {
    lua_getglobal(h.p->State(), "render");
    panel = NewPluginPanelWidget(h.p, LuaRef::Pop(h.p->StateOwner()), nullptr, {});
    // Without this first frame there would be no widgets to click and no cells to select.
    draw();
  }
  void draw() {
    panel->SetRect({0, 0, 20, 6});
    panel->Render(s);
  }
  widgets::EventResult ev(tui::Event e) { return panel->HandleEvent(e); }
  // The press sets the anchor, the move starts the selection and the release ends the drag but
  // keeps the selection. Start and end must differ, or nothing is selected.
  void drag(int x0, int y0, int x1, int y1) {
    ev(mouse(x0, y0, true));
    ev(mouse(x1, y1, true));
    ev(mouse(x1, y1, false));
  }
};

tui::Event ctrlC() { return tui::KeyEvent{tui::KeyRune, "c", tui::ModCtrl}; }
tui::Event esc() { return tui::KeyEvent{tui::KeyEsc, "", 0}; }

TEST(PanelSelection, PanelCopiesItsSelectionAndEscapeEndsIt) {
  clipboard::DisableSystem();
  SelectionPanel f(R"(
function render(p)
  p:label("alpha beta")
  p:label("gamma")
end)");
  // The drag covers all of row 0 and row 1 up to column 12, past the end of "gamma"; the extra
  // blanks are trimmed from the copy.
  f.drag(0, 0, 12, 1);
  f.draw();
  EXPECT_EQ(f.s.CellAt(3, 1)->BgStyle, kStylePanelSelection);
  EXPECT_EQ(f.ev(ctrlC()), widgets::EventHandled);
  EXPECT_EQ(clipboard::Get(), "alpha beta\ngamma");
  EXPECT_FALSE(f.panel->Selection().active) << "a copy ends the selection";
  f.draw();
  EXPECT_NE(f.s.CellAt(3, 1)->BgStyle, kStylePanelSelection);
  EXPECT_EQ(f.ev(ctrlC()), widgets::EventNotHandled) << "nothing selected: dispatched";

  f.drag(0, 0, 3, 0);
  EXPECT_EQ(f.ev(esc()), widgets::EventHandled);
  EXPECT_FALSE(f.panel->Selection().active);
  EXPECT_EQ(f.ev(esc()), widgets::EventNotHandled);

  f.panel->SelectAllText();
  EXPECT_TRUE(f.panel->Selection().active);
  EXPECT_TRUE(f.panel->CopyTextSelection());
  // All six rows of the panel are selected: two with text and four blank ones, which add a line
  // break each.
  EXPECT_EQ(clipboard::Get(), "alpha beta\ngamma\n\n\n\n");
}

TEST(PanelSelection, ATableCellWinsOverThePanelSelection) {
  clipboard::DisableSystem();
  std::string rows;
  // Only the first row's text contains "r0", so the search below cannot stop at another row.
  for (int i = 0; i < 10000; ++i) rows += "{'r" + std::to_string(i) + "', 'x'},";
  SelectionPanel f(R"(
function render(p)
  p:label("title")
  p:table({columns = {{label = "A"}, {label = "B"}}, rows = {)" +
                   rows + R"(}})
  p:table({columns = {{label = "C"}}, rows = {{"second"}}})
end)");
  // A double click on a cell selects it.
  auto click = [&](int x, int y) {
    f.ev(mouse(x, y, true));
    f.ev(mouse(x, y, false));
  };
  // The row is looked up in the drawn text, so the test does not depend on how many lines the
  // label and the table header take.
  int y = -1;
  for (int r = 0; r < 6 && y < 0; ++r)
    if (f.s.RowText(r).find("r0") != std::string::npos) y = r;
  ASSERT_GE(y, 0) << f.s.RowText(1) << "\n" << f.s.RowText(2);
  click(static_cast<int>(f.s.RowText(y).find("r0")), y);
  click(static_cast<int>(f.s.RowText(y).find("r0")), y);
  ASSERT_EQ(f.panel->tableCellText(), std::make_pair(std::string("r0"), true));
  // A press clears table cells, so both exist together only through the interfaces.
  auto& sel = f.panel->Selection();
  sel.anchor = {0, 0};
  sel.end = {4, 0};
  sel.active = true;
  EXPECT_EQ(f.panel->tableCellText(), std::make_pair(std::string("r0"), true));
  // The panel selection would copy "title" from row 0, but the copy looks at table cells first.
  EXPECT_EQ(f.ev(ctrlC()), widgets::EventHandled);
  EXPECT_EQ(clipboard::Get(), "r0") << "the cell's text only";
  EXPECT_TRUE(f.panel->clearTableCells());
  EXPECT_FALSE(f.panel->clearTableCells()) << "none left";
}

TEST(PanelSelection, ADragInAnInputSelectsThereAndSelectAllTakesTheInput) {
  clipboard::DisableSystem();
  SelectionPanel f(R"(
function render(p)
  p:input({value = "typed text", autofocus = true})
  p:label("below")
end)");
  f.panel->SetFocused(true);
  // If no input takes the focus now, the request waits for the next draw, which honours it only in
  // a focused panel.
  f.panel->FocusAutofocusInput();
  f.draw();
  // The press lands on the input in row 0, so it is blocked for the panel and passed on to the
  // widget.
  f.drag(1, 0, 6, 0);
  EXPECT_FALSE(f.panel->Selection().active) << "the input selects by itself";
  f.panel->SelectAllText();
  EXPECT_FALSE(f.panel->Selection().active);
  auto in = f.panel->FocusedInput();
  ASSERT_TRUE(in);
  EXPECT_TRUE(in->HasSelection());
  EXPECT_FALSE(f.panel->CopyTextSelection()) << "the input's own copy handles it";
}

}  // namespace
}  // namespace zuv::plugin
