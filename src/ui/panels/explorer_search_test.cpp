/*
 * Drives the filter box over a small tree held in memory, handing key and mouse events straight to
 * HandleEvent. Fixture gives the debounce a manual clock and runs both its work and its delivery
 * inline, so a filter takes effect inside the Advance call that completes the pause. Results are
 * read from the tree's flattened rows, the selected ID, and the commands and keys the tree's hooks
 * recorded.
 */
#include "ui/panels/explorer_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asynctask/manual_clock_testing.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using namespace std::chrono_literals;
using V = std::vector<std::string>;
using widgets::TreeNode;
using widgets::TreeNodePtr;

TreeNodePtr node(std::string label, std::vector<TreeNodePtr> kids = {}, bool folder = false, bool open = false) {
  auto n = std::make_shared<TreeNode>();
  // The ID is copied from the label before the label is moved away. Tests select by these IDs, so
  // labels must be unique within the tree.
  n->ID = label;
  n->Label = std::move(label);
  n->Children = std::move(kids);
  // Children alone make a row expandable; the folder flag is needed for one without any, such as
  // lazy.
  n->Expandable = folder || !n->Children.empty();
  n->Expanded = open;
  return n;
}

tui::Event key(std::string text) { return tui::KeyEvent{tui::KeyRune, std::move(text), 0}; }
tui::Event key(tui::Key k) { return tui::KeyEvent{k, "", 0}; }

// proj (open): src (closed, its main.c loaded), docs (open) with Readme.md, lazy (never
// opened), Makefile.
struct Fixture {
  std::shared_ptr<asynctask::testing::ManualClock> clock = std::make_shared<asynctask::testing::ManualClock>();
  V activated, treeKeys;
  std::shared_ptr<widgets::TreeWidget> tree;
  std::shared_ptr<ExplorerSearchWidget> w;

  Fixture() {
    widgets::TreeConfig c;
    c.Items = {node("proj",
                    {node("src", {node("main.c")}, true, false), node("docs", {node("Readme.md")}, true, true),
                     node("lazy", {}, true), node("Makefile")},
                    true, true)};
    c.EmptyText = "Empty";
    c.OnCommand = [this](const std::string& cmd, const TreeNodePtr& n) { activated.push_back(cmd + " " + n->ID); };
    // Records every key that reaches this hook but claims only "r", which lets a test tell a key
    // typed into the field from one the tree received.
    c.OnKey = [this](const tui::KeyEvent& k, const TreeNodePtr&) {
      treeKeys.push_back(k.text);
      return k.text == "r";
    };
    tree = widgets::NewTreeWidget(std::move(c));
    w = NewExplorerSearchWidget(tree, "");
    asynctask::TaskOptions o;
    o.Delay = 350ms;
    o.Clock = clock;
    // Jobs run on the calling thread, so no test has to wait for another one.
    o.Run = [](std::function<void()> job) { job(); };
    w->Debounce = std::make_shared<asynctask::Task<bool>>(
        [](std::function<void()> fn) {
          fn();
          return base::Error();
        },
        std::move(o));
    w->SetFocused(true);
  }
  void type(const std::string& text) {
    // Sends one event per byte, which suits the plain ASCII texts used here.
    for (char ch : text) w->HandleEvent(key(std::string(1, ch)));
  }
  V rows() const {
    V out;
    for (const TreeNodePtr& n : tree->FlatList()) out.push_back(n->Label);
    return out;
  }
  std::string selected() const {
    auto s = tree->Selected();
    return s ? s->ID : "";
  }
};

// main.c is absent because src starts closed, although its node is loaded and a filter can find
// it.
const V kAll{"proj", "src", "docs", "Readme.md", "lazy", "Makefile"};

TEST(ExplorerSearch, SlashOpensTheFieldAndASecondSlashIsTyped) {
  Fixture f;
  EXPECT_EQ(f.w->FocusedInput(), nullptr);
  f.w->HandleEvent(key("/"));
  EXPECT_TRUE(f.w->Visible() && f.w->Editing());
  EXPECT_EQ(f.w->FocusedInput(), f.w->Input);
  EXPECT_TRUE(f.w->Input->IsFocused());
  EXPECT_EQ(f.w->Input->Text(), "");
  f.type("/r");
  EXPECT_EQ(f.w->Input->Text(), "/r");
  EXPECT_TRUE(f.treeKeys.empty());  // "r" did not reach the tree's reload key
  f.w->HandleEvent(key(tui::KeyEsc));
  EXPECT_FALSE(f.w->Visible());
  f.type("r");
  EXPECT_EQ(f.treeKeys, V{"r"});
}

TEST(ExplorerSearch, TypedTextFiltersAfterThePauseInAnyCase) {
  Fixture f;
  f.type("/");
  f.type("MAI");
  // One millisecond short of the 350 ms pause, so nothing is filtered yet.
  f.clock->Advance(349ms);
  EXPECT_EQ(f.rows(), kAll);
  f.type("N");  // a keystroke restarts the pause
  f.clock->Advance(349ms);
  EXPECT_EQ(f.rows(), kAll);
  f.clock->Advance(1ms);
  // The closed folder's loaded file is found, under its folders.
  EXPECT_EQ(f.rows(), (V{"proj", "src", "main.c"}));
  EXPECT_EQ(f.selected(), "main.c");
  EXPECT_EQ(f.w->Query(), "main");
  // SetText runs the same change hook as typing, so this text waits for the pause too.
  f.w->Input->SetText("readme");
  f.clock->Advance(350ms);
  EXPECT_EQ(f.selected(), "Readme.md");
  // Nothing found leaves the selection.
  f.type("x");
  // The field now holds "readmex", which no label contains.
  f.clock->Advance(350ms);
  EXPECT_TRUE(f.rows().empty());
  EXPECT_EQ(f.tree->Config.EmptyText, "No results");
  // Clearing the field drops the filter at once.
  f.w->Input->SetText("");
  EXPECT_EQ(f.rows(), kAll);
  EXPECT_EQ(f.tree->Config.EmptyText, "Empty");
  EXPECT_EQ(f.selected(), "Readme.md");
}

