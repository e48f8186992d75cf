#include "widgets/containers.h"

#include <gtest/gtest.h>

#include "base/testing/count_allocations.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Key;
using testing::Leaf;
using testing::Mouse;

std::shared_ptr<Leaf> Sized(int64_t h, int64_t w = 0) {
  auto l = std::make_shared<Leaf>();
  l->height = h;
  l->width = w;
  return l;
}

std::vector<Rect> LayoutV(VStackWidget& v, int64_t w, int64_t h) {
  VirtualSurface s(w, h);
  v.SetRect({0, 0, w, h});
  v.Render(s);
  std::vector<Rect> out;
  for (const WidgetPtr& c : v.Children) out.push_back(c->GetRect());
  return out;
}

TEST(VStack, SharesFreeRowsBetweenFlexibleChildren) {
  struct Case {
    std::vector<int64_t> heights;
    int64_t rows, gap;
    std::string align;
    std::vector<std::pair<int64_t, int64_t>> want;  // start row, height
  };
  const std::vector<Case> cases = {
      {{2, 0, 0}, 10, 1, "", {{0, 2}, {3, 3}, {7, 3}}},
      {{0, 0}, 7, 0, "", {{0, 4}, {4, 3}}},
      {{2, 3}, 10, 0, "center", {{2, 2}, {4, 3}}},
      {{2, 3}, 10, 0, "bottom", {{5, 2}, {7, 3}}},
      {{2, 3}, 10, 0, "top", {{0, 2}, {2, 3}}},
  };
  for (const Case& c : cases) {
    auto v = NewVStackWidget({});
    for (int64_t h : c.heights) v->Children.push_back(Sized(h));
    v->Gap = c.gap;
    v->Align = c.align;
    std::vector<Rect> got = LayoutV(*v, 5, c.rows);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(got[i].Y, c.want[i].first) << c.align << " child " << i;
      EXPECT_EQ(got[i].H, c.want[i].second) << c.align << " child " << i;
    }
  }
}

TEST(VStack, BottomAlignedOverflowIsClippedAndNegativeIsSkipped) {
  auto a = Sized(6), b = Sized(6);
  auto v = NewVStackWidget({a, b});
  v->Align = "bottom";
  LayoutV(*v, 5, 10);
  // Starts at row -2: the first child is partly above the interior.
  EXPECT_EQ(a->GetRect().Y, -2);
  EXPECT_EQ(b->GetRect(), (Rect{0, 4, 5, 6}));
  auto neg = Sized(-1);
  neg->owns = true;
  auto w = NewVStackWidget({neg, Sized(0)});
  LayoutV(*w, 5, 10);
  EXPECT_EQ(neg->renders, 0);
  EXPECT_FALSE(neg->owns);  // invalidated
}

// A child that asks for its rows by width, as a wrapped label does.
class WidthSizedLeaf : public Leaf, public WidthSizer {
 public:
  int64_t rows = 0;
  int64_t HeightAtWidth(int64_t) override { return rows; }
};

TEST(VStack, ChildSizingIsLookedUpOncePerChildAndFollowsReplacedChildren) {
  auto sized = std::make_shared<WidthSizedLeaf>();
  sized->rows = 2;
  auto v = NewVStackWidget({sized, Sized(3), Sized(0)});
  for (int frame = 0; frame < 5; ++frame) {
    std::vector<Rect> got = LayoutV(*v, 5, 10);
    EXPECT_EQ(got[0].H, 2);
    EXPECT_EQ(got[2], (Rect{0, 5, 5, 5}));
  }
  EXPECT_EQ(v->FacetLookups(), 3u);  // one per child, not per frame
  sized->rows = 4;                      // asked again every frame
  EXPECT_EQ(LayoutV(*v, 5, 10)[2].Y, 7);
  EXPECT_EQ(v->FacetLookups(), 3u);

  // Each replacement is looked up once; a stale lookup would size the new child as
  // the old one (or call into a dropped child).
  sized.reset();
  v->Children[0] = Sized(1);
  EXPECT_EQ(LayoutV(*v, 5, 10)[2].Y, 4);
  auto other = std::make_shared<WidthSizedLeaf>();
  other->rows = 5;
  v->Children[1] = other;
  EXPECT_EQ(LayoutV(*v, 5, 10)[2], (Rect{0, 6, 5, 4}));
  EXPECT_EQ(v->FacetLookups(), 5u);
  // The same child moved to another slot, then the stack cut short.
  std::swap(v->Children[0], v->Children[1]);
  std::vector<Rect> got = LayoutV(*v, 5, 10);
  EXPECT_EQ(got[0].H, 5);
  EXPECT_EQ(got[1].H, 1);
  EXPECT_EQ(v->FacetLookups(), 7u);
  v->Children.resize(1);
  EXPECT_EQ(v->HeightForWidth(5), 5);
  EXPECT_EQ(v->FacetLookups(), 7u);
}

