/*
 * Tests the geometry, focus handling and event routing of the two terminal hosts. Layout and focus
 * cases use simple leaf widgets, while the scrollbar and mouse cases run real shells whose output
 * arrives later, so they wait for it before drawing. Mouse tests render first, because the hosts
 * decide where a click belongs from the rectangles that drawing stored.
 */
#include "ui/termview/terminal_hosts.h"

#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "ui/termview/terminal_widget.h"
#include "ui/termview/testing_termview_test.h"
#include "widgets/labels.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using testing::eventually;
using testing::shellView;

// A focusable leaf that counts its focus changes.
class Counted : public widgets::testing::Leaf {
 public:
  // Counts calls and not changes, so a needless SetFocused with the same value would show up too.
  int focusCalls = 0;
  void SetFocused(bool f) override {
    ++focusCalls;
    Leaf::SetFocused(f);
  }
};

TEST(TerminalHosts, PaddingAndContentRectangles) {
  struct Case {
    // A viewPadding of -1 stands for a view without its own padding; -3 is a real negative value
    // that has to count as 0.
    int64_t panelW, viewPadding, panelPadding;
    bool reserve;
    widgets::Rect want;
  };
  // In the last case 30 columns lose 5 to the tab list and 1 to the scrollbar, and the remaining
  // 24 lose 2 on each side: 20 columns starting at 5 + 2 = 7.
  const std::vector<Case> cases = {
      {3, -1, 1, false, {3, 0, 0, 7}},       // all to the tab list
      {20, 10, 1, false, {11, 0, 3, 7}},     // 15 columns: padding 6, 3 left
      {7, 1, 1, false, {5, 0, 2, 7}},        // 2 columns: no padding
      {7, -3, 1, false, {5, 0, 2, 7}},       // a negative padding counts as 0
      {30, -1, 2, false, {7, 0, 21, 7}},     // the panel's padding
      {30, -1, 2, true, {7, 0, 20, 7}},      // the scrollbar column goes on the right
  };
  for (const auto& c : cases) {
    auto panel = NewTerminalPanelWidget(nullptr);
    panel->PaddingX = c.panelPadding;
    TerminalWidget view;
    if (c.viewPadding != -1) view.PaddingX = c.viewPadding;
    EXPECT_EQ(panel->ContentRectFor(view, 0, 0, c.panelW, 7, c.reserve), c.want) << c.panelW << " " << c.viewPadding;
  }
  EXPECT_EQ(clampTerminalPadding(1, 2), 0);
  EXPECT_EQ(clampTerminalPadding(10, 15), 6);

  auto panel = NewTerminalPanelWidget(nullptr);
  panel->SetRect({10, 0, 5, 5});
  EXPECT_EQ(panel->DividerScreenX(), -1);  // no terminals
  panel->AddTerminalLabeled(std::make_shared<Counted>(), "");
  EXPECT_EQ(panel->DividerScreenX(), 14);
  // One column less than the tab list needs, so its divider no longer fits.
  panel->SetRect({10, 0, 4, 5});
  EXPECT_EQ(panel->DividerScreenX(), -1);
}

