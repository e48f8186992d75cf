/*
 * Exercises the tree control through its public interface: small node forests go in, synthetic key
 * and mouse events follow, and the checks read the flat rows, the selection, the callbacks and the
 * drawn cells. Mouse tests go through a helper that renders once first, because clicks are
 * resolved with the geometry and chevron columns that Render stores. Tests of keys or plain calls
 * mostly use a tree that was never drawn.
 */
#include "widgets/tree.h"

#include <gtest/gtest.h>

#include "icons/icons.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Char;
using testing::Key;
using testing::Mouse;

// The ID doubles as the label, so a row's drawn text tells which node it shows.
TreeNodePtr Node(std::string id, std::vector<TreeNodePtr> children = {}, bool expanded = false) {
  auto n = std::make_shared<TreeNode>();
  n->ID = id;
  n->Label = id;
  n->Children = std::move(children);
  n->Expanded = expanded;
  return n;
}

TreeNodePtr Heading(std::string id) {
  auto n = Node(std::move(id));
  n->Heading = true;
  return n;
}

std::vector<std::string> Ids(const TreeWidget& t) {
  std::vector<std::string> out;
  for (const TreeNodePtr& n : t.FlatList()) out.push_back(n->ID);
  return out;
}

using V = std::vector<std::string>;

TEST(Tree, SelectionSkipsHeadings) {
  auto t = NewTreeWidget({.Items = {Heading("h1"), Node("a"), Heading("h2"), Node("b")}});
  EXPECT_EQ(t->SelectedIndex(), 1);
  t->SetFocused(true);
  // Down goes from 1 to the heading at 2, and HandleEvent carries on in the same direction to 3.
  t->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(t->Selected()->ID, "b");
  t->HandleEvent(Key(tui::KeyUp));
  EXPECT_EQ(t->Selected()->ID, "a");
  t->HandleEvent(Key(tui::KeyUp));  // nothing above but a heading: back down
  EXPECT_EQ(t->Selected()->ID, "a");
  auto only = NewTreeWidget({.Items = {Heading("h")}});
  // With no other row to move to, the index stays on the heading.
  EXPECT_EQ(only->SelectedIndex(), 0);
  auto empty = NewTreeWidget({});
  EXPECT_EQ(empty->Selected(), nullptr);
  t->SetItems({Heading("x"), Node("y")});
  EXPECT_EQ(t->Selected()->ID, "y");
}

TEST(Tree, FilterShowsAncestorsAndClearingReselects) {
  auto gc = Node("gc");
  auto parent = Node("p", {Node("other"), gc});
  auto root = Node("r", {parent}, true);
  auto t = NewTreeWidget({.Items = {root, Node("z")}});
  t->SelectByID("z");
  // The match brings its ancestors with it although p is collapsed; its sibling stays hidden.
  t->SetFilter([](const TreeNode& n) { return n.ID == "gc"; });
  EXPECT_EQ(Ids(*t), (V{"r", "p", "gc"}));
  EXPECT_EQ(t->Selected()->ID, "r");  // z is hidden: the first row
  t->SelectByID("gc");
  t->SetFilter(nullptr);
  EXPECT_EQ(Ids(*t), (V{"r", "p", "z"}));
  EXPECT_EQ(t->Selected()->ID, "r");  // gc is hidden again
  EXPECT_FALSE(t->RevealID("gc"));
}

TEST(Tree, ExpandAllWhereAndExpansionRoundTrip) {
  std::vector<std::string> expanded;
  auto lazy = Node("lazy");
  lazy->Expandable = true;
  auto t = NewTreeWidget({.Items = {Node("r", {Node("a", {Node("a1")}), lazy})},
                          .OnExpand = [&expanded](const TreeNodePtr& n) { expanded.push_back(n->ID); }});
  t->ExpandAllWhere([](const TreeNode& n) { return n.ID != "a"; });
  EXPECT_EQ(expanded, (V{"lazy"}));  // only childless accepted nodes are reported
  EXPECT_EQ(Ids(*t), (V{"r", "a", "lazy"}));
  t->ExpandAll();
  IDSet saved;
  t->CollectExpanded(saved);
  EXPECT_EQ(saved, (IDSet{{"r", true}, {"a", true}, {"lazy", true}}));
  // A rebuilt forest with the same IDs, all collapsed.
  auto lazy2 = Node("lazy");
  lazy2->Expandable = true;
  t->SetItems({Node("r", {Node("a", {Node("a1")}), lazy2})});
  EXPECT_EQ(Ids(*t), (V{"r"}));
  expanded.clear();
  t->RestoreExpanded(saved);
  // Unlike ExpandAllWhere, restoring reports a as well, although it already has children.
  EXPECT_EQ(expanded, (V{"a", "lazy"}));
  EXPECT_FALSE(t->FlatList()[0]->Expanded);  // roots keep their own state
  // Writing the flag directly does not rebuild the rows, so the same items are set again to
  // flatten them.
  t->FlatList()[0]->Expanded = true;
  t->SetItems(t->Config.Items);
  EXPECT_EQ(Ids(*t), (V{"r", "a", "a1", "lazy"}));
}

// Renders on construction so that events have a layout to work with; call Draw again to see the
// effect of later changes.
struct Drawn {
  std::shared_ptr<TreeWidget> t;
  VirtualSurface s{30, 5};
  explicit Drawn(TreeConfig c) : t(NewTreeWidget(std::move(c))) { Draw(); }
  void Draw() {
    t->SetRect({0, 0, 30, 5});
    t->Render(s);
  }
};

