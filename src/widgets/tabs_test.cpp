/*
 * Draws the tab strip and the title bar on small off-screen surfaces, feeds them made-up key and
 * mouse events, and checks cells, spans and return values. Mouse tests render first, because the
 * columns they aim at come from the last draw. Callbacks append to vectors, so a missing or
 * repeated call shows up as well as a wrong one. Expected columns follow from the label lengths, a
 * clean tab being its label plus two.
 */
#include "widgets/tabs.h"

#include <gtest/gtest.h>

#include "icons/icons.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Char;
using testing::Key;
using testing::Mouse;

// The label doubles as the ID, so tests can name a tab by its text. The ID must be copied before
// the label is moved from.
TabItem Tab(std::string label, bool active = false) {
  TabItem t;
  t.ID = label;
  t.Label = std::move(label);
  t.Active = active;
  return t;
}

TEST(Tabs, OverflowKeepsActiveTabAndPlacesButtonAndAction) {
  TabsWidget t;
  // Widths 10, 12 and 9 (label + 2).
  t.Config.Items = {Tab("aaaaaaaa"), Tab("bbbbbbbbbb", true), Tab("ccccccc")};
  // The tabs need 10 + 12 + 9 = 31 columns and the surface has 30. The action and the overflow
  // button take 3 each, which leaves 24: enough for the first two tabs (22) but not the third.
  t.Config.Actions = {{"+", nullptr}};
  t.Config.OnOverflow = [](int64_t, int64_t) {};
  VirtualSurface s(30, 1);
  t.SetRect({0, 0, 30, 1});
  t.Render(s);
  EXPECT_EQ(t.HiddenTabs(), (std::vector<int64_t>{2}));
  EXPECT_EQ(t.TabSpans()[0], (ColSpan{0, 10}));
  EXPECT_EQ(t.TabSpans()[1], (ColSpan{10, 22}));
  EXPECT_EQ(t.TabSpans()[2], (ColSpan{0, 0}));
  // The buttons are packed against the right edge, so columns 22 and 23 belong to nothing. That is
  // why the pointer shape at 23 is empty below.
  EXPECT_EQ(t.OverflowSpan(), (ColSpan{24, 27}));
  EXPECT_EQ(t.ActionSpans()[0], (ColSpan{27, 30}));
  EXPECT_EQ(s.RowText(0), " aaaaaaaa  bbbbbbbbbb    »  + ");
  // Column 11 is the first letter of the active tab, which starts at 10 with one column of
  // padding.
  EXPECT_EQ(CellOf(s, 11, 0).Style, 3);
  EXPECT_EQ(CellOf(s, 1, 0).Style, 4);
  EXPECT_EQ(t.PointerShapeAt(25, 0), "pointer");
  EXPECT_EQ(t.PointerShapeAt(23, 0), "");
  // A hidden flagged tab shows the dirty glyph before "»".
  t.Config.Items[2].Flagged = true;
  // The flag was written straight into Config, so it needs another draw before it can show.
  t.Render(s);
  EXPECT_EQ(CellOf(s, 24, 0).Ch, icons::Rune("dirty"));
  EXPECT_EQ(CellOf(s, 24, 0).Style, 62);
}

TEST(Tabs, CenterAlignAndDirtyMark) {
  TabsWidget t;
  t.Config.Items = {Tab("abc"), Tab("def")};  // 5 + 5
  t.Config.Align = "center";
  VirtualSurface s(30, 1);
  t.Render(s);
  // The two tabs take 10 of 30 columns, and half of the remaining 20 goes in front.
  EXPECT_EQ(t.TabSpans()[0].Start, 10);
  t.Config.Items[0].Dirty = true;
  t.Config.Align = "";
  t.Render(s);
  EXPECT_EQ(CellOf(s, 1, 0).Ch, icons::Rune("dirty"));
  EXPECT_EQ(t.TabSpans()[0], (ColSpan{0, 7}));
}

