// Root module functions that talk to the user and describe the surroundings: each
// checks its arguments (and permission first, where one applies) and calls one host
// callback of the record; an unset callback is a no-op with the default result.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plugin/lua_read.h"
#include "plugin/lua_root.h"
#include "plugin/plugin.h"
#include "plugin/styles.h"

namespace zuv::plugin {

namespace {

// A missing or nil argument gives def. A value that is neither a string nor a number raises an
// argument error. Copying by length keeps zero bytes inside the text.
std::string optString(lua_State* L, int idx, const char* def) {
  size_t n = 0;
  const char* s = luaL_optlstring(L, idx, def, &n);
  return std::string(s, n);
}

int luaLog(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string level = "info", message;
  // The argument count picks the form: log("hi") uses the level "info", while log("warn", "hi")
  // takes the level first. An explicit nil as second argument still counts, so it is checked as
  // the message.
  if (lua_gettop(L) < 2) {
    message = luaCheckString(L, 1);
  } else {
    level = luaCheckString(L, 1);
    message = luaCheckString(L, 2);
  }
  if (p.Log) p.Log(level, message);
  return 0;
}

int luaNotify(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string message = luaCheckString(L, 1);
  std::string level = optString(L, 2, "info");
  if (p.Notify) p.Notify(message, level);
  return 0;
}

// The plugin name keeps equal ids apart: id "x" becomes "a:x" in plugin a and "b:x" in plugin b.
// Setting and removing must build the key the same way, or an item could not be removed.
std::string statusKey(const Plugin& p, const std::string& id) { return p.Name + ":" + id; }

int luaSetStatusItem(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string side = luaCheckString(L, 1);
  std::string id = luaCheckString(L, 2);
  std::string text = luaCheckString(L, 3);
  int64_t priority = 1000;
  std::function<void()> onClick;
  // A fourth argument that is not a table is ignored, as are fields of the wrong type, so the item
  // is still set with priority 1000 and no click handler.
  if (lua_istable(L, 4)) {
    withField(L, 4, "priority", [&](int v) {
      // lua_type does not convert, so the string "5" leaves the default in place. Numbers lose
      // their fraction and are clamped: 2.9 gives 2, -1.5 gives -1, and 1e300 gives the largest
      // int64_t.
      if (lua_type(L, v) == LUA_TNUMBER) priority = luaInteger<int64_t>(lua_tonumber(L, v));
    });
    withField(L, 4, "on_click", [&](int v) {
      if (!lua_isfunction(L, v)) return;
      auto fn = p.Ref(L, v);
      // The host may keep this handler longer than the plugin lives. The weak pointer avoids
      // prolonging that life, and a click after the plugin is gone does nothing. An error from the
      // Lua function is not passed on to the host.
      onClick = [w = p.weak_from_this(), fn] {
        if (auto q = w.lock())
          (void)q->CallLuaFuncWith(
              fn, [](lua_State*) { return 0; }, "status_item.on_click");
      };
    });
  }
  if (p.SetStatusItem) p.SetStatusItem(side, statusKey(p, id), text, priority, std::move(onClick));
  return 0;
}

int luaRemoveStatusItem(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string id = luaCheckString(L, 1);
  if (p.RemoveStatusItem) p.RemoveStatusItem(statusKey(p, id));
  return 0;
}

int luaSetEcho(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string text = luaCheckString(L, 1);
  if (p.SetEcho) p.SetEcho(text);
  return 0;
}

int luaClearEcho(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (p.SetEcho) p.SetEcho("");
  return 0;
}

int luaExecCommand(lua_State* L) {
  Plugin& p = upPlugin(L);
  // Comes before the argument check, so exec_command(nil) without the grant reports the missing
  // permission and not the bad argument.
  requirePermission(L, p, "commands");
  std::string id = luaCheckString(L, 1);
  auto ran = p.ExecCommand ? p.ExecCommand(id) : base::Result<bool>(false);
  // luaL_argerror does not return, so the dereference below is reached only with a value. A host
  // error is raised in Lua, while a plain false is returned as a result.
  if (!ran) luaL_argerror(L, 1, ran.error().message().c_str());
  lua_pushboolean(L, *ran);
  return 1;
}

int luaListCommands(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "commands");
  std::vector<CommandInfo> cmds;
  if (p.ListCommands) cmds = p.ListCommands();
  // The cap only limits the preallocation and keeps the cast to int in range; longer lists still
  // get all their entries.
  lua_createtable(L, static_cast<int>(std::min<size_t>(cmds.size(), 1 << 20)), 0);
  int i = 0;
  for (const auto& c : cmds) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, c.ID.data(), c.ID.size());
    lua_setfield(L, -2, "id");
    lua_pushlstring(L, c.Title.data(), c.Title.size());
    lua_setfield(L, -2, "title");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int luaClipboardWrite(lua_State* L) {
  Plugin& p = upPlugin(L);
  // Writing needs the "commands" grant, whereas reading needs "clipboard.read". One does not imply
  // the other.
  requirePermission(L, p, "commands");
  std::string text = luaCheckString(L, 1);
  if (p.ClipboardWrite) p.ClipboardWrite(text);
  return 0;
}

int luaClipboardRead(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "clipboard.read");
  std::string text = p.ClipboardRead ? p.ClipboardRead() : "";
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int luaShowInfo(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string title = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  std::vector<InfoRow> rows;
  // Entries that are not tables are skipped, and a missing field stays empty. The list {"skip",
  // {key = "k"}, {key = 1, value = true}} gives two rows, "k" with no value and "1" with "true".
  forEachEntry(L, 2, [&](int v) {
    if (!lua_istable(L, v)) return;
    InfoRow r;
    withField(L, v, "key", [&](int x) { r.Key = luaText(L, x); });
    withField(L, v, "value", [&](int x) { r.Value = luaText(L, x); });
    rows.push_back(std::move(r));
  });
  if (p.ShowInfoDialog) p.ShowInfoDialog(title, rows);
  return 0;
}

int luaConfirm(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string message = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  std::string ok = optString(L, 3, "OK");
  std::string cancel = optString(L, 4, "Cancel");
  auto fn = p.Ref(L, 2);
  // Without a dialog host the callback is dropped and never runs, so a missing dialog does not
  // count as consent. The arguments have been checked by then, so mistakes in them still raise.
  if (!p.ShowConfirmDialog) return 0;
  // As with status item clicks, the weak pointer turns a confirmation that arrives after the
  // plugin is gone into a no-op.
  p.ShowConfirmDialog(message, ok, cancel, [w = p.weak_from_this(), fn] {
    auto q = w.lock();
    if (!q) return;
    (void)q->CallLuaFunc(fn, {}, "confirm callback");
  });
  return 0;
}

int luaQuit(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (p.QuitApp) p.QuitApp();
  return 0;
}

int luaPluginDir(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_pushlstring(L, p.Dir.data(), p.Dir.size());
  return 1;
}

int luaGraphics(lua_State* L) {
  Plugin& p = upPlugin(L);
  GraphicsInfo g = p.Graphics ? p.Graphics() : GraphicsInfo{};
  lua_createtable(L, 0, 3);
  // Any protocol value other than 1 is reported as "none". Without a host callback both cell sizes
  // are 0, so scripts must not divide by them unchecked.
  lua_pushstring(L, g.Protocol == 1 ? "kitty" : "none");
  lua_setfield(L, -2, "protocol");
  lua_pushnumber(L, static_cast<lua_Number>(g.CellW));
  lua_setfield(L, -2, "cell_w");
  lua_pushnumber(L, static_cast<lua_Number>(g.CellH));
  lua_setfield(L, -2, "cell_h");
  return 1;
}

int luaPlatform(lua_State* L) {
  lua_pushstring(L, "linux");
  return 1;
}

// The name is fixed at compile time by the target architecture and not looked up on the running
// machine.
int luaArch(lua_State* L) {
#if defined(__x86_64__)
  lua_pushstring(L, "amd64");
#elif defined(__aarch64__)
  lua_pushstring(L, "arm64");
#else
  lua_pushstring(L, "unknown");
#endif
  return 1;
}

int luaVersion(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_pushlstring(L, p.AppVersion.data(), p.AppVersion.size());
  return 1;
}

int luaExecutablePath(lua_State* L) {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts a long path short without an error, so a completely filled buffer may hold only
  // part of it and is treated as too long. The longest accepted path is therefore 4095 bytes.
  // Failures return nil and a message.
  if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
    // errno is saved first because the Lua calls that follow may change it.
    int e = n < 0 ? errno : ENAMETOOLONG;
    lua_pushnil(L);
    lua_pushstring(L, std::strerror(e));
    return 2;
  }
  lua_pushlstring(L, buf.data(), static_cast<size_t>(n));
  return 1;
}

