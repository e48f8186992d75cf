// The root module "zuv": its loader fills a new table with every entry, in one fixed
// order, from the files that hold them.
#include <array>
#include <lua.hpp>

#include "plugin/lua_read.h"
#include "plugin/lua_root.h"
#include "plugin/panel_host.h"
#include "plugin/plugin.h"
#include "plugin/sandbox.h"

namespace zuv::plugin {
namespace {

// The member pointer lets both hooks share this code. A later registration replaces the earlier
// one, while an empty reference leaves the field as it was.
int setHook(lua_State* L, std::shared_ptr<LuaRef> Plugin::*field) {
  Plugin& p = upPlugin(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  if (auto fn = p.Ref(L, 1)) p.*field = std::move(fn);
  return 0;
}

int onInstall(lua_State* L) { return setHook(L, &Plugin::InstallFunc); }
int onUninstall(lua_State* L) { return setHook(L, &Plugin::UninstallFunc); }

// Without a panel layer there is no dialog to open.
int noDialog(lua_State* L) {
  // The argument is checked even though no dialog can open, so a call without a table raises an
  // error. A proper call returns false.
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushboolean(L, 0);
  return 1;
}
int noop(lua_State*) { return 0; }

// clear_timeout must stay ahead of clear_interval, which is copied from the table entry already
// set. The size must match the number of names: too many fail to compile, and too few leave empty
// names at the end.
constexpr std::array<std::string_view, 48> kRootOrder{
    "open_dialog", "close_dialog", "open_changes", "register", "log", "notify", "set_status_item",
    "remove_status_item", "set_echo", "clear_echo", "exec_command", "command_line", "list_commands",
    "clipboard_write", "clipboard_read", "show_info", "confirm", "open_drawer", "show_panel", "focus_panel",
    "close_drawer", "open_tab", "focus_tab", "close_tab", "click", "drag", "key", "type", "screenshot", "debug",
    "quit", "open_file", "open_diff", "open_readonly", "plugin_dir", "graphics", "platform", "arch", "version",
    "executable_path", "set_timeout", "set_interval", "debounce", "clear_timeout", "clear_interval", "on_install",
    "on_uninstall", "markdown"};

// The dialog functions come from the panel layer if it supplies them and otherwise fall back to
// the stubs above. Other names go through the finders in turn, and the first match wins. Null
// tells fillRootTable to leave the name out.
LuaCFunction rootFunction(Plugin& p, std::string_view name) {
  if (name == "open_dialog" || name == "close_dialog") {
    if (p.Panels)
      if (auto fn = p.Panels->RootFunction(name)) return fn;
    return name == "open_dialog" ? guarded<noDialog> : guarded<noop>;
  }
  if (name == "on_install") return guarded<onInstall>;
  if (name == "on_uninstall") return guarded<onUninstall>;
  for (auto find : {registerFunction, uiFunction, surfaceFunction, promptFunction, timerFunction})
    if (auto fn = find(name)) return fn;
  return nullptr;
}

int zuvLoader(lua_State* L) {
  lua_newtable(L);
  fillRootTable(L, upPlugin(L));
  return 1;
}

}  // namespace

// Expects the target table on top of the stack and leaves it there. A branch that finds a value
// pushes exactly one, which lua_setfield pops; the skipping branch pushes nothing. If order is
// given, it receives only the names that were set.
void fillRootTable(lua_State* L, Plugin& p, std::vector<std::string>* order) {
  for (std::string_view name : kRootOrder) {
    if (name == "command_line") {
      newCommandLineModule(L, p);
    } else if (name == "clear_interval") {
      // Reads the function stored a moment ago, so both names share one closure.
      lua_getfield(L, -1, "clear_timeout");
    } else if (auto fn = rootFunction(p, name)) {
      pushPluginClosure(L, p, fn);
    } else {
      continue;
    }
    // lua_setfield needs a zero-terminated string, which a string_view does not promise, hence the
    // copy.
    lua_setfield(L, -2, std::string(name).c_str());
    if (order) order->emplace_back(name);
  }
}

void setupZUVModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv", guarded<zuvLoader>);
  installRestrictedRequire(L);
}

}  // namespace zuv::plugin
