// The plugin's timer table and the root module's timer functions. Timers never run
// Lua themselves: they post to the UI loop, which does.
#include <algorithm>
#include <cmath>
#include <lua.hpp>

#include "base/timer.h"
#include "plugin/lua_number.h"
#include "plugin/lua_root.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

class SystemClock final : public TimerClock {
 public:
  std::function<void()> AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    base::TimerHandle h = base::DefaultTimers().AfterFunc(delay, std::move(fn));
    return [h] { h.Stop(); };
  }
  std::chrono::nanoseconds Now() override { return SystemCallClock().Now(); }
  std::chrono::nanoseconds CpuNow() override { return SystemCallClock().CpuNow(); }
};

// An interval's stop signal and its current one-shot timer.
struct Ticker {
  std::mutex mu;
  bool stopped = false;
  bool waiting = false;  // a posted step has not run yet
  std::function<void()> stopTimer;

  bool Stopped() {
    std::lock_guard lock(mu);
    return stopped;
  }
  // Whether this tick posts a step: not while the last one still waits to run.
  bool TakeTurn() {
    std::lock_guard lock(mu);
    if (waiting) return false;
    waiting = true;
    return true;
  }
  void Ran() {
    std::lock_guard lock(mu);
    waiting = false;
  }
};

// Arms the next tick; each tick posts its step, unless the last one still waits to
// run, and then re-arms, so ticks never pile up while the UI loop is busy.
void armTick(const std::shared_ptr<Ticker>& t, const std::weak_ptr<Plugin>& w, const std::function<void()>& action,
             TimerClock* clock, std::chrono::nanoseconds period) {
  std::lock_guard lock(t->mu);
  if (t->stopped) return;
  t->stopTimer = clock->AfterFunc(period, [t, w, action, clock, period] {
    if (t->Stopped()) return;
    auto p = w.lock();
    if (!p) return;
    if (t->TakeTurn())
      p->SafePostAsync({p, [t, action] {
                          t->Ran();
                          if (action) action();
                        }});
    armTick(t, w, action, clock, period);
  });
}

}  // namespace

TimerClock& SystemTimerClock() {
  static SystemClock clock;
  return clock;
}

TimerClock& Plugin::clock() { return Clock ? *Clock : SystemTimerClock(); }

int Plugin::registerTimer(std::function<void()> cancel) {
  std::lock_guard lock(mu_);
  int id = ++nextTimerID_;
  timers_[id] = std::move(cancel);
  return id;
}

void Plugin::setTimerCancel(int id, std::function<void()> cancel) {
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(id);
    if (it != timers_.end()) {
      it->second = std::move(cancel);
      return;
    }
  }
  if (cancel) cancel();  // cleared or fired before its cancel function was known
}

void Plugin::ClearTimer(int id) {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    cancel = std::move(it->second);
    timers_.erase(it);
  }
  if (cancel) cancel();
}

void Plugin::stopTimersLocked() {
  for (auto& [id, cancel] : timers_) {
    if (cancel) cancel();
  }
  timers_.clear();
}

size_t Plugin::LiveTimers() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

int Plugin::SetTimeout(int64_t delayMs, std::function<void()> action) {
  int id = registerTimer(nullptr);
  {
    std::lock_guard lock(mu_);
    if (destroyed_) {
      timers_.erase(id);
      return id;
    }
  }
  if (delayMs >= kTimerNeverMs) return id;
  std::weak_ptr<Plugin> w = weak_from_this();
  auto stop = clock().AfterFunc(std::chrono::milliseconds(std::max<int64_t>(delayMs, 0)), [w, id, action] {
    auto p = w.lock();
    if (!p) return;
    p->SafePostAsync({p, [w, id, action] {
                        if (auto q = w.lock()) q->ClearTimer(id);
                        if (action) action();
                      }});
  });
  setTimerCancel(id, std::move(stop));
  return id;
}

int Plugin::SetInterval(int64_t periodMs, std::function<void()> action) {
  auto period = std::chrono::milliseconds(std::clamp<int64_t>(periodMs, 50, kTimerNeverMs));
  auto t = std::make_shared<Ticker>();
  auto cancel = [t] {
    std::function<void()> stop;
    {
      std::lock_guard lock(t->mu);
      if (t->stopped) return;
      t->stopped = true;
      stop = std::move(t->stopTimer);
    }
    if (stop) stop();
  };
  int id = registerTimer(cancel);
  bool destroyed = false;
  {
    std::lock_guard lock(mu_);
    destroyed = destroyed_;
    if (destroyed) timers_.erase(id);
  }
  if (destroyed || period.count() >= kTimerNeverMs) return id;
  armTick(t, weak_from_this(), action, &clock(), period);
  return id;
}

