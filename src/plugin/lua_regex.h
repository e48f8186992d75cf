// Regular expressions of `zuv.regex`: RE2 syntax and semantics (linear time,
// leftmost-first), independent of the editor's own engine. Positions here are 0-based
// byte offsets; the Lua side adds one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct lua_State;

namespace re2 {
class RE2;
}

namespace zuv::plugin {

class Plugin;

// Start and end of the whole match, then of each group; -1 for a group that did not
// take part.
using MatchPositions = std::vector<int64_t>;

// How long one find_all may keep the UI loop.
inline constexpr std::chrono::nanoseconds kFindAllCpuLimit = std::chrono::seconds(2);

struct LuaRegex {
  std::unique_ptr<re2::RE2> re;
  // "(?s:.)(?:" pattern ")": one character of context, then the pattern.
  std::unique_ptr<re2::RE2> after;
  // The pattern asserts on the text before the current position (^, \A, \b, \B).
  bool contextual = false;

  LuaRegex();
  ~LuaRegex();
  LuaRegex(LuaRegex&&) noexcept;

  // Compiles both forms; the error is RE2's message.
  static base::Result<LuaRegex> Compile(std::string_view pattern, bool ignoreCase);

  // The leftmost match at or after offset p (0 <= p <= size), with the text before p
  // as context for contextual patterns.
  std::optional<MatchPositions> findFrom(std::string_view subject, size_t p) const;
  // Successive non-overlapping matches; limit < 0 means all. Each search may read
  // ahead to the end of the subject before its match is settled (b(?:b*c)? on a run
  // of b), so the walk can take time quadratic in the subject; past cpuLimit of the
  // thread's CPU time it stops with the error kRanTooLong.
  base::Result<std::vector<MatchPositions>> findAll(
      std::string_view subject, int64_t limit, std::chrono::nanoseconds cpuLimit = kFindAllCpuLimit) const;
};

// Whether the pattern text holds ^, \A, \b or \B outside character classes and
// \Q…\E quotes.
bool hasContextOp(std::string_view pattern);

// Preloads "zuv.regex" ({compile}; userdata of type "zuv.regex" with find, find_all).
void setupRegexModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
