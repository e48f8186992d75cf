/*
 * Turns host key and mouse events and tree nodes into Lua tables, and reads tree nodes back from
 * tables a plugin built. A conversion to Lua leaves one new table on top of the stack and fills it
 * field by field. Reading uses a new TreeReader for each call, whose list and node methods call
 * each other and share one node budget and one path. Building tables can raise Lua errors, so
 * DispatchKeyEvent does it inside runProtected, and callers of the other functions need a
 * protected call of their own.
 */
#include "plugin/panels/lua_convert.h"

#include <algorithm>
#include <string>

#include "plugin/lua_read.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/styles.h"
#include "term/keys.h"

namespace zuv::plugin {

namespace {

void setString(lua_State* L, const char* key, std::string_view v) {
  lua_pushlstring(L, v.data(), v.size());
  lua_setfield(L, -2, key);
}

// The lead byte gives the UTF-8 length: "é!" starts with 0xC3, so two bytes are kept and "é" comes
// back. A sequence cut short yields the bytes that are there, and empty text yields a single NUL
// byte, not an empty string.
std::string firstRuneText(std::string_view text) {
  if (text.empty()) return std::string(1, '\0');
  auto b = static_cast<unsigned char>(text[0]);
  size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return std::string(text.substr(0, std::min(len, text.size())));
}

// Reads tree tables with the bounds a hostile plugin needs: depth, a node budget for
// the whole list, and no table twice on one path.
struct TreeReader {
  lua_State* L;
  // Runs on across siblings and levels without a reset, so wide and deep trees spend the same
  // budget.
  int64_t nodes = 0;
  int depth = 0;
  std::vector<const void*> path{};

  std::vector<widgets::TreeNodePtr> list(int idx) {
    std::vector<widgets::TreeNodePtr> out;
    if (!lua_istable(L, idx) || depth >= kMaxTreeDepth) return out;
    const void* self = lua_topointer(L, idx);
    // The path holds only the tables now open, since each is popped on the way out. A table shared
    // by two siblings is therefore read twice, while one that contains itself is cut.
    if (std::find(path.begin(), path.end(), self) != path.end()) return out;
    path.push_back(self);
    ++depth;
    forEachEntry(L, idx, [&](int v) {
      if (nodes >= kMaxTreeNodes || !lua_istable(L, v)) return;
      if (std::find(path.begin(), path.end(), lua_topointer(L, v)) != path.end()) return;
      out.push_back(node(v));
    });
    --depth;
    path.pop_back();
    return out;
  }

