#include "widgets/widget.h"

#include <gtest/gtest.h>

#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::Group;
using testing::Leaf;
using testing::ShapedLeaf;

std::shared_ptr<ShapedLeaf> Shaped(Rect r, std::string shape) {
  auto l = std::make_shared<ShapedLeaf>();
  l->SetRect(r);
  l->shape = std::move(shape);
  return l;
}

TEST(PointerShape, CaptureOwnerDecidesEvenWhenEmptyOrElsewhere) {
  auto first = Shaped({0, 0, 5, 1}, "");
  auto second = Shaped({5, 0, 5, 1}, "pointer");
  auto g = std::make_shared<Group>();
  g->children = {first, second};
  EXPECT_EQ(PointerShapeAt(g.get(), 6, 0), "pointer");
  first->owns = true;
  // Over the second child, but the first holds the gesture and has no opinion there.
  EXPECT_EQ(PointerShapeAt(g.get(), 6, 0), "");
  first->shape = "grabbing";
  first->SetRect({0, 0, 10, 1});
  EXPECT_EQ(PointerShapeAt(g.get(), 6, 0), "grabbing");
}

TEST(PointerShape, LaterOverlappingChildDecides) {
  auto under = Shaped({0, 0, 10, 2}, "text");
  auto over = Shaped({2, 0, 4, 1}, "pointer");
  auto g = std::make_shared<Group>();
  g->children = {under, over};
  EXPECT_EQ(PointerShapeAt(g.get(), 3, 0), "pointer");
  EXPECT_EQ(PointerShapeAt(g.get(), 3, 1), "text");
  // An empty answer from the top child lets the one below speak.
  over->shape = "";
  EXPECT_EQ(PointerShapeAt(g.get(), 3, 0), "text");
  EXPECT_EQ(PointerShapeAt(g.get(), 30, 0), "");
  EXPECT_EQ(PointerShapeAt(nullptr, 0, 0), "");
}

TEST(PointerShape, NestedContainersAndPlainLeaves) {
  auto inner = std::make_shared<Group>();
  inner->SetRect({0, 0, 10, 10});
  inner->children = {Shaped({1, 1, 2, 2}, "pointer"), std::make_shared<Leaf>()};
  auto outer = std::make_shared<Group>();
  outer->children = {inner};
  EXPECT_EQ(PointerShapeAt(outer.get(), 1, 1), "pointer");
  EXPECT_EQ(PointerShapeAt(outer.get(), 5, 5), "");
}

TEST(PointerCapture, InvalidateFallsBackToCancel) {
  Leaf leaf;  // offers CancelPointerCapture only
  leaf.owns = true;
  EXPECT_TRUE(InvalidatePointerInteraction(&leaf));
  EXPECT_FALSE(leaf.owns);
  EXPECT_FALSE(OwnsPointerCapture(&leaf));
  EXPECT_FALSE(InvalidatePointerInteraction(&leaf));
  Group bare;  // offers nothing
  EXPECT_FALSE(InvalidatePointerInteraction(&bare));
  EXPECT_FALSE(CancelPointerCapture(nullptr));
  EXPECT_FALSE(OwnsPointerCapture(nullptr));
  SetPointerCaptureInvalidated(nullptr, [] {});
}

TEST(Focus, HasFocusedChildFindsGrandchild) {
  auto leaf = std::make_shared<Leaf>();
  auto mid = std::make_shared<Group>();
  mid->children = {std::make_shared<Leaf>(), leaf};
  auto root = std::make_shared<Group>();
  root->children = {mid};
  EXPECT_FALSE(hasFocusedChild(root.get()));
  leaf->focused = true;
  EXPECT_TRUE(hasFocusedChild(root.get()));
  EXPECT_FALSE(hasFocusedChild(nullptr));
}

TEST(ControlModifiers, ReachTwoContainersDeep) {
  auto leaf = std::make_shared<Leaf>();
  auto top = std::make_shared<Leaf>();
  auto mid = std::make_shared<Group>();
  mid->children = {leaf};
  auto root = std::make_shared<Group>();
  root->children = {top, mid};
  auto mask = std::make_shared<uint16_t>(tui::ModSuper);
  SetControlModifiers(root.get(), mask);
  ASSERT_EQ(leaf->mods, mask);
  EXPECT_EQ(top->mods, mask);
  // The reference is shared, not copied: later changes are seen.
  *mask = tui::ModCtrl;
  EXPECT_EQ(*leaf->mods, tui::ModCtrl);
}

TEST(Ownership, HandlerMayDropItsOwnContainer) {
  // The dialog is held only by its host; the button's handler closes it.
  std::shared_ptr<Group> host_slot = std::make_shared<Group>();
  auto button = std::make_shared<Leaf>();
  std::weak_ptr<Leaf> weak_button = button;
  bool ran = false;
  button->onEvent = [&host_slot, &ran](const tui::Event&) {
    host_slot->children.clear();  // the only stored reference to this button
    host_slot.reset();            // and the host's reference to the dialog
    ran = true;
    return EventHandled;
  };
  host_slot->children = {button};
  button.reset();
  std::shared_ptr<Group> dialog = host_slot;  // the host's local copy during dispatch
  EXPECT_EQ(dialog->HandleEvent(testing::Key(tui::KeyEnter)), EventHandled);
  EXPECT_TRUE(ran);
  dialog.reset();
  EXPECT_TRUE(weak_button.expired());
}

}  // namespace
}  // namespace zuv::widgets
