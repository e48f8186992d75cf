// zuv.register: what a plugin contributes (sidebar and bottom panels, commands, key
// bindings, file handlers), written into its record section by section.
#include "plugin/lua_read.h"
#include "plugin/lua_root.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

// Turns the table given to zuv.register into entries of the plugin's record. luaRegister hands
// each section that is a table to its own function, which first asks for its permission here; a
// refusal raises a Lua error that ends the whole call. Panel sections overwrite single fields,
// while commands, key bindings and file handlers are appended to lists, so a second call adds to
// them.
void requirePermission(lua_State* L, Plugin& p, std::string_view name) {
  if (!p.Granted.Check(name)) return;
  std::string msg = std::string(name) + " permission not granted";
  luaL_argerror(L, 1, msg.c_str());
}

namespace {

// Replaces field with a reference to the value at idx when it is a function.
void takeFunction(lua_State* L, Plugin& p, int t, const char* key, std::shared_ptr<LuaRef>& field) {
  withField(L, t, key, [&](int v) {
    // Anything but a function leaves the field as it was.
    if (!lua_isfunction(L, v)) return;
    if (auto ref = p.Ref(L, v)) field = std::move(ref);
  });
}

void registerSidebar(lua_State* L, Plugin& p, int t) {
  requirePermission(L, p, "panel.sidebar");
  withField(L, t, "title", [&](int v) { p.SidebarTitle = luaText(L, v); });
  // Assigned whatever the field holds, so a table without an icon still sets SidebarIcon to what
  // parsePanelIcon makes of nil.
  lua_getfield(L, t, "icon");
  p.SidebarIcon = parsePanelIcon(p, L, -1);
  lua_pop(L, 1);
  takeFunction(L, p, t, "render", p.RenderFunc);
  takeFunction(L, p, t, "on_event", p.EventFunc);
  withField(L, t, "actions", [&](int v) {
    if (lua_istable(L, v)) p.SidebarMenuEntries = readMenuItems(L, v);
  });
  takeFunction(L, p, t, "on_action", p.sidebarMenuFunc);
}

void registerBottom(lua_State* L, Plugin& p, int t) {
  requirePermission(L, p, "panel.bottom");
  withField(L, t, "title", [&](int v) { p.BottomTitle = luaText(L, v); });
  takeFunction(L, p, t, "render", p.BottomRenderFunc);
  takeFunction(L, p, t, "on_event", p.BottomEventFunc);
}

void registerCommands(lua_State* L, Plugin& p, int t) {
  requirePermission(L, p, "commands");
  // Entries gather here and join p.Commands after the walk, so an error raised midway adds none.
  std::vector<PluginCommand> added;
  forEachEntry(L, t, [&](int v) {
    if (!lua_istable(L, v)) return;
    lua_getfield(L, v, "id");
    lua_getfield(L, v, "title");
    lua_getfield(L, v, "handler");
    // With three values pushed, id is at -3, title at -2 and handler at -1; an entry lacking one
    // is skipped silently.
    if (!lua_isnil(L, -3) && !lua_isnil(L, -2) && lua_isfunction(L, -1)) {
      auto fn = p.Ref(L, -1);
      // The plugin owns its commands, so a strong pointer here would keep it alive through its own
      // handler. Once it is gone, the handler returns no error.
      std::weak_ptr<Plugin> w = p.weak_from_this();
      added.push_back({.ID = luaText(L, -3), .Title = luaText(L, -2), .Handler = [w, fn]() -> base::Error {
                         auto q = w.lock();
                         return q ? q->CallLuaFunc(fn) : base::Error{};
                       }});
    }
    lua_pop(L, 3);
  });
  for (auto& c : added) p.Commands.push_back(std::move(c));
}

void registerKeybindings(lua_State* L, Plugin& p, int t) {
  requirePermission(L, p, "keybindings");
  forEachEntry(L, t, [&](int v) {
    if (!lua_istable(L, v)) return;
    lua_getfield(L, v, "key");
    lua_getfield(L, v, "command");
    if (!lua_isnil(L, -2) && !lua_isnil(L, -1))
      p.PluginKeybindings.push_back({luaText(L, -2), luaText(L, -1)});
    lua_pop(L, 2);
  });
}

void registerFileHandlers(lua_State* L, Plugin& p, int t) {
  requirePermission(L, p, "editor.file_handlers");
  // Appended only once the whole list was read: a bad entry keeps none of them.
  auto handlers = parseFileHandlers(L, p, t);
  for (auto& h : handlers) p.FileHandlers.push_back(std::move(h));
}

int luaRegister(lua_State* L) {
  Plugin& p = upPlugin(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  // Sections run in this order, and what earlier ones wrote stays when a later one raises.
  const std::pair<const char*, void (*)(lua_State*, Plugin&, int)> sections[] = {
      {"sidebar", registerSidebar},
      {"bottom", registerBottom},
      {"commands", registerCommands},
      {"keybindings", registerKeybindings},
      {"file_handlers", registerFileHandlers},
  };
  for (const auto& [key, fn] : sections) {
    lua_getfield(L, 1, key);
    // The absolute index stays valid while the section pushes more values. A non-table is skipped
    // before its permission is asked.
    if (lua_istable(L, -1)) fn(L, p, lua_gettop(L));
    lua_pop(L, 1);
  }
  return 0;
}

}  // namespace

LuaCFunction registerFunction(std::string_view name) { return name == "register" ? guarded<luaRegister> : nullptr; }

}  // namespace zuv::plugin
