// zuv.fs: a thin face over the plugin's file host; the host decides what is allowed.
#include <lua.hpp>

#include "plugin/lua_host_modules.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

constexpr const char* kNoFilesystem = "filesystem API not available";

// A missing host and a failed read both come back as nil and a message; only a wrong argument type
// raises a Lua error.
int fsRead(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) return pushNilAnd(L, kNoFilesystem);
  auto data = fs->ReadFile(luaCheckString(L, 1));
  if (!data) return pushNilAnd(L, data.error().message());
  // Pushed with its length, so binary content with zero bytes survives.
  lua_pushlstring(L, data->data(), data->size());
  return 1;
}

int fsExists(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  // The answer is a plain false, so a script cannot tell a missing host from a missing file here.
  if (!fs) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, fs->FileExists(luaCheckString(L, 1)));
  return 1;
}

int fsList(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) return pushNilAnd(L, kNoFilesystem);
  auto entries = fs->ListDir(luaCheckString(L, 1));
  if (!entries) return pushNilAnd(L, entries.error().message());
  lua_createtable(L, static_cast<int>(entries->size()), 0);
  int i = 0;
  for (const auto& e : *entries) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, e.Name.data(), e.Name.size());
    lua_setfield(L, -2, "name");
    lua_pushboolean(L, e.IsDir);
    lua_setfield(L, -2, "is_dir");
    // Stores the finished entry and pops it; the increment comes first because Lua lists start at
    // 1. The host's order is kept.
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int fsWrite(lua_State* L) {
  auto fs = upPlugin(L).Filesystem;
  if (!fs) return pushNilAnd(L, kNoFilesystem);
  std::string path = luaCheckString(L, 1);
  size_t n = 0;
  // The pointer belongs to Lua and stays valid while the string is argument 2. The length makes
  // the write cover zero bytes too.
  const char* data = luaL_checklstring(L, 2, &n);
  if (auto err = fs->WriteFile(path, std::string_view(data, n))) return pushNilAnd(L, err.message());
  lua_pushboolean(L, 1);
  return 1;
}

// Check returns an error when a permission is missing, so the negation means granted. The grants
// are separate: with fs.write alone the table holds just "write", and a script cannot even ask
// whether a file exists.
int fsLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  if (!p.Granted.Check("fs.read")) {
    setPluginFunction(L, p, "read", guarded<fsRead>);
    setPluginFunction(L, p, "exists", guarded<fsExists>);
    setPluginFunction(L, p, "list", guarded<fsList>);
  }
  if (!p.Granted.Check("fs.write")) setPluginFunction(L, p, "write", guarded<fsWrite>);
  return 1;
}

}  // namespace

void setupFsModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.fs", guarded<fsLoader>);
}

}  // namespace zuv::plugin
