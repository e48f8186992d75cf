// Root module functions that put a plugin's panels in front of the user (drawers, its
// sidebar and bottom panels, editor tabs), open files, diffs and read-only texts,
// simulate input and capture the screen. Each checks its permission before reading
// arguments and calls one host callback; unset callbacks give the default result.
#include "plugin/items.h"
#include "plugin/lua_read.h"
#include "plugin/lua_root.h"
#include "plugin/panel_host.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Turns Lua calls into calls on the Plugin's optional host callbacks. surfaceFunction maps the
// name a script uses to an entry point, which finds its plugin with upPlugin, reads the Lua stack
// and passes plain C++ values on. Drawers and tabs share one path: the render function is kept as
// a LuaRef, newPanel wraps it in a widget, and the widget goes to the host. Tabs are known by a
// string key, prefixed when the script gave an id and the bare title otherwise, so focusing and
// closing try both forms.
int64_t checkInt(lua_State* L, int idx) { return luaInteger<int64_t>(luaL_checknumber(L, idx)); }

// A panel for the plugin with render and event functions; null without a panel layer.
std::shared_ptr<PluginPanelWidget> newPanel(Plugin& p, std::shared_ptr<LuaRef> render,
                                            std::shared_ptr<LuaRef> event) {
  if (!p.Panels) return nullptr;
  // shared_from_this needs the Plugin to be owned by a shared_ptr already.
  return p.Panels->NewPanelWidget(p.shared_from_this(), std::move(render), std::move(event));
}

// The render function of the option table at argument 1 (required).
std::shared_ptr<LuaRef> checkRender(lua_State* L, Plugin& p) {
  lua_getfield(L, 1, "render");
  if (!lua_isfunction(L, -1)) luaL_argerror(L, 1, "render function required");
  // The reference is taken before the pop, while index -1 still names the function.
  auto fn = p.Ref(L, -1);
  lua_pop(L, 1);
  return fn;
}

int openDrawer(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "panel.drawer");
  luaL_checktype(L, 1, LUA_TTABLE);
  auto render = checkRender(L, p);
  int64_t width = luaFieldInt(L, 1, "width", 40);
  int64_t minWidth = luaFieldInt(L, 1, "min_width", 20);
  // Anything but the strings "left" and "right" keeps this default without an error: side = "top"
  // opens on the right.
  std::string side = "right";
  withField(L, 1, "side", [&](int v) {
    if (lua_type(L, v) != LUA_TSTRING) return;
    std::string s = lua_tostring(L, v);
    if (s == "left" || s == "right") side = s;
  });
  // The null event function means a drawer gets no event handler from the script.
  auto panel = newPanel(p, render, nullptr);
  if (!panel) return 0;
  if (p.OpenDrawer) {
    p.OpenDrawer(std::move(panel), width, minWidth, side);
  } else {
    // With no drawer callback set, the call is stored with all its arguments. There is one slot,
    // so a second call made before it is used replaces the first.
    p.pendingDrawer = pendingDrawerCall{std::move(panel), width, minWidth, side};
  }
  return 0;
}

// The area is read before the permission check because it decides which permission applies. An
// unknown area raises an error, so perm is not null after that test.
int showPanelWith(lua_State* L, bool focus) {
  Plugin& p = upPlugin(L);
  std::string area = luaCheckString(L, 1);
  const char* perm = area == "bottom" ? "panel.bottom" : area == "sidebar" ? "panel.sidebar" : nullptr;
  if (!perm) luaL_argerror(L, 1, "area must be \"bottom\" or \"sidebar\"");
  requirePermission(L, p, perm);
  if (!p.ShowPanel) {
    // A missing callback reads as "not shown" to the script, while a failure reported by the host
    // is raised as a Lua error.
    lua_pushboolean(L, 0);
    return 1;
  }
  auto shown = p.ShowPanel(area, focus);
  if (!shown.ok()) return raiseLuaError(L, shown.error().message());
  lua_pushboolean(L, *shown);
  return 1;
}

int showPanel(lua_State* L) { return showPanelWith(L, false); }
int focusPanel(lua_State* L) { return showPanelWith(L, true); }

int closeDrawer(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (p.CloseDrawer) p.CloseDrawer();
  return 0;
}

// Plugin "notes" with id "main" gives "plugin:notes:main", so equal ids of differently named
// plugins do not meet.
std::string tabKey(const Plugin& p, const std::string& id) { return "plugin:" + p.Name + ":" + id; }

