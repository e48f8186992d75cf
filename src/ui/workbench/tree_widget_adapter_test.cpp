/*
 * Feeds synthetic keys and mouse events to adapters around small trees and checks which child saw
 * them. Recorders return a preset result and list the events they received, so a test can make a
 * child ask for a capture or decline. The cases cover popups, captures, page switches, the passing
 * down of modifiers, and callbacks that run after the adapter is destroyed.
 */
#include "ui/workbench/tree_widget_adapter.h"

#include <gtest/gtest.h>

#include "ui/surface/surface.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/fakes_test.h"
#include "widgets/containers.h"
#include "widgets/tabs.h"

namespace zuv::ui {
namespace {

using testing::Key;
using testing::Mouse;
using testing::Recorder;

// A leaf with a drop-down that hangs below its own box.
class DropDown : public Recorder, public widgets::PopupRenderer, public widgets::PopupBounder {
 public:
  // The tests set the state and rectangle directly, while bounds and popupRenders record what the
  // adapter did.
  bool open = true;
  widgets::Rect popup{};
  widgets::Rect bounds{};
  int popupRenders = 0;
  bool HasPopup() override { return open; }
  widgets::Rect PopupRect() override { return popup; }
  void RenderPopup(widgets::Surface& s) override {
    popupRenders++;
    term::Cell c;
    c.Ch = U'#';
    // The fill character shows in the grid which cells the popup covered.
    s.Fill(c);
  }
  void SetPopupBounds(widgets::Rect r) override { bounds = r; }
};

// Stacks lay children out by height; give each leaf a row.
std::shared_ptr<Recorder> row() {
  auto r = std::make_shared<Recorder>();
  r->height = 1;
  return r;
}

TEST(WidgetAdapterTest, ClickInDropDownOutsideOwner) {
  auto under = row();
  auto dd = std::make_shared<DropDown>();
  dd->height = 1;
  dd->popup = {0, 1, 10, 4};  // over `under`, outside the drop-down's own row
  auto stack = std::make_shared<widgets::VStackWidget>(std::vector<widgets::WidgetPtr>{dd, under});
  auto ad = NewWidgetAdapter(stack);
  ad->SetRect({0, 0, 20, 6});
  CellGrid grid = NewCellGrid(20, 6);
  RenderSurface s(&grid, {0, 0, 20, 6});
  // Rendering also hands the popup its bounds; the width of 20 checked below is the adapter's own.
  ad->Render(s);
  EXPECT_EQ(dd->popupRenders, 1);
  // Indexed by row, then column: row 3 lies within the popup's rows 1 to 4.
  EXPECT_EQ(grid[3][2].Ch, U'#') << "the popup draws over the rest";
  EXPECT_EQ(dd->bounds.W, 20);

  dd->result = widgets::EventHandled;
  // Row 1 belongs both to `under` and to the popup, so the counts below show that the popup is hit
  // first and the event goes no further.
  ad->HandleEvent(Mouse(2, 1, tui::ButtonPrimary));
  EXPECT_EQ(dd->seen.size(), 1u);
  EXPECT_TRUE(under->seen.empty());
}

TEST(WidgetAdapterTest, DragReleasedOutsideReachesChild) {
  auto child = std::make_shared<Recorder>();
  child->result = widgets::EventCapture;
  // The adapter asks the child whether it still owns the gesture, so the child has to agree for
  // the capture to count.
  child->owns = true;
  auto ad = NewWidgetAdapter(child);
  ad->SetRect({0, 0, 10, 3});
  child->SetRect({0, 0, 10, 3});
  int invalidated = 0;
  ad->SetPointerCaptureInvalidated([&] { invalidated++; });
  ad->SetFocused(true);
  EXPECT_EQ(ad->HandleEvent(Mouse(1, 1, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_TRUE(ad->OwnsPointerCapture());
  child->result = widgets::EventHandled;
  // Far outside the 10 by 3 box: only the capture can bring this event to the child. The next one
  // has no buttons down and is the release.
  ad->HandleEvent(Mouse(50, 30, tui::ButtonPrimary));
  ad->HandleEvent(Mouse(50, 30, 0));
  EXPECT_EQ(child->seen.size(), 3u);
  // The child still claims ownership here, so the answer comes from the adapter having let go of
  // it.
  EXPECT_FALSE(ad->OwnsPointerCapture()) << "the release ends the capture";
  // A normal release is not an invalidation, so the parent's callback stays silent.
  EXPECT_EQ(invalidated, 0);

  // A cancel from the parent tells the parent back, once.
  child->result = widgets::EventCapture;
  ad->HandleEvent(Mouse(1, 1, tui::ButtonPrimary));
  EXPECT_TRUE(ad->CancelPointerCapture());
  EXPECT_EQ(invalidated, 1);
  // Nothing is held any more, so the second cancel reports false.
  EXPECT_FALSE(ad->CancelPointerCapture());
}

// After a switch to the second page, Tab must not reach widgets of the first, which requires the
// focus list to be collected again.
TEST(WidgetAdapterTest, TabSwitchCyclesNewPageOnly) {
  auto a1 = row(), a2 = row(), b1 = row(), b2 = row();
  auto page0 = std::make_shared<widgets::VStackWidget>(std::vector<widgets::WidgetPtr>{a1, a2});
  auto page1 = std::make_shared<widgets::VStackWidget>(std::vector<widgets::WidgetPtr>{b1, b2});
  widgets::TabsConfig cfg;
  cfg.Items = {{"a", "A"}, {"b", "B"}};
  auto tabs = std::make_shared<widgets::TabsWidget>(cfg);
  auto tabbed = widgets::NewTabbedWidget(tabs, {page0, page1});
  auto ad = NewWidgetAdapter(tabbed);
  ad->SetRect({0, 0, 20, 6});
  ad->SetFocused(true);
  tabbed->SetActive(1);  // the adapter owns the change callback from construction on
  CellGrid grid = NewCellGrid(20, 6);
  RenderSurface s(&grid, {0, 0, 20, 6});
  ad->Render(s);
  // Six presses are more than the new page has leaves, so the focus cycle is followed past its
  // end.
  for (int i = 0; i < 6; i++) {
    ad->HandleEvent(Key(tui::KeyTab));
    auto f = ad->FocusedWidget();
    EXPECT_NE(f, a1) << i;
    EXPECT_NE(f, a2) << i;
  }
  // The loop above would also pass if no leaf ever got the focus, so this one demands that a leaf
  // of the new page does.
  bool sawB = false;
  for (int i = 0; i < 3; i++) {
    ad->HandleEvent(Key(tui::KeyTab));
    sawB = sawB || ad->FocusedWidget() == b1 || ad->FocusedWidget() == b2;
  }
  EXPECT_TRUE(sawB);
}

// The page switch callback is set only on tabbed widgets that the walk reaches, so each container
// kind it enters matters. Bottom stays empty here and must be skipped.
TEST(WidgetAdapterTest, TabbedInsideContentSplitIsWired) {
  auto tabs = std::make_shared<widgets::TabsWidget>();
  auto a = row(), b = row();
  auto tabbed = widgets::NewTabbedWidget(tabs, {a, b});
  auto split = std::make_shared<ContentSplitWidget>();
  split->Top = tabbed;
  auto ad = NewWidgetAdapter(split);
  ASSERT_TRUE(tabbed->OnChange) << "the adapter walks into the content split";
}

TEST(WidgetAdapterTest, CursorAndControlModifiers) {
  auto plain = std::make_shared<widgets::testing::Leaf>();
  auto ad = NewWidgetAdapter(plain);
  auto pos = ad->CursorPosition();
  EXPECT_EQ(pos.X, 0);
  EXPECT_EQ(pos.Y, 0);
  EXPECT_FALSE(pos.Show) << "no positioner: (0, 0, hidden)";

  auto mask = std::make_shared<const uint16_t>(10);
  // Compared by pointer below: the leaf receives the same mask object, not a copy of its value.
  ad->SetControlModifiers(mask);
  EXPECT_EQ(plain->mods, mask);
  // Clearing the leaf's reference makes a repeated hand-down visible. The same mask set again must
  // leave it null, while RebuildFocus passes it down regardless.
  plain->mods = nullptr;
  ad->SetControlModifiers(mask);
  EXPECT_EQ(plain->mods, nullptr) << "an unchanged reference is not passed down again";
  ad->RebuildFocus();
  EXPECT_EQ(plain->mods, mask);

  auto rec = std::make_shared<Recorder>();
  rec->cursor = {4, 2, true};
  auto ad2 = NewWidgetAdapter(rec);
  ad2->SetFocused(true);
  // The cursor is taken from the focused child, so the recorder needs the focus before its
  // position can show.
  ad2->Focus().FocusNext();
  EXPECT_TRUE(ad2->CursorPosition().Show);
}

// The callback installed on the tabbed widget remains after the inner scope destroys the adapter.
// Switching pages then runs it against a cleared life token, and the switch itself must still take
// effect.
TEST(WidgetAdapterTest, TreeOutlivesAdapter) {
  auto tabs = std::make_shared<widgets::TabsWidget>();
  auto tabbed = widgets::NewTabbedWidget(tabs, {row(), row()});
  { auto ad = NewWidgetAdapter(tabbed); }
  tabbed->SetActive(1);  // the adapter's callback finds it gone
  EXPECT_EQ(tabbed->Active(), 1);
}

}  // namespace
}  // namespace zuv::ui