// Draws nothing and allocates nothing; may run a step while it draws.
class QuietLeaf : public BaseWidget {
 public:
  int64_t height = 0;
  int renders = 0;
  std::function<void()> onRender{};
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  int64_t Height() override { return height; }
  int64_t Width() override { return 0; }
  void Render(Surface&) override {
    ++renders;
    if (onRender) onRender();
  }
};

std::shared_ptr<QuietLeaf> Quiet(int64_t h) {
  auto l = std::make_shared<QuietLeaf>();
  l->height = h;
  return l;
}

TEST(VStack, FramesAllocateOnlyTheirSubSurfaces) {
  auto a = Quiet(2), b = Quiet(0), c = Quiet(3);
  auto v = NewVStackWidget({a, b, c});
  VirtualSurface s(6, 10);
  v->SetRect({0, 0, 6, 10});
  v->Render(s);
  // The stack's own inner surface and one per child: nothing for the children's list.
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_EQ(zuv::testing::AllocationsOf([&] { v->Render(s); }), 4) << frame;
  EXPECT_EQ(b->GetRect(), (Rect{0, 2, 6, 5}));
  EXPECT_EQ(c->GetRect(), (Rect{0, 7, 6, 3}));

  // A child that empties the stack while it draws: the others still draw, held by the
  // frame's copy, and the next frame sees the new children.
  std::weak_ptr<QuietLeaf> gone = c;
  a->onRender = [v] { v->Children = {Quiet(1)}; };
  c.reset();
  v->Render(s);
  EXPECT_EQ(b->renders, 5);
  EXPECT_TRUE(gone.expired());
  a->onRender = nullptr;
  v->Render(s);
  EXPECT_EQ(a->renders, 5);
  ASSERT_EQ(v->Children.size(), 1u);
  EXPECT_EQ(v->Children[0]->GetRect(), (Rect{0, 0, 6, 1}));
}

