// Decorations, diagnostics and bookmarks as plugins write them, read into the host's
// records: lines and columns from 1 in Lua, from 0 in the records.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/text.h"
#include "config/text.h"
#include "plugin/items.h"
#include "plugin/lua_read.h"
#include "plugin/styles.h"

namespace zuv::plugin {
namespace {

// Upper bound that wholeField clamps to, so a huge or infinite number from Lua becomes 2147483647
// instead of reaching an int64_t cast that can't hold it.
constexpr int64_t kMaxPosition = 2147483647;

// Callers rely on this not returning: after a failed check they go straight on to dereference
// optionals that the check has ruled out as empty.
[[noreturn]] void itemError(lua_State* L, int64_t i, const std::string& msg) {
  std::string text = "item " + std::to_string(i) + ": " + msg;
  luaL_argerror(L, 2, text.c_str());
  std::abort();  // not reached: luaL_argerror raises
}

// A whole number >= 1 (positive infinity counts, capped), or nullopt when absent.
std::optional<int64_t> wholeField(lua_State* L, int t, int64_t i, const char* key) {
  std::optional<int64_t> out;
  lua_getfield(L, t, key);
  if (!lua_isnil(L, -1)) {
    // The type is tested rather than left to lua_tonumber, which would also convert a numeric
    // string such as "7".
    double v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0;
    // NaN needs its own test because it compares false with everything, v < 1 included. So 3.0
    // passes, while 2.5 and 0 raise.
    if (lua_type(L, -1) != LUA_TNUMBER || std::isnan(v) || v < 1 || (std::isfinite(v) && v != std::floor(v)))
      itemError(L, i, std::string(key) + " must be a whole number >= 1");
    out = v >= static_cast<double>(kMaxPosition) ? kMaxPosition : static_cast<int64_t>(v);
  }
  // lua_getfield pushes a value even for an absent field (nil), so one pop balances both paths.
  lua_pop(L, 1);
  return out;
}

// Only nil counts as absent; a field set to false is present.
bool present(lua_State* L, int t, const char* key) {
  lua_getfield(L, t, key);
  bool p = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return p;
}

}  // namespace

// def doubles as the result: the callback overwrites it only for a real number, so a numeric
// string leaves the default in place.
int64_t luaFieldInt(lua_State* L, int t, const char* key, int64_t def) {
  withField(L, t, key, [&](int v) {
    if (lua_type(L, v) == LUA_TNUMBER) def = luaInteger<int64_t>(lua_tonumber(L, v));
  });
  return def;
}

char32_t firstRune(std::string_view s) {
  if (s.empty()) return 0;
  int len = 0;
  int32_t r = base::DecodeRune(s, 0, &len);
  return r < 0 ? 0xFFFD : static_cast<char32_t>(r);
}

int64_t luaDecorationStyle(lua_State* L, int t, int64_t i, int64_t def) {
  withField(L, t, "style", [&](int v) {
    std::string name = luaText(L, v);
    auto [style, found] = StyleByName(name);
    if (!found) itemError(L, i, "unknown style " + name);
    def = style;
  });
  return def;
}

DecorationItem luaTableToDecorationItem(lua_State* L, int t, int64_t i) {
  DecorationItem d;
  auto line = wholeField(L, t, i, "line");
  if (!line) itemError(L, i, "line is required");
  // A note is its own form of decoration: it is built and returned here, before any of the range
  // rules below apply.
  if (present(L, t, "note")) {
    lua_getfield(L, t, "note");
    // A note that isn't a string becomes empty text, so it fails the same check as a blank one.
    std::string note = lua_type(L, -1) == LUA_TSTRING ? luaText(L, -1) : std::string();
    lua_pop(L, 1);
    if (config::TrimSpace(note).empty()) itemError(L, i, "note must be text");
    for (const char* key : {"end_line", "col", "end_col"})
      if (present(L, t, key)) itemError(L, i, std::string("a note takes only line and style, not ") + key);
    d.Style = luaDecorationStyle(L, t, i, StyleByName("note").first);
    std::string name = NameByStyle(d.Style);
    // Tested on the resolved style, after the default has been applied.
    if (name == "reverse" || name == "hide") itemError(L, i, "a note can't use style " + name);
    d.StartLine = d.EndLine = *line - 1;
    d.Note = std::move(note);
    return d;
  }
  // Without end_line the item covers the single line it starts on.
  int64_t endLine = wholeField(L, t, i, "end_line").value_or(*line);
  if (*line > endLine) itemError(L, i, "end_line is before line");
  auto col = wholeField(L, t, i, "col");
  auto endCol = wholeField(L, t, i, "end_col");
  if (col.has_value() != endCol.has_value()) itemError(L, i, "col and end_col go together");
  int64_t def = StyleByName("highlight").first;
  if (col) {
    if (*line == endLine && *endCol <= *col) itemError(L, i, "text range is empty");
    d.Text = true;
    d.StartCol = *col - 1;
    d.EndCol = *endCol - 1;
    def = StyleByName("highlight_strong").first;
  }
  d.Style = luaDecorationStyle(L, t, i, def);
  d.StartLine = *line - 1;
  d.EndLine = endLine - 1;
  return d;
}

DiagnosticItem luaTableToDiagnosticItem(lua_State* L, int t) {
  DiagnosticItem d;
  int64_t line = luaFieldInt(L, t, "line", 1), col = luaFieldInt(L, t, "col", 1);
  int64_t endLine = luaFieldInt(L, t, "end_line", line);
  int64_t endCol = luaFieldInt(L, t, "end_col", col == std::numeric_limits<int64_t>::max() ? col : col + 1);
  // Saturated values stay where they are rather than wrapping.
  auto less1 = [](int64_t v) { return v == std::numeric_limits<int64_t>::min() ? v : v - 1; };
  d.StartLine = less1(line);
  d.StartCol = less1(col);
  d.EndLine = less1(endLine);
  d.EndCol = less1(endCol);
  // Any other text matches none of these and leaves the severity that DiagnosticItem starts with.
  withField(L, t, "severity", [&](int v) {
    std::string s = luaText(L, v);
    if (s == "error") d.Severity = 1;
    if (s == "warning") d.Severity = 2;
    if (s == "info") d.Severity = 3;
    if (s == "hint") d.Severity = 4;
  });
  // The found flag is dropped, unlike in luaDecorationStyle, so an unknown name doesn't raise.
  withField(L, t, "style", [&](int v) { d.Style = StyleByName(luaText(L, v)).first; });
  withField(L, t, "message", [&](int v) { d.Message = luaText(L, v); });
  withField(L, t, "source", [&](int v) { d.Source = luaText(L, v); });
  return d;
}

BookmarkItem luaTableToBookmarkItem(lua_State* L, int t) {
  BookmarkItem b;
  int64_t line = luaFieldInt(L, t, "line", 1);
  // The smallest int64_t is kept, since subtracting 1 from it would overflow.
  b.Line = line == std::numeric_limits<int64_t>::min() ? line : line - 1;
  withField(L, t, "icon", [&](int v) { b.Icon = firstRune(luaText(L, v)); });
  withField(L, t, "style", [&](int v) { b.Style = StyleByName(luaText(L, v)).first; });
  return b;
}

}  // namespace zuv::plugin