int luaMarkdown(lua_State* L) {
  Plugin& p = upPlugin(L);
  // This test comes before the argument check, so without a renderer even a call with no text
  // returns an empty table.
  if (!p.RenderMarkdown) {
    lua_newtable(L);
    return 1;
  }
  std::string text = luaCheckString(L, 1);
  std::vector<MarkdownLine> lines = p.RenderMarkdown(text);
  lua_createtable(L, static_cast<int>(std::min<size_t>(lines.size(), 1 << 20)), 0);
  int i = 0;
  // The result is a list of lines, each a list of spans such as {text = ..., style = ...}. Both
  // levels count from 1 through the pre-increment, and the span's style is turned into its name.
  for (const auto& line : lines) {
    lua_createtable(L, static_cast<int>(std::min<size_t>(line.size(), 1 << 20)), 0);
    int j = 0;
    for (const auto& span : line) {
      lua_createtable(L, 0, 2);
      lua_pushlstring(L, span.Text.data(), span.Text.size());
      lua_setfield(L, -2, "text");
      std::string style = NameByStyle(span.Style);
      lua_pushlstring(L, style.data(), style.size());
      lua_setfield(L, -2, "style");
      lua_rawseti(L, -2, ++j);
    }
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

}  // namespace

// A name found here reaches plugins only if kRootOrder in the root module lists it too. The caller
// takes a null result to mean that it should try the next group of functions.
LuaCFunction uiFunction(std::string_view name) {
  static constexpr RootEntry kFns[] = {
      {"log", guarded<luaLog>},
      {"notify", guarded<luaNotify>},
      {"set_status_item", guarded<luaSetStatusItem>},
      {"remove_status_item", guarded<luaRemoveStatusItem>},
      {"set_echo", guarded<luaSetEcho>},
      {"clear_echo", guarded<luaClearEcho>},
      {"exec_command", guarded<luaExecCommand>},
      {"list_commands", guarded<luaListCommands>},
      {"clipboard_write", guarded<luaClipboardWrite>},
      {"clipboard_read", guarded<luaClipboardRead>},
      {"show_info", guarded<luaShowInfo>},
      {"confirm", guarded<luaConfirm>},
      {"quit", guarded<luaQuit>},
      {"plugin_dir", guarded<luaPluginDir>},
      {"graphics", guarded<luaGraphics>},
      {"platform", guarded<luaPlatform>},
      {"arch", guarded<luaArch>},
      {"version", guarded<luaVersion>},
      {"executable_path", guarded<luaExecutablePath>},
      {"markdown", guarded<luaMarkdown>},
  };
  return findRootFunction(kFns, name);
}

}  // namespace zuv::plugin
