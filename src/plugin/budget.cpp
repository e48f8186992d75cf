#include "plugin/budget.h"

#include <time.h>

#include <algorithm>
#include <lua.hpp>
#include <new>
#include <tuple>

namespace zuv::plugin {
namespace {

// The registry key of the budget: this object's address.
const char kBudgetKey = 0;

std::chrono::nanoseconds readClock(clockid_t id) {
  struct timespec ts {};
  clock_gettime(id, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class SystemClock final : public CallClock {
 public:
  std::chrono::nanoseconds Now() override { return readClock(CLOCK_MONOTONIC_COARSE); }
  std::chrono::nanoseconds CpuNow() override { return readClock(CLOCK_THREAD_CPUTIME_ID); }
};

constexpr auto kNever = std::chrono::nanoseconds::max();

// a + b, or the largest value where that overflows.
std::chrono::nanoseconds later(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  return b > std::chrono::nanoseconds::max() - a ? std::chrono::nanoseconds::max() : a + b;
}

}  // namespace

CallClock& SystemCallClock() {
  static SystemClock clock;
  return clock;
}

std::pair<base::Context, base::CancelHandle> CallClock::Until(const base::Context& parent,
                                                              std::chrono::nanoseconds at) {
  auto left = at - Now();
  auto steady = base::Context::Clock::now();
  // Far enough off to mean never: a deadline there would overflow the clock.
  if (left > std::chrono::hours(24 * 365)) return base::WithCancel(parent);
  return base::WithDeadline(parent, steady + std::chrono::duration_cast<base::Context::Clock::duration>(left));
}

bool CallBudget::InTime() {
  if (used > limit) return false;
  auto now = clk().Now();
  if (now < gate_) return true;
  if (now >= wallEnd_) {
    Spend();
    return false;
  }
  auto spent = clk().CpuNow() - cpuStart_;
  if (spent < timeLimit) {
    gate_ = std::min(later(now, timeLimit - spent), wallEnd_);
    return true;
  }
  Spend();
  return false;
}

std::pair<base::Context, base::CancelHandle> CallBudget::WaitContext(const base::Context& parent) {
  if (wallEnd_ == kNever) return base::WithCancel(parent);
  return clk().Until(parent, wallEnd_);
}

void CallBudget::Restart() {
  used = 0;
  cpuStart_ = clk().CpuNow();
  auto now = clk().Now();
  wallEnd_ = later(now, wallLimit);
  gate_ = std::min(later(now, timeLimit), wallEnd_);
}

CallBudget* newStateBudget(lua_State* L) {
  // A userdata lives as long as the state; the struct needs no destructor.
  auto* b = new (lua_newuserdata(L, sizeof(CallBudget))) CallBudget();
  lua_pushlightuserdata(L, const_cast<char*>(&kBudgetKey));
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return b;
}

CallBudget* stateBudget(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kBudgetKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* b = static_cast<CallBudget*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return b;
}

void checkCallBudget(lua_State* L) { checkCallBudget(L, stateBudget(L)); }

CallWait beginCallWait(lua_State* L, const base::Context& parent) {
  CallWait w;
  w.parent = parent;
  w.budget = stateBudget(L);
  std::tie(w.ctx, w.cancel) = w.budget ? w.budget->WaitContext(parent) : base::WithCancel(parent);
  return w;
}

void CallWait::Check(lua_State* L) {
  // The deadline may pass a little before the coarse clock shows it: the wait ended,
  // so the time is out.
  if (budget && ctx.Done() && !parent.Done()) budget->Spend();
  checkCallBudget(L, budget);
}

void raiseSpent(lua_State* L, CallBudget* b) {
  if (b) b->Spend();
  luaL_error(L, "%s", kRanTooLong);
}

CallBudget* upvalueBudget(lua_State* L) {
  return static_cast<CallBudget*>(lua_touserdata(L, lua_upvalueindex(1)));
}

void setBudgeted(lua_State* L, int idx, const char* name, int (*fn)(lua_State*), CallBudget* budget) {
  lua_pushlightuserdata(L, budget);
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, idx, name);
}

void checkCallBudget(lua_State* L, CallBudget* b) {
  if (!b || b->InTime()) return;
  // The count hook, run at every instruction, raises again until the call returns.
  if (lua_Hook h = lua_gethook(L)) lua_sethook(L, h, lua_gethookmask(L), 1);
  luaL_error(L, "%s", kRanTooLong);
}

}  // namespace zuv::plugin
