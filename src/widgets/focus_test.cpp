/*
 * Checks focus order, event routing and scrolling on small trees of test leaves. Most tests lay
 * out a stack, collect it into an active manager, send events, and then read the focus flags or
 * the last event target. The layout matters: the manager skips items without a drawn rectangle,
 * but only once the root has one. The last test uses the free functions alone.
 */
#include "widgets/focus.h"

#include <gtest/gtest.h>

#include "widgets/containers.h"
#include "widgets/scroll_view.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::Key;
using testing::Leaf;
using testing::Mouse;

std::shared_ptr<Leaf> Item(int64_t h = 1) {
  auto l = std::make_shared<Leaf>();
  l->height = h;
  return l;
}

// A leaf with focus stops of its own.
class DetailLeaf : public Leaf, public DetailFocuser {
 public:
  // Two stops, numbered 0 and 1.
  int detail = 0, count = 2;
  void FocusFirstDetail() override { detail = 0; }
  void FocusLastDetail() override { detail = count - 1; }
  // The comma expression moves and then reports true. False at the last stop tells the manager to
  // leave the item.
  bool FocusNextDetail() override { return detail + 1 < count ? (++detail, true) : false; }
  bool FocusPrevDetail() override { return detail > 0 ? (--detail, true) : false; }
};

// Gives the root its rectangle and renders it, so that the children get the rectangles that the
// manager checks.
void Layout(const WidgetPtr& root, int64_t w, int64_t h) {
  VirtualSurface s(w, h);
  root->SetRect({0, 0, w, h});
  root->Render(s);
}

TEST(FocusManager, TabWrapsAndOneItemGivesZero) {
  auto a = Item(), b = Item(), c = Item();
  auto root = NewVStackWidget({a, b, c});
  Layout(root, 10, 5);
  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(root);
  EXPECT_TRUE(a->focused);
  // Going back from index 0 wraps to index 2, and the Tab after it wraps forward to 0.
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyBacktab)), EventHandled);
  EXPECT_TRUE(c->focused);
  EXPECT_FALSE(a->focused);
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyTab)), EventHandled);
  EXPECT_TRUE(a->focused);
  auto only = NewVStackWidget({Item()});
  Layout(only, 10, 5);
  FocusManager one;
  one.Collect(only);
  // The leaf does not take Tab and there is no second item, so the key is left for the caller.
  EXPECT_EQ(one.HandleEvent(Key(tui::KeyTab)), EventNotHandled);
}

TEST(FocusManager, DetailStopsComeBeforeLeaving) {
  auto d = std::make_shared<DetailLeaf>();
  d->height = 1;
  auto b = Item();
  auto root = NewVStackWidget({d, b});
  Layout(root, 10, 5);
  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(root);
  // Collect has focused d at stop 0, so the first Tab only moves to stop 1. The second finds no
  // further stop and goes on to b.
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyTab)), EventHandled);
  EXPECT_EQ(d->detail, 1);
  EXPECT_TRUE(d->focused);
  fm.HandleEvent(Key(tui::KeyTab));
  EXPECT_TRUE(b->focused);
  fm.HandleEvent(Key(tui::KeyBacktab));
  EXPECT_TRUE(d->focused);
  EXPECT_EQ(d->detail, 1);  // entered from behind: the last stop
}

TEST(FocusManager, ClickFocusesInnermostWheelGoesOutermost) {
  auto inner = Item(1);
  auto view = NewScrollViewWidget(NewVStackWidget({inner}));
  auto root = NewVStackWidget({view});
  Layout(root, 10, 5);
  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(root);
  // The scroll view itself is focusable (its child is not): it comes first.
  ASSERT_EQ(fm.Items().size(), 2u);
  std::vector<std::string> got;
  inner->onEvent = [&got](const tui::Event&) {
    got.push_back("inner");
    return EventHandled;
  };
  // Both the view and the leaf lie under the pointer. A primary press takes the later entry in the
  // list, the leaf.
  EXPECT_EQ(fm.HandleEvent(Mouse(1, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_TRUE(inner->focused);
  EXPECT_EQ(fm.LastEventTarget(), inner);
  fm.HandleEvent(Mouse(1, 0, 0));
  // The wheel carries no primary button, so the search runs from the front and finds the view. The
  // leaf would have claimed the event had it been asked.
  EXPECT_EQ(fm.HandleEvent(Mouse(1, 0, tui::WheelDown)), EventHandled);
  EXPECT_EQ(fm.LastEventTarget(), view);
}

TEST(FocusManager, HiddenItemsAreSkipped) {
  auto a = Item(), b = Item(), c = Item();
  auto root = NewVStackWidget({a, b, c});
  Layout(root, 10, 2);  // c gets no row and no rectangle
  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(root);
  fm.HandleEvent(Key(tui::KeyTab));
  EXPECT_TRUE(b->focused);
  // From b the search passes c, which has no rectangle, and wraps to a.
  fm.HandleEvent(Key(tui::KeyTab));
  EXPECT_TRUE(a->focused);
  // Focused while hidden: the next key moves focus to the next drawn item first.
  fm.Focus(c.get());
  std::vector<int> got;
  a->onEvent = [&got](const tui::Event&) {
    got.push_back(1);
    return EventHandled;
  };
  // The manager steps on from index 2 to a, and the same key is then delivered there, which
  // accounts for the one event counted below.
  EXPECT_EQ(fm.HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_TRUE(a->focused);
  EXPECT_EQ(got.size(), 1u);
}

TEST(FocusManager, CollectKeepsTheSameObject) {
  auto a = Item(), b = Item();
  auto root = NewVStackWidget({a, b});
  FocusManager fm;
  fm.SetActive(true);
  fm.Collect(root);  // before the first layout every item counts as rendered
  fm.Focus(b.get());
  int changes = 0;
  // Set only after Focus, so it would count changes made by Collect alone.
  fm.OnFocusChange = [&changes](const WidgetPtr&) { ++changes; };
  // A new item now comes first and a has moved to the end, so focus can stay on b only by
  // comparing objects.
  root->Children = {Item(), b, a};
  fm.Collect(root);
  EXPECT_EQ(fm.Focused(), b);
  EXPECT_TRUE(b->focused);
  EXPECT_EQ(changes, 0);
  fm.SetActive(false);
  EXPECT_FALSE(b->focused);
}

TEST(FocusManager, ScrollIntoViewAndVisibleRect) {
  std::vector<WidgetPtr> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(Item(1));
  auto stack = NewVStackWidget(rows);
  auto view = NewScrollViewWidget(stack);
  auto root = NewVStackWidget({view});
  Layout(root, 10, 5);
  Widget* target = rows[12].get();
  // The viewport shows rows 0 to 4, so row 12 has no visible part and the zero rectangle comes
  // back.
  EXPECT_EQ(VisibleRect(root.get(), target), Rect{});
  // Nine columns wide, because the viewport is one column narrower than the view.
  EXPECT_EQ(VisibleRect(root.get(), rows[2].get()), (Rect{0, 2, 9, 1}));
  ScrollIntoView(root.get(), target);
  // The least scroll that puts row 12 on the last of 5 lines: 12 - 5 + 1 = 8.
  EXPECT_EQ(view->ScrollY(), 8);
  // Scrolling alone does not move the rectangles. After this render the target is on row 12 - 8 =
  // 4.
  Layout(root, 10, 5);
  EXPECT_EQ(VisibleRect(root.get(), target), (Rect{0, 4, 9, 1}));
}

}  // namespace
}  // namespace zuv::widgets
