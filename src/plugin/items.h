// Editor items plugins hand the host (decorations, diagnostics, bookmarks) and their
// conversion from Lua tables. Include from sources only (Lua headers).
#pragma once

#include <lua.hpp>
#include <string_view>

#include "plugin/plugin.h"

namespace zuv::plugin {

// The item at table index t (the i-th of its list); raises "item <i>: …" on argument 2.
DecorationItem luaTableToDecorationItem(lua_State* L, int t, int64_t i);
// The named style of field "style", def when absent; an unknown name raises.
int64_t luaDecorationStyle(lua_State* L, int t, int64_t i, int64_t def);
// Never raises: bad fields take their defaults.
DiagnosticItem luaTableToDiagnosticItem(lua_State* L, int t);
BookmarkItem luaTableToBookmarkItem(lua_State* L, int t);
// A number field truncated toward zero; def when absent or not a number.
int64_t luaFieldInt(lua_State* L, int t, const char* key, int64_t def);
// The first character; 0 for the empty text.
char32_t firstRune(std::string_view s);

}  // namespace zuv::plugin
