// Test helper: a bare Lua state with the interpreter library's base, string and table
// functions, the oracle, or with ours installed over them, for differential tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <string>

#include "plugin/budget.h"
#include "plugin/lua_library.h"
#include "plugin/lua_patterns.h"

namespace zuv::plugin::testing {

struct OracleState {
  lua_State* L;
  CallBudget* budget = nullptr;  // ours only

  // Loads harness, which defines the global function run.
  OracleState(bool ours, const char* harness) : L(luaL_newstate()) {
    for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_table}) {
      lua_pushcfunction(L, open);
      lua_call(L, 0, 0);
    }
    if (ours) {
      budget = newStateBudget(L);
      lua_getglobal(L, "string");
      lua_getglobal(L, "table");
      installPatternFunctions(L, -2, budget);
      installLibraryFunctions(L, -2, -1, budget);
      lua_pop(L, 2);
    }
    EXPECT_EQ(luaL_loadbuffer(L, harness, std::strlen(harness), "=harness"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  }
  ~OracleState() { lua_close(L); }
  OracleState(const OracleState&) = delete;
  OracleState& operator=(const OracleState&) = delete;

  // Calls run with the n values on top of the stack (a fresh allowance for ours) and
  // gives the text it returned.
  std::string Run(int n) {
    if (budget) budget->Restart();
    lua_getglobal(L, "run");
    lua_insert(L, -n - 1);
    if (lua_pcall(L, n, 1, 0) != 0) {
      std::string e = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "harness: " + e;
    }
    std::string r = lua_tostring(L, -1);
    lua_pop(L, 1);
    return r;
  }
};

}  // namespace zuv::plugin::testing
