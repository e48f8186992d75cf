// Regular expressions of `zuv.regex`: RE2 syntax and semantics (linear time,
// leftmost-first), independent of the editor's own engine. Positions here are 0-based
// byte offsets; the Lua side adds one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "plugin/regex_linear.h"

struct lua_State;

namespace re2 {
class RE2;
}

namespace zuv::plugin {

class Plugin;

// Successive matches in one list: each takes width entries, the start and end of the
// match, then of each group.
struct MatchList {
  size_t width = 2;
  std::vector<int64_t> at;

  size_t size() const { return at.size() / width; }
  std::span<const int64_t> operator[](size_t i) const { return {at.data() + i * width, width}; }
};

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
  // Successive non-overlapping matches; limit < 0 means all. One pass of LinearFinder
  // where the pattern allows, else search after search. inTime is asked now and then
  // (unset: always in time); once it answers false the walk stops with the error
  // kRanTooLong.
  base::Result<MatchList> findAll(std::string_view subject, int64_t limit,
                                  const std::function<bool()>& inTime = {}) const;
  // The same, search after search: each search may read ahead to the end of the
  // subject before its match is settled (b(?:b*c)? on a run of b), so this takes time
  // quadratic in the subject where the pattern has such matches.
  base::Result<MatchList> findAllEach(std::string_view subject, int64_t limit,
                                      const std::function<bool()>& inTime = {}) const;

 private:
  base::Result<MatchList> collect(std::string_view subject, int64_t limit, const std::function<bool()>& inTime,
                                  LinearFinder* linear) const;

  std::string pattern_;
  // Built on the first findAll; null when the pattern has no linear finder.
  mutable std::unique_ptr<LinearFinder> linear_;
  mutable bool linearBuilt_ = false;
};

// Whether the pattern text holds ^, \A, \b or \B outside character classes and
// \Q…\E quotes.
bool hasContextOp(std::string_view pattern);

// Preloads "zuv.regex" ({compile}; userdata of type "zuv.regex" with find, find_all).
void setupRegexModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
