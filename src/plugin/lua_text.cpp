/*
 * Measures, truncates and wraps text in terminal cells and offers this to plugins as the Lua
 * module zuv.text. The Lua functions check their arguments and hand over to the textwidth library
 * or to wrapToWidth. Wrapping decodes each paragraph to code points, asks fitRunes how many fit,
 * and encodes the chosen pieces back to UTF-8. Both wrapToWidth and fitRunes work without a Lua
 * state.
 */
#include "plugin/lua_text.h"

#include <climits>
#include <cmath>
#include <lua.hpp>

#include "base/text.h"
#include "plugin/lua_number.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"
#include "textwidth/textwidth.h"

namespace zuv::plugin {
namespace {

// A negative result from DecodeRune becomes U+FFFD, so undecodable input comes out of wrapping as
// that character and not as its original bytes. The reserve is an upper bound if each rune takes
// at least one byte.
std::vector<char32_t> toRunes(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    out.push_back(r < 0 ? U'\uFFFD' : static_cast<char32_t>(r));
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string fromRunes(std::span<const char32_t> rs) {
  std::string out;
  for (char32_t r : rs) base::AppendRune(out, static_cast<int32_t>(r));
  return out;
}

// The integer part of the number at idx, clamped to int; NaN counts as 0.
int checkWidth(lua_State* L, int idx) { return luaInteger<int>(luaL_checknumber(L, idx)); }

int textWidth(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  lua_pushnumber(L, textwidth::String(std::string_view(s, n)));
  return 1;
}

int textTruncate(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  int w = checkWidth(L, 2);
  size_t tn = 0;
  const char* tail = luaL_optlstring(L, 3, "", &tn);
  // Checked after the tail is read, so a tail of the wrong type is reported before a negative
  // width. Zero is allowed and gives an empty string, even with a tail.
  if (w < 0) return luaL_argerror(L, 2, "width must not be negative");
  std::string out = textwidth::Truncate(std::string_view(s, n), w, std::string_view(tail, tn));
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int textWrap(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  int w = checkWidth(L, 2);
  if (w < 1) return luaL_argerror(L, 2, "width must be at least 1");
  auto lines = wrapToWidth(std::string_view(s, n), w);
  // The size is only a preallocation hint. The cap keeps the cast to int in range, and the table
  // still grows if there are more lines.
  lua_createtable(L, static_cast<int>(std::min<size_t>(lines.size(), 1 << 24)), 0);
  int i = 1;
  for (const auto& line : lines) {
    lua_pushlstring(L, line.data(), line.size());
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

int textLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_createtable(L, 0, 3);
  pushPluginClosure(L, p, guarded<textWidth>);
  lua_setfield(L, -2, "width");
  pushPluginClosure(L, p, guarded<textTruncate>);
  lua_setfield(L, -2, "truncate");
  pushPluginClosure(L, p, guarded<textWrap>);
  lua_setfield(L, -2, "wrap");
  return 1;
}

}  // namespace

// Returns the index of the first rune that pushes the sum past width. For two runes of 2 cells and
// width 3 the sum goes 2, then 4, so the result is 1. Zero-width runes after a full line still
// count as fitting.
size_t fitRunes(std::span<const char32_t> rs, int width) {
  long used = 0;
  for (size_t i = 0; i < rs.size(); ++i) {
    used += textwidth::Rune(rs[i]);
    if (used > width) return i;
  }
  return rs.size();
}

// With "the quick brown fox" and width 10, ten runes fit, the last space is at index 9, so "the
// quick" is emitted and the rest starts at "brown fox", which fits whole.
std::vector<std::string> wrapToWidth(std::string_view s, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    auto para = toRunes(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    std::span<const char32_t> rest(para);
    for (;;) {
      size_t n = fitRunes(rest, width);
      // A rune wider than the line still has to be consumed, or the loop would never advance: a
      // 2-cell rune at width 1 gets a line of its own. For an empty paragraph n becomes 1, which
      // is past the end, so one empty line is emitted.
      if (n == 0) n = 1;
      if (n >= rest.size()) {
        lines.push_back(fromRunes(rest));
        break;
      }
      // The last space from n down to 1: the character right after the fitting part
      // may be the break, the first one never is.
      size_t b = 0;
      // Index n is valid here because n is less than the size. Looking at it lets "ab cd" at width
      // 2 break at the space after "ab" and not search further back.
      for (size_t i = n; i >= 1; --i) {
        if (rest[i] == U' ') {
          b = i;
          break;
        }
      }
      if (b == 0) {
        lines.push_back(fromRunes(rest.first(n)));
        rest = rest.subspan(n);
        continue;
      }
      lines.push_back(fromRunes(rest.first(b)));
      size_t next = b;
      while (next < rest.size() && rest[next] == U' ') ++next;
      // Only spaces were left after the break, so no empty line is added: "a  b   " at width 1
      // gives just "a" and "b".
      if (next == rest.size()) break;
      rest = rest.subspan(next);
    }
    if (nl == std::string_view::npos) break;
    // When the newline is the last character, start equals the size and the next substr is empty,
    // so "a\n" yields "a" and a final empty line.
    start = nl + 1;
  }
  return lines;
}

void setupTextModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.text", guarded<textLoader>);
}

}  // namespace zuv::plugin
