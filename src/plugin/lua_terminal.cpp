// zuv.terminal: integrated terminals through the plugin's host terminal object; which
// functions exist follows the terminal grants.
#include <lua.hpp>

#include "plugin/lua_host_modules.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Each function here makes one call on the plugin's terminal object and turns the outcome into Lua
// values. Without that object they return nil and a message, as they do for errors the host
// reports, while arguments of the wrong type are raised as Lua errors. pushTextResult and pushDone
// shape the results of most calls; the list and the palette are built as tables. terminalLoader
// decides from three separate grants which functions a plugin gets.
constexpr std::string_view kNoTerminal = "terminal API not available";

// An empty text is still pushed as a string, so a script can tell it from the nil of a failure.
int pushTextResult(lua_State* L, const base::Result<std::string>& r) {
  if (!r) return pushNilAnd(L, r.error().message());
  lua_pushlstring(L, r->data(), r->size());
  return 1;
}

int pushDone(lua_State* L, const base::Error& err) {
  if (err) return pushNilAnd(L, err.message());
  lua_pushboolean(L, 1);
  return 1;
}

int termSpawn(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  // A missing argument returns a usage hint, while a value that is not a table raises an error on
  // the next line.
  if (lua_isnoneornil(L, 1)) return pushNilAnd(L, "terminal.spawn expects a table: {shell, args, cwd, label}");
  luaL_checktype(L, 1, LUA_TTABLE);
  TerminalSpawnSpec spec;
  withField(L, 1, "args", [&](int v) {
    if (lua_istable(L, v)) forEachEntry(L, v, [&](int x) { spec.Args.push_back(luaText(L, x)); });
  });
  // Accepts both table forms: {LANG = "C"} gives "LANG=C", and the list {"LANG=C"} passes its
  // entries through whole, since their keys are numbers.
  withField(L, 1, "env", [&](int v) {
    if (!lua_istable(L, v)) return;
    forEachEntry(L, v, [&](int x) {
      // The key sits below the value.
      if (lua_type(L, x - 1) == LUA_TSTRING && lua_objlen(L, x - 1) > 0) {
        spec.Env.push_back(luaText(L, x - 1) + "=" + luaText(L, x));
      } else {
        spec.Env.push_back(luaText(L, x));
      }
    });
  });
  // Reads an optional string field; a missing field and one of another type both give an empty
  // string.
  auto text = [&](const char* key) {
    std::string out;
    withField(L, 1, key, [&](int v) {
      if (lua_type(L, v) == LUA_TSTRING) out = luaText(L, v);
    });
    return out;
  };
  // Checked before the remaining fields are read. An empty location passes the test and is left to
  // the host.
  spec.Location = text("location");
  if (!spec.Location.empty() && spec.Location != "panel" && spec.Location != "editor")
    return pushNilAnd(L, "terminal.spawn: location must be \"panel\" or \"editor\"");
  spec.Shell = text("shell");
  spec.Cwd = text("cwd");
  spec.Label = text("label");
  return pushTextResult(L, p.Terminal->TerminalSpawn(spec));
}

int termSend(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  std::string id = luaCheckString(L, 1);
  std::string text = luaCheckString(L, 2);
  // The text goes on exactly as given: no newline is added here, so a script that wants one must
  // send it.
  return pushDone(L, p.Terminal->TerminalSend(id, text));
}

int termFocus(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  return pushDone(L, p.Terminal->TerminalFocus(luaCheckString(L, 1)));
}

int termClose(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  return pushDone(L, p.Terminal->TerminalClose(luaCheckString(L, 1)));
}

int termRead(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  std::string id = luaCheckString(L, 1);
  // An omitted count reaches the host as 0.
  int64_t lines = lua_isnoneornil(L, 2) ? 0 : luaInteger<int64_t>(luaL_checknumber(L, 2));
  return pushTextResult(L, p.Terminal->TerminalTail(id, lines));
}

int termScreen(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  return pushTextResult(L, p.Terminal->TerminalScreen(luaCheckString(L, 1)));
}

// Expects the target table on top of the stack; the pushed value moves it to -2, and lua_setfield
// pops the value again.
void setText(lua_State* L, const char* key, const std::string& v) {
  lua_pushlstring(L, v.data(), v.size());
  lua_setfield(L, -2, key);
}

int termList(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  auto list = p.Terminal->TerminalList();
  // The size is only a hint for allocation; an empty list gives an empty table, not nil.
  lua_createtable(L, static_cast<int>(list.size()), 0);
  int i = 0;
  for (const auto& t : list) {
    lua_createtable(L, 0, 5);
    setText(L, "id", t.ID);
    setText(L, "label", t.Label);
    setText(L, "location", t.Location);
    lua_pushinteger(L, static_cast<lua_Integer>(t.Cols));
    lua_setfield(L, -2, "cols");
    lua_pushinteger(L, static_cast<lua_Integer>(t.Rows));
    lua_setfield(L, -2, "rows");
    // The increment comes first, so entries start at index 1 as Lua lists do. Storing the record
    // pops it and leaves the list on top for the next one.
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int termPalette(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  auto [status, colors] = p.Terminal->TerminalPalette();
  lua_createtable(L, 0, 2);
  setText(L, "status", status);
  // From here the colors table is on top, so the loop's setText calls fill it and not the outer
  // table, which already has its status.
  lua_createtable(L, 0, static_cast<int>(colors.size()));
  for (const auto& [name, value] : colors) setText(L, name.c_str(), value);
  // Moves the filled table into the outer one, which becomes the single result.
  lua_setfield(L, -2, "colors");
  return 1;
}

int termRequestPalette(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (!p.Terminal) return pushNilAnd(L, kNoTerminal);
  // Gives no colors back: the true below says only that the request was made, and the script reads
  // the palette with a separate call.
  p.Terminal->RequestTerminalPalette();
  lua_pushboolean(L, 1);
  return 1;
}

int terminalLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  // The grants are read once, when the module table is built. A function left out here is nil in
  // Lua, so a script can test for it before calling.
  if (p.Granted.TerminalControl) {
    setPluginFunction(L, p, "spawn", guarded<termSpawn>);
    setPluginFunction(L, p, "send", guarded<termSend>);
    setPluginFunction(L, p, "focus", guarded<termFocus>);
    setPluginFunction(L, p, "close", guarded<termClose>);
  }
  if (p.Granted.TerminalRead) {
    setPluginFunction(L, p, "read", guarded<termRead>);
    setPluginFunction(L, p, "screen", guarded<termScreen>);
    setPluginFunction(L, p, "list", guarded<termList>);
  }
  if (p.Granted.TerminalPalette) {
    setPluginFunction(L, p, "palette", guarded<termPalette>);
    setPluginFunction(L, p, "request_palette", guarded<termRequestPalette>);
  }
  return 1;
}

}  // namespace

void setupTerminalModule(lua_State* L, Plugin& p) { preloadPluginModule(L, p, "zuv.terminal", guarded<terminalLoader>); }

}  // namespace zuv::plugin
