/*
 * Drives the panel registry without a real screen and compares the panel list, the stored order
 * and the strip's items after each group of calls. The strip's callbacks are called directly in
 * place of mouse input. Widgets are plain recorders, since only their identity matters here.
 */
#include "ui/workbench/tabbed_panel.h"

#include <gtest/gtest.h>

#include "ui/workbench/fakes_test.h"

namespace zuv::ui {
namespace {

using Ids = std::vector<std::string>;

widgets::WidgetPtr leaf() { return std::make_shared<testing::Recorder>(); }

TEST(TabbedPanelTest, PreferredOrderSurvivesUnregisteredPanels) {
  TabbedPanel p;
  std::vector<Ids> stored;
  p.OnPanelReorder = [&](const Ids& ids) { stored.push_back(ids); };
  // The order is set before any panel exists, and x is never registered, so both AddPanel's
  // sorting and the kept slot are exercised.
  p.SetPanelOrder({"b", "x", "a"});
  p.AddPanel("a", "A", leaf());
  p.AddPanel("b", "B", leaf());
  p.AddPanel("c", "C", leaf());
  EXPECT_EQ(p.PanelIDs(), (Ids{"b", "a", "c"}));
  EXPECT_EQ(p.ActivePanel, "a") << "the first registered panel is active";
  // Takes c from the end to the front. Only slots of registered ids are refilled, so x stays
  // second in the stored order.
  EXPECT_TRUE(p.MovePanel(2, 0));
  EXPECT_EQ(p.PanelIDs(), (Ids{"c", "b", "a"}));
  EXPECT_EQ(p.PreferredOrder(), (Ids{"c", "x", "b", "a"}));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (Ids{"c", "x", "b", "a"}));
  EXPECT_FALSE(p.MovePanel(0, 0));
  EXPECT_FALSE(p.MovePanel(0, 3));
  ASSERT_EQ(p.Tabs->Config.Items.size(), 3u);
  EXPECT_EQ(p.Tabs->Config.Items[0].ID, "c");
  EXPECT_TRUE(p.Tabs->Config.Items[2].Active);

  // The panels stand as {c, b, a} here; c is missing from the new list and therefore sorts last.
  p.SetPanelOrder({"", "a", "a", "b"});
  EXPECT_EQ(p.PreferredOrder(), (Ids{"a", "b"}));
  EXPECT_EQ(p.PanelIDs(), (Ids{"a", "b", "c"}));
}

TEST(TabbedPanelTest, RemoveActivationAndWrap) {
  TabbedPanel p;
  std::vector<std::string> changes;
  p.OnPanelChange = [&](const std::string& id) { changes.push_back(id); };
  p.AddPanel("a", "A", leaf());
  p.AddPanel("b", "B", leaf());
  p.AddPanel("c", "C", leaf());
  p.SetActivePanel("c");
  p.NextPanel();
  EXPECT_EQ(p.ActivePanel, "a") << "Next wraps";
  p.PrevPanel();
  EXPECT_EQ(p.ActivePanel, "c") << "Prev wraps";
  // An unknown id leaves the active panel alone and reports nothing, hence three changes below and
  // not four.
  p.SetActivePanel("nope");
  EXPECT_EQ(changes, (Ids{"c", "a", "c"}));

  // c is both active and last, so the index is clamped to the new last panel.
  p.RemovePanel("c");
  EXPECT_EQ(p.ActivePanel, "b") << "the new last panel";
  EXPECT_EQ(changes.size(), 3u) << "removal does not report a change";
  p.RemovePanel("a");
  p.RemovePanel("b");
  EXPECT_EQ(p.ActivePanel, "");
  EXPECT_EQ(p.ActiveWidget(), nullptr);
  EXPECT_EQ(p.ActivePanelIndex(), -1);
}

TEST(TabbedPanelTest, FlagsIconsAndMoves) {
  TabbedPanel p;
  p.AddPanel("a", "Alpha", leaf());
  p.AddPanel("b", "Beta", leaf());
  p.FlagPanel("a");
  EXPECT_FALSE(p.Tabs->Config.Items[0].Flagged) << "the active panel is never flagged";
  p.FlagPanel("b");
  EXPECT_TRUE(p.Tabs->Config.Items[1].Flagged);
  EXPECT_TRUE(p.Tabs->Config.Items[1].Dirty);
  // Activation clears the flag and the dirty mark that FlagPanel had set with it.
  p.SetActivePanel("b");
  EXPECT_FALSE(p.Tabs->Config.Items[1].Flagged);
  EXPECT_FALSE(p.Tabs->Config.Items[1].Dirty);

  p.SetPanelIcon("a", "@");
  p.SetTabStyle("icon");
  EXPECT_EQ(p.Tabs->Config.Items[0].Label, "@");
  EXPECT_EQ(p.Tabs->Config.Items[1].Label, "Beta") << "no icon: the title";
  p.SetTabStyle("label-icon");
  EXPECT_EQ(p.Tabs->Config.Items[0].Label, "@ Alpha");

  EXPECT_TRUE(p.CanMoveActivePanel(-1));
  EXPECT_FALSE(p.CanMoveActivePanel(1));
  EXPECT_TRUE(p.MoveActivePanel(-1));
  EXPECT_EQ(p.PanelIDs(), (Ids{"b", "a"}));

  // The mark exists only in the strip, so the style change below shows whether a rebuild preserves
  // it.
  p.SetPanelDirty("a", true);
  p.SetTabStyle("");
  EXPECT_TRUE(p.Tabs->Config.Items[1].Dirty) << "the dirty mark is carried over a resync";
  auto other = leaf();
  p.ReplacePanelWidget("a", other);
  EXPECT_EQ(p.PanelWidget("a"), other);
}

TEST(TabbedPanelTest, StripClicksActivate) {
  TabbedPanel p;
  p.AddPanel("a", "A", leaf());
  p.AddPanel("b", "B", leaf());
  p.InitTabClick();
  p.Tabs->Config.OnTabClick(1);
  EXPECT_EQ(p.ActivePanel, "b");
  // Index 7 is beyond the two panels, and the callback must ignore it.
  p.Tabs->Config.OnTabClick(7);
  EXPECT_EQ(p.ActivePanel, "b");
  // The drag callback takes the same path as MovePanel, so a lands at index 1.
  p.Tabs->Config.OnReorder(0, 1);
  EXPECT_EQ(p.PanelIDs(), (Ids{"b", "a"}));
}

}  // namespace
}  // namespace zuv::ui
