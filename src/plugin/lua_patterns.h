// Lua 5.1's string patterns for plugins: find, match, gmatch and gsub with the
// library's semantics and messages, but matched on an explicit stack held in the
// state's memory (a deep pattern can neither overflow the thread's stack nor grow the
// editor past the state's limit) and charged to the call's work allowance (a
// backtracking pattern cannot keep the UI loop for minutes inside one C call, where
// the interpreter's instruction count never looks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct lua_State;

namespace zuv::plugin {

struct CallBudget;

// Instructions one matcher step costs. A step is cheaper than that, but a runaway
// pattern should give up within a tenth of a second where runaway Lua gets seconds;
// ordinary matching over megabytes stays far inside the allowance.
inline constexpr int64_t kPatternStepCost = 32;

// A capture: its start and length; kPositionCapture as the length for "()", whose
// value is start + 1.
inline constexpr ptrdiff_t kPositionCapture = -2;
struct PatternCapture {
  size_t start = 0;
  ptrdiff_t len = 0;
};
struct PatternMatch {
  size_t start = 0;
  size_t end = 0;
  std::vector<PatternCapture> captures;
};
// A match (or none), or the library's error message, or the steps ran out.
struct PatternOutcome {
  std::optional<PatternMatch> match;
  std::string error;
  bool outOfSteps = false;
  int64_t steps = 0;  // spent
};

// string.find's pattern search (never the plain one) from byte init (0-based, at most
// the subject's size) with at most maxSteps steps. Captures still open at the end of a
// match are reported as an error, as the library reports them when it pushes them.
PatternOutcome FindPattern(const std::string& subject, const std::string& pattern, size_t init,
                           int64_t maxSteps);

// Replaces find, match, gmatch (and gfind, its old name) and gsub of the table at idx
// (the string library's, which is also the strings' __index) by ours, charging budget
// (unlimited when null).
void installPatternFunctions(lua_State* L, int idx, CallBudget* budget);

}  // namespace zuv::plugin
