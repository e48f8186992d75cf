// The command-line prompt a plugin drives (zuv.command_line) and the changes view of a
// unified diff (zuv.open_changes).
#include "config/text.h"
#include "plugin/lua_read.h"
#include "plugin/lua_root.h"
#include "plugin/panel_host.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// A prompt callback taking the text; a failure is logged under its own context.
std::function<void(const std::string&)> textCallback(Plugin& p, std::shared_ptr<LuaRef> fn, std::string context) {
  // The plugin is held weakly, so a prompt that still has this callback does not keep the plugin
  // alive, and text arriving after it is gone is ignored.
  return [w = p.weak_from_this(), fn, context](const std::string& text) {
    auto q = w.lock();
    if (!q) return;
    (void)q->CallLuaFunc(fn, {text}, context);
  };
}

// Without an argument, or with nil, the default options are used; any other value that is not a
// table raises. Absent fields leave their option at its default.
int show(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "keybindings");
  CommandLineOptions opts;
  if (!lua_isnoneornil(L, 1)) {
    luaL_checktype(L, 1, LUA_TTABLE);
    withField(L, 1, "prefix", [&](int v) { opts.Prefix = luaText(L, v); });
    withField(L, 1, "text", [&](int v) { opts.Text = luaText(L, v); });
    auto fnField = [&](const char* key) {
      std::shared_ptr<LuaRef> fn;
      // A callback field that holds something other than a function leaves fn null, and its option
      // stays unset.
      withField(L, 1, key, [&](int v) {
        if (lua_isfunction(L, v)) fn = p.Ref(L, v);
      });
      return fn;
    };
    if (auto fn = fnField("on_change")) opts.OnChange = textCallback(p, fn, "command_line.on_change");
    if (auto fn = fnField("on_submit")) opts.OnSubmit = textCallback(p, fn, "command_line.on_submit");
    if (auto fn = fnField("on_cancel")) {
      opts.OnCancel = [w = p.weak_from_this(), fn] {
        auto q = w.lock();
        if (!q) return;
        (void)q->CallLuaFunc(fn, {}, "command_line.on_cancel");
      };
    }
    if (auto fn = fnField("on_key")) {
      opts.OnKey = [w = p.weak_from_this(), fn](const tui::KeyEvent& ev) {
        auto q = w.lock();
        // False when the plugin or its panels are gone, since there is then nobody to ask about
        // the key.
        if (!q || !q->Panels) return false;
        auto panels = q->Panels;
        return q->CallLuaPredicate(
            fn,
            [&](lua_State* L) {
              // L is the state this call hands in, not the one show ran on: keys arrive after show
              // has returned.
              panels->PushKeyEvent(L, ev);
              return 1;
            },
            "command_line.on_key");
      };
    }
  }
  // The host supplies this hook; without one the call quietly does nothing, as in hide and
  // set_text.
  if (p.ShowCommandLine) p.ShowCommandLine(std::move(opts));
  return 0;
}

int hide(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "keybindings");
  if (p.HideCommandLine) p.HideCommandLine();
  return 0;
}

int setText(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "keybindings");
  size_t n = 0;
  // Unlike the text field of show, which takes any value as text, this raises for anything but a
  // string or number.
  const char* s = luaL_checklstring(L, 1, &n);
  if (p.SetCommandLineText) p.SetCommandLineText(std::string(s, n));
  return 0;
}

int active(lua_State* L) {
  Plugin& p = upPlugin(L);
  requirePermission(L, p, "keybindings");
  lua_pushboolean(L, p.CommandLineActive ? p.CommandLineActive() : false);
  return 1;
}

// Field key of the options at argument 1: the default when nil, else a string.
std::string changesStringOption(lua_State* L, const char* key, std::string def) {
  withField(L, 1, key, [&](int v) {
    // Checked before luaText, which would turn a number or table into text instead of failing.
    if (lua_type(L, v) != LUA_TSTRING) luaL_argerror(L, 1, (std::string(key) + " must be a string").c_str());
    def = luaText(L, v);
  });
  return def;
}

// Bad options raise an argument error, while a view that is missing or fails to open gives nil and
// a message. On success the result is the key the host returned.
int openChanges(lua_State* L) {
  Plugin& p = upPlugin(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  ChangesOptions opts;
  withField(L, 1, "diff", [&](int v) {
    // Another type leaves Diff empty, so the check below answers missing, mistyped and blank diffs
    // with one message.
    if (lua_type(L, v) == LUA_TSTRING) opts.Diff = luaText(L, v);
  });
  if (config::TrimSpace(opts.Diff).empty()) luaL_argerror(L, 1, "diff must be a non-empty string");
  opts.Title = changesStringOption(L, "title", "Changes");
  opts.Description = changesStringOption(L, "description", "");
  // Has to follow the title, which is its default: {diff=d} gives the id "Changes", and {diff=d,
  // title="Fix"} gives "Fix".
  opts.ID = changesStringOption(L, "id", opts.Title);
  if (config::TrimSpace(opts.ID).empty()) luaL_argerror(L, 1, "non-empty id or title required");
  if (!p.OpenChanges) {
    lua_pushnil(L);
    lua_pushstring(L, "changes view unavailable");
    return 2;
  }
  auto key = p.OpenChanges(opts);
  if (!key.ok()) {
    lua_pushnil(L);
    lua_pushstring(L, key.error().message().c_str());
    return 2;
  }
  lua_pushlstring(L, key->data(), key->size());
  return 1;
}

}  // namespace

// Leaves the new module table on top of the stack for the caller.
void newCommandLineModule(lua_State* L, Plugin& p) {
  lua_createtable(L, 0, 4);
  for (const auto& [name, fn] : {std::pair<const char*, LuaCFunction>{"show", guarded<show>},
                                 {"hide", guarded<hide>},
                                 {"set_text", guarded<setText>},
                                 {"active", guarded<active>}}) {
    pushPluginClosure(L, p, fn);
    lua_setfield(L, -2, name);
  }
}

// Gives null for other names. The function comes back unbound, and openChanges finds its plugin
// through upPlugin, so the caller has to bind it as newCommandLineModule does.
LuaCFunction promptFunction(std::string_view name) {
  return name == "open_changes" ? guarded<openChanges> : nullptr;
}

}  // namespace zuv::plugin
