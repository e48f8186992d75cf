// zuv.fs: a thin face over the plugin's file host; the host decides what is allowed.
#include <lua.hpp>

#include "plugin/lua_host_modules.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

constexpr const char* kNoFilesystem = "filesystem API not available";

int pushFailure(lua_State* L, const std::string& msg) {
  lua_pushnil(L);
  lua_pushlstring(L, msg.data(), msg.size());
  return 2;
}

std::string checkPath(lua_State* L, int idx) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, idx, &n);
  return std::string(s, n);
}

int fsRead(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) return pushFailure(L, kNoFilesystem);
  auto data = fs->ReadFile(checkPath(L, 1));
  if (!data) return pushFailure(L, data.error().message());
  lua_pushlstring(L, data->data(), data->size());
  return 1;
}

int fsExists(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, fs->FileExists(checkPath(L, 1)));
  return 1;
}

int fsList(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) return pushFailure(L, kNoFilesystem);
  auto entries = fs->ListDir(checkPath(L, 1));
  if (!entries) return pushFailure(L, entries.error().message());
  lua_createtable(L, static_cast<int>(entries->size()), 0);
  int i = 0;
  for (const auto& e : *entries) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, e.Name.data(), e.Name.size());
    lua_setfield(L, -2, "name");
    lua_pushboolean(L, e.IsDir);
    lua_setfield(L, -2, "is_dir");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int fsWrite(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) return pushFailure(L, kNoFilesystem);
  std::string path = checkPath(L, 1);
  size_t n = 0;
  const char* data = luaL_checklstring(L, 2, &n);
  if (auto err = fs->WriteFile(path, std::string_view(data, n))) return pushFailure(L, err.message());
  lua_pushboolean(L, 1);
  return 1;
}

void addFunction(lua_State* L, Plugin& p, const char* name, int (*fn)(lua_State*)) {
  pushPluginClosure(L, p, fn);
  lua_setfield(L, -2, name);
}

int fsLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  if (!p.Granted.Check("fs.read")) {
    addFunction(L, p, "read", guarded<fsRead>);
    addFunction(L, p, "exists", guarded<fsExists>);
    addFunction(L, p, "list", guarded<fsList>);
  }
  if (!p.Granted.Check("fs.write")) addFunction(L, p, "write", guarded<fsWrite>);
  return 1;
}

}  // namespace

void setupFsModule(lua_State* L, Plugin& p) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  pushPluginClosure(L, p, guarded<fsLoader>);
  lua_setfield(L, -2, "zuv.fs");
  lua_pop(L, 2);
}

}  // namespace zuv::plugin
