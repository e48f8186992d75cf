// Pointer shapes through the root and the content split.
#include <gtest/gtest.h>

#include "ui/surface/surface.h"
#include "ui/workbench/fakes_test.h"
#include "ui/workbench/root.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tabbar_widget.h"

namespace zuv::ui {
namespace {

using testing::Mouse;
using testing::RenderAt;

// A leaf with one shape inside its rectangle and no opinion outside.
class ShapeLeaf : public widgets::testing::Leaf, public widgets::PointerShaper {
 public:
  explicit ShapeLeaf(std::string s) : shape(std::move(s)) {}
  std::string PointerShapeAt(int64_t x, int64_t y) override {
    // The right and bottom edges are exclusive, so neighbouring leaves do not both claim a shared
    // border.
    const widgets::Rect r = GetRect();
    return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H ? shape : "";
  }
  std::string shape;
};

TEST(PointerShapeTest, RootAsksTheTopOverlayAndFallsBackToDefault) {
  auto editor = std::make_shared<ShapeLeaf>("text");
  auto root = NewRoot(editor);
  // Sizing the root already gives the editor its rectangle, so this test needs no drawing.
  root->SetSize(40, 10);
  EXPECT_EQ(root->PointerShapeAt(5, 5), "text");

  // A modal dialog in the middle: over the editor around it nothing says "text".
  auto dialog = std::make_shared<ShapeLeaf>("");
  dialog->SetRect({10, 3, 20, 4});
  root->PushOverlay({dialog, true});
  // The dialog covers columns 10 to 29 and rows 3 to 6. The point (5, 5) is outside it, and the
  // editor below is still not asked.
  EXPECT_EQ(root->PointerShapeAt(5, 5), "default");
  // Inside the dialog, but its shape is empty; the root's fallback answers here too.
  EXPECT_EQ(root->PointerShapeAt(15, 4), "default");
  dialog->shape = "pointer";
  EXPECT_EQ(root->PointerShapeAt(15, 4), "pointer");
  root->PopOverlay();
  EXPECT_EQ(root->PointerShapeAt(5, 5), "text");

  editor->shape = "";
  EXPECT_EQ(root->PointerShapeAt(5, 5), "default") << "no opinion anywhere";
}

TEST(PointerShapeTest, ContentSplitResizeShapeFollowsThePanelSide) {
  struct Case {
    SplitPosition position;
    const char* resize;
  } cases[] = {{SplitPosition::Bottom, "ns-resize"}, {SplitPosition::Right, "ew-resize"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resize);
    auto top = std::make_shared<ShapeLeaf>("text");
    auto bottom = std::make_shared<ShapeLeaf>("pointer");
    ContentSplitWidget split;
    split.Top = top;
    split.Bottom = bottom;
    split.ShowBottom = true;
    split.Position = c.position;
    split.BottomH = 4;
    split.RightW = 10;
    CellGrid g = NewCellGrid(40, 12);
    // Draws first, because the divider and the child rectangles read below come from this layout.
    RenderAt(split, g, {0, 0, 40, 12});
    const bool right = c.position == SplitPosition::Right;
    // Only the coordinate across the divider comes from the split; the other is 5, some point
    // along its length.
    const int64_t dx = right ? split.DividerScreenX() : 5;
    const int64_t dy = right ? 5 : split.DividerScreenY();
    ASSERT_TRUE(split.OverDivider(dx, dy));
    EXPECT_EQ(split.PointerShapeAt(dx, dy), c.resize);
    EXPECT_EQ(split.PointerShapeAt(2, 2), "text");
    const widgets::Rect br = bottom->GetRect();
    EXPECT_EQ(split.PointerShapeAt(br.X + 1, br.Y + 1), "pointer");

    // A drag keeps the resize shape over either side.
    ASSERT_EQ(split.HandleEvent(Mouse(dx, dy, tui::ButtonPrimary)), widgets::EventCapture);
    // The pointer has now left the divider's line, so the shape below comes from the drag and not
    // from the position.
    split.HandleEvent(Mouse(dx - 1, dy - 1, tui::ButtonPrimary));
    EXPECT_EQ(split.PointerShapeAt(2, 2), c.resize);
    EXPECT_EQ(split.PointerShapeAt(br.X + 1, br.Y + 1), c.resize);
    // An event without buttons ends the drag, and the sides answer for themselves again.
    split.HandleEvent(Mouse(dx - 1, dy - 1, tui::ButtonNone));
    EXPECT_EQ(split.PointerShapeAt(2, 2), "text");
  }
}

TEST(PointerShapeTest, TabStripArrowsPointOnlyWhereTabsAreHidden) {
  auto bar = NewTabBarWidget(std::nullopt);
  std::vector<Tab> tabs;
  for (int i = 0; i < 8; ++i) {
    Tab t;
    // Nine characters a name make 72 columns for eight tabs before any padding, so a strip of 40
    // has to hide some of them.
    t.Name = "file" + std::to_string(i) + ".txt";
    t.Active = i == 0;
    tabs.push_back(t);
  }
  bar->SetTabs(tabs);
  CellGrid g = NewCellGrid(40, 3);
  RenderAt(*bar, g, {0, 0, 40, 3});
  // Scrolled to the start: nothing hidden on the left.
  EXPECT_EQ(bar->PointerShapeAt(1, 1), "default") << "left arrow";
  // The right arrow has hidden tabs to scroll to, while the left one answers "default": it is part
  // of the strip but does nothing at this offset.
  EXPECT_EQ(bar->PointerShapeAt(38, 1), "pointer") << "right arrow";
  EXPECT_EQ(bar->PointerShapeAt(5, 1), "pointer") << "a tab";
  // An empty answer means no opinion, since the point lies outside the three rows of the strip.
  EXPECT_EQ(bar->PointerShapeAt(5, 5), "") << "below the strip";

  // The last tab made active scrolls the strip to its end.
  tabs[0].Active = false;
  tabs[7].Active = true;
  bar->SetTabs(tabs);
  // Drawn again before the checks, as the scroll offset has to follow the newly active tab.
  RenderAt(*bar, g, {0, 0, 40, 3});
  // Without a real scroll the two arrow checks below would prove nothing.
  ASSERT_GT(bar->ScrollOffset, 0);
  EXPECT_EQ(bar->PointerShapeAt(1, 1), "pointer") << "left arrow";
  EXPECT_EQ(bar->PointerShapeAt(38, 1), "default") << "right arrow";
}

}  // namespace
}  // namespace zuv::ui
