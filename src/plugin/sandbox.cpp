#include "plugin/sandbox.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "base/text.h"
#include "plugin/budget.h"
#include "plugin/lua_library.h"
#include "plugin/lua_number.h"
#include "plugin/lua_patterns.h"

namespace zuv::plugin {
namespace {

const auto kStart = std::chrono::steady_clock::now();

int atPanic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "unprotected Lua error: %s\n", msg ? msg : "?");
  std::abort();
}

int luaOsTime(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(osTime()));
  return 1;
}

int luaOsClock(lua_State* L) {
  lua_pushnumber(L, osClock());
  return 1;
}

int luaOsDate(lua_State* L) {
  size_t n = 0;
  const char* f = luaL_optlstring(L, 1, "%c", &n);
  std::string out;
  bool failed = false;
  try {
    out = osDate(std::string_view(f, n));
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) return luaL_error(L, "os.date failed");
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// Pushes the text, or raises its error.
int pushTextOrRaise(lua_State* L, const base::Result<std::string>& r) {
  if (!r) {
    std::string msg = r.error().message();
    lua_pushlstring(L, msg.data(), msg.size());
    return lua_error(L);
  }
  lua_pushlstring(L, r->data(), r->size());
  return 1;
}

int luaRandomBytes(lua_State* L) {
  auto n = luaInteger<int64_t>(luaL_checknumber(L, 1));
  if (n < 1 || n > 1024) return luaL_argerror(L, 1, "byte count must be between 1 and 1024");
  return pushTextOrRaise(L, randomHex(static_cast<size_t>(n)));
}

int luaUUID(lua_State* L) { return pushTextOrRaise(L, randomUUID()); }

int luaB64Encode(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string out = base::Base64Encode(std::string_view(s, n));
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int luaB64Decode(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string_view text(s, n);
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  auto r = base::Base64Decode(text, true);
  if (!r && text.find('=') == std::string_view::npos) r = base::Base64Decode(text, false);
  if (!r) {
    std::string msg = r.error().message();
    lua_pushnil(L);
    lua_pushlstring(L, msg.data(), msg.size());
    return 2;
  }
  lua_pushlstring(L, r->data(), r->size());
  return 1;
}

int restrictedRequire(lua_State* L) {
  size_t n = 0;
  const char* name = luaL_checklstring(L, 1, &n);
  std::string_view sv(name, n);
  bool allowed = false;
  for (auto m : kAllowedModules) allowed = allowed || m == sv;
  if (!allowed) {
    std::string msg = fmt::format("module {} is not available", base::Quote(sv));
    return luaL_argerror(L, 1, msg.c_str());
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

void setFuncs(lua_State* L, std::initializer_list<std::pair<const char*, lua_CFunction>> fns) {
  for (const auto& [name, fn] : fns) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
  }
}

constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string abbrev(const char* s) { return std::string(s, 3); }

}  // namespace

void LuaStateCloser::operator()(lua_State* L) const { CloseSandbox(L); }

namespace {

// The allocator's account of one state; freed after the state closes.
struct MemoryAccount {
  size_t used = 0;
  size_t limit = kMemoryLimit;
};

void* countingAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* a = static_cast<MemoryAccount*>(ud);
  if (nsize == 0) {
    std::free(ptr);
    a->used -= std::min(a->used, osize);
    return nullptr;
  }
  // Lua passes the old size of a live block; a new block's osize means nothing.
  size_t old = ptr ? osize : 0;
  if (nsize > old && nsize - old > a->limit - std::min(a->limit, a->used)) return nullptr;
  void* q = std::realloc(ptr, nsize);
  if (!q) return nullptr;
  a->used = a->used - old + nsize;
  return q;
}

// Runs every kHookCount instructions: charges the outermost call's allowance and
// checks its deadline, and once either is spent raises at every instruction until
// that call returns, so neither a pcall loop nor a coroutine can absorb the stop.
void countHook(lua_State* L, lua_Debug*) {
  CallBudget* b = stateBudget(L);
  if (!b) return;
  if (b->Charge(lua_gethookcount(L)) && b->InTime()) return;
  lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
  luaL_error(L, "%s", kRanTooLong);
}

// Upvalues: the budget, and the library function as a userdata holding its pointer.
int libraryEntry(lua_State* L) {
  checkCallBudget(L, static_cast<CallBudget*>(lua_touserdata(L, lua_upvalueindex(1))));
  lua_CFunction f = nullptr;
  std::memcpy(&f, lua_touserdata(L, lua_upvalueindex(2)), sizeof f);
  return f(L);
}

// Puts a deadline check in front of every C function of the table on top of L that
// keeps no upvalues: string.rep, table.concat or collectgarbage work in C for as long
// as their arguments ask, where the count hook does not look. The function runs in the
// wrapper's own frame, which takes its environment, so its argument errors name it as
// before and what it reads from its environment stays the same.
void checkLibraryFunctions(lua_State* L, CallBudget* b) {
  int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    lua_CFunction f = lua_tocfunction(L, -1);
    bool plain = f && f != libraryEntry;
    if (plain && lua_getupvalue(L, -1, 1)) {
      lua_pop(L, 1);
      plain = false;
    }
    if (!plain) {
      lua_pop(L, 1);
      continue;
    }
    int fn = lua_gettop(L);
    lua_pushvalue(L, fn - 1);
    lua_pushlightuserdata(L, b);
    std::memcpy(lua_newuserdata(L, sizeof f), &f, sizeof f);
    lua_pushcclosure(L, libraryEntry, 2);
    lua_getfenv(L, fn);
    lua_setfenv(L, -2);
    lua_rawset(L, t);  // an existing field: the traversal goes on
    lua_pop(L, 1);
  }
}

}  // namespace

