// zuv.automation: one automation action run by the host in the background, its result
// handed to a Lua callback on the UI loop.
#include <lua.hpp>

#include <chrono>

#include "base/context.h"
#include "base/timer.h"
#include "plugin/lua_automation.h"
#include "plugin/lua_json.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// StartJob and EndJob must be given the same kind for the count to balance. The text also shows up
// in the error for too many runs.
constexpr std::string_view kAutomationRunKind = "automation runs";
constexpr auto kRunLimit = std::chrono::seconds(35);

int cancelAutomation(lua_State* L) {
  Plugin& p = upPlugin(L);
  // The timer entry holds the run's cancel; gone once the run was delivered.
  p.ClearTimer(static_cast<int>(lua_tonumber(L, lua_upvalueindex(2))));
  return 0;
}

// Calls cb with the outcome: the decoded result and nil, or nil and the error text.
void deliver(Plugin& q, const std::shared_ptr<LuaRef>& cb, const base::Result<std::string>& r) {
  (void)q.CallLuaFuncWith(cb, [&](lua_State* L) {
    luaL_checkstack(L, 3, "too many arguments");
    if (!r.ok()) {
      lua_pushnil(L);
      lua_pushstring(L, r.error().message().c_str());
      return 2;
    }
    auto v = decodeJSON(*r);
    // A result that can't be decoded gives the callback nil and nil, so it gets neither a value
    // nor an error text.
    if (!v.ok() || goToLua(L, *v)) lua_pushnil(L);
    lua_pushnil(L);
    return 2;
  });
}

// Arguments, permissions and the host callback are checked before StartJob, so a refused call
// takes up no place among the runs. From StartJob on, each way out has to reach EndJob.
int run(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string action = luaCheckString(L, 1);
  std::string args = luaCheckString(L, 2);
  luaL_checktype(L, 3, LUA_TFUNCTION);
  for (auto name : automationPermissions(action)) {
    if (auto err = p.Granted.Check(name)) return raiseLuaError(L, err.message());
  }
  if (!p.RunAutomation || !p.Workers) return raiseLuaError(L, "automation API not available");
  if (auto err = p.StartJob(kAutomationRunKind)) return raiseLuaError(L, err.message());
  auto cb = p.Ref(L, 3);
  auto [ctx, cancel] = base::WithTimeout(p.Context(), kRunLimit);
  auto stop = std::make_shared<base::CancelHandle>(std::move(cancel));
  // The cancel is stored as a timer entry, so clearing the timer by its id is what ends the run.
  int id = p.registerTimer([stop] { stop->Cancel(); });
  // The worker holds the plugin alive through self and uses its own copy of the host callback, so
  // it never reads p's field from another thread.
  auto self = p.shared_from_this();
  auto runFn = p.RunAutomation;
  base::Error notStarted = p.Workers->TryGo([self, runFn, ctx = ctx, stop, id, cb, action, args] {
    base::Result<std::string> r = runFn(ctx, action, args);
    // The result is already in r, so this cancel doesn't change the outcome; it releases the time
    // limit early.
    stop->Cancel();
    self->EndJob(kAutomationRunKind);
    // The closure holds a weak pointer and delivers only if the plugin still exists and has a Lua
    // state. It clears the timer before the callback runs.
    std::weak_ptr<Plugin> w = self;
    self->SafePostAsync({self, [w, id, cb, r = std::move(r)] {
                           auto q = w.lock();
                           if (!q) return;
                           q->ClearTimer(id);
                           if (!q->State()) return;
                           deliver(*q, cb, r);
                         }});
  });
  // No worker will run to clean up, so the timer entry and the job are given back here.
  if (notStarted) {
    p.ClearTimer(id);
    p.EndJob(kAutomationRunKind);
    return raiseLuaError(L, notStarted.message());
  }
  lua_pushlightuserdata(L, &p);
  lua_pushnumber(L, id);
  lua_pushcclosure(L, guarded<cancelAutomation>, 2);
  return 1;
}

int automationLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  setPluginFunction(L, p, "run", guarded<run>);
  return 1;
}

}  // namespace

std::vector<std::string_view> automationPermissions(std::string_view action) {
  if (action == "copy" || action == "exec" || action == "open" || action == "panel" || action == "command" ||
      action == "commands")
    return {"commands"};
  if (action == "debug") return {"screen.read", "editor.read", "terminal.read"};
  if (action == "buffer" || action == "session") return {"editor.read"};
  if (action == "clipboard") return {"clipboard.read"};
  if (action == "wait-for" || action == "screenshot") return {"screen.read"};
  // Names not listed above, including ones that differ only in case, need "input", so no action
  // goes without a permission check.
  return {"input"};
}

void setupAutomationModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.automation", guarded<automationLoader>);
}

}  // namespace zuv::plugin
