// Test helper: runs a Lua expression in a fresh plugin and returns its results as one
// line of text ("nil", numbers as Lua prints them, tables with their keys sorted).
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>
#include <memory>
#include <string>

#include "plugin/plugin.h"

namespace zuv::plugin::testing {

// show(...): its values as one line of text. Needs only the base, string and table
// libraries.
inline constexpr const char* kShowFunctions = R"(
local function ser(v)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. ser(v[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end
function show(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = ser((select(i, ...))) end
  return table.concat(parts, " ")
end
)";

// show, and the modules every plugin may require.
inline const std::string kShowPrelude = std::string(kShowFunctions) + R"(
json = require("zuv.json")
text = require("zuv.text")
regex = require("zuv.regex")
)";

// Runs setup (statements) and then stores show(expr) in the global "out".
inline std::string EvalIn(Plugin& p, const std::string& setup, const std::string& expr) {
  std::string src = std::string(kShowPrelude) + setup + "\nout = show(" + expr + ")\n";
  if (auto err = p.InitFromSource(src)) return "ERROR: " + err.message();
  lua_State* L = p.State();
  lua_getglobal(L, "out");
  std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
  lua_pop(L, 1);
  return s;
}

// A global of the plugin's open state, as tostring shows it.
inline std::string GlobalText(Plugin& p, const char* name) {
  lua_State* L = p.State();
  lua_getglobal(L, "tostring");
  lua_getglobal(L, name);
  lua_call(L, 1, 1);
  std::string s = lua_tostring(L, -1);
  lua_pop(L, 1);
  return s;
}

// Calls the global function name through CallLuaFunc, as the host calls plugin code.
inline base::Error CallGlobal(Plugin& p, const char* name) {
  lua_getglobal(p.State(), name);
  return p.CallLuaFunc(LuaRef::Pop(p.StateOwner()));
}

// Runs code in p's open state as a host callback would and returns the error text, or
// the global "out" as show() prints it (as tostring does in a plugin without show()).
inline std::string RunChunk(Plugin& p, const std::string& code) {
  lua_State* L = p.State();
  if (luaL_loadstring(L, code.c_str()) != 0) {
    std::string err = lua_tostring(L, -1);
    lua_pop(L, 1);
    return err;
  }
  lua_setglobal(L, "step");
  if (auto err = CallGlobal(p, "step")) return err.message();
  lua_getglobal(L, "show");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return GlobalText(p, "out");
  }
  lua_getglobal(L, "out");
  lua_call(L, 1, 1);
  std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return s;
}

inline std::string Eval(const std::string& expr, const std::string& setup = "") {
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  return EvalIn(*p, setup, expr);
}

// A table of expressions and the text their results must show.
struct Case {
  const char* expr;
  const char* want;
};
template <size_t N>
void ExpectCases(const Case (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.want) << c.expr;
}

}  // namespace zuv::plugin::testing
