// Host events and tree nodes as the Lua tables plugins see, and tree nodes read back
// from plugin tables.
#pragma once

#include <cstdint>
#include <vector>

#include "tui/event.h"
#include "widgets/tree.h"

struct lua_State;

namespace zuv::plugin {

class Manager;

// Tree tables are read at most this deep and this many nodes per list; a table already
// on the path from the root is skipped.
inline constexpr int kMaxTreeDepth = 100;
inline constexpr int64_t kMaxTreeNodes = 100'000;

// Pushes the table of a key or mouse event and returns true; pushes nothing for other
// events. shortcutMods is the setting that lets Super stand for Ctrl (0: Ctrl only).
bool eventToLua(lua_State* L, const tui::Event& ev, uint16_t shortcutMods);
void keyEventToLua(lua_State* L, const tui::KeyEvent& ev, uint16_t shortcutMods);
void mouseEventToLua(lua_State* L, const tui::MouseEvent& ev);
// Offers a key press to the manager's plugins as their "key.press" table; true when
// one consumed it.
bool DispatchKeyEvent(Manager& m, const tui::KeyEvent& ev, uint16_t shortcutMods);

// Pushes the node's table: id, label, expanded, muted always; icon, badge and children
// only when not empty.
void TreeNodeToLua(lua_State* L, const widgets::TreeNode& n);
// The nodes of the list table at idx (non-table entries skipped).
std::vector<widgets::TreeNodePtr> LuaTableToTreeNodes(lua_State* L, int idx);
// The node of the table at idx.
widgets::TreeNodePtr luaTableToTreeNode(lua_State* L, int idx);

}  // namespace zuv::plugin