TEST(VStack, HeightsAndCaptureForwarding) {
  auto a = Sized(2), b = Sized(3);
  auto v = NewVStackWidget({a, b});
  v->Gap = 1;
  EXPECT_EQ(v->Height(), 6);
  EXPECT_EQ(v->HeightForWidth(10), 6);
  v->Children.push_back(Sized(0));
  EXPECT_EQ(v->Height(), 0);
  EXPECT_EQ(v->HeightForWidth(10), 0);
  v->MeasureGrow = true;
  EXPECT_EQ(v->HeightForWidth(10), 7);
  a->owns = b->owns = true;
  EXPECT_TRUE(v->OwnsPointerCapture());
  // Every child is cancelled, even after one said yes.
  EXPECT_TRUE(v->CancelPointerCapture());
  EXPECT_FALSE(a->owns);
  EXPECT_FALSE(b->owns);
  // A mouse event goes to the capture owner first.
  std::vector<int> got;
  a->onEvent = [&got](const tui::Event&) {
    got.push_back(1);
    return EventHandled;
  };
  b->onEvent = [&got](const tui::Event&) {
    got.push_back(2);
    return EventCapture;
  };
  b->owns = true;
  EXPECT_EQ(v->HandleEvent(Mouse(0, 0, 1)), EventCapture);
  EXPECT_EQ(v->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_EQ(got, (std::vector<int>{2, 1}));
}

TEST(HStack, SharesColumnsAndAligns) {
  auto a = Sized(0, 3), b = Sized(0, 0), c = Sized(0, 0);
  auto h = NewHStackWidget({a, b, c});
  h->Gap = 1;
  VirtualSurface s(12, 2);
  h->SetRect({10, 20, 12, 2});
  h->Render(s);
  EXPECT_EQ(a->GetRect(), (Rect{10, 20, 3, 2}));
  EXPECT_EQ(b->GetRect(), (Rect{14, 20, 4, 2}));
  EXPECT_EQ(c->GetRect(), (Rect{19, 20, 3, 2}));
  auto r = NewHStackWidget({Sized(0, 2), Sized(0, 3)});
  r->Align = "right";
  r->SetRect({0, 0, 12, 1});
  r->Render(s);
  EXPECT_EQ(r->Children[0]->GetRect().X, 7);
  r->FixedHeight = 2;
  EXPECT_EQ(r->Height(), 2);
}

TEST(Box, HeightsTitleAndActiveBorder) {
  auto leaf = Sized(3, 4);
  BoxWidget box(leaf);
  box.Box.BorderTop = box.Box.BorderBottom = box.Box.BorderLeft = box.Box.BorderRight = true;
  EXPECT_EQ(box.Height(), 5);
  EXPECT_EQ(box.Width(), 6);
  box.FixedHeight = 5;
  box.Box.MarginTop = box.Box.MarginBottom = 1;
  EXPECT_EQ(box.Height(), 7);
  box.FixedHeight = 0;
  box.Box.MarginTop = box.Box.MarginBottom = 0;
  box.Title = "A very long title";
  VirtualSurface s(10, 4);
  box.SetRect({0, 0, 10, 4});
  box.Render(s);
  EXPECT_EQ(s.RowText(0), "┌ A very ┐");
  EXPECT_EQ(CellOf(s, 0, 0).Style, 11);
  EXPECT_EQ(leaf->GetRect(), (Rect{1, 1, 8, 2}));
  leaf->focused = true;
  box.Render(s);
  EXPECT_EQ(CellOf(s, 0, 0).Style, 12);
  EXPECT_EQ(CellOf(s, 2, 0).Style, 12);  // the title too
}

TEST(Tabbed, SwitchesChildrenAndDispatches) {
  auto tabs = std::make_shared<TabsWidget>();
  tabs->Config.Items = {{"one", "One"}, {"two", "Two"}};
  auto first = Sized(0), second = Sized(0);
  auto tabbed = NewTabbedWidget(tabs, {first, second});
  std::vector<int64_t> changes;
  tabbed->OnChange = [&changes](int64_t i) { changes.push_back(i); };
  EXPECT_TRUE(tabs->Config.Items[0].Active);
  VirtualSurface s(20, 5);
  tabbed->SetRect({0, 0, 20, 5});
  tabbed->Render(s);
  EXPECT_EQ(first->GetRect(), (Rect{0, 1, 20, 4}));
  EXPECT_EQ(second->renders, 0);
  // A click on the second tab (columns 5 to 9) switches.
  EXPECT_EQ(tabbed->HandleEvent(Mouse(6, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(tabbed->Active(), 1);
  EXPECT_TRUE(tabs->Config.Items[1].Active);
  EXPECT_FALSE(tabs->Config.Items[0].Active);
  EXPECT_EQ(changes, (std::vector<int64_t>{1}));
  tabbed->SetActive(5);
  EXPECT_EQ(changes.size(), 1u);
  // Events the strip declines reach the active child.
  second->onEvent = [](const tui::Event&) { return EventHandled; };
  EXPECT_EQ(tabbed->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_EQ(tabbed->WidgetChildren().size(), 2u);
  EXPECT_EQ(tabbed->WidgetChildren()[0], second);
  EXPECT_EQ(tabbed->Height(), 1);
  tabbed->Fill = true;
  EXPECT_EQ(tabbed->Height(), 0);
}

}  // namespace
}  // namespace zuv::widgets
