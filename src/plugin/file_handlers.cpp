/*
 * Lets plugins open files in panels of their own. parseFileHandlers turns the table a plugin
 * declares into FileHandler values, with extensions in the form matchesExtension compares.
 * MatchFileHandler picks a handler from a path and the file's first bytes. OpenFileHandler then
 * calls its open function with a fresh table, reads back the functions set there and builds a
 * panel from them. Bad declarations raise Lua errors, while failures on opening are returned.
 */
#include <fmt/format.h>

#include "base/filepath.h"
#include "base/text.h"
#include "plugin/lua_read.h"
#include "plugin/manager.h"
#include "plugin/panel_host.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

namespace {

// Changes A to Z only, whatever the locale, so the bytes of other UTF-8 characters pass unchanged.
std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Only the part after the last dot counts: ".bashrc" gives "bashrc" and "x.tar.md.gz" gives "gz",
// while "x." and "Makefile" match nothing. A declared "tar.gz" therefore never matches.
bool FileHandler::matchesExtension(std::string_view path) const {
  std::string name = base::Base(std::string(path));
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = asciiLower(name.substr(dot + 1));
  if (ext.empty()) return false;
  for (const auto& e : Extensions)
    if (e == ext) return true;
  return false;
}

std::vector<FileHandler> parseFileHandlers(lua_State* L, Plugin& p, int idx) {
  // Pseudo-indices stay as they are; other negative ones would shift as values are pushed.
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  std::vector<FileHandler> out;
  forEachEntry(L, idx, [&](int v) {
    if (!lua_istable(L, v)) luaL_error(L, "file_handlers entries must be tables");
    FileHandler h;
    lua_getfield(L, v, "id");
    if (lua_type(L, -1) != LUA_TSTRING || lua_objlen(L, -1) == 0)
      luaL_error(L, "file handler requires a string id");
    h.ID = luaText(L, -1);
    lua_pop(L, 1);
    std::string quoted = base::Quote(h.ID);
    lua_getfield(L, v, "open");
    if (!lua_isfunction(L, -1)) luaL_error(L, "file handler %s requires an open function", quoted.c_str());
    h.Open = p.Ref(L, -1);
    lua_pop(L, 1);
    // The id remains the title when "title" is missing, empty or not a string.
    h.Title = h.ID;
    withField(L, v, "title", [&](int t) {
      if (lua_type(L, t) == LUA_TSTRING && lua_objlen(L, t) > 0) h.Title = luaText(L, t);
    });
    withField(L, v, "extensions", [&](int t) {
      if (!lua_istable(L, t)) return;
      // ".MD" is stored as "md". Entries that are neither string nor number come out empty and are
      // dropped without an error.
      forEachEntry(L, t, [&](int e) {
        int type = lua_type(L, e);
        std::string ext = type == LUA_TSTRING || type == LUA_TNUMBER ? luaText(L, e) : "";
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        ext = asciiLower(std::move(ext));
        if (!ext.empty()) h.Extensions.push_back(std::move(ext));
      });
    });
    withField(L, v, "magic", [&](int m) {
      if (lua_type(L, m) != LUA_TSTRING || lua_objlen(L, m) == 0) return;
      if (lua_objlen(L, m) > kMaxFileHandlerMagic)
        luaL_error(L, "file handler %s magic exceeds %d bytes", quoted.c_str(),
                   static_cast<int>(kMaxFileHandlerMagic));
      h.Magic = luaText(L, m);
    });
    if (h.Extensions.empty() && h.Magic.empty())
      luaL_error(L, "file handler %s requires extensions or magic", quoted.c_str());
    out.push_back(std::move(h));
  });
  return out;
}

std::optional<FileHandlerMatch> Manager::MatchFileHandler(std::string_view path, std::string_view head) const {
  std::optional<FileHandlerMatch> byExtension;
  for (const auto& p : plugins) {
    if (!p->Loaded() || !p->Enabled) continue;
    for (const auto& h : p->FileHandlers) {
      // Content beats a name anywhere: the first magic match wins at once.
      if (!h.Magic.empty() && head.size() >= h.Magic.size() && head.substr(0, h.Magic.size()) == h.Magic)
        return FileHandlerMatch{p, h};
      // The first extension match in plugin order is kept, but the loop goes on because a later
      // handler may still match by content.
      if (!byExtension && h.matchesExtension(path)) byExtension = FileHandlerMatch{p, h};
    }
  }
  return byExtension;
}

base::Result<std::shared_ptr<PluginPanelWidget>> Plugin::OpenFileHandler(const FileHandler& h,
                                                                         const std::string& path) {
  lua_State* L = State();
  if (!L) return base::Error::New("plugin is not loaded");
  std::shared_ptr<LuaRef> tab;
  auto made = runProtected(L, [&](lua_State* L) {
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, path.data(), path.size());
    lua_setfield(L, -2, "id");
    // Held as a reference so that the table can be read again after open has filled it.
    tab = LuaRef::Pop(StateOwner(), L);
  });
  if (made) return made;
  if (auto err = CallLuaFunc(h.Open, {path, tab})) return err;
  L = State();  // open may have destroyed the plugin
  if (!L) return base::Error::New("plugin is not loaded");
  std::shared_ptr<LuaRef> render, event;
  // A plugin's metatable on the table would run its code: as a call of its own.
  if (auto err = callProtected(L, [&](lua_State* L) {
        tab->Push();
        int t = lua_gettop(L);
        lua_getfield(L, t, "render");
        if (lua_isfunction(L, -1)) render = LuaRef::Pop(StateOwner(), L);
        // Brings the stack back to the table whether or not the field was a function.
        lua_settop(L, t);
        lua_getfield(L, t, "on_event");
        if (lua_isfunction(L, -1)) event = LuaRef::Pop(StateOwner(), L);
        lua_settop(L, t - 1);
      }))
    return err;
  // event may stay null, render may not.
  if (!render) {
    auto err = base::Error::New("open did not set tab.render");
    logError("file handler " + h.ID, err);
    return err;
  }
  if (!Panels) return base::Error::New("plugin panels are not available");
  auto panel = Panels->NewPanelWidget(shared_from_this(), render, event);
  // For plugin "a" this gives "plugin:a:/d/x.md". The handler's id is not part of the key, so two
  // handlers of one plugin share it for the same path.
  Panels->SetTabKey(panel, "plugin:" + Name + ":" + path);
  return panel;
}

}  // namespace zuv::plugin
