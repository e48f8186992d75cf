// The work allowance of the outermost Lua call a plugin's state runs: instructions,
// processor time, and a ceiling on the time the call holds the UI loop, waits
// included. Work done in C that the interpreter cannot interrupt (the pattern matcher)
// charges the instructions; every host function checks the time on entry and the
// count hook checks it between instructions, so neither host work nor library work
// carries a call past it, and a host function that waits (a program, a server) waits
// no longer than the call has left. The plugin record starts all three afresh with
// each outermost call. Once spent, every charge in the same call fails, so a pcall
// loop cannot absorb the stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

#include "base/context.h"

struct lua_State;

namespace zuv::plugin {

// The error of plugin code stopped for running too long, as a Lua error.
inline constexpr const char* kRanTooLong = "plugin code ran too long";

// Instructions one outermost call may run.
inline constexpr int64_t kCallInstructionLimit = int64_t{1} << 30;
// Processor time one outermost call may take on the UI thread, host work included: a
// loop of host calls is stopped as a loop of instructions is.
inline constexpr std::chrono::nanoseconds kCallTimeLimit = std::chrono::seconds(5);
// Time one outermost call may hold the UI loop in all, waiting for programs and
// servers included. Longer than the processor limit, so a busy machine does not stop
// plain work early.
inline constexpr std::chrono::nanoseconds kCallWallLimit = std::chrono::seconds(8);

// Where a call's time is read. Tests drive a manual one, whose processor time is its
// monotonic time.
class CallClock {
 public:
  virtual ~CallClock() = default;
  // Monotonic time; a coarse reading will do.
  virtual std::chrono::nanoseconds Now() = 0;
  // The calling thread's processor time; never ahead of Now's progress.
  virtual std::chrono::nanoseconds CpuNow() { return Now(); }
  // A child of parent that also ends once Now reaches at.
  virtual std::pair<base::Context, base::CancelHandle> Until(const base::Context& parent,
                                                             std::chrono::nanoseconds at);
};
// The monotonic clock, read coarsely (milliseconds, and cheap: it is read at every
// host call), and the thread's processor time.
CallClock& SystemCallClock();

struct CallBudget {
  int64_t limit = kCallInstructionLimit;  // lowered by tests
  int64_t used = 0;
  std::chrono::nanoseconds timeLimit = kCallTimeLimit;
  std::chrono::nanoseconds wallLimit = kCallWallLimit;
  CallClock* clock = nullptr;  // null: SystemCallClock

  // Adds n; false once the total passes the limit.
  bool Charge(int64_t n) {
    used = n > limit - used ? limit + 1 : used + n;
    return used <= limit;
  }
  int64_t Left() const { return used >= limit ? 0 : limit - used; }
  // False once the instructions are spent or the call has taken its time; running out
  // of time spends the instructions too, so every later charge fails as well.
  bool InTime();
  // Spends what is left: every later charge of the call fails.
  void Spend() { used = limit + 1; }
  // A child of parent that ends once the call has held the loop for its wall-clock
  // time; between calls, parent itself.
  std::pair<base::Context, base::CancelHandle> WaitContext(const base::Context& parent);
  // Between calls: nothing spent, no time counted.
  void Idle() {
    used = 0;
    gate_ = wallEnd_ = std::chrono::nanoseconds::max();
  }
  void Restart();

 private:
  CallClock& clk() { return clock ? *clock : SystemCallClock(); }

  std::chrono::nanoseconds cpuStart_{0};
  // Processor time advances no faster than monotonic time, so before this moment the
  // call cannot have taken its time, and the (costlier) processor clock is not read.
  // Never later than wallEnd_.
  std::chrono::nanoseconds gate_ = std::chrono::nanoseconds::max();
  // When the call's wall-clock time is out.
  std::chrono::nanoseconds wallEnd_ = std::chrono::nanoseconds::max();
};

// Makes the state's budget (kept alive by the registry); once per state.
CallBudget* newStateBudget(lua_State* L);
// The budget newStateBudget made for L's state, or null. Allocates nothing.
CallBudget* stateBudget(lua_State* L);

// Raises kRanTooLong once the outermost call running on L is out of instructions or
// time, and makes every later instruction of the call raise it too. Host functions
// call it first.
void checkCallBudget(lua_State* L);
// The same with the state's budget at hand (null: nothing to check).
void checkCallBudget(lua_State* L, CallBudget* b);
// Spends what is left of b (null: nothing to spend) and raises kRanTooLong, so the
// next charge or host call of the call stops it too.
void raiseSpent(lua_State* L, CallBudget* b);

// The budget a C function set with setBudgeted charges.
CallBudget* upvalueBudget(lua_State* L);
// Sets field name of the table at idx (absolute) to fn, which gets budget as its upvalue.
void setBudgeted(lua_State* L, int idx, const char* name, int (*fn)(lua_State*), CallBudget* budget);

// A wait a host function makes inside the running call: ctx ends with the parent it
// was made from or once the call's time is out, so one slow wait cannot carry the
// call past its ceiling.
struct CallWait {
  base::Context parent = base::Context::Background(), ctx = base::Context::Background();
  base::CancelHandle cancel;
  CallBudget* budget = nullptr;
  // After the wait: raises kRanTooLong when the call's time ran out, during the wait
  // or before it. A wait the parent ended (the plugin going away) is no overrun.
  void Check(lua_State* L);
};
CallWait beginCallWait(lua_State* L, const base::Context& parent);

// F behind checkCallBudget.
template <int (*F)(lua_State*)>
int budgeted(lua_State* L) {
  checkCallBudget(L);
  return F(L);
}

}  // namespace zuv::plugin
