// The work allowance of the outermost Lua call a plugin's state runs: instructions,
// and a deadline on the time the call holds the UI loop. Work done in C that the
// interpreter cannot interrupt (the pattern matcher) charges the instructions; every
// host function checks the deadline on entry and the count hook checks it between
// instructions, so neither host work nor library work carries a call past it. The
// plugin record starts both afresh with each outermost call. Once spent, every charge
// in the same call fails, so a pcall loop cannot absorb the stop.
#pragma once

#include <chrono>
#include <cstdint>

struct lua_State;

namespace zuv::plugin {

// The error of plugin code stopped for running too long, as a Lua error.
inline constexpr const char* kRanTooLong = "plugin code ran too long";

// Instructions one outermost call may run.
inline constexpr int64_t kCallInstructionLimit = int64_t{1} << 30;
// Processor time one outermost call may take on the UI thread, host work included: a
// loop of host calls is stopped as a loop of instructions is. Time a host call waits
// (a program, a server) is not counted: those waits have limits of their own.
inline constexpr std::chrono::nanoseconds kCallTimeLimit = std::chrono::seconds(5);

// Where a call's time is read. Tests drive a manual one, whose processor time is its
// monotonic time.
class CallClock {
 public:
  virtual ~CallClock() = default;
  // Monotonic time; a coarse reading will do.
  virtual std::chrono::nanoseconds Now() = 0;
  // The calling thread's processor time; never ahead of Now's progress.
  virtual std::chrono::nanoseconds CpuNow() { return Now(); }
};
// The monotonic clock, read coarsely (milliseconds, and cheap: it is read at every
// host call), and the thread's processor time.
CallClock& SystemCallClock();

struct CallBudget {
  int64_t limit = kCallInstructionLimit;  // lowered by tests
  int64_t used = 0;
  std::chrono::nanoseconds timeLimit = kCallTimeLimit;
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
  // Between calls: nothing spent, no time counted.
  void Idle() {
    used = 0;
    gate_ = std::chrono::nanoseconds::max();
  }
  void Restart();

 private:
  CallClock& clk() { return clock ? *clock : SystemCallClock(); }

  std::chrono::nanoseconds cpuStart_{0};
  // Processor time advances no faster than monotonic time, so before this moment the
  // call cannot have taken its time, and the (costlier) processor clock is not read.
  std::chrono::nanoseconds gate_ = std::chrono::nanoseconds::max();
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

// F behind checkCallBudget.
template <int (*F)(lua_State*)>
int budgeted(lua_State* L) {
  checkCallBudget(L);
  return F(L);
}

}  // namespace zuv::plugin