TEST(Tree, ChevronClicksAndActivateExpandable) {
  std::vector<std::string> cmds, expands;
  TreeConfig c{.Items = {Node("dir", {Node("f")})},
               .OnCommand = [&cmds](const std::string& cmd, const TreeNodePtr& n) { cmds.push_back(cmd + ":" + n->ID); },
               .OnExpand = [&expands](const TreeNodePtr& n) { expands.push_back(n->ID); }};
  Drawn d(c);
  EXPECT_EQ(CellOf(d.s, 0, 0).Ch, icons::Rune("chevron-right"));
  // Column 5 is past the chevron, yet the click toggles: without ActivateExpandable the whole row
  // acts on a folder.
  d.t->HandleEvent(Mouse(5, 0, tui::ButtonPrimary));
  d.t->HandleEvent(Mouse(5, 0, tui::ButtonPrimary));  // held: no second toggle
  d.t->HandleEvent(Mouse(5, 0, 0));
  EXPECT_EQ(Ids(*d.t), (V{"dir", "f"}));
  EXPECT_EQ(expands, (V{"dir"}));
  d.t->HandleEvent(Mouse(5, 0, tui::ButtonPrimary));
  d.t->HandleEvent(Mouse(5, 0, 0));
  EXPECT_EQ(Ids(*d.t), (V{"dir"}));
  EXPECT_EQ(expands.size(), 1u);
  c.ActivateExpandable = true;
  // The config copy shares its node pointers with the first tree, so dir arrives collapsed, as the
  // last click left it.
  Drawn e(c);
  e.t->SetFocused(true);
  e.t->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(cmds, (V{"activate:dir"}));
  e.t->HandleEvent(Mouse(0, 0, tui::ButtonPrimary));  // the chevron column toggles
  e.t->HandleEvent(Mouse(0, 0, 0));
  EXPECT_EQ(e.t->ItemCount(), 2);
  e.t->HandleEvent(Char(" "));  // space toggles
  EXPECT_EQ(e.t->ItemCount(), 1);
}

TEST(Tree, WheelScrollsWithoutMovingSelection) {
  std::vector<TreeNodePtr> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(Node("n" + std::to_string(i)));
  Drawn d({.Items = rows});
  d.t->HandleEvent(Mouse(3, 2, tui::WheelDown));
  EXPECT_EQ(d.t->ScrollTop(), 3);
  EXPECT_EQ(d.t->SelectedIndex(), 0);
  d.Draw();
  // The selection has not changed since the last draw, so Render does not scroll back to it.
  EXPECT_EQ(d.t->ScrollTop(), 3);
  EXPECT_EQ(d.s.RowText(0).substr(0, 2), "n3");
}

TEST(Tree, SingleCharacterActionIsTyped) {
  auto n = Node("file");
  n->Actions = {{"+", "stage"}, {"ab", "two"}};
  std::vector<std::string> cmds;
  auto t = NewTreeWidget({.Items = {n},
                          .OnCommand = [&cmds](const std::string& c, const TreeNodePtr&) { cmds.push_back(c); }});
  EXPECT_EQ(t->HandleEvent(Char("+")), EventHandled);
  EXPECT_EQ(t->HandleEvent(Char("a")), EventNotHandled);
  EXPECT_EQ(cmds, (V{"stage"}));
}

TEST(Tree, RightBadgeWidths) {
  auto t = NewTreeWidget({.BadgeRight = true});
  struct Case {
    int64_t badge, want;
  };
  // 20 columns between the label start and the right side; the label is wider than 18.
  for (const Case& c : {Case{10, 9}, Case{8, 8}, Case{2, 2}}) {
    // For 10: the label is granted min(25, 9) = 9, leaving 20 - 9 - 2 = 9, so the badge is cut to
    // 9. Badges of 8 and 2 fit in that and stay whole.
    TreeNode n;
    n.Label = std::string(25, 'x');
    n.Badge = std::string(static_cast<size_t>(c.badge), 'b');
    EXPECT_EQ(t->rightBadgeWidth(n, 0, 20), c.want) << c.badge;
  }
  TreeNode tight;
  tight.Label = std::string(25, 'x');
  tight.Badge = "bbbbbb";
  // The label is granted 2, which leaves 6 - 2 - 2 = 2.
  EXPECT_EQ(t->rightBadgeWidth(tight, 0, 6), 0);  // fewer than 3 columns left
}

TEST(Tree, OneMenuPerRightPress) {
  int menus = 0;
  Drawn d({.Items = {Node("a"), Node("b")},
           .OnMenu = [&menus](const std::vector<MenuEntry>&, const TreeNodePtr&, int64_t, int64_t) { ++menus; }});
  d.t->HandleEvent(Mouse(2, 1, tui::ButtonSecondary));
  // The button is still down from the press, so moving to another column opens nothing.
  d.t->HandleEvent(Mouse(3, 1, tui::ButtonSecondary));
  d.t->HandleEvent(Mouse(3, 1, 0));
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(d.t->SelectedIndex(), 1);
}

TEST(Tree, EmptyText) {
  Drawn d({.EmptyText = "Nothing here"});
  // Text starts at column 1, hence the leading blank.
  EXPECT_EQ(d.s.RowText(0).substr(0, 13), " Nothing here");
}

}  // namespace
}  // namespace zuv::widgets
