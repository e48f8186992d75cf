/*
 * Drives the select widget through its public interface. A test builds a config whose callbacks
 * record what they receive, gives the widget focus and a rect where positions matter, then feeds
 * it text, keys or mouse events. It checks the recorded ids, the open state, the popup rect or
 * cells drawn on an off-screen grid. Mouse state carries over between events, so the order of
 * presses and releases is part of what is tested.
 */
#include "widgets/select.h"

#include <gtest/gtest.h>

#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::Char;
using testing::Key;
using testing::Mouse;

// Item i has the id "id" plus i and the label "item " plus i, so a picked id tells which row was
// hit.
std::vector<SelectItem> Items(int n) {
  std::vector<SelectItem> out;
  for (int i = 0; i < n; ++i) out.push_back({"id" + std::to_string(i), "item " + std::to_string(i)});
  return out;
}

TEST(Select, FilterIgnoresCaseAndSpaces) {
  auto s = NewSelectWidget({{{"d", "Dark"}, {"l", "Light"}}});
  s->SetFocused(true);
  for (const char* q : {"ar", "AR"}) {
    s->Input().SetText(q);
    // "ar" occurs in Dark but not in Light, which leaves index 0 in either case.
    EXPECT_EQ(s->Filtered(), (std::vector<int64_t>{0})) << q;
  }
  // A filter of spaces alone counts as empty, so both items stay.
  s->Input().SetText("   ");
  EXPECT_EQ(s->Filtered().size(), 2u);
}

TEST(Select, TypingOpensAClosedCollapsibleSelect) {
  SelectConfig c{{{"d", "Dark"}, {"l", "Light"}}};
  c.Collapsible = true;
  std::vector<std::string> changes;
  int opened = 0;
  c.OnChange = [&changes](const std::string& id) { changes.push_back(id); };
  c.OnOpen = [&opened] { ++opened; };
  auto s = NewSelectWidget(c);
  s->SetFocused(true);
  EXPECT_EQ(s->HandleEvent(Char("l")), EventHandled);
  EXPECT_TRUE(s->IsOpen());
  EXPECT_EQ(opened, 1);
  // Light is the one label containing an l, so it becomes the highlighted row and its id is
  // reported once.
  EXPECT_EQ(changes, (std::vector<std::string>{"l"}));
  // Up on the first row: handled, nothing fires.
  EXPECT_EQ(s->HandleEvent(Key(tui::KeyUp)), EventHandled);
  // One row is left after filtering, so Up has nowhere to move and OnChange stays quiet.
  EXPECT_EQ(changes.size(), 1u);
}

TEST(Select, PopupHeightsAndPlacement) {
  struct Case {
    int items;
    std::string filter;
    int64_t rows;
  };
  // The frame takes two rows: 3 items give 3 + 2 = 5, 20 items stop at 8 visible rows and give 10,
  // and a filter with no match still keeps one row, giving 3.
  for (const Case& c : {Case{3, "", 5}, Case{20, "", 10}, Case{3, "zzz", 3}}) {
    SelectConfig cfg{Items(c.items)};
    cfg.Collapsible = true;
    auto s = NewSelectWidget(cfg);
    s->SetRect({2, 3, 20, 1});
    s->SetFocused(true);
    if (!c.filter.empty()) s->Input().SetText(c.filter);
    EXPECT_EQ(s->PopupRect(), (Rect{2, 4, 20, c.rows})) << c.items;
    VirtualSurface p(20, c.rows);
    s->RenderPopup(p);
    EXPECT_EQ(s->OwnsPointerCapture(), false);
    if (c.items == 20 && c.filter.empty()) {
      // Column 18 is the last one inside the right border at 19, and row 1 is the first below the
      // top border. The scrollbar is drawn there because 20 items exceed 8 rows.
      EXPECT_EQ(testing::CellOf(p, 18, 1).Style, 22);
    }
  }
  // Near the bottom of the bounds: up only when it fits above and there is more room.
  SelectConfig cfg{Items(3)};
  cfg.Collapsible = true;
  auto s = NewSelectWidget(cfg);
  s->SetPopupBounds({0, 0, 40, 20});
  s->SetRect({0, 18, 20, 1});
  // Below the field at row 18 only row 19 remains, while 18 rows are free above. The popup of 3 +
  // 2 rows therefore starts at 13 and ends on row 17, just above the field.
  EXPECT_EQ(s->PopupRect().Y, 18 - 3 - 2);
  s->SetRect({0, 3, 20, 1});
  s->SetPopupBounds({0, 0, 40, 7});
  // Rows 0 to 2 above and 4 to 6 below are both too few for 5 rows, so the default side wins.
  EXPECT_EQ(s->PopupRect().Y, 4);  // no room above: stays below
}

