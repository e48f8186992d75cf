// zuv.events: subscribing Lua functions to the editor's events.
#include <lua.hpp>

#include "base/text.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Checks in a fixed order: the argument types, the event name, the permission, and last the number
// of listeners. Each failure raises a Lua error.
int eventsOn(lua_State* L) {
  Plugin& p = upPlugin(L);
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  std::string name(s, n);
  // Stays empty when no table lists the name, which is how an unknown event is recognised below.
  std::string_view permission;
  for (const auto& table : EventTables()) {
    for (auto e : table.Names) {
      if (e == name) permission = table.Permission;
    }
  }
  if (permission.empty()) {
    std::string msg = "unknown event: " + name;
    return luaL_argerror(L, 1, msg.c_str());
  }
  if (auto err = p.Granted.Check(permission)) {
    std::string msg = err.message();
    return luaL_argerror(L, 1, msg.c_str());
  }
  // Creates the list on first use. As it comes after the name check, unknown names leave no
  // entries in the map.
  auto& list = p.EventListeners[name];
  if (list.size() >= kMaxListeners)
    return luaL_error(L, "too many listeners for %s (limit %d)", base::Quote(name).c_str(),
                      static_cast<int>(kMaxListeners));
  // There is no check for duplicates, so a function registered twice is listed twice.
  if (auto fn = p.Ref(L, 2)) list.push_back(std::move(fn));
  return 0;
}

int eventsLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  pushPluginClosure(L, p, guarded<eventsOn>);
  lua_setfield(L, -2, "on");
  return 1;
}

}  // namespace

void setupEventsModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.events", guarded<eventsLoader>);
}

}  // namespace zuv::plugin
