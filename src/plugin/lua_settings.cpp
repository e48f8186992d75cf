// zuv.settings: the user's settings one dotted key at a time, within the grant's
// settings keys, through the plugin's host settings object.
#include <lua.hpp>

#include "base/text.h"
#include "config/settings.h"
#include "plugin/lua_host_modules.h"
#include "plugin/lua_json.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

int settingsGet(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string key = luaCheckString(L, 1);
  if (auto err = p.Granted.CheckSettingsKey(key)) luaL_argerror(L, 1, err.message().c_str());
  auto text = p.Settings ? p.Settings->Get(key) : std::nullopt;
  auto v = text ? decodeJSON(*text) : base::Result<nlohmann::json>(base::Error::New("not found"));
  if (!v || goToLua(L, *v)) lua_pushnil(L);
  return 1;
}

int settingsSet(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string key = luaCheckString(L, 1);
  if (auto err = p.Granted.CheckSettingsWrite(key)) luaL_argerror(L, 1, err.message().c_str());
  // A key that names no setting would be stored as a stray key of the file.
  if (!config::NamesSettingsKey(key))
    luaL_argerror(L, 1, ("unknown settings key " + base::Quote(key)).c_str());
  if (!p.Settings) luaL_argerror(L, 1, "settings API not available");
  auto v = luaToGo(L, 2);
  if (!v) luaL_argerror(L, 2, v.error().message().c_str());
  auto text = encodeJSON(*v);
  if (!text) luaL_argerror(L, 2, text.error().message().c_str());
  if (auto err = p.Settings->Set(key, *text)) luaL_argerror(L, 2, err.message().c_str());
  return 0;
}

int settingsLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  setPluginFunction(L, p, "get", guarded<settingsGet>);
  setPluginFunction(L, p, "set", guarded<settingsSet>);
  return 1;
}

}  // namespace

void setupSettingsModule(lua_State* L, Plugin& p) { preloadPluginModule(L, p, "zuv.settings", guarded<settingsLoader>); }

}  // namespace zuv::plugin
