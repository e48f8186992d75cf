// zuv.automation: run(action, args, callback) hands one automation action to the host.
#pragma once

#include <string_view>
#include <vector>

struct lua_State;

namespace zuv::plugin {

class Plugin;

// The permissions an action needs, in the order they are tested.
std::vector<std::string_view> automationPermissions(std::string_view action);
// Preloads "zuv.automation".
void setupAutomationModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
