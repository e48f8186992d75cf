/*
 * Checks which widgets survive from one frame to the next by running small Lua render functions
 * and reconciling what they declare. Each case builds a Panel, calls Frame with a number the
 * script reads as n, and compares widget pointers, widget state, the created and released counts
 * or a Lua log table. Between frames some cases change the live widgets directly, so a lost value
 * points to a rebuild or a wrong update. The counts add up over the life of a state, so the order
 * of the Frame calls matters.
 */
#include "plugin/panels/widget_state.h"

#include <gtest/gtest.h>

#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_testutil.h"
#include "widgets/button.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/markdown_view.h"
#include "widgets/scroll_view.h"
#include "widgets/table.h"
#include "widgets/tabs.h"
#include "widgets/tree.h"

namespace zuv::plugin {
namespace {

using testing::PanelHarness;

// A plugin whose render declares what the global "frame" function declares for the
// global frame number n, reconciled into one state.
struct Panel {
  PanelHarness h;
  WidgetState state;
  PanelEnv env;

  explicit Panel(const std::string& src) : h(std::string(testing::kShowPrelude) + "n = 0\nlog = {}\n" + src) {
    env.plugin = h.p;
  }
  // Renders frame n and reconciles it.
  std::shared_ptr<widgets::VStackWidget> Frame(int n) {
    lua_pushnumber(h.p->State(), n);
    lua_setglobal(h.p->State(), "n");
    auto err = h.Render();
    EXPECT_FALSE(err) << err.message();
    return state.Reconcile(h.Descs(), env);
  }
  template <typename W>
  W* At(size_t i) const {
    // Gives null when the widget has another type; an index past the end throws, because at()
    // checks it.
    return dynamic_cast<W*>(state.items.at(i).get());
  }
  std::string Log() { return Eval("table.concat(log, ',')"); }
  std::string Eval(const std::string& expr) {
    std::string out;
    auto err = runProtected(h.p->State(), [&](lua_State* L) {
      std::string code = "return " + expr;
      // A chunk that does not compile leaves its message on the stack; raising it lets
      // runProtected hand it back as err.
      if (luaL_loadstring(L, code.c_str()) != 0) lua_error(L);
      lua_call(L, 0, 1);
      // lua_tostring gives null for nil or a table, and a std::string must not be assigned from a
      // null pointer.
      out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
    });
    EXPECT_FALSE(err) << err.message();
    return out;
  }
};

const char* kTreeItems =
    "{{id='a', label='A', children={{id='a1'}, {id='a2'}}}, {id='b', label='B', children={{id='b1'}}}, "
    "{id='c'}}";

TEST(WidgetState, SameKindsReuseEverything) {
  Panel p(std::string("function render(q) q:label('x'); q:tree({items = ") + kTreeItems +
          "}); q:label('y') end");
  p.Frame(1);
  EXPECT_EQ(p.state.stats.created, 3);
  auto* tree = p.At<widgets::TreeWidget>(1);
  ASSERT_TRUE(tree);
  // An open node and a selection are state that the declaration does not mention. updateTree has
  // to carry both across its own SetItems call, or frame 2 would lose them.
  tree->Config.Items[0]->Expanded = true;
  tree->SetItems(tree->Config.Items);
  tree->SetSelectedIndex(2);
  auto before = p.state.items;
  p.Frame(2);
  EXPECT_EQ(p.state.stats.created, 3);
  EXPECT_EQ(p.state.stats.released, 0);
  EXPECT_EQ(p.state.items, before);
  EXPECT_TRUE(tree->Config.Items[0]->Expanded);
  EXPECT_EQ(tree->SelectedIndex(), 2);
}

TEST(WidgetState, AnInsertedLabelShiftsKeysAndRebuilds) {
  Panel p(R"(function render(q)
  q:label("first")
  if n == 2 then q:label("inserted") end
  q:tree({items = {{id = "t"}}})
  q:label("last")
end)");
  // Frame 1 has the keys label:0, tree:0, label:1. In frame 2 only slot 0 agrees, so slots 1 to 3
  // are built and the two unmatched old widgets are released.
  p.Frame(1);
  auto before = p.state.items;
  p.Frame(2);
  ASSERT_EQ(p.state.items.size(), 4u);
  EXPECT_EQ(p.state.items[0], before[0]);
  for (size_t i = 1; i < 4; ++i) EXPECT_NE(p.state.items[i], before[1]) << i;
  EXPECT_NE(p.state.items[2], before[1]);
  EXPECT_EQ(p.state.stats.created, 3 + 3);
  EXPECT_EQ(p.state.stats.released, 2);
  EXPECT_EQ(p.state.keys, (std::vector<std::string>{"label:0", "label:1", "tree:0", "label:2"}));
}

TEST(WidgetState, ImagesMoveWithTheirBytes) {
  Panel p(R"(function render(q)
  if n == 1 then q:label("a"); q:label("b"); q:image({data = "PIC"}) end
  if n == 2 then q:image({data = "PIC"}) end
  if n == 3 then q:image({data = "PIC"}); q:image({data = "PIC"}) end
  if n == 4 then q:label("x"); q:image({data = "PIC"}) end
end)");
  p.Frame(1);
  auto img = p.state.items[2];
  // The image at slot 0 does not match the label that stood there; the second pass then finds its
  // bytes at old index 2.
  p.Frame(2);
  EXPECT_EQ(p.state.items[0], img);  // moved from 2 to 0 with its picture
  // Slot 0 keeps its image directly, so the second declaration finds no unused picture and gets a
  // new widget.
  p.Frame(3);
  auto first = p.state.items[0], second = p.state.items[1];
  EXPECT_EQ(first, img);
  int64_t released = p.state.stats.released;
  // The label now takes slot 0 and neither slot matches. Both old images are free, the search from
  // index 0 takes the first, and the second is the one release.
  p.Frame(4);
  EXPECT_EQ(p.state.items[1], first);  // the first old image in index order
  EXPECT_EQ(p.state.stats.released, released + 1);
  EXPECT_NE(p.state.items[1], second);
}

TEST(WidgetState, ChildrenMatchByKindAndAListKeepsATreesExpansion) {
  Panel p(std::string("items = ") + kTreeItems + R"(
function render(q)
  q:vstack({render = function(c)
    if n == 1 then c:tree({items = items}) else c:list({items = items}) end
    if n == 3 then c:scrollview({}) else c:markdown("text") end
  end})
end)");
  p.Frame(1);
  auto* stack = p.At<widgets::VStackWidget>(0);
  ASSERT_TRUE(stack);
  auto tree = stack->Children[0];
  auto* t = dynamic_cast<widgets::TreeWidget*>(tree.get());
  t->Config.Items[1]->Expanded = true;
  t->SetItems(t->Config.Items);
  // Children match by position and kind without keys, and a list is a TreeWidget too, so the same
  // object serves both and keeps b open.
  p.Frame(2);
  EXPECT_EQ(stack->Children[0], tree);
  EXPECT_TRUE(t->Config.Items[1]->Expanded);
  // A scroll view declared where a Markdown view was is rebuilt, not left showing the text.
  auto md = stack->Children[1];
  p.Frame(3);
  EXPECT_NE(stack->Children[1], md);
  auto* sv = dynamic_cast<widgets::ScrollViewWidget*>(stack->Children[1].get());
  ASSERT_TRUE(sv);
  EXPECT_EQ(dynamic_cast<widgets::MarkdownWidget*>(sv->Child.get()), nullptr);
}

TEST(WidgetState, AlternatingKindsReleaseTheOldWidgets) {
  Panel p(R"(function render(q)
  local k = n % 3
  if k == 0 then q:tree({}) elseif k == 1 then q:list({}) else q:label("x") end
end)");
  // One top-level widget is alive after each frame, so the totals differ by one however many
  // rebuilds took place.
  for (int i = 0; i < 30; ++i) p.Frame(i);
  // tree/list share a widget; every change to or from the label builds one and drops one.
  EXPECT_EQ(p.state.stats.created - p.state.stats.released, 1);
}

TEST(WidgetState, CreationDefaults) {
  Panel p(R"(function render(q)
  q:button({label = "a"})
  q:button({label = "b", padding_left = 0})
  q:input({})
  q:input({value = "v", on_change = function(t) log[#log + 1] = "change " .. t end})
  q:input({clear_on_submit = true, on_submit = function(t) log[#log + 1] = "submit " .. t end,
           on_change = function(t) log[#log + 1] = "change '" .. t .. "'" end})
  q:table({rows = {{"1"}, {"2"}}, selected = 3})
  q:progress({})
  q:markdown("m")
  q:tree({items = {{id = "x"}}, key_commands = {d = "delete"},
          on_command = function(cmd, node) log[#log + 1] = cmd .. " " .. node.id end})
end)");
  p.Frame(1);
  auto* b1 = p.At<widgets::ButtonWidget>(0);
  auto* b2 = p.At<widgets::ButtonWidget>(1);
  // Declaring padding_left alone drops the default on both sides: the sum goes from 2 to 0.
  EXPECT_EQ(b1->Box.PaddingLeft + b1->Box.PaddingRight, 2);
  EXPECT_EQ(b2->Box.PaddingLeft + b2->Box.PaddingRight, 0);
  EXPECT_EQ(p.At<widgets::InputWidget>(2)->Config.Prefix, " \u276F ");
  EXPECT_EQ(p.At<widgets::InputWidget>(3)->Text(), "v");
  auto* in = p.At<widgets::InputWidget>(4);
  // SetText reports through on_change. The submit callback then passes the text to the plugin and
  // clears the field, which reports an empty change; the log further down pins this order. It also
  // shows that creating the field above with the value v reported nothing.
  in->SetText("typed");
  in->Config.OnSubmit(in->Text());
  EXPECT_EQ(in->Text(), "");
  // Rows count from 1 in the script: 3 becomes index 2 and is cut to 1, the last of two rows.
  EXPECT_EQ(p.At<widgets::TableWidget>(5)->SelectedIndex(), 1);
  EXPECT_EQ(p.At<widgets::ProgressWidget>(6)->Config.Char, U'\u2584');
  auto* sv = p.At<widgets::ScrollViewWidget>(7);
  EXPECT_EQ(dynamic_cast<widgets::MarkdownWidget*>(sv->Child.get())->MaxWidth, 80);
  auto* tree = p.At<widgets::TreeWidget>(8);
  // A key that is no rune is declined; the rune d is mapped to delete and reported as handled.
  EXPECT_FALSE(tree->Config.OnKey(tui::KeyEvent{tui::KeyDown, "", 0}, tree->Config.Items[0]));
  EXPECT_TRUE(tree->Config.OnKey(tui::KeyEvent{tui::KeyRune, "d", 0}, tree->Config.Items[0]));
  EXPECT_EQ(p.Log(), "change 'typed',submit typed,change '',delete x");
  // The host's Markdown width applies when the declaration gives none.
  p.env.host.MarkdownWrapWidth = 60;
  p.state = WidgetState();
  p.Frame(1);
  sv = p.At<widgets::ScrollViewWidget>(7);
  EXPECT_EQ(dynamic_cast<widgets::MarkdownWidget*>(sv->Child.get())->MaxWidth, 60);
  // A kind outside the table.
  WidgetDesc d;
  // No case of the kind switch covers this value, so creation has to fall back to a label.
  d.Kind = static_cast<WidgetKind>(99);
  auto w = createWidget(p.env, d, p.state.stats);
  EXPECT_EQ(dynamic_cast<widgets::LabelWidget*>(w.get())->Config.Text, "unknown widget");
}

TEST(WidgetState, UpdateRules) {
  Panel p(R"(
rows = {}
for i = 1, 10 do rows[i] = {id = "r" .. i} end
function render(q)
  if n == 1 then q:label({text = "l", style = "danger"}) else q:label("l") end
  q:input({})
  q:input({value = ""})
  q:tree({items = n == 1 and rows or {rows[1], rows[2], rows[3]}})
  q:table({rows = {{"1"}, {"2"}, {"3"}}})
  q:button({label = n == 1 and "one" or "two", disabled = n == 2})
  q:tabs({items = {{id = "a"}, {id = "b"}}, active = "a", on_change = function(id) log[#log + 1] = "tab " .. id end})
end)");
  p.Frame(1);
  p.At<widgets::InputWidget>(1)->SetText("typed");
  p.At<widgets::InputWidget>(2)->SetText("gone");
  p.At<widgets::TreeWidget>(3)->SetSelectedIndex(9);
  p.At<widgets::TableWidget>(4)->SetSelectedIndex(2);
  auto* button = p.At<widgets::ButtonWidget>(5);
  p.state.focus->SetActive(true);
  ASSERT_TRUE(p.state.focus->Focus(button));
  auto buttonPtr = p.state.items[5];
  p.Frame(2);
  // Frame 2 declares no style, and updateWidget then leaves the earlier one in place.
  EXPECT_EQ(p.At<widgets::LabelWidget>(0)->Config.Style, 61);
  // No declared value leaves the typed text alone, while a declared empty string, as in the next
  // field, replaces it.
  EXPECT_EQ(p.At<widgets::InputWidget>(1)->Text(), "typed");
  EXPECT_EQ(p.At<widgets::InputWidget>(1)->Cursor(), 5);
  EXPECT_EQ(p.At<widgets::InputWidget>(2)->Text(), "");
  // Index 9 of ten rows ends on the last of three, whereas the table's index 2 still fits its
  // three rows.
  EXPECT_EQ(p.At<widgets::TreeWidget>(3)->SelectedIndex(), 2);
  EXPECT_EQ(p.At<widgets::TableWidget>(4)->SelectedIndex(), 2);
  // The new label causes a fresh button to be copied into the old object, so the pointer stays
  // valid and focus is kept.
  EXPECT_EQ(p.state.items[5], buttonPtr);
  EXPECT_EQ(button->Config.Label, "two");
  EXPECT_TRUE(button->IsFocused());
  EXPECT_TRUE(button->Disabled);
  auto* tabs = p.At<widgets::TabsWidget>(6);
  // Clicking b differs from the declared tab a and is reported; clicking a again equals the
  // declared tab and is not.
  tabs->Config.OnTabClick(1);
  tabs->Config.OnTabClick(0);
  EXPECT_EQ(p.Log(), "tab b");
}

}  // namespace
}  // namespace zuv::plugin
