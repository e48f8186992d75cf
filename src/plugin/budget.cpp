#include "plugin/budget.h"

#include <lua.hpp>
#include <new>

namespace zuv::plugin {
namespace {

// The registry key of the budget: this object's address.
const char kBudgetKey = 0;

}  // namespace

CallBudget* newStateBudget(lua_State* L) {
  // A userdata lives as long as the state; the struct needs no destructor.
  auto* b = new (lua_newuserdata(L, sizeof(CallBudget))) CallBudget();
  lua_pushlightuserdata(L, const_cast<char*>(&kBudgetKey));
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return b;
}

CallBudget* stateBudget(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kBudgetKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* b = static_cast<CallBudget*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return b;
}

}  // namespace zuv::plugin
