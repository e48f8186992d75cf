/*
 * Turns Lua stack values into C++ strings and menu entries, and puts functions bound to a plugin
 * into Lua tables. luaText accepts a value of any type where luaCheckString raises, and
 * readMenuItems relies on it, walking the list with forEachEntry and each entry with withField.
 */
#include "plugin/lua_read.h"

#include <fmt/format.h>

namespace zuv::plugin {

std::string luaCheckString(lua_State* L, int idx) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, idx, &n);
  return std::string(s, n);
}

int pushNilAnd(lua_State* L, std::string_view msg) {
  lua_pushnil(L);
  lua_pushlstring(L, msg.data(), msg.size());
  return 2;
}

void setPluginFunction(lua_State* L, Plugin& p, const char* name, int (*fn)(lua_State*)) {
  pushPluginClosure(L, p, fn);
  lua_setfield(L, -2, name);
}

// require(name) finds the loader here and runs it on first use. The stack ends as it began: the
// last pop removes both package and preload.
void preloadPluginModule(lua_State* L, Plugin& p, const char* name, int (*loader)(lua_State*)) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  pushPluginClosure(L, p, loader);
  lua_setfield(L, -2, name);
  lua_pop(L, 2);
}

std::string luaText(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return std::string(s, n);
    }
    case LUA_TNUMBER: {
      // On a copy: converting in place would turn the slot itself into a string.
      if (!lua_checkstack(L, 1)) return "";
      lua_pushvalue(L, idx);
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      // Copied before the pop, because s points into the string on the stack, which may be
      // collected once it is gone.
      std::string out(s, n);
      lua_pop(L, 1);
      return out;
    }
    default:
      return fmt::format("{}: {}", lua_typename(L, lua_type(L, idx)), lua_topointer(L, idx));
  }
}

std::vector<MenuItem> readMenuItems(lua_State* L, int idx) {
  std::vector<MenuItem> out;
  forEachEntry(L, idx, [&](int v) {
    if (!lua_istable(L, v)) return;
    MenuItem e;
    withField(L, v, "label", [&](int x) { e.Label = luaText(L, x); });
    withField(L, v, "command", [&](int x) { e.Command = luaText(L, x); });
    // By Lua's truth rule separator = 0 also makes a separator.
    withField(L, v, "separator", [&](int x) { e.Separator = luaFlag(L, x); });
    withField(L, v, "checked", [&](int x) { e.Checked = luaFlag(L, x); });
    out.push_back(std::move(e));
  });
  return out;
}

}  // namespace zuv::plugin