// Returns the tab's id to the script, or its title when no id was given, even if no panel could be
// opened.
int openTab(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "panel.editor");
  luaL_checktype(L, 1, LUA_TTABLE);
  std::string title = "Plugin";
  withField(L, 1, "title", [&](int v) { title = luaText(L, v); });
  auto render = checkRender(L, p);
  std::shared_ptr<LuaRef> event, onClose;
  withField(L, 1, "on_event", [&](int v) {
    if (lua_isfunction(L, v)) event = p.Ref(L, v);
  });
  bool focus = true;
  // Only an explicit false turns focus off; values such as 0 or "no" leave it on.
  withField(L, 1, "focus", [&](int v) { focus = !(lua_isboolean(L, v) && !lua_toboolean(L, v)); });
  // Without an id the title serves as both key and returned id, and the reuse step below is
  // skipped.
  std::string id = title, key = title;
  bool hasID = false;
  withField(L, 1, "id", [&](int v) {
    hasID = true;
    id = luaText(L, v);
  });
  if (hasID) {
    key = tabKey(p, id);
    // A tab already open under this key is reused and the call ends here. The render and event
    // functions just read are then dropped, and on_close is not read at all.
    if (p.FocusTab && p.FocusTab(key, focus)) {
      lua_pushlstring(L, id.data(), id.size());
      return 1;
    }
  }
  withField(L, 1, "on_close", [&](int v) {
    if (lua_isfunction(L, v)) onClose = p.Ref(L, v);
  });
  // The widget is built only when there is a callback to take it.
  auto panel = p.OpenTab ? newPanel(p, render, event) : nullptr;
  if (panel) {
    if (onClose) {
      // Runs on a later turn of the loop, never inside the host's tab closing.
      p.Panels->SetOnClose(panel, [w = p.weak_from_this(), onClose] {
        auto q = w.lock();
        if (!q) return;
        std::weak_ptr<Plugin> wq = q;
        q->SafePostAsync({q, [wq, onClose] {
                            if (auto r = wq.lock()) (void)r->CallLuaFunc(onClose);
                          }});
      });
    }
    p.OpenTab(key, title, panel);
    // Focusing is a separate step after opening and uses the same key, so it must come second.
    if (focus && p.FocusTab) p.FocusTab(key, true);
  }
  lua_pushlstring(L, id.data(), id.size());
  return 1;
}

int focusTab(lua_State* L) {
  Plugin& p = upPlugin(L);
  // Either grant will do: file-handler views are tabs too.
  if (p.Granted.Check("panel.editor") && p.Granted.Check("editor.file_handlers"))
    requirePermission(L, p, "panel.editor");
  std::string id = luaCheckString(L, 1);
  bool found = false;
  // The prefixed key is tried first, then the text as given, which finds tabs opened without an
  // id. For "main" in plugin "notes" that is "plugin:notes:main", then "main".
  if (p.FocusTab) found = p.FocusTab(tabKey(p, id), true) || p.FocusTab(id, true);
  lua_pushboolean(L, found);
  return 1;
}

int closeTab(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string id = luaCheckString(L, 1);
  // Same two steps as focusTab: the bare text is tried only when the prefixed key closed nothing.
  // The script is not told the outcome.
  if (p.CloseTab && !p.CloseTab(tabKey(p, id))) p.CloseTab(id);
  return 0;
}

int click(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "input");
  // luaL_checknumber also accepts strings that convert to numbers, such as "12"; other values
  // raise an error before the host is called.
  int64_t x = checkInt(L, 1), y = checkInt(L, 2);
  if (p.SimulateClick) {
    if (auto err = p.SimulateClick(x, y)) return raiseLuaError(L, err.message());
  }
  return 0;
}

int drag(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "input");
  int64_t x1 = checkInt(L, 1), y1 = checkInt(L, 2), x2 = checkInt(L, 3), y2 = checkInt(L, 4);
  if (p.SimulateDrag) {
    if (auto err = p.SimulateDrag(x1, y1, x2, y2)) return raiseLuaError(L, err.message());
  }
  return 0;
}

// The member pointer selects which host callback receives the text, so key and typeText share the
// permission check and the error handling. A host error is reported against argument 1.
int simulate(lua_State* L, std::function<base::Error(const std::string&)> Plugin::*field) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "input");
  std::string text = luaCheckString(L, 1);
  if (auto& fn = p.*field) {
    if (auto err = fn(text)) luaL_argerror(L, 1, err.message().c_str());
  }
  return 0;
}

int key(lua_State* L) { return simulate(L, &Plugin::SimulateKeys); }
int typeText(lua_State* L) { return simulate(L, &Plugin::SimulateText); }

