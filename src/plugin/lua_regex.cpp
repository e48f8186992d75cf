/*
 * Gives plugins RE2 expressions as userdata with find and find_all. Internally a match is a flat
 * list of 0-based byte offsets, a start and end for the whole match and then for each group, and
 * turns 1-based only when pushed to Lua. Compile prepares the pattern itself and a variant that
 * first eats one character; findFrom chooses between them so that ^ and \b see what precedes the
 * start. For find_all, collect walks the subject with a linear finder while that works and with
 * one search per match otherwise, checking the time as it goes.
 */
#include "plugin/lua_regex.h"

#include <re2/re2.h>

#include <cmath>
#include <lua.hpp>

#include "base/text.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Registry key of the metatable that toRegex compares with to recognise a regex.
constexpr const char* kRegexType = "zuv.regex";

RE2::Options regexOptions() {
  RE2::Options o;  // UTF-8, Perl syntax, leftmost-first
  // Compile hands a bad pattern's error to the caller, so RE2 need not log it too.
  o.set_log_errors(false);
  return o;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte length of the character at i (1 for an invalid byte).
size_t runeLen(std::string_view s, size_t i) {
  int len = 1;
  base::DecodeRune(s, i, &len);
  return static_cast<size_t>(len);
}

// The first byte of the last character of s, reading at most four bytes back; an
// invalid or cut sequence counts as its last byte alone.
size_t lastRuneStart(std::string_view s) {
  // s must not be empty, or end - 1 wraps round; findFrom calls this only with p > 0.
  size_t end = s.size();
  size_t start = end - 1;
  if (static_cast<unsigned char>(s[start]) < 0x80) return start;
  size_t lim = end >= 4 ? end - 4 : 0;
  while (start > lim && continuation(static_cast<unsigned char>(s[start]))) --start;
  int len = 1;
  // The sequence must decode and stop exactly at the end of s. For the bytes C3 A9, start moves
  // from 1 to 0, and 0 + 2 equals the size 2, so 0 is returned.
  if (base::DecodeRune(s.substr(0, end), start, &len) < 0 || start + static_cast<size_t>(len) != end) return end - 1;
  return start;
}

// Runs re on text[startpos:]; with context the text before startpos is visible to
// ^ and \b, without it the search sees a text start there.
std::optional<MatchPositions> search(const RE2& re, std::string_view subject, size_t startpos, bool context) {
  int groups = re.NumberOfCapturingGroups();
  if (groups < 0) return std::nullopt;
  std::vector<re2::StringPiece> sub(static_cast<size_t>(groups) + 1);
  re2::StringPiece text(subject.data(), subject.size());
  bool ok = context ? re.Match(text, startpos, text.size(), RE2::UNANCHORED, sub.data(), static_cast<int>(sub.size()))
                    : re.Match(text.substr(startpos), 0, text.size() - startpos, RE2::UNANCHORED, sub.data(),
                               static_cast<int>(sub.size()));
  if (!ok) return std::nullopt;
  MatchPositions m;
  m.reserve(sub.size() * 2);
  // Groups point into the subject's own bytes even when a substring was searched, so the pointer
  // difference is an offset in the whole subject. A group that took no part has a null pointer and
  // becomes -1, -1.
  for (const auto& g : sub) {
    if (g.data() == nullptr) {
      m.push_back(-1);
      m.push_back(-1);
    } else {
      auto start = static_cast<int64_t>(g.data() - subject.data());
      m.push_back(start);
      m.push_back(start + static_cast<int64_t>(g.size()));
    }
  }
  return m;
}

// The index just after the class opening at i, or the size if it is never closed. In "[]a]b" the ]
// at 1 is literal and the one at 3 closes, giving 4.
size_t skipClass(std::string_view p, size_t i) {
  size_t n = p.size();
  size_t j = i + 1;
  if (j < n && p[j] == '^') ++j;
  if (j < n && p[j] == ']') ++j;  // a leading ] is literal
  while (j < n) {
    if (p[j] == '\\') {
      j += 2;
      continue;
    }
    // A named class has a ] of its own: in "[[:alpha:]]" the scan jumps from 1 to 10, where the
    // closing bracket is.
    if (p[j] == '[' && j + 1 < n && p[j + 1] == ':') {
      if (auto e = p.find(":]", j + 2); e != std::string_view::npos) {
        j = e + 2;
        continue;
      }
    }
    if (p[j] == ']') return j + 1;
    ++j;
  }
  return n;
}

LuaRegex* toRegex(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  luaL_getmetatable(L, kRegexType);
  // Identity with the registered metatable is checked before the cast, since other userdata hold
  // something else at that address.
  bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  if (!ours) return nullptr;
  return *static_cast<LuaRegex**>(lua_touserdata(L, idx));
}

LuaRegex& checkRegex(lua_State* L) {
  LuaRegex* r = toRegex(L, 1);
  if (!r) luaL_argerror(L, 1, "regex expected");
  return *r;
}

// Expects the whole match first: six numbers mean two groups. A group that took no part becomes
// false rather than nil, so the list has no holes and its length stays reliable.
void pushCaptures(lua_State* L, std::string_view subject, std::span<const int64_t> m) {
  int groups = static_cast<int>(m.size() / 2) - 1;
  lua_createtable(L, groups, 0);
  for (int g = 1; g <= groups; ++g) {
    int64_t a = m[2 * g], b = m[2 * g + 1];
    if (a < 0) {
      lua_pushboolean(L, 0);
    } else {
      lua_pushlstring(L, subject.data() + a, static_cast<size_t>(b - a));
    }
    lua_rawseti(L, -2, g);
  }
}

int regexGC(lua_State* L) {
  if (toRegex(L, 1)) {
    auto** slot = static_cast<LuaRegex**>(lua_touserdata(L, 1));
    // Clearing the slot afterwards makes toRegex return null, so a second run deletes nothing.
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

int regexFind(lua_State* L);
int regexFindAll(lua_State* L);

// Leaves the metatable on top of the stack. One that already exists keeps its __gc, but gets a
// fresh __index table.
void pushRegexMeta(lua_State* L) {
  if (luaL_newmetatable(L, kRegexType)) {
    lua_pushcfunction(L, regexGC);
    lua_setfield(L, -2, "__gc");
    lockMetatable(L);
  }
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, guarded<regexFind>);
  lua_setfield(L, -2, "find");
  lua_pushcfunction(L, guarded<regexFindAll>);
  lua_setfield(L, -2, "find_all");
  lua_setfield(L, -2, "__index");
}

int regexCompile(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  bool ignoreCase = false;
  if (lua_istable(L, 2)) {
    lua_getfield(L, 2, "ignore_case");
    ignoreCase = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
  }
  auto r = LuaRegex::Compile(std::string_view(s, n), ignoreCase);
  if (!r.ok()) {
    lua_pushnil(L);
    lua_pushstring(L, r.error().message().c_str());
    return 2;
  }
  // The slot is null and the metatable set before the regex is allocated, so if allocation throws,
  // __gc finds null, and once it succeeds the object has an owner.
  auto** slot = static_cast<LuaRegex**>(lua_newuserdata(L, sizeof(LuaRegex*)));
  *slot = nullptr;
  luaL_getmetatable(L, kRegexType);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    pushRegexMeta(L);
  }
  lua_setmetatable(L, -2);
  *slot = new LuaRegex(std::move(*r));
  return 1;
}

int regexFind(lua_State* L) {
  LuaRegex& r = checkRegex(L);
  size_t n = 0;
  const char* s = luaL_checklstring(L, 2, &n);
  std::string_view subject(s, n);
  double init = luaL_optnumber(L, 3, 1);
  if (std::isnan(init)) init = 1;
  auto len = static_cast<double>(n);
  // len + 1 is still allowed, since an empty match can sit at the very end.
  if (init > len + 1) {
    lua_pushnil(L);
    return 1;
  }
  // Negative positions count from the end: with 5 bytes, -2 becomes 4. Those before the start, and
  // 0, become 1.
  if (init < 0) init = std::max(1.0, len + init + 1);
  init = std::max(1.0, std::trunc(init));
  auto m = r.findFrom(subject, static_cast<size_t>(init) - 1);
  if (!m) {
    lua_pushnil(L);
    return 1;
  }
  // The 0-based range [2, 5) becomes 3 and 5: the exclusive end is already the 1-based last byte.
  // An empty match ends one before its start.
  lua_pushnumber(L, static_cast<lua_Number>((*m)[0] + 1));
  lua_pushnumber(L, static_cast<lua_Number>((*m)[1]));
  pushCaptures(L, subject, *m);
  return 3;
}

int regexFindAll(lua_State* L) {
  LuaRegex& r = checkRegex(L);
  size_t n = 0;
  const char* s = luaL_checklstring(L, 2, &n);
  std::string_view subject(s, n);
  double lim = luaL_optnumber(L, 3, -1);
  // Any negative limit means all; NaN and huge values are clamped before converting.
  int64_t limit = std::isnan(lim) || lim < 0 ? -1 : (lim > 1e15 ? int64_t{1} << 50 : static_cast<int64_t>(lim));
  // Taken from the state, because find_all is registered as a plain function with no plugin bound
  // to it.
  CallBudget* budget = stateBudget(L);
  auto all = r.findAll(subject, limit, [budget] { return !budget || budget->InTime(); });
  if (!all.ok()) {
    checkCallBudget(L, budget);
    return raiseLuaError(L, all.error().message());
  }
  // The cap bounds only the space reserved up front; the table still grows to hold every match.
  lua_createtable(L, static_cast<int>(std::min<size_t>(all->size(), 1 << 24)), 0);
  int i = 1;
  for (size_t k = 0; k < all->size(); ++k) {
    auto m = (*all)[k];
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, static_cast<lua_Number>(m[0] + 1));
    lua_setfield(L, -2, "s");
    lua_pushnumber(L, static_cast<lua_Number>(m[1]));
    lua_setfield(L, -2, "e");
    pushCaptures(L, subject, m);
    lua_setfield(L, -2, "caps");
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

int regexLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  pushRegexMeta(L);
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  pushPluginClosure(L, p, guarded<regexCompile>);
  lua_setfield(L, -2, "compile");
  return 1;
}

}  // namespace

