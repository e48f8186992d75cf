// The work allowance of the outermost Lua call a plugin's state runs. Work done in
// C that the interpreter cannot interrupt (the pattern matcher) charges it; the plugin
// record starts it afresh with each outermost call. Once spent, every charge in the
// same call fails, so a pcall loop cannot absorb the stop.
#pragma once

#include <cstdint>

struct lua_State;

namespace zuv::plugin {

// The error of plugin code stopped for running too long, as a Lua error.
inline constexpr const char* kRanTooLong = "plugin code ran too long";

// Instructions one outermost call may run.
inline constexpr int64_t kCallInstructionLimit = int64_t{1} << 30;

struct CallBudget {
  int64_t limit = kCallInstructionLimit;  // lowered by tests
  int64_t used = 0;

  // Adds n; false once the total passes the limit.
  bool Charge(int64_t n) {
    used = n > limit - used ? limit + 1 : used + n;
    return used <= limit;
  }
  int64_t Left() const { return used >= limit ? 0 : limit - used; }
  void Restart() { used = 0; }
};

// Makes the state's budget (kept alive by the registry); once per state.
CallBudget* newStateBudget(lua_State* L);
// The budget newStateBudget made for L's state, or null. Allocates nothing.
CallBudget* stateBudget(lua_State* L);

}  // namespace zuv::plugin