TEST(ExplorerSearch, UpAndDownMoveBetweenMatchesAndEnterAppliesThePendingText) {
  Fixture f;
  // The slash opens the field and the dot becomes its text; the dot matches main.c and Readme.md
  // only.
  f.type("/.");
  // Enter before the pause: the text applies first, then the first match opens.
  f.w->HandleEvent(key(tui::KeyEnter));
  EXPECT_EQ(f.rows(), (V{"proj", "src", "main.c", "docs", "Readme.md"}));
  EXPECT_EQ(f.activated, V{"activate main.c"});
  f.w->HandleEvent(key(tui::KeyDown));
  EXPECT_EQ(f.selected(), "Readme.md");  // "docs" only shows as an ancestor
  // No match lies below Readme.md and the search does not wrap, so the selection stays.
  f.w->HandleEvent(key(tui::KeyDown));
  EXPECT_EQ(f.selected(), "Readme.md");
  f.w->HandleEvent(key(tui::KeyUp));
  f.w->HandleEvent(key(tui::KeyUp));
  EXPECT_EQ(f.selected(), "main.c");
  // Enter on a folder toggles it.
  f.w->Input->SetText("docs");
  // The pending "docs" is applied first, which moves the selection from main.c to docs; only then
  // does Enter toggle that row.
  f.w->HandleEvent(key(tui::KeyEnter));
  EXPECT_EQ(f.selected(), "docs");
  EXPECT_FALSE(f.tree->Selected()->Expanded);
  f.w->HandleEvent(key(tui::KeyEsc));
  // docs was closed under the filter and stays closed without it, so Readme.md is no longer
  // listed.
  EXPECT_EQ(f.rows(), (V{"proj", "src", "docs", "lazy", "Makefile"}));
  EXPECT_EQ(f.w->Input->Text(), "");
}

TEST(ExplorerSearch, DrawsTheFieldAndRuleAboveTheTree) {
  Fixture f;
  widgets::VirtualSurface s{30, 6};
  f.w->SetRect({0, 0, 30, 6});
  f.w->Render(s);
  EXPECT_NE(s.RowText(0).find("proj"), std::string::npos);  // hidden: the tree fills the panel
  f.type("/");
  f.w->Render(s);
  EXPECT_EQ(s.RowText(0), " \u276F Search in Folders        \u2715 ");
  std::string rule;
  for (int i = 0; i < 30; ++i) rule += "\u2500";
  EXPECT_EQ(s.RowText(1), rule);
  EXPECT_EQ(s.CellAt(0, 1)->Style, widgets::StyleBorder);
  EXPECT_NE(s.RowText(2).find("proj"), std::string::npos);
  EXPECT_EQ(f.tree->GetRect().Y, 2);
  // With a single row there is room for the field but not for the rule or the tree.
  widgets::VirtualSurface one{30, 1};
  f.w->Render(one);
  EXPECT_NE(one.RowText(0).find("Search in Folders"), std::string::npos);
}

TEST(ExplorerSearch, APressInTheTreeStopsEditingButKeepsTheFilter) {
  Fixture f;
  f.w->Debounce.reset();  // no pause: each keystroke applies
  widgets::VirtualSurface s{30, 8};
  f.w->SetRect({0, 0, 30, 8});
  f.type("/main");
  // Drawing comes before the clicks, because presses are told apart by the rectangles the last
  // Render gave the field and the tree.
  f.w->Render(s);
  EXPECT_EQ(f.rows(), (V{"proj", "src", "main.c"}));
  // Row 2 is the first tree row, below the field and the rule. The event without a button that
  // follows is the release.
  f.w->HandleEvent(tui::MouseEvent{5, 2, tui::ButtonPrimary, 0});
  f.w->HandleEvent(tui::MouseEvent{5, 2, tui::ButtonNone, 0});
  EXPECT_TRUE(f.w->Visible());
  EXPECT_FALSE(f.w->Editing());
  EXPECT_FALSE(f.w->Input->IsFocused());
  EXPECT_EQ(f.w->FocusedInput(), nullptr);
  EXPECT_EQ(f.rows(), (V{"proj", "src", "main.c"}));
  // The field still shows but no longer takes keys, so its text stays "main".
  f.type("x");  // keys go to the tree now
  EXPECT_EQ(f.w->Input->Text(), "main");
  // A press on the field's row edits again.
  f.w->HandleEvent(tui::MouseEvent{8, 0, tui::ButtonPrimary, 0});
  f.w->HandleEvent(tui::MouseEvent{8, 0, tui::ButtonNone, 0});
  EXPECT_TRUE(f.w->Editing());
  EXPECT_TRUE(f.w->Input->IsFocused());
}

}  // namespace
}  // namespace zuv::ui
