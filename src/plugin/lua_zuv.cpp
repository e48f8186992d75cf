// The root module "zuv": the entries that need no host object yet.
#include <lua.hpp>

#include "plugin/panel_host.h"
#include "plugin/plugin.h"
#include "plugin/sandbox.h"

namespace zuv::plugin {
namespace {

int setHook(lua_State* L, std::shared_ptr<LuaRef> Plugin::*field) {
  Plugin& p = upPlugin(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  if (auto fn = p.Ref(L, 1)) p.*field = std::move(fn);
  return 0;
}

int onInstall(lua_State* L) { return setHook(L, &Plugin::InstallFunc); }
int onUninstall(lua_State* L) { return setHook(L, &Plugin::UninstallFunc); }

int zuvLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  if (p.Panels) p.Panels->AddRootFunctions(L, p);
  addRegisterFunction(L, p);
  addMessageFunctions(L, p);
  addEnvironmentFunctions(L, p);
  addTimerFunctions(L, p);
  pushPluginClosure(L, p, guarded<onInstall>);
  lua_setfield(L, -2, "on_install");
  pushPluginClosure(L, p, guarded<onUninstall>);
  lua_setfield(L, -2, "on_uninstall");
  return 1;
}

}  // namespace

void setupZUVModule(lua_State* L, Plugin& p) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  pushPluginClosure(L, p, guarded<zuvLoader>);
  lua_setfield(L, -2, "zuv");
  lua_pop(L, 2);
  installRestrictedRequire(L);
}

}  // namespace zuv::plugin
