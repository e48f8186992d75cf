// The Lua state every plugin runs in: only the harmless standard libraries, no way to
// load code from files or strings, `require` limited to preloaded modules, and small
// `os` and `crypto` tables of our own.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

struct lua_State;

namespace zuv::plugin {

inline constexpr size_t kMemoryLimit = size_t{256} << 20;
// Instructions between two charges of the call's allowance.
inline constexpr int kHookCount = 1000;

struct LuaStateCloser {
  void operator()(lua_State* L) const;
};
using LuaStatePtr = std::unique_ptr<lua_State, LuaStateCloser>;

// The module names the restricted `require` lets through.
inline constexpr std::array<std::string_view, 17> kAllowedModules = {
    "zuv",          "zuv.editor",   "zuv.diagnostics", "zuv.decorations", "zuv.bookmarks",
    "zuv.fs",       "zuv.system",   "zuv.terminal",    "zuv.net",         "zuv.rpc",
    "zuv.automation", "zuv.events", "zuv.json",        "zuv.regex",       "zuv.text",
    "zuv.settings", "zuv.storage"};

// A fresh sandboxed state (package, base, table, string, math, coroutine; os and
// crypto tables). Never null: an allocation failure aborts. `newproxy` is gone with
// the loaders: with it and the host metatables locked, plugin code has no finalizers,
// which would otherwise run inside any allocating host call. The string library's
// pattern functions are ours (`lua_patterns.h`), charged to the state's CallBudget.
// Each state allocates at most memoryLimit bytes (an allocation past it fails, which
// Lua raises as "not enough memory"), and a count hook charges every kHookCount
// instructions to the state's CallBudget and checks its time, raising kRanTooLong once
// either is spent; the base, string and table functions check the time first too.
LuaStatePtr NewSandbox(size_t memoryLimit = kMemoryLimit);
// Closes a state made by NewSandbox and frees its memory account.
void CloseSandbox(lua_State* L);
// Puts the instruction hook of L back to its normal period after a stop.
void RearmInstructionLimit(lua_State* L);
// Bytes the state holds now.
size_t SandboxMemoryUsed(lua_State* L);

// Loads code as a Lua chunk onto L's stack, as luaL_loadbuffer does (0, or an error
// code with the message pushed). With skipHashLine a first line starting with "#" is
// skipped as the interpreter skips it in files, its line break kept so line numbers
// stay. Precompiled code (ESC as the first byte after that line) is refused with
// "precompiled code is not accepted": the interpreter does not verify byte code, and
// crafted byte code reads and writes memory at will.
int LoadChunk(lua_State* L, std::string_view code, const char* chunkName, bool skipHashLine);

// Replaces the global `require` by one that refuses every name outside
// kAllowedModules with `module "x" is not available`.
void installRestrictedRequire(lua_State* L);

// Whole seconds since the Unix epoch.
int64_t osTime();
// Seconds since the program started, with fraction.
double osClock();
// The format with its directives replaced by the current local time.
std::string osDate(std::string_view format);
// As osDate for the local time of t.
std::string osDateAt(std::string_view format, std::time_t t);

// Lower-case hexadecimal of n random bytes; "crypto error: …" when the source fails.
base::Result<std::string> randomHex(size_t n);
// A random version-4 UUID, 8-4-4-4-12 lower-case hexadecimal.
base::Result<std::string> randomUUID();

}  // namespace zuv::plugin