namespace {

// Wraps a Lua function as a timer action that calls it through the plugin.
std::function<void()> luaAction(Plugin& p, lua_State* L, int idx) {
  auto fn = p.Ref(L, idx);
  if (!fn) return nullptr;
  std::weak_ptr<Plugin> w = p.weak_from_this();
  return [w, fn] {
    if (auto q = w.lock()) (void)q->CallLuaFunc(fn);
  };
}

// The whole milliseconds of the number at idx: NaN and negative delays are 0, huge
// ones kTimerNeverMs.
int64_t checkDelay(lua_State* L, int idx) {
  int64_t ms = luaInteger<int64_t>(luaL_checknumber(L, idx));
  return std::clamp<int64_t>(ms, 0, kTimerNeverMs);
}

// A flood of timers would keep the UI loop busy with posts: refuse past the cap.
void checkTimerRoom(lua_State* L, Plugin& p) {
  if (p.LiveTimers() >= kMaxLiveTimers) luaL_error(L, "too many timers (limit %d)", static_cast<int>(kMaxLiveTimers));
}

int setTimeout(lua_State* L) {
  Plugin& p = upPlugin(L);
  int64_t delay = checkDelay(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  checkTimerRoom(L, p);
  lua_pushnumber(L, p.SetTimeout(delay, luaAction(p, L, 2)));
  return 1;
}

int setInterval(lua_State* L) {
  Plugin& p = upPlugin(L);
  int64_t period = checkDelay(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  checkTimerRoom(L, p);
  lua_pushnumber(L, p.SetInterval(period, luaAction(p, L, 2)));
  return 1;
}

int clearTimer(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto id = luaInteger<int64_t>(luaL_checknumber(L, 1));
  if (id > 0 && id <= INT32_MAX) p.ClearTimer(static_cast<int>(id));
  return 0;
}

// One debounce call's state, shared by its trigger and cancel functions and by the
// timeout actions it schedules.
struct DebounceState {
  uint64_t generation = 0;
  int pending = 0;
};
constexpr const char* kDebounceMeta = "zuv.debounce";

std::shared_ptr<DebounceState>& debounceState(lua_State* L) {
  return *static_cast<std::shared_ptr<DebounceState>*>(lua_touserdata(L, lua_upvalueindex(2)));
}

// Empties the slot rather than destroying it: the trigger and cancel functions may
// still be called after collection (from another object's finalizer) and then find
// null and do nothing. An empty pointer needs no destructor.
int debounceGC(lua_State* L) {
  static_cast<std::shared_ptr<DebounceState>*>(lua_touserdata(L, 1))->reset();
  return 0;
}

int debounceCancel(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto& st = debounceState(L);
  if (!st) return 0;
  ++st->generation;
  int pending = st->pending;
  if (pending) p.ClearTimer(pending);
  return 0;
}

int debounceTrigger(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto st = debounceState(L);
  if (!st) return 0;
  ++st->generation;
  if (st->pending) p.ClearTimer(st->pending);
  int n = lua_gettop(L);
  std::vector<LuaValue> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    auto r = p.Ref(L, i);
    if (!r) return 0;
    args.emplace_back(std::move(r));
  }
  uint64_t gen = st->generation;
  // Stored already clamped by checkDelay, so the conversion back is exact.
  auto delay = luaInteger<int64_t>(lua_tonumber(L, lua_upvalueindex(3)));
  auto fn = p.Ref(L, lua_upvalueindex(4));
  if (!fn) return 0;
  std::weak_ptr<Plugin> w = p.weak_from_this();
  st->pending = p.SetTimeout(delay, [w, st, gen, fn, args = std::move(args)] {
    if (st->generation != gen) return;
    if (auto q = w.lock()) (void)q->CallLuaFunc(fn, args);
  });
  return 0;
}

int debounce(lua_State* L) {
  Plugin& p = upPlugin(L);
  int64_t delay = checkDelay(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  void* mem = lua_newuserdata(L, sizeof(std::shared_ptr<DebounceState>));
  if (luaL_newmetatable(L, kDebounceMeta)) {
    lua_pushcfunction(L, debounceGC);
    lua_setfield(L, -2, "__gc");
    lockMetatable(L);
  }
  // Constructed only once nothing can fail before the collector is told about it.
  new (mem) std::shared_ptr<DebounceState>(std::make_shared<DebounceState>());
  lua_setmetatable(L, -2);
  int ud = lua_gettop(L);
  lua_pushlightuserdata(L, &p);
  lua_pushvalue(L, ud);
  lua_pushnumber(L, static_cast<lua_Number>(delay));
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, guarded<debounceTrigger>, 4);
  lua_pushlightuserdata(L, &p);
  lua_pushvalue(L, ud);
  lua_pushcclosure(L, guarded<debounceCancel>, 2);
  return 2;
}

}  // namespace

LuaCFunction timerFunction(std::string_view name) {
  // clear_timeout and clear_interval are one function value: the loader reuses it.
  static constexpr RootEntry kFns[] = {
      {"set_timeout", guarded<setTimeout>},
      {"set_interval", guarded<setInterval>},
      {"debounce", guarded<debounce>},
      {"clear_timeout", guarded<clearTimer>},
  };
  return findRootFunction(kFns, name);
}

}  // namespace zuv::plugin
