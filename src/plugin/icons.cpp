// Sidebar icons and string lists read from Lua tables.
#include <fmt/format.h>

#include <lua.hpp>

#include "base/log.h"
#include "base/text.h"
#include "plugin/plugin.h"
#include "textwidth/textwidth.h"

namespace zuv::plugin {
namespace {

// Both ends of each range count as inside. The icon glyph U+F015 used by Nerd Fonts passes through
// the first range, while the emoji U+1F600 falls between the first and second and is refused.
bool privateUse(int32_t r) {
  return (r >= 0xE000 && r <= 0xF8FF) || (r >= 0xF0000 && r <= 0xFFFFD) || (r >= 0x100000 && r <= 0x10FFFD);
}

// tostring's text for the value at idx, without calling any metamethod.
std::string plainString(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING: {
      lua_pushvalue(L, idx);  // a copy: converting a number in place would change it
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      // The copy is made with the length, so zero bytes inside a Lua string survive, and before
      // the pop, after which Lua may free the text.
      std::string out(s, n);
      lua_pop(L, 1);
      return out;
    }
    default: return fmt::format("{}: {}", luaL_typename(L, idx), lua_topointer(L, idx));
  }
}

}  // namespace

void Plugin::warnInvalidIcon(std::string_view field, std::string_view problem) {
  base::LogWarn("plugin icon ignored",
                {{"plugin", Name}, {"field", std::string(field)}, {"problem", std::string(problem)}});
  // The plugin's own callback is optional and gets one joined text, such as "sidebar.icon.plain:
  // must be one single-width character, got \"ab\"".
  if (Log) Log("warn", std::string(field) + ": " + std::string(problem));
}

// An absent or nil value gives "" silently. Every other value that is not accepted gives "" too,
// but with a warning under field.
std::string validPanelGlyph(Plugin& p, std::string_view field, lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return "";
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    std::string_view sv(s, n);
    int len = 0;
    // An empty string becomes -1 here and so ends in the warning. For 'ab' the first character
    // takes 1 of the 2 bytes, so len differs from n and the string is refused.
    int32_t r = n > 0 ? base::DecodeRune(sv, 0, &len) : -1;
    if (r >= 0 && static_cast<size_t>(len) == n) {
      int w = textwidth::Rune(static_cast<char32_t>(r));
      if (w <= 1 || (w == 2 && privateUse(r))) return std::string(sv);
    }
  }
  p.warnInvalidIcon(field, fmt::format("must be one single-width character, got {}", base::Quote(plainString(L, idx))));
  return "";
}

PanelIcon parsePanelIcon(Plugin& p, lua_State* L, int idx) {
  // The table case pushes values, which would shift a relative index. With 3 values on the stack,
  // -1 becomes 3 - 1 + 1 = 3 and stays right.
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return {};
    case LUA_TSTRING: {
      std::string g = validPanelGlyph(p, "sidebar.icon", L, idx);
      return {g, g};
    }
    case LUA_TTABLE: {
      PanelIcon icon;
      lua_getfield(L, idx, "plain");
      // A missing key arrives as nil, so a table with only one of the two fields gives no warning
      // for the other.
      icon.Plain = validPanelGlyph(p, "sidebar.icon.plain", L, -1);
      lua_pop(L, 1);
      lua_getfield(L, idx, "nerd");
      icon.Nerd = validPanelGlyph(p, "sidebar.icon.nerd", L, -1);
      lua_pop(L, 1);
      return icon;
    }
    default:
      p.warnInvalidIcon("sidebar.icon", fmt::format("must be a string or a table with plain and nerd, got {}",
                                                    luaL_typename(L, idx)));
      return {};
  }
}

std::vector<std::string> luaTableToStrings(lua_State* L, int idx) {
  std::vector<std::string> out;
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  // The loop needs room for a key, a value and the copy plainString pushes.
  if (!lua_istable(L, idx) || !lua_checkstack(L, 4)) return out;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    // The key is only tested by type: converting it to a string in place would confuse lua_next.
    // Entries under string keys are skipped.
    if (lua_type(L, -2) == LUA_TNUMBER) out.push_back(plainString(L, -1));
    lua_pop(L, 1);
  }
  return out;
}

}  // namespace zuv::plugin
