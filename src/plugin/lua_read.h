// The reading rules of plugin option tables and arguments, shared by the runtime and the
// panels, and the plumbing of module tables. It brings in the Lua headers: include it
// from sources only. Only luaCheckString raises.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

#include "plugin/lua_number.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

// The value's string form as the interpreter prints it: strings as they are, numbers
// in Lua's format, booleans and nil as words, other values as type and address.
std::string luaText(lua_State* L, int idx);
// The string (or number, as text) at idx, bytes and all; else the argument error.
std::string luaCheckString(lua_State* L, int idx);
// nil and msg: the failure form of the host modules' calls.
int pushNilAnd(lua_State* L, std::string_view msg);
// Sets field name of the table on top of L to fn bound to p.
void setPluginFunction(lua_State* L, Plugin& p, const char* name, int (*fn)(lua_State*));
// Registers loader (bound to p) as package.preload[name].
void preloadPluginModule(lua_State* L, Plugin& p, const char* name, int (*loader)(lua_State*));

// The interpreter's number conversion (numeric strings convert, anything else is 0),
// truncated toward zero into an int.
inline int luaNumberInt(lua_State* L, int idx) { return luaInteger<int>(lua_tonumber(L, idx)); }
// Not nil and not false (0 and "" count as true).
inline bool luaFlag(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
// Only the boolean true.
inline bool luaTrueOnly(lua_State* L, int idx) { return lua_isboolean(L, idx) && lua_toboolean(L, idx); }

// Calls fn(valueIndex) for each entry of the table at idx, array part first; the key
// sits below the value. fn must leave the stack as it found it.
template <typename Fn>
void forEachEntry(lua_State* L, int idx, Fn&& fn) {
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  if (!lua_checkstack(L, 3)) return;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    fn(lua_gettop(L));
    lua_pop(L, 1);
  }
}

// Reads field key of the table at idx (metatable-aware) into the top of the stack, runs
// fn(topIndex) unless it is nil, and pops it.
template <typename Fn>
void withField(lua_State* L, int idx, const char* key, Fn&& fn) {
  lua_getfield(L, idx, key);
  if (!lua_isnil(L, -1)) fn(lua_gettop(L));
  lua_pop(L, 1);
}

// The table entries of the menu list at idx, in iteration order; other entries skipped.
std::vector<MenuItem> readMenuItems(lua_State* L, int idx);

}  // namespace zuv::plugin
