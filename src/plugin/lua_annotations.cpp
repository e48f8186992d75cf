// zuv.bookmarks, zuv.decorations and zuv.diagnostics: each loader offers its functions
// only when the grant holds its permission at load time.
#include "base/text.h"
#include "plugin/items.h"
#include "plugin/lua_read.h"
#include "plugin/styles.h"

namespace zuv::plugin {
namespace {

// Turns Lua's 1-based line into the host's 0-based one: 3 becomes 2. The lowest int64_t is
// returned unchanged because subtracting 1 from it would overflow.
int64_t checkLine(lua_State* L, int idx) {
  int64_t v = luaInteger<int64_t>(luaL_checknumber(L, idx));
  return v == std::numeric_limits<int64_t>::min() ? v : v - 1;
}

// The length is passed along, so character 0 reaches Lua as a one-byte string and not as an empty
// one.
void pushRune(lua_State* L, char32_t r) {
  std::string s;
  base::AppendRune(s, static_cast<int32_t>(r));
  lua_pushlstring(L, s.data(), s.size());
}

void pushStyleName(lua_State* L, int64_t style) {
  std::string name = NameByStyle(style);
  lua_pushlstring(L, name.data(), name.size());
}

// Only the first half of StyleByName's answer is used, so an unknown style name raises no error.
// The arguments are checked even when the host has set no callback.
int bookmarkSet(lua_State* L) {
  Plugin& p = upPlugin(L);
  int64_t line = checkLine(L, 1);
  char32_t icon = firstRune(luaCheckString(L, 2));
  int64_t style = StyleByName(luaCheckString(L, 3)).first;
  if (p.SetBookmark) p.SetBookmark(line, icon, style);
  return 0;
}

int bookmarkGet(lua_State* L) {
  Plugin& p = upPlugin(L);
  int64_t line = checkLine(L, 1);
  std::optional<BookmarkItem> b;
  if (p.GetBookmark) b = p.GetBookmark(line);
  // A line without a bookmark and a host without the callback look the same to the script: both
  // give nil.
  if (!b) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 2);
  pushRune(L, b->Icon);
  lua_setfield(L, -2, "icon");
  pushStyleName(L, b->Style);
  lua_setfield(L, -2, "style");
  return 1;
}

int bookmarkRemove(lua_State* L) {
  Plugin& p = upPlugin(L);
  int64_t line = checkLine(L, 1);
  if (p.RemoveBookmark) p.RemoveBookmark(line);
  return 0;
}

// Entries that are not tables are skipped without an error, and the host gets the rest in a single
// call, even if nothing is left.
int bookmarkSetAll(lua_State* L) {
  Plugin& p = upPlugin(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  std::vector<BookmarkItem> items;
  forEachEntry(L, 1, [&](int v) {
    if (lua_istable(L, v)) items.push_back(luaTableToBookmarkItem(L, v));
  });
  if (p.SetAllBookmarks) p.SetAllBookmarks(items);
  return 0;
}

int bookmarkGetAll(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::vector<BookmarkItem> items;
  if (p.GetAllBookmarks) items = p.GetAllBookmarks();
  // The count is only a size hint. Capping it at 1 << 20 keeps the cast to int in range, and the
  // table still grows past it when there are more bookmarks.
  lua_createtable(L, static_cast<int>(std::min<size_t>(items.size(), 1 << 20)), 0);
  int i = 0;
  for (const auto& b : items) {
    lua_createtable(L, 0, 3);
    // The line becomes a floating-point number before 1 is added, so the highest int64_t can't
    // overflow.
    lua_pushnumber(L, static_cast<lua_Number>(b.Line) + 1);
    lua_setfield(L, -2, "line");
    pushRune(L, b.Icon);
    lua_setfield(L, -2, "icon");
    pushStyleName(L, b.Style);
    lua_setfield(L, -2, "style");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int bookmarkClear(lua_State* L) {
  Plugin& p = upPlugin(L);
  if (p.ClearBookmarks) p.ClearBookmarks();
  return 0;
}

// Stricter than the bookmark and diagnostic lists: one bad item raises an error, and as the host
// is called only after the loop, it gets the whole list or nothing.
int decorationSet(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string path = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  std::vector<DecorationItem> items;
  size_t n = lua_objlen(L, 2);
  for (size_t i = 1; i <= n; i++) {
    lua_rawgeti(L, 2, static_cast<int>(std::min<size_t>(i, INT32_MAX)));
    if (!lua_istable(L, -1)) luaL_argerror(L, 2, "items must be tables");
    // The 1-based position is passed on so that an error can name the item, as in "item 2: text
    // range is empty".
    items.push_back(luaTableToDecorationItem(L, lua_gettop(L), static_cast<int64_t>(i)));
    lua_pop(L, 1);
  }
  if (p.SetDecorations) p.SetDecorations(path, items);
  return 0;
}

int decorationClear(lua_State* L) {
  Plugin& p = upPlugin(L);
  // A missing or nil path is handed on as an empty string; other values go through the string
  // check.
  std::string path = lua_isnoneornil(L, 1) ? "" : luaCheckString(L, 1);
  if (p.ClearDecorations) p.ClearDecorations(path);
  return 0;
}

int diagnosticPublish(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string path = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  std::vector<DiagnosticItem> items;
  forEachEntry(L, 2, [&](int v) {
    if (lua_istable(L, v)) items.push_back(luaTableToDiagnosticItem(L, v));
  });
  if (p.PublishDiagnostics) p.PublishDiagnostics(path, items);
  return 0;
}

int diagnosticClear(lua_State* L) {
  Plugin& p = upPlugin(L);
  // Unlike decorationClear, this raises no error for a value of another type: clear(5) acts like
  // clear() and hands on an empty path.
  std::string path = lua_type(L, 1) == LUA_TSTRING ? luaText(L, 1) : "";
  if (p.ClearDiagnostics) p.ClearDiagnostics(path);
  return 0;
}

using Entry = std::pair<const char*, lua_CFunction>;

const Entry kBookmarks[] = {{"set", guarded<bookmarkSet>},         {"get", guarded<bookmarkGet>},
                            {"remove", guarded<bookmarkRemove>},   {"set_all", guarded<bookmarkSetAll>},
                            {"get_all", guarded<bookmarkGetAll>},  {"clear", guarded<bookmarkClear>}};
const Entry kDecorations[] = {{"set", guarded<decorationSet>}, {"clear", guarded<decorationClear>}};
const Entry kDiagnostics[] = {{"publish", guarded<diagnosticPublish>}, {"clear", guarded<diagnosticClear>}};

struct Module {
  const char* name;
  const char* permission;
  const Entry* entries;
  size_t count;
};

// These rows must have static storage: setupAnnotationModules stores their addresses in closures
// that read them later, when a script calls require.
const Module kModules[] = {
    {"zuv.diagnostics", "editor.diagnostics", kDiagnostics, std::size(kDiagnostics)},
    {"zuv.decorations", "editor.decorations", kDecorations, std::size(kDecorations)},
    {"zuv.bookmarks", "editor.bookmarks", kBookmarks, std::size(kBookmarks)},
};

// Upvalue 2 names the module; without its permission the table stays empty.
int loadModule(lua_State* L) {
  Plugin& p = upPlugin(L);
  const auto* m = static_cast<const Module*>(lua_touserdata(L, lua_upvalueindex(2)));
  lua_newtable(L);
  // Check returns an error when the permission is missing, so a true value means refused. The
  // script's require still succeeds, but every function in the table is nil.
  if (p.Granted.Check(m->permission)) return 1;
  for (size_t i = 0; i < m->count; i++) {
    pushPluginClosure(L, p, m->entries[i].second);
    lua_setfield(L, -2, m->entries[i].first);
  }
  return 1;
}

}  // namespace

// Registers the loaders in package.preload, so none of them runs until a script requires its
// module. The light userdata does not keep the plugin alive, so p must outlive any use of these
// closures.
void setupAnnotationModules(lua_State* L, Plugin& p) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  for (const auto& m : kModules) {
    lua_pushlightuserdata(L, &p);
    lua_pushlightuserdata(L, const_cast<Module*>(&m));
    lua_pushcclosure(L, guarded<loadModule>, 2);
    lua_setfield(L, -2, m.name);
  }
  // Removes preload and package, leaving the stack as it was found.
  lua_pop(L, 2);
}

}  // namespace zuv::plugin
