/*
 * Checks the event and tree conversions and the style name lookup, mostly against a live plugin
 * state. Converted values are compared as text: Shown passes a pushed value to the Lua function
 * show and returns the string it produces, so the harness in those tests must load kShowPrelude.
 * The last test goes through a render function instead and measures the trees that reach the
 * widget descriptions.
 */
#include "plugin/panels/lua_convert.h"

#include <gtest/gtest.h>

#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_testutil.h"
#include "plugin/styles.h"

namespace zuv::plugin {
namespace {

using testing::PanelHarness;

// Runs push on the plugin's state and shows the pushed value with the test prelude.
std::string Shown(Plugin& p, const std::function<void(lua_State*)>& push) {
  // The function show goes on the stack before its argument, as lua_call expects, so push must add
  // exactly one value. The result is copied out while the string is still on the stack.
  std::string out;
  auto err = runProtected(p.State(), [&](lua_State* L) {
    lua_getglobal(L, "show");
    push(L);
    lua_call(L, 1, 1);
    out = lua_tostring(L, -1);
  });
  EXPECT_FALSE(err) << err.message();
  return out;
}

TEST(LuaConvert, KeyAndMouseEvents) {
  PanelHarness h(testing::kShowPrelude);
  const uint16_t superToo = tui::ModCtrl | tui::ModSuper;
  struct Case {
    tui::Event ev;
    uint16_t mods;
    const char* want;
  };
  const Case cases[] = {
      {tui::KeyEvent{'S', "", tui::ModCtrl}, 0, R"({key="Ctrl-S",mod="ctrl",type="key"})"},
      {tui::KeyEvent{tui::KeyRune, "a", 0}, 0, R"({key="a",rune="a",type="key"})"},
      {tui::KeyEvent{tui::KeyRune, "é!", 0}, 0, R"({key="é",rune="é",type="key"})"},
      {tui::KeyEvent{tui::KeyRune, "s", tui::ModSuper}, superToo, R"({key="Ctrl-S",mod="ctrl",type="key"})"},
      // Super not allowed: the event is reported as it came.
      {tui::KeyEvent{tui::KeyRune, "s", tui::ModSuper}, 0, R"({key="s",mod="super",rune="s",type="key"})"},
      {tui::KeyEvent{tui::KeyBacktab, "", tui::ModShift}, 0, R"({key="Backtab",mod="shift",type="key"})"},
      {tui::KeyEvent{tui::KeyUp, "", tui::ModCtrl | tui::ModAlt | tui::ModShift}, 0,
       R"({key="Up",mod="ctrl+alt+shift",type="key"})"},
      {tui::KeyEvent{tui::KeyNUL, "", 0}, 0, R"({key="Ctrl-Space",type="key"})"},
      {tui::MouseEvent{3, 4, tui::ButtonSecondary | tui::ButtonPrimary, 0}, 0,
       R"({button="left",type="mouse",x=3,y=4})"},
      {tui::MouseEvent{0, 0, tui::ButtonMiddle | tui::ButtonSecondary, 0}, 0,
       R"({button="right",type="mouse",x=0,y=0})"},
      {tui::MouseEvent{1, 1, tui::WheelDown, 0}, 0, R"({button="wheel_down",type="mouse",x=1,y=1})"},
      {tui::MouseEvent{1, 1, 0, 0}, 0, R"({button="none",type="mouse",x=1,y=1})"},
      {tui::FocusEvent{true}, 0, "nil"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(*h.p,
                    [&](lua_State* L) {
                      // Events without a table push nothing, so a nil is pushed to keep the one
                      // argument that Shown needs; the focus case expects to see it.
                      if (!eventToLua(L, c.ev, c.mods)) lua_pushnil(L);
                    }),
              c.want);
  }
}

TEST(LuaConvert, StyleNames) {
  EXPECT_EQ(StyleByName("danger"), (std::pair<term::Style, bool>{61, true}));
  EXPECT_EQ(StyleByName("syntax_readonly_variable"), (std::pair<term::Style, bool>{57, true}));
  // Names are matched with their case, and a failed lookup gives style 0 with false. In the other
  // direction, 33 is expected to fall back to "default".
  EXPECT_EQ(StyleByName("Danger"), (std::pair<term::Style, bool>{0, false}));
  EXPECT_EQ(NameByStyle(0), "default");
  EXPECT_EQ(NameByStyle(105), "highlight_strong");
  EXPECT_EQ(NameByStyle(33), "default");
}

// The input mixes in values that need converting or dropping: the number 2 must become the ID "2",
// muted = 0 counts as true as in Lua, and the "skip" strings must vanish from both the list and
// the actions.
TEST(LuaConvert, TreeNodesBothWays) {
  PanelHarness h(std::string(testing::kShowPrelude) + R"(
items = {
  {id = "a", label = "A", children = {}},
  {id = 2, label = "B", icon = "i", badge = "b", muted = 0, icon_style = "danger",
   actions = {{icon = "x", command = "del"}, "skip"}, children = {{id = "c"}}},
  "skip",
})");
  std::vector<widgets::TreeNodePtr> nodes;
  ASSERT_FALSE(runProtected(h.p->State(), [&](lua_State* L) {
    lua_getglobal(L, "items");
    nodes = LuaTableToTreeNodes(L, -1);
  }));
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_FALSE(nodes[0]->Expandable);  // empty children
  EXPECT_TRUE(nodes[1]->Expandable);
  EXPECT_EQ(nodes[1]->ID, "2");
  EXPECT_TRUE(nodes[1]->Muted);
  EXPECT_EQ(nodes[1]->IconStyle, 61);
  ASSERT_EQ(nodes[1]->Actions.size(), 1u);
  EXPECT_EQ(nodes[1]->Actions[0].Command, "del");
  EXPECT_EQ(Shown(*h.p, [&](lua_State* L) { TreeNodeToLua(L, *nodes[0]); }),
            R"({expanded=false,id="a",label="A",muted=false})");
  EXPECT_EQ(
      Shown(*h.p, [&](lua_State* L) { TreeNodeToLua(L, *nodes[1]); }),
      R"({badge="b",children={1={expanded=false,id="c",label="",muted=false}},expanded=false,icon="i",id="2",label="B",muted=true})");
}

// Callers pass 1 as the depth of the top list. An empty list does not raise maxDepth, so a leaf
// adds no level: one node with one child gives a count of 2 and a depth of 2.
size_t CountNodes(const std::vector<widgets::TreeNodePtr>& ns, int depth, int* maxDepth) {
  if (!ns.empty()) *maxDepth = std::max(*maxDepth, depth);
  size_t n = ns.size();
  for (const auto& c : ns) n += CountNodes(c->Children, depth + 1, maxDepth);
  return n;
}

TEST(LuaConvert, HostileTreesStayFinite) {
  struct Row {
    const char* file;
    size_t maxNodes;
  };
  for (const Row& r : {Row{"self_tree.lua", 1}, Row{"shared_tree.lua", static_cast<size_t>(kMaxTreeNodes)}}) {
    SCOPED_TRACE(r.file);
    auto h = PanelHarness::FromFile(r.file);
    ASSERT_FALSE(h.Render());
    int depth = 0;
    size_t n = CountNodes(h.Descs()[0].Items, 1, &depth);
    EXPECT_LE(n, r.maxNodes);
    EXPECT_GE(n, 1u);
    EXPECT_LE(depth, kMaxTreeDepth);
  }
  // A chain deeper than the bound is cut at it.
  PanelHarness deep(R"(
function render(p)
  local n = {id = "x"}
  for i = 1, 500 do n = {id = "x", children = {n}} end
  p:tree({items = {n}})
end)");
  ASSERT_FALSE(deep.Render());
  int depth = 0;
  CountNodes(deep.Descs()[0].Items, 1, &depth);
  // The chain has 501 levels, the first node and 500 wrappers around it. Asking for exactly the
  // limit, not just at most, also catches a bound that cuts one level early.
  EXPECT_EQ(depth, kMaxTreeDepth);
}

}  // namespace
}  // namespace zuv::plugin