TEST(TerminalHosts, PanelTabsAndFocus) {
  auto panel = NewTerminalPanelWidget(nullptr);
  std::vector<std::shared_ptr<Counted>> tabs;
  for (int i = 0; i < 3; ++i) {
    tabs.push_back(std::make_shared<Counted>());
    panel->AddTerminalLabeled(tabs.back(), i == 1 ? "ab" : "");
  }
  EXPECT_EQ(panel->active, 2);
  EXPECT_TRUE(tabs[2]->focused);
  EXPECT_FALSE(tabs[0]->focused);
  EXPECT_EQ(panel->TabBar->Count, 3);
  EXPECT_EQ(panel->TabBar->Labels, (std::vector<std::string>{"", "ab", ""}));

  // Neither call below may touch the focus: 2 is already active and 7 is out of range.
  const int before = tabs[2]->focusCalls;
  panel->SetActive(2);
  panel->SetActive(7);
  EXPECT_EQ(tabs[2]->focusCalls, before);

  // Clicking a numbered tab selects it.
  widgets::VirtualSurface s(40, 6);
  // Rendering places the tab bar; before that its rectangle would not contain the click.
  panel->SetRect({0, 0, 40, 6});
  panel->Render(s);
  EXPECT_EQ(panel->HandleEvent(widgets::testing::Mouse(1, 0, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(panel->active, 0);
  EXPECT_TRUE(tabs[0]->focused);
  EXPECT_FALSE(tabs[2]->focused);

  panel->SetActive(2);
  // Removes the active tab at the end of the list, so the index has to step back and the new last
  // tab has to get the focus.
  panel->RemoveTerminal(2);
  EXPECT_EQ(panel->active, 1);
  EXPECT_TRUE(tabs[1]->focused);
  EXPECT_EQ(panel->TabBar->Count, 2);
  EXPECT_EQ(panel->TabBar->Active, 1);
  panel->RemoveTerminal(5);
  EXPECT_EQ(panel->widgets.size(), 2u);

  // Removing index 0 twice empties the panel, which then shows its hint and leaves keys unhandled.
  panel->RemoveTerminal(0);
  panel->RemoveTerminal(0);
  EXPECT_EQ(panel->active, 0);
  widgets::VirtualSurface empty(50, 2);
  panel->Render(empty);
  // The message has 36 characters; the 37th, a blank, shows that nothing follows it.
  EXPECT_EQ(empty.RowText(0).substr(0, 37), "No terminals. Press + to create one. ");
  EXPECT_EQ(empty.CellAt(0, 0)->Style, widgets::StyleMuted);
  EXPECT_EQ(panel->HandleEvent(widgets::testing::Char("x")), widgets::EventNotHandled);
}

TEST(TerminalHosts, ScrollbackTakesTheLastColumn) {
  auto view = shellView("printf 'one\\r\\ntwo'", 20, 3);
  ASSERT_TRUE(eventually([&] { return view->Term->ScreenText().find("two") != std::string::npos; }));
  TerminalTabWidget tab;
  tab.Terminal = view;
  tab.PaddingX = 1;
  tab.SetRect({0, 0, 20, 3});
  // Asked before the draw and compared with the view's real rectangle after it, so that the two
  // calculations can't drift apart.
  EXPECT_EQ(tab.ContentRect(), (widgets::Rect{1, 0, 18, 3}));
  widgets::VirtualSurface s(20, 3);
  tab.Render(s);
  EXPECT_EQ(view->GetRect(), (widgets::Rect{1, 0, 18, 3}));
  EXPECT_EQ(s.RowText(0), " one                ");
  // Two lines fit on three rows, so nothing has scrolled off and the bar stays hidden.
  EXPECT_EQ(view->scrollbar.Height, 0);

  // Five lines on three rows push the first ones into scrollback. The content then shrinks from 18
  // to 17 columns and the bar takes column 19.
  auto more = shellView("printf 'a\\r\\nb\\r\\nc\\r\\nd\\r\\ne'", 20, 3);
  ASSERT_TRUE(eventually([&] { return more->Term->ScrollbackLen() > 0; }));
  tab.Terminal = more;
  EXPECT_EQ(tab.ContentRect(), (widgets::Rect{1, 0, 17, 3}));
  tab.Render(s);
  EXPECT_EQ(more->GetRect(), (widgets::Rect{1, 0, 17, 3}));
  EXPECT_EQ(more->scrollbar.Height, 3);
  EXPECT_EQ(more->scrollbar.X, 19);
}

TEST(TerminalHosts, ClicksInThePadding) {
  auto view = shellView("printf 'abc def'", 20, 4);
  ASSERT_TRUE(eventually([&] { return view->Term->ScreenText().find("def") != std::string::npos; }));
  auto tab = NewTerminalTabWidget(view, 3);
  tab->SetRect({0, 0, 20, 4});
  widgets::VirtualSurface s(20, 4);
  tab->Render(s);
  ASSERT_EQ(view->GetRect(), (widgets::Rect{3, 0, 14, 4}));

  // A left press in the padding is swallowed and selects nothing.
  EXPECT_EQ(tab->HandleEvent(widgets::testing::Mouse(1, 0, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_FALSE(view->selecting);
  // Without a button the padding swallows nothing, and column 40 lies outside the tab altogether.
  EXPECT_EQ(tab->HandleEvent(widgets::testing::Mouse(1, 0, tui::ButtonNone)), widgets::EventNotHandled);
  EXPECT_EQ(tab->HandleEvent(widgets::testing::Mouse(40, 0, tui::ButtonPrimary)), widgets::EventNotHandled);

  // A drag that leaves into the padding still reaches the view.
  EXPECT_EQ(tab->HandleEvent(widgets::testing::Mouse(4, 0, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_EQ(tab->HandleEvent(widgets::testing::Mouse(1, 0, tui::ButtonPrimary)), widgets::EventCapture);
  // Screen column 1 minus the view's left edge at 3 gives -2: positions are not limited to the
  // view during a drag.
  EXPECT_EQ(view->selection.Current.Col, -2);
  tab->HandleEvent(widgets::testing::Mouse(1, 0, tui::ButtonNone));
  EXPECT_FALSE(view->OwnsPointerCapture());
  // The drag began on column 1 of the view, the "b". The end of a selection is exclusive, so going
  // left past the edge selects just the "a" in column 0.
  EXPECT_EQ(view->selectedText(), "a");

  // The wheel in the padding still scrolls.
  auto lines = shellView("i=0; while [ $i -lt 30 ]; do echo line$i; i=$((i+1)); done", 20, 4);
  // Waits for far more scrollback than one wheel step of 3 lines, so the offset checked below is
  // not cut short by the limit.
  ASSERT_TRUE(eventually([&] { return lines->Term->ScrollbackLen() >= 20; }));
  tab->Terminal = lines;
  // The new view has no rectangle from this tab until it is drawn.
  tab->Render(s);
  EXPECT_EQ(tab->HandleEvent(widgets::testing::Mouse(0, 1, tui::WheelUp)), widgets::EventHandled);
  EXPECT_EQ(lines->scrollOffset, 3);
}

TEST(TerminalHosts, PanelRoutesEventsToTheActiveView) {
  auto view = shellView("printf 'abc def'", 30, 4);
  ASSERT_TRUE(eventually([&] { return view->Term->ScreenText().find("def") != std::string::npos; }));
  auto panel = NewTerminalPanelWidget(nullptr);
  panel->PaddingX = 2;
  panel->AddTerminalLabeled(view, "");
  EXPECT_TRUE(view->focused);
  EXPECT_TRUE(panel->WantsRawKeys());
  // The panel starts at screen row 10, so a mix-up of screen and surface rows would show in the
  // checks below.
  panel->SetRect({0, 10, 37, 4});
  widgets::VirtualSurface s(37, 4);
  panel->Render(s);
  ASSERT_EQ(view->GetRect(), (widgets::Rect{7, 10, 28, 4}));
  // Counted in bytes: 4 for the tab, 3 for the divider in UTF-8, 2 for the padding and 3 for the
  // text make 12.
  EXPECT_EQ(s.RowText(0).substr(0, 12), "[>1]\xe2\x94\x82  abc");

  EXPECT_EQ(panel->HandleEvent(widgets::testing::Mouse(6, 10, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_FALSE(view->selecting);
  panel->HandleEvent(widgets::testing::Mouse(6, 10, tui::ButtonNone));
  // Column 11 is column 4 of the view, the "d".
  EXPECT_EQ(panel->HandleEvent(widgets::testing::Mouse(11, 10, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_TRUE(panel->OwnsPointerCapture());
  // Outside the panel while dragging: still the view's.
  EXPECT_EQ(panel->HandleEvent(widgets::testing::Mouse(16, 2, tui::ButtonPrimary)), widgets::EventCapture);
  // Brings the drag back to the text row; column 14 is view column 7, just past the "f", so the
  // exclusive end still takes in the whole word.
  panel->HandleEvent(widgets::testing::Mouse(14, 10, tui::ButtonPrimary));
  panel->HandleEvent(widgets::testing::Mouse(14, 10, tui::ButtonNone));
  EXPECT_EQ(view->selectedText(), "def");
  EXPECT_EQ(panel->PointerShapeAt(1, 10), "pointer");
  // Row 12 is inside the tab list but below its only tab.
  EXPECT_EQ(panel->PointerShapeAt(1, 12), "default");
  EXPECT_EQ(panel->PointerShapeAt(12, 11), "default");
  EXPECT_EQ(panel->PointerShapeAt(12, 40), "");
  EXPECT_EQ(panel->ActiveTerminal(), view);
}

}  // namespace
}  // namespace zuv::ui