// Returns the captured text, or writes it to the path at argument 1 through the
// plugin's file access (which applies its write grant).
int pushScreenCapture(lua_State* L, Plugin& p, const std::string& text, const base::Error& err) {
  // screenshot relies on this check, as it makes none itself; nothing reaches the script or a file
  // before it passes.
  requirePermission(L, p, "screen.read");
  if (err) return raiseLuaError(L, err.message());
  // Without a path the text is the return value; with one the function returns nothing, and a
  // failed write is raised against argument 1.
  if (lua_isnoneornil(L, 1)) {
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  }
  std::string path = luaCheckString(L, 1);
  if (!p.Filesystem) luaL_argerror(L, 1, "filesystem API not available");
  if (auto werr = p.Filesystem->WriteFile(path, text)) luaL_argerror(L, 1, werr.message().c_str());
  return 0;
}

int screenshot(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string text = p.ScreenText ? p.ScreenText() : "";
  return pushScreenCapture(L, p, text, {});
}

int debugState(lua_State* L) {
  Plugin& p = upPlugin(L);
  // The state needs all three grants, checked one after another before the host is asked for it.
  requirePermission(L, p, "screen.read");
  requirePermission(L, p, "editor.read");
  requirePermission(L, p, "terminal.read");
  std::string text;
  base::Error err;
  if (p.DebugState) {
    auto r = p.DebugState();
    if (r.ok()) {
      text = std::move(*r);
    } else {
      err = r.error();
    }
  }
  return pushScreenCapture(L, p, text, err);
}

int openFile(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string path = luaCheckString(L, 1);
  // An omitted line reaches the host as 0.
  int64_t line = lua_isnoneornil(L, 2) ? 0 : checkInt(L, 2);
  bool readOnly = luaTrueOnly(L, 3);
  // The opened text is the plugin's to read through the editor: the file grant decides.
  if (!p.Filesystem) luaL_argerror(L, 1, "filesystem API not available");
  if (auto err = p.Filesystem->CheckRead(path)) luaL_argerror(L, 1, err.message().c_str());
  if (p.OpenFile) p.OpenFile(path, line, readOnly);
  return 0;
}

int openDiff(lua_State* L) {
  Plugin& p = upPlugin(L);
  // The count is taken before anything is pushed, so it is the number of arguments the script
  // passed.
  int nargs = lua_gettop(L);
  std::string path = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  luaL_checktype(L, 3, LUA_TTABLE);
  std::vector<std::string> oldLines = luaTableToStrings(L, 2), newLines = luaTableToStrings(L, 3);
  std::string title = lua_isnoneornil(L, 4) ? "" : luaCheckString(L, 4);
  // Leaving out the fifth argument means true. An explicit nil still counts as passed, so with
  // nargs at 5 luaFlag decides.
  bool fullFile = nargs < 5 || luaFlag(L, 5);
  std::string patch = nargs >= 6 && !lua_isnil(L, 6) ? luaCheckString(L, 6) : "";
  if (p.OpenDiff) p.OpenDiff(path, oldLines, newLines, title, fullFile, patch);
  return 0;
}

int openReadOnly(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string title = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  std::vector<std::string> lines = luaTableToStrings(L, 2);
  std::string path = lua_isnoneornil(L, 3) ? "" : luaCheckString(L, 3);
  // The callback takes the path before the lines, while the script passes title, lines, path.
  if (p.OpenReadOnly) p.OpenReadOnly(title, path, lines);
  return 0;
}

}  // namespace

// The names in this table are the ones scripts use; a function above is reachable by name only
// through its entry here.
LuaCFunction surfaceFunction(std::string_view name) {
  static constexpr RootEntry kFns[] = {
      {"open_drawer", guarded<openDrawer>},
      {"show_panel", guarded<showPanel>},
      {"focus_panel", guarded<focusPanel>},
      {"close_drawer", guarded<closeDrawer>},
      {"open_tab", guarded<openTab>},
      {"focus_tab", guarded<focusTab>},
      {"close_tab", guarded<closeTab>},
      {"click", guarded<click>},
      {"drag", guarded<drag>},
      {"key", guarded<key>},
      {"type", guarded<typeText>},
      {"screenshot", guarded<screenshot>},
      {"debug", guarded<debugState>},
      {"open_file", guarded<openFile>},
      {"open_diff", guarded<openDiff>},
      {"open_readonly", guarded<openReadOnly>},
  };
  return findRootFunction(kFns, name);
}

}  // namespace zuv::plugin