TEST(Tabs, KeyboardWrapsAndActivates) {
  TabsWidget t;
  t.Config.Items = {Tab("a"), Tab("b", true), Tab("c")};
  std::vector<int64_t> clicks;
  t.Config.OnTabClick = [&clicks](int64_t i) { clicks.push_back(i); };
  EXPECT_EQ(t.HandleEvent(Key(tui::KeyRight)), EventNotHandled);  // not focused
  // Focus puts the cursor on the active tab, index 1. From there two steps right go to 2 and wrap
  // to 0, and one step left wraps back to 2.
  t.SetFocused(true);
  EXPECT_EQ(t.Selected(), 1);
  t.HandleEvent(Key(tui::KeyRight));
  EXPECT_EQ(t.HandleEvent(Key(tui::KeyRight)), EventHandled);
  EXPECT_EQ(t.Selected(), 0);
  t.HandleEvent(Key(tui::KeyLeft));
  EXPECT_EQ(t.Selected(), 2);
  EXPECT_EQ(t.HandleEvent(Char(" ")), EventHandled);
  EXPECT_EQ(t.HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_EQ(clicks, (std::vector<int64_t>{2, 2}));
  EXPECT_EQ(t.HandleEvent(Key(tui::KeyUp)), EventNotHandled);
}

// Three shown tabs at [0, 10), [10, 20), [20, 30).
struct Strip {
  TabsWidget t;
  VirtualSurface s{40, 1};
  std::vector<std::pair<int64_t, int64_t>> reorders;
  std::vector<int64_t> clicks;
  // The callbacks capture this, so a Strip must stay where it was built; copying one would leave
  // them writing to the old object.
  Strip() {
    t.Config.Items = {Tab("tab00000"), Tab("tab11111"), Tab("tab22222")};
    t.Config.Reorderable = true;
    t.Config.OnReorder = [this](int64_t a, int64_t b) { reorders.emplace_back(a, b); };
    t.Config.OnTabClick = [this](int64_t i) { clicks.push_back(i); };
    t.SetRect({0, 0, 40, 1});
    t.Render(s);
  }
};

TEST(Tabs, DragReorderWithIndicator) {
  struct Case {
    int64_t from_x, to_x, indicator;
    std::pair<int64_t, int64_t> reorder;
  };
  // Going right, the indicator sits on the last column of the target tab (19 for tab 1, 29 for tab
  // 2); going left, on its first (10 for tab 1). Columns 12 and 16 are both in tab 1 but fall on
  // either side of its middle, hence the different targets.
  for (const Case& c : {Case{3, 12, 19, {0, 1}}, Case{3, 16, 29, {0, 2}}, Case{25, 8, 10, {2, 1}}}) {
    Strip st;
    ASSERT_EQ(st.t.TabSpans()[2], (ColSpan{20, 30}));
    EXPECT_EQ(st.t.HandleEvent(Mouse(c.from_x, 0, tui::ButtonPrimary)), EventCapture);
    EXPECT_EQ(st.t.HandleEvent(Mouse(c.to_x, 0, tui::ButtonPrimary)), EventCapture);
    EXPECT_EQ(st.t.PointerShapeAt(c.to_x, 0), "grabbing");
    st.t.Render(st.s);
    EXPECT_EQ(CellOf(st.s, c.indicator, 0).Ch, U'│') << c.to_x;
    EXPECT_EQ(CellOf(st.s, c.indicator, 0).Style, 12);
    EXPECT_EQ(st.t.HandleEvent(Mouse(c.to_x, 0, 0)), EventHandled);
    EXPECT_EQ(st.reorders, (std::vector<std::pair<int64_t, int64_t>>{c.reorder})) << c.to_x;
    // A drag still counts as one click on the pressed tab.
    EXPECT_EQ(st.clicks.size(), 1u);
  }
}

TEST(Tabs, SmallMoveIsAClickOnly) {
  Strip st;
  EXPECT_EQ(st.t.HandleEvent(Mouse(3, 0, tui::ButtonPrimary)), EventCapture);
  // One column is too little to start a drag, so the capture is given up here and the later
  // release finds nothing to finish.
  EXPECT_EQ(st.t.HandleEvent(Mouse(4, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(st.t.HandleEvent(Mouse(4, 0, 0)), EventNotHandled);
  EXPECT_EQ(st.clicks, (std::vector<int64_t>{0}));
  EXPECT_TRUE(st.reorders.empty());
}

TEST(Tabs, ReplacedItemsKeepOrCancelTheDrag) {
  Strip st;
  int invalidated = 0;
  st.t.SetPointerCaptureInvalidated([&] { ++invalidated; });
  st.t.HandleEvent(Mouse(3, 0, tui::ButtonPrimary));
  st.t.HandleEvent(Mouse(12, 0, tui::ButtonPrimary));
  // The dragged tab moved to index 2: the drag follows it.
  st.t.SetItems({Tab("tab11111"), Tab("tab22222"), Tab("tab00000")});
  EXPECT_TRUE(st.t.PointerGestureActive());
  EXPECT_EQ(invalidated, 0);
  // Now the dragged tab is gone, so the gesture has no source: the capture ends and the owner is
  // told exactly once.
  st.t.SetItems({Tab("tab11111"), Tab("tab22222")});
  EXPECT_FALSE(st.t.OwnsPointerCapture());
  EXPECT_EQ(invalidated, 1);
}

TEST(TitleBar, BadgeAndMenuButton) {
  TitleWidget title({.Title = "Explorer", .Badge = "3"});
  VirtualSurface s(12, 1);
  title.Render(s);
  EXPECT_EQ(s.RowText(0), "Explorer   3");
  EXPECT_TRUE(CellOf(s, 0, 0).Bold);
  EXPECT_EQ(CellOf(s, 11, 0).Style, 58);
  // Eleven letters don't fit beside the badge: the title is cut to 10, column 10 stays blank and
  // the badge takes column 11.
  TitleWidget narrow({.Title = "Explorer!!!", .Badge = "3"});
  VirtualSurface n(12, 1);
  narrow.Render(n);
  EXPECT_EQ(n.RowText(0), "Explorer!! 3");  // columns 0 to 9
  std::vector<int64_t> at;
  TitleConfig c{.Title = "Files",
                .Menu = {{.Label = "New", .Command = "file.new"}},
                .Padded = true,
                .OnMenu = [&at](const std::vector<MenuEntry>&, int64_t x, int64_t y) {
                  at.push_back(x);
                  at.push_back(y);
                }};
  TitleWidget menu(c);
  VirtualSurface m(12, 1);
  menu.SetRect({10, 5, 12, 1});
  menu.Render(m);
  ASSERT_NE(menu.Dropdown(), nullptr);
  // The button is 3 wide at the right end of a 12-wide bar, so it starts at offset 9. The rect is
  // in screen columns, hence the added 10.
  EXPECT_EQ(menu.Dropdown()->GetRect(), (Rect{10 + 9, 5, 3, 1}));
  EXPECT_EQ(menu.HandleEvent(Mouse(20, 5, tui::ButtonPrimary)), EventHandled);
  // The menu opens at the button's left column, not at the clicked column 20, and one row below
  // the bar.
  EXPECT_EQ(at, (std::vector<int64_t>{19, 6}));
  c.Menu.clear();
  menu.UpdateConfig(c);
  EXPECT_EQ(menu.Dropdown(), nullptr);
}

}  // namespace
}  // namespace zuv::widgets