// Defaulted here, where RE2 is a complete type, as destroying the programs in re and after
// requires.
LuaRegex::LuaRegex() = default;
LuaRegex::~LuaRegex() = default;
LuaRegex::LuaRegex(LuaRegex&&) noexcept = default;

base::Result<LuaRegex> LuaRegex::Compile(std::string_view pattern, bool ignoreCase) {
  std::string pat = ignoreCase ? "(?i)" + std::string(pattern) : std::string(pattern);
  LuaRegex r;
  r.re = std::make_unique<RE2>(pat, regexOptions());
  // The pattern has to compile alone first: "a)(b" is invalid, yet would become valid inside the
  // wrapper below.
  if (!r.re->ok()) return base::Error::New(r.re->error());
  // The group keeps alternatives together, so "a|b" does not turn into ".a|b", and being
  // non-capturing it leaves the group numbers unchanged.
  r.after = std::make_unique<RE2>("(?s:.)(?:" + pat + ")", regexOptions());
  if (!r.after->ok()) return base::Error::New(r.after->error());
  r.contextual = hasContextOp(pat);
  r.pattern_ = std::move(pat);
  return r;
}

std::optional<MatchPositions> LuaRegex::findFrom(std::string_view s, size_t p) const {
  size_t n = s.size();
  if (p > n) return std::nullopt;
  if (p > 0 && p < n && continuation(static_cast<unsigned char>(s[p]))) {
    // p lies inside a character: a plain pattern starts right here, a contextual one
    // after the character, which becomes its context.
    size_t q = p;
    // Steps back to the lead byte, at most three bytes away. If the character found there ends at
    // or before p, the byte at p is a stray one and p stays.
    for (int k = 0; k < 3 && q > 0 && continuation(static_cast<unsigned char>(s[q])); ++k) --q;
    size_t end = q + runeLen(s, q);
    if (end > p) {
      if (!contextual) return search(*re, s, p, false);
      p = end;
    }
  }
  if (p == 0) return search(*re, s, 0, false);
  size_t q = lastRuneStart(s.substr(0, p));
  int len = 1;
  int32_t r = base::DecodeRune(s, q, &len);
  // Decoded in the whole subject this time; a character that does not end at p cannot serve as its
  // context.
  if (q + static_cast<size_t>(len) != p) return search(*re, s, p, false);
  if (r < 0) {
    // The wrapper's "." never matches an invalid byte; the engine's own context search
    // reads it as a non-word character, as the wrapper would.
    return search(*re, s, p, true);
  }
  // Starts at the character before p, which the wrapper's dot eats; the match start is then moved
  // past the eaten character. For "b" in "abab" with p = 2, the search from 1 finds [2, 4), which
  // becomes [3, 4).
  auto m = search(*after, s, q, false);
  if (!m) return std::nullopt;
  (*m)[0] += static_cast<int64_t>(runeLen(s, static_cast<size_t>((*m)[0])));
  return m;
}