TEST(Select, EscClosesBeforeDismissing) {
  SelectConfig c{Items(3)};
  c.Collapsible = true;
  int dismissed = 0;
  c.OnDismiss = [&dismissed] { ++dismissed; };
  auto s = NewSelectWidget(c);
  s->SetFocused(true);
  s->HandleEvent(Key(tui::KeyDown));
  EXPECT_TRUE(s->IsOpen());
  s->HandleEvent(Key(tui::KeyEsc));
  EXPECT_FALSE(s->IsOpen());
  // The first Esc is used up by closing the popup; the second finds it closed and dismisses.
  EXPECT_EQ(dismissed, 0);
  s->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(dismissed, 1);
}

TEST(Select, PopupClickPicksOnAFreshPressOnly) {
  SelectConfig c{Items(5)};
  c.Collapsible = true;
  std::vector<std::string> picked;
  c.OnSelect = [&picked](const std::string& id) { picked.push_back(id); };
  auto s = NewSelectWidget(c);
  s->SetRect({0, 0, 20, 1});
  s->SetFocused(true);
  EXPECT_EQ(s->HandleEvent(Mouse(3, 0, tui::ButtonPrimary)), EventHandled);  // toggles open
  EXPECT_TRUE(s->IsOpen());
  // With no release in between, the same press counts as held. Taking it as new would toggle the
  // popup shut again.
  EXPECT_EQ(s->HandleEvent(Mouse(3, 0, tui::ButtonPrimary)), EventNotHandled);  // held: nothing
  EXPECT_TRUE(s->IsOpen());
  // Buttons 0 is the release that lets the next press count as fresh.
  s->HandleEvent(Mouse(3, 0, 0));
  // The popup starts on row 1 with its frame; row 3 shows the second item.
  EXPECT_EQ(s->HandleEvent(Mouse(3, 3, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(picked, (std::vector<std::string>{"id1"}));
  EXPECT_FALSE(s->IsOpen());
  EXPECT_EQ(s->CurrentID(), "id1");
}

TEST(Select, InlineHeightAndUnknownID) {
  SelectConfig c{Items(15)};
  c.ShowDivider = true;
  auto s = NewSelectWidget(c);
  // Three rows down to the list top plus 8 visible rows, although there are 15 items.
  EXPECT_EQ(s->Height(), 11);
  s->SetSelectedID("nope");
  // An id that matches no item is shown as the placeholder, and the selection stays on the first
  // row.
  EXPECT_EQ(s->Input().Config.Placeholder, "nope");
  EXPECT_EQ(s->Selected(), 0);
  VirtualSurface v(20, 11);
  s->SetRect({0, 0, 20, 11});
  s->Render(v);
  EXPECT_EQ(v.RowText(3).substr(0, 7), " item 0");
  EXPECT_EQ(testing::CellOf(v, 0, 3).Style, 7);
  EXPECT_EQ(testing::CellOf(v, 19, 3).Style, 22);  // the bar: 15 items in 8 rows
  std::vector<std::string> picked;
  // The callback is set after creation, which works because Config is public and is read when a
  // pick happens.
  s->Config.OnSelect = [&picked](const std::string& id) { picked.push_back(id); };
  // Row 5 less the list top at 3 is list row 2, hence id2.
  EXPECT_EQ(s->HandleEvent(Mouse(2, 5, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(picked, (std::vector<std::string>{"id2"}));
}

}  // namespace
}  // namespace zuv::widgets