void CloseSandbox(lua_State* L) {
  if (!L) return;
  void* ud = nullptr;
  lua_Alloc f = lua_getallocf(L, &ud);
  lua_close(L);
  if (f == countingAlloc) delete static_cast<MemoryAccount*>(ud);
}

void RearmInstructionLimit(lua_State* L) {
  if (lua_gethook(L) == countHook) lua_sethook(L, countHook, LUA_MASKCOUNT, kHookCount);
}

size_t SandboxMemoryUsed(lua_State* L) {
  void* ud = nullptr;
  if (lua_getallocf(L, &ud) != countingAlloc) return 0;
  return static_cast<MemoryAccount*>(ud)->used;
}

LuaStatePtr NewSandbox(size_t memoryLimit) {
  auto* account = new MemoryAccount{0, memoryLimit};
  lua_State* L = lua_newstate(countingAlloc, account);
  if (!L) {
    std::fprintf(stderr, "cannot create Lua state: out of memory\n");
    std::abort();
  }
  LuaStatePtr owned(L);
  lua_atpanic(L, atPanic);
  // Set before any coroutine exists: new threads inherit the hook.
  lua_sethook(L, countHook, LUA_MASKCOUNT, kHookCount);
  const std::pair<const char*, lua_CFunction> libs[] = {
      {LUA_LOADLIBNAME, luaopen_package}, {"", luaopen_base},         {LUA_TABLIBNAME, luaopen_table},
      {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
  };  // this library's base opener also opens coroutine
  for (const auto& [name, open] : libs) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
  }
  CallBudget* budget = newStateBudget(L);
  for (const char* lib : {"_G", "string", "table"}) {
    lua_getglobal(L, lib);
    checkLibraryFunctions(L, budget);
    lua_pop(L, 1);
  }
  // Pattern matching, and the library functions whose work is not bounded by the
  // memory they make, run in C, where the instruction count never looks: ours charge
  // the call's allowance instead.
  lua_getglobal(L, "string");
  installPatternFunctions(L, -1, budget);
  lua_getglobal(L, "table");
  installLibraryFunctions(L, -2, -1, budget);
  lua_pop(L, 2);
  for (const char* g : {"dofile", "loadfile", "load", "loadstring", "getfenv", "setfenv", "rawset", "rawget",
                        "print", "newproxy"}) {
    lua_pushnil(L);
    lua_setglobal(L, g);
  }
  // Only the preload searcher stays, and loadlib goes: it would load any shared
  // object, native code outside every permission.
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      lua_rawgeti(L, -1, 1);
      for (int i = static_cast<int>(lua_objlen(L, -2)); i >= 1; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -3, i);
      }
      lua_rawseti(L, -2, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  lua_newtable(L);
  setFuncs(L, {{"time", budgeted<luaOsTime>}, {"clock", budgeted<luaOsClock>}, {"date", budgeted<luaOsDate>}});
  lua_setglobal(L, "os");
  lua_newtable(L);
  setFuncs(L, {{"random_bytes", budgeted<luaRandomBytes>},
               {"uuid", budgeted<luaUUID>},
               {"base64_encode", budgeted<luaB64Encode>},
               {"base64_decode", budgeted<luaB64Decode>}});
  lua_setglobal(L, "crypto");
  return owned;
}

