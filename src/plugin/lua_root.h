// The pieces of the root module "zuv", one lookup per source file, and the loader that
// puts them together in the module's order.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/panel_host.h"

namespace zuv::plugin {

class Plugin;

using RootEntry = std::pair<std::string_view, LuaCFunction>;

// The function of that name in a file's table, or null.
inline LuaCFunction findRootFunction(std::span<const RootEntry> table, std::string_view name) {
  for (const auto& [n, fn] : table)
    if (n == name) return fn;
  return nullptr;
}

// Each returns the function of that root name its file holds (to be bound to the
// plugin as upvalue 1), or null.
LuaCFunction registerFunction(std::string_view name);  // lua_register.cpp
LuaCFunction uiFunction(std::string_view name);        // lua_ui.cpp
LuaCFunction surfaceFunction(std::string_view name);   // lua_surfaces.cpp
LuaCFunction promptFunction(std::string_view name);    // lua_prompt.cpp
LuaCFunction timerFunction(std::string_view name);     // timers.cpp

// Pushes a new command_line table bound to p.
void newCommandLineModule(lua_State* L, Plugin& p);

// Sets the root entries on the table on top of L in their order; each name is appended
// to order (when given) as it is set.
void fillRootTable(lua_State* L, Plugin& p, std::vector<std::string>* order = nullptr);

}  // namespace zuv::plugin
