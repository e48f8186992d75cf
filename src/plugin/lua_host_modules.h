// The modules that reach files, programs, the network, settings and terminals through
// the plugin's host objects. Each preloads one name with a loader bound to the plugin.
#pragma once

struct lua_State;

namespace zuv::plugin {

class Plugin;

void setupFsModule(lua_State* L, Plugin& p);
void setupSystemModule(lua_State* L, Plugin& p);
void setupNetModule(lua_State* L, Plugin& p);
void setupRPCModule(lua_State* L, Plugin& p);
void setupSettingsModule(lua_State* L, Plugin& p);
void setupTerminalModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
