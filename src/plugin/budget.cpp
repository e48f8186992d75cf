#include "plugin/budget.h"

#include <time.h>

#include <lua.hpp>
#include <new>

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

// a + b, or the largest value where that overflows.
std::chrono::nanoseconds later(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  return b > std::chrono::nanoseconds::max() - a ? std::chrono::nanoseconds::max() : a + b;
}

}  // namespace

CallClock& SystemCallClock() {
  static SystemClock clock;
  return clock;
}

bool CallBudget::InTime() {
  if (used > limit) return false;
  auto now = clk().Now();
  if (now < gate_) return true;
  auto spent = clk().CpuNow() - cpuStart_;
  if (spent < timeLimit) {
    gate_ = later(now, timeLimit - spent);
    return true;
  }
  used = limit + 1;
  return false;
}

void CallBudget::Restart() {
  used = 0;
  cpuStart_ = clk().CpuNow();
  gate_ = later(clk().Now(), timeLimit);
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

void checkCallBudget(lua_State* L, CallBudget* b) {
  if (!b || b->InTime()) return;
  // The count hook, run at every instruction, raises again until the call returns.
  if (lua_Hook h = lua_gethook(L)) lua_sethook(L, h, lua_gethookmask(L), 1);
  luaL_error(L, "%s", kRanTooLong);
}

}  // namespace zuv::plugin