base::Result<MatchList> LuaRegex::findAll(std::string_view s, int64_t limit,
                                          const std::function<bool()>& inTime) const {
  // Built on the first call and kept; the flag stops a null result from being built again.
  if (!linearBuilt_) {
    linear_ = LinearFinder::Build(pattern_, re->NumberOfCapturingGroups());
    linearBuilt_ = true;
  }
  return collect(s, limit, inTime, linear_.get());
}

// The same walk as findAll, but with a separate RE2 search for each match.
base::Result<MatchList> LuaRegex::findAllEach(std::string_view s, int64_t limit,
                                              const std::function<bool()>& inTime) const {
  return collect(s, limit, inTime, nullptr);
}

base::Result<MatchList> LuaRegex::collect(std::string_view s, int64_t limit, const std::function<bool()>& inTime,
                                          LinearFinder* linear) const {
  MatchList out;
  out.width = static_cast<size_t>(std::max(re->NumberOfCapturingGroups(), 0) + 1) * 2;
  // No subject has more matches than this, as each starts at a different offset from 0 to its
  // size.
  if (limit < 0) limit = static_cast<int64_t>(s.size()) + 1;
  if (limit == 0) return out;
  std::function<bool()> time = [&] { return !inTime || inTime(); };
  // Calls End on every way out once Begin has run, even after linear was dropped, which is why it
  // keeps its own pointer.
  struct Ender {
    LinearFinder* f;
    ~Ender() {
      if (f) f->End();
    }
  } ender{nullptr};
  if (linear) {
    auto st = linear->Begin(s, time);
    ender.f = linear;
    if (st == LinearFinder::Status::kOutOfTime) return base::Error::New(kRanTooLong);
    if (st == LinearFinder::Status::kGaveUp) linear = nullptr;
  }
  size_t n = s.size();
  size_t pos = 0;
  int64_t prevEnd = -1;
  MatchPositions m;
  while (static_cast<int64_t>(out.size()) < limit && pos <= n) {
    if (linear) {
      auto st = linear->Next(pos, &m);
      if (st == LinearFinder::Status::kOutOfTime) return base::Error::New(kRanTooLong);
      if (st == LinearFinder::Status::kGaveUp) linear = nullptr;  // go on search by search
    }
    if (!linear) {
      if (!time()) return base::Error::New(kRanTooLong);
      auto found = search(*re, s, pos, true);
      m = found ? std::move(*found) : MatchPositions();
    }
    if (m.empty()) break;
    bool accept = true;
    if (m[1] == static_cast<int64_t>(pos)) {
      // An empty match: never right where the previous match ended, and the next
      // search starts one character on.
      if (m[0] == prevEnd) accept = false;
      // At the end of the subject this moves pos past n, which ends the loop.
      pos += pos < n ? runeLen(s, pos) : 1;
    } else {
      pos = static_cast<size_t>(m[1]);
    }
    // Set for rejected matches too. "x*" on "axb" accepts [0, 0) and [1, 2), rejects the empty
    // match at 2 because the last one ended there, and accepts [3, 3).
    prevEnd = m[1];
    if (accept) out.at.insert(out.at.end(), m.begin(), m.end());
  }
  return out;
}

// Whether the pattern holds an operator that looks at the text before it: ^, \A, \b or \B.
// Escaped, quoted and bracketed characters are skipped, so "[^a]" and "\^" do not count.
bool hasContextOp(std::string_view p) {
  size_t i = 0, n = p.size();
  while (i < n) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) return false;
      char d = p[i + 1];
      if (d == 'A' || d == 'b' || d == 'B') return true;
      if (d == 'Q') {
        auto e = p.find("\\E", i + 2);
        // An unclosed \Q quotes all the rest, so no operator can follow.
        if (e == std::string_view::npos) return false;
        i = e + 2;
        continue;
      }
      i += 2;
      continue;
    }
    if (c == '^') return true;
    if (c == '[') {
      i = skipClass(p, i);
      continue;
    }
    ++i;
  }
  return false;
}

// Only registers the loader; the metatable and module table are made when a plugin first requires
// the module.
void setupRegexModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.regex", guarded<regexLoader>);
}

}  // namespace zuv::plugin