  widgets::TreeNodePtr node(int idx) {
    ++nodes;
    auto n = std::make_shared<widgets::TreeNode>();
    if (!lua_checkstack(L, 4)) return n;
    withField(L, idx, "id", [&](int v) { n->ID = luaText(L, v); });
    withField(L, idx, "label", [&](int v) { n->Label = luaText(L, v); });
    withField(L, idx, "icon", [&](int v) { n->Icon = luaText(L, v); });
    withField(L, idx, "badge", [&](int v) { n->Badge = luaText(L, v); });
    withField(L, idx, "muted", [&](int v) { n->Muted = luaFlag(L, v); });
    withField(L, idx, "expanded", [&](int v) { n->Expanded = luaFlag(L, v); });
    withField(L, idx, "expandable", [&](int v) { n->Expandable = luaFlag(L, v); });
    withField(L, idx, "icon_style", [&](int v) {
      auto [style, ok] = StyleByName(luaText(L, v));
      if (ok) n->IconStyle = style;
    });
    withField(L, idx, "actions", [&](int v) {
      if (!lua_istable(L, v)) return;
      forEachEntry(L, v, [&](int a) {
        if (!lua_istable(L, a)) return;
        widgets::Action act;
        withField(L, a, "icon", [&](int x) { act.Icon = luaText(L, x); });
        withField(L, a, "command", [&](int x) { act.Command = luaText(L, x); });
        n->Actions.push_back(std::move(act));
      });
    });
    // The node's own table joins the path too, so a child list that names its parent skips that
    // entry. Children are read after the expandable field, so a non-empty list overrides
    // expandable = false.
    withField(L, idx, "children", [&](int v) {
      if (!lua_istable(L, v)) return;
      path.push_back(lua_topointer(L, idx));
      n->Children = list(v);
      path.pop_back();
      if (!n->Children.empty()) n->Expandable = true;
    });
    return n;
  }
};

void pushTreeNode(lua_State* L, const widgets::TreeNode& n, int depth) {
  lua_createtable(L, 0, 7);
  setString(L, "id", n.ID);
  setString(L, "label", n.Label);
  if (!n.Icon.empty()) setString(L, "icon", n.Icon);
  if (!n.Badge.empty()) setString(L, "badge", n.Badge);
  lua_pushboolean(L, n.Expanded);
  lua_setfield(L, -2, "expanded");
  lua_pushboolean(L, n.Muted);
  lua_setfield(L, -2, "muted");
  if (!n.Children.empty() && depth < kMaxTreeDepth) {
    // Each level keeps its tables on the stack during the recursion, so room is asked for first;
    // luaL_checkstack raises a Lua error when there is none.
    luaL_checkstack(L, 3, "tree too deep");
    lua_createtable(L, static_cast<int>(std::min<size_t>(n.Children.size(), kMaxTreeNodes)), 0);
    int i = 0;
    for (const auto& c : n.Children) {
      // Null children use up no index, since i grows only when a node is stored, and the Lua list
      // stays without holes.
      if (!c) continue;
      pushTreeNode(L, *c, depth + 1);
      lua_rawseti(L, -2, ++i);
    }
    lua_setfield(L, -2, "children");
  }
}

}  // namespace

std::vector<widgets::TreeNodePtr> LuaTableToTreeNodes(lua_State* L, int idx) {
  // The reader pushes values, which would shift a relative index: with five values on the stack,
  // -1 becomes 5. Pseudo-indices, at LUA_REGISTRYINDEX and below, are kept as they are.
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  TreeReader r{L};
  return r.list(idx);
}

widgets::TreeNodePtr luaTableToTreeNode(lua_State* L, int idx) {
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  TreeReader r{L};
  return r.node(idx);
}

void TreeNodeToLua(lua_State* L, const widgets::TreeNode& n) { pushTreeNode(L, n, 0); }

bool DispatchKeyEvent(Manager& m, const tui::KeyEvent& ev, uint16_t shortcutMods) {
  return m.DispatchKeyEvent([&](Plugin& p) -> std::shared_ptr<LuaRef> {
    lua_State* L = p.State();
    if (!L) return nullptr;
    std::shared_ptr<LuaRef> table;
    // Building the table allocates in the plugin's state: inside a protected call.
    if (runProtected(L, [&](lua_State* L) {
          keyEventToLua(L, ev, shortcutMods);
          table = LuaRef::Pop(p.StateOwner(), L);
        }))
      return nullptr;
    return table;
  });
}

void keyEventToLua(lua_State* L, const tui::KeyEvent& raw, uint16_t shortcutMods) {
  // Normalizing comes first, so key and mod describe the same event: with Super allowed, Super+s
  // is reported as key Ctrl-S with mod ctrl and no rune.
  auto norm = term::ControlKeyEvent(raw, &shortcutMods);
  const tui::KeyEvent& ev = norm ? *norm : raw;
  lua_createtable(L, 0, 4);
  setString(L, "type", "key");
  if (ev.key == tui::KeyRune) {
    std::string r = firstRuneText(ev.text);
    setString(L, "key", r);
    setString(L, "rune", r);
  } else {
    setString(L, "key", tui::KeyName(ev.key));
  }
  std::string mods;
  auto add = [&](uint16_t bit, const char* name) {
    if (!(ev.mod & bit)) return;
    if (!mods.empty()) mods += '+';
    mods += name;
  };
  add(tui::ModCtrl, "ctrl");
  add(tui::ModAlt, "alt");
  add(tui::ModShift, "shift");
  add(tui::ModMeta, "super");
  if (!mods.empty()) setString(L, "mod", mods);
}

void mouseEventToLua(lua_State* L, const tui::MouseEvent& ev) {
  lua_createtable(L, 0, 4);
  setString(L, "type", "mouse");
  lua_pushnumber(L, ev.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, ev.y);
  lua_setfield(L, -2, "y");
  const char* button = "none";
  // The first match wins when several buttons are down: primary and secondary together give left.
  if (ev.buttons & tui::ButtonPrimary)
    button = "left";
  else if (ev.buttons & tui::ButtonSecondary)
    button = "right";
  else if (ev.buttons & tui::ButtonMiddle)
    button = "middle";
  else if (ev.buttons & tui::WheelUp)
    button = "wheel_up";
  else if (ev.buttons & tui::WheelDown)
    button = "wheel_down";
  setString(L, "button", button);
}

bool eventToLua(lua_State* L, const tui::Event& ev, uint16_t shortcutMods) {
  if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    keyEventToLua(L, *k, shortcutMods);
    return true;
  }
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    mouseEventToLua(L, *m);
    return true;
  }
  return false;
}

}  // namespace zuv::plugin