int LoadChunk(lua_State* L, std::string_view code, const char* chunkName, bool skipHashLine) {
  std::string_view body = code;
  size_t first = 0;  // where the chunk's own first byte is
  if (skipHashLine && !body.empty() && body[0] == '#') {
    size_t nl = body.find('\n');
    body = nl == std::string_view::npos ? std::string_view() : body.substr(nl);
    first = 1;
  }
  if (body.size() > first && body[first] == LUA_SIGNATURE[0]) {
    lua_pushliteral(L, "precompiled code is not accepted");
    return LUA_ERRSYNTAX;
  }
  return luaL_loadbuffer(L, body.data(), body.size(), chunkName);
}

void installRestrictedRequire(lua_State* L) {
  lua_getglobal(L, "require");
  lua_pushcclosure(L, budgeted<restrictedRequire>, 1);
  lua_setglobal(L, "require");
}

int64_t osTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double osClock() {
  auto d = std::chrono::steady_clock::now() - kStart;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

std::string osDate(std::string_view format) { return osDateAt(format, std::time(nullptr)); }

std::string osDateAt(std::string_view format, std::time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  std::string out;
  out.reserve(format.size() + 16);
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    char d = format[i + 1];
    int wd = ((tm.tm_wday % 7) + 7) % 7;
    int mo = ((tm.tm_mon % 12) + 12) % 12;
    switch (d) {
      case 'Y': out += fmt::format("{:04d}", tm.tm_year + 1900); break;
      case 'm': out += fmt::format("{:02d}", tm.tm_mon + 1); break;
      case 'd': out += fmt::format("{:02d}", tm.tm_mday); break;
      case 'H': out += fmt::format("{:02d}", tm.tm_hour); break;
      case 'M': out += fmt::format("{:02d}", tm.tm_min); break;
      case 'S': out += fmt::format("{:02d}", tm.tm_sec); break;
      case 'c':
        out += fmt::format("{} {} {:>2d} {:02d}:{:02d}:{:02d} {:04d}", abbrev(kWeekdays[wd]), abbrev(kMonths[mo]),
                           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
        break;
      case 'A': out += kWeekdays[wd]; break;
      case 'a': out += abbrev(kWeekdays[wd]); break;
      case 'B': out += kMonths[mo]; break;
      case 'b': out += abbrev(kMonths[mo]); break;
      case 'p': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
      case 'I': out += fmt::format("{:02d}", tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12); break;
      case 'Z': out += tm.tm_zone ? tm.tm_zone : ""; break;
      case '%': out += '%'; break;
      default:
        out += '%';
        continue;  // the next character is copied as ordinary text
    }
    ++i;
  }
  return out;
}

namespace {
base::Error fillRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Errorf("crypto error: {}", std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return {};
}

void appendHex(std::string& out, const unsigned char* b, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0xF];
  }
}
}  // namespace

base::Result<std::string> randomHex(size_t n) {
  std::string buf(n, '\0');
  if (auto err = fillRandom(reinterpret_cast<unsigned char*>(buf.data()), n)) return err;
  std::string out;
  out.reserve(2 * n);
  appendHex(out, reinterpret_cast<const unsigned char*>(buf.data()), n);
  return out;
}

base::Result<std::string> randomUUID() {
  unsigned char b[16];
  if (auto err = fillRandom(b, sizeof b)) return err;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  appendHex(out, b, 4);
  out += '-';
  appendHex(out, b + 4, 2);
  out += '-';
  appendHex(out, b + 6, 2);
  out += '-';
  appendHex(out, b + 8, 2);
  out += '-';
  appendHex(out, b + 10, 6);
  return out;
}

}  // namespace zuv::plugin
