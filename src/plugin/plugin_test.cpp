/*
 * Exercises a real Plugin with its Lua state, while the test itself decides when time passes and
 * when the UI loop runs. A timer callback takes two steps: advancing the clock makes the plugin
 * post a result into the fixture's queue, and draining the queue then calls into Lua. Many tests
 * advance without draining, to look at the state between the two. Scripts leave their results in
 * Lua globals, which the tests read back as text. Loading comes before wiring the post function,
 * and test helpers that need a state are registered only after a load.
 */
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <lua.hpp>

#include "base/log.h"
#include "base/tempdir.h"
#include "plugin/lua_testutil.h"

namespace zuv::plugin {
namespace {

// Timers fire only when the test advances time.
class ManualClock : public TimerClock {
 public:
  std::chrono::nanoseconds Now() override { return now; }
  // The entry is shared between the list and the returned cancel function, so cancelling only sets
  // a flag and works at any time, even after the timer fired.
  std::function<void()> AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    auto e = std::make_shared<Entry>(Entry{now + delay, seq++, std::move(fn), false});
    entries.push_back(e);
    return [e] { e->stopped = true; };
  }
  // Fires what is due up to and including now + d. The list is searched afresh after each call
  // because a callback may arm another timer inside the same window: one that fires at 50 and arms
  // a further 50 is called again at 100 within Advance(100).
  void Advance(std::chrono::nanoseconds d) {
    auto end = now + d;
    for (;;) {
      // Holding a shared pointer, not a reference into the list, keeps the entry valid when its
      // callback arms a timer and the vector reallocates.
      std::shared_ptr<Entry> next;
      for (auto& e : entries) {
        if (e->stopped || e->due > end) continue;
        // Equal due times go by seq, so timers due together fire in the order they were armed.
        if (!next || e->due < next->due || (e->due == next->due && e->seq < next->seq)) next = e;
      }
      if (!next) break;
      // Marked before the call so that the next search cannot pick this entry again.
      next->stopped = true;
      // The callback sees its own due time as the present, so a timer it arms is measured from
      // there and not from the end of the window.
      now = next->due;
      next->fn();
    }
    // Time reaches the end even when nothing fired.
    now = end;
  }
  struct Entry {
    std::chrono::nanoseconds due;
    uint64_t seq;
    std::function<void()> fn;
    // True once cancelled or fired; entries stay in the list either way.
    bool stopped;
  };
  std::chrono::nanoseconds now{0};
  uint64_t seq = 0;
  std::vector<std::shared_ptr<Entry>> entries;
};

// A plugin wired to a manual clock and a UI queue the test drains.
struct Fixture {
  // Declared before p and so destroyed after that member, which holds a plain pointer to the
  // clock.
  ManualClock clock;
  std::deque<PluginAsyncResult> queue;
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::vector<std::string> logLines;

  Fixture() {
    // The name also appears as the plugin attribute of log records and as the chunk name in error
    // positions such as "p:1: boom".
    p->Name = "p";
    p->Clock = &clock;
    p->Log = [this](std::string_view level, std::string_view msg) {
      logLines.push_back(std::string(level) + " " + std::string(msg));
    };
  }
  // Kept apart from the constructor so that a test can let timers fall due before the plugin has
  // anywhere to post.
  void Wire() {
    p->SetPostAsync([this](PluginAsyncResult r) { queue.push_back(std::move(r)); });
  }
  // Runs what was posted, as the UI loop would.
  void Drain() {
    while (!queue.empty()) {
      // Taken off the queue before it runs, since a callback may post more; the loop then runs
      // those as well.
      auto r = std::move(queue.front());
      queue.pop_front();
      if (r.Callback) r.Callback();
    }
  }
  // Time passes a millisecond at a time, the loop idle: what falls due runs at once.
  void Tick(int ms) {
    // A step of zero fires timers that are due right now, so Tick(0) is one turn of the loop
    // without time passing.
    clock.Advance(std::chrono::milliseconds(0));
    Drain();
    // Draining after each millisecond matters for intervals, which drop ticks while one is
    // waiting: with a period of 50, Tick(100) gives two calls, but Advance(100) followed by one
    // Drain gives one.
    for (int i = 0; i < ms; ++i) {
      clock.Advance(std::chrono::milliseconds(1));
      Drain();
    }
  }
  // A global of the plugin's state, as text.
  std::string Global(const char* name) { return p->State() ? testing::GlobalText(*p, name) : "<closed>"; }
  // Wires only after the source has run, in the host's order, and does so even if loading failed.
  // The returned error tests true on failure, hence ASSERT_FALSE at the callers.
  base::Error Load(const std::string& src) {
    auto err = p->InitFromSource(src);
    Wire();
    return err;
  }
};

// Runs code in the plugin's state; returns the error text or "".
std::string Exec(Plugin& p, const std::string& code) {
  lua_State* L = p.State();
  // A compile error and a runtime error both leave one value on the stack, so a single branch
  // reads and pops it.
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    // Copied before the pop, because Lua guarantees the pointer only while the value is on the
    // stack.
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return e;
  }
  return "";
}

// Host objects with finalizers, which plugin code can no longer make: finalizer(t)
// calls t.fn when collected; bomb() raises from its finalizer once the global
// "armed" is set.
int callHolderFn(lua_State* L) {
  // The collected userdata is argument 1, and its metatable carries the table given to
  // finalizer().
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "holder");
  lua_getfield(L, -1, "fn");
  // Looked up at collection time, so a script may set fn after calling finalizer(t); without a
  // function nothing happens.
  if (lua_isfunction(L, -1)) lua_call(L, 0, 0);
  return 0;
}
int makeFinalizer(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // The userdata's content is never used; it exists to carry a metatable with __gc.
  lua_newuserdata(L, 1);
  // Each object gets a metatable of its own, since the holder stored in it differs from object to
  // object.
  lua_createtable(L, 0, 2);
  lua_pushvalue(L, 1);
  lua_setfield(L, -2, "holder");
  lua_pushcfunction(L, callHolderFn);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  return 1;
}
int explodeIfArmed(lua_State* L) {
  // Read when the finalizer runs, so bombs made earlier become dangerous the moment a script sets
  // the global.
  lua_getglobal(L, "armed");
  if (lua_toboolean(L, -1)) return luaL_error(L, "finalizer raised");
  return 0;
}
int makeBomb(lua_State* L) {
  lua_newuserdata(L, 1);
  // Only the first call creates the metatable and fills it; later calls get the registered one
  // pushed, so thousands of bombs share it.
  if (luaL_newmetatable(L, "test.bomb")) {
    lua_pushcfunction(L, explodeIfArmed);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  return 1;
}
void AddTestFinalizers(Plugin& p) {
  // Needs an open state, so call it after a successful load.
  lua_State* L = p.State();
  lua_register(L, "finalizer", makeFinalizer);
  lua_register(L, "bomb", makeBomb);
}

// A negative delay counts as due at once, yet the callback still waits for the loop: after_call
// reads 0 although the timer was already due.
TEST(PluginTimers, TimeoutRunsOnALaterTurnNeverInside) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    ran = 0
    id = zuv.set_timeout(-5, function() ran = ran + 1 end)
    after_call = ran
  )"));
  EXPECT_EQ(f.Global("after_call"), "0");
  EXPECT_EQ(f.Global("id"), "1");
  f.Tick(0);
  EXPECT_EQ(f.Global("ran"), "1");
  EXPECT_EQ(f.p->LiveTimers(), 0u);
}

// The period of 10 is raised to 50, so calls come at 50, 100 and 150: none by 49, one at 50 and
// three after another 100.
TEST(PluginTimers, IntervalIsAtLeastFiftyMilliseconds) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    n = 0
    zuv.set_interval(10, function() n = n + 1 end)
  )"));
  f.Tick(49);
  EXPECT_EQ(f.Global("n"), "0");
  f.Tick(1);
  EXPECT_EQ(f.Global("n"), "1");
  f.Tick(100);
  EXPECT_EQ(f.Global("n"), "3");
}

TEST(PluginTimers, IntervalTicksDoNotPileUpWhileTheLoopIsBusy) {
  Fixture f;
  ASSERT_FALSE(f.Load("n = 0 require('zuv').set_interval(50, function() n = n + 1 end)"));
  f.clock.Advance(std::chrono::milliseconds(500));  // the UI loop is busy meanwhile
  // Ticks that fall due while the last one waits are dropped: ten would hold the loop
  // for ten calls in a row.
  EXPECT_EQ(f.queue.size(), 1u);
  // One armed timer at a time: the next is armed only after a tick was posted.
  size_t armed = 0;
  // Fired entries are marked stopped too, so the sum counts just those still waiting to fire.
  for (auto& e : f.clock.entries) armed += e->stopped ? 0 : 1;
  EXPECT_EQ(armed, 1u);
  f.Drain();
  EXPECT_EQ(f.Global("n"), "1");
  // Dropped ticks are not made up later: the next 50 ms bring exactly one more call.
  f.Tick(50);
  EXPECT_EQ(f.Global("n"), "2");
}

// Clearing 1 and 2 does not free their ids, so the third timer gets 3. Clearing an unknown id or
// one already cleared changes nothing, which leaves only c alive.
TEST(PluginTimers, IdsAreSequentialAndNeverReused) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    a = zuv.set_timeout(100, function() end)
    b = zuv.set_interval(100, function() end)
    zuv.clear_timeout(a)
    zuv.clear_interval(b)
    c = zuv.set_timeout(100, function() end)
    zuv.clear_timeout(99)
    zuv.clear_timeout(a)
    same = zuv.clear_interval == zuv.clear_timeout
  )"));
  EXPECT_EQ(f.Global("a"), "1");
  EXPECT_EQ(f.Global("b"), "2");
  EXPECT_EQ(f.Global("c"), "3");
  EXPECT_EQ(f.Global("same"), "true");
  EXPECT_EQ(f.p->LiveTimers(), 1u);
}

// Either clear function works on either kind of timer. The interval that clears itself runs once
// and is not armed again, even though the clear comes from inside its own callback.
TEST(PluginTimers, ClearingStopsTimeoutsAndIntervals) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    n, m, k = 0, 0, 0
    local iv = zuv.set_interval(50, function() n = n + 1 end)
    zuv.clear_timeout(iv)
    local self_id
    self_id = zuv.set_interval(50, function() m = m + 1 zuv.clear_interval(self_id) end)
    local t = zuv.set_timeout(10, function() k = k + 1 end)
    zuv.clear_timeout(t)
  )"));
  // Six periods pass, enough for a timer that survived its clear to show up in the counts.
  for (int i = 0; i < 6; ++i) f.Tick(50);
  EXPECT_EQ(f.Global("n"), "0");
  EXPECT_EQ(f.Global("m"), "1");
  EXPECT_EQ(f.Global("k"), "0");
  EXPECT_EQ(f.p->LiveTimers(), 0u);
}

TEST(PluginTimers, TimeoutClearedAfterFiringStillRuns) {
  Fixture f;
  ASSERT_FALSE(f.Load("ran = false t = require('zuv').set_timeout(10, function() ran = true end)"));
  f.clock.Advance(std::chrono::milliseconds(10));
  ASSERT_EQ(f.queue.size(), 1u);
  // Id 1 is the timeout's, the first in a new state. It has already fired into the queue, and
  // clearing does not take back a posted call.
  f.p->ClearTimer(1);
  f.Drain();
  EXPECT_EQ(f.Global("ran"), "true");
}

// The host wires a plugin after its file has run; under load a short timer the file
// armed falls due before that and must still run, in order, once wired.
TEST(PluginTimers, TimeoutDueBeforeTheHostWiresRunsOnceWired) {
  Fixture f;
  // Calls InitFromSource directly because Load would wire at once.
  ASSERT_FALSE(f.p->InitFromSource(R"(
    local zuv = require("zuv")
    order = ""
    zuv.set_timeout(10, function() order = order .. "a" end)
    zuv.set_timeout(20, function() order = order .. "b" end)
  )"));
  // Both timeouts, at 10 and 20 ms, are now past due with no post function set; the plugin has to
  // keep them in order until Wire.
  f.clock.Advance(std::chrono::milliseconds(50));
  EXPECT_TRUE(f.queue.empty());
  f.Wire();
  f.Drain();
  EXPECT_EQ(f.Global("order"), "ab");
  EXPECT_EQ(f.p->LiveTimers(), 0u);
}

TEST(PluginTimers, PostsBeforeWiringAreDroppedWhenDestroyed) {
  Fixture f;
  ASSERT_FALSE(f.p->InitFromSource("ran = false require('zuv').set_timeout(10, function() ran = true end)"));
  f.clock.Advance(std::chrono::milliseconds(10));
  // Destroy comes between falling due and wiring, so the kept post must be gone when a post
  // function finally appears.
  f.p->Destroy();
  f.Wire();
  EXPECT_TRUE(f.queue.empty());
}

// Each trigger restarts the 100 ms wait, and only the last one's arguments are passed on.
TEST(PluginTimers, Debounce) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    calls, last = 0, ""
    trigger, cancel = zuv.debounce(100, function(...)
      calls = calls + 1
      last = select("#", ...) .. ":" .. tostring((...)) .. "," .. tostring((select(2, ...))) .. "," .. tostring((select(3, ...)))
    end)
  )"));
  lua_State* L = f.p->State();
  auto call = [&](const char* code) {
    ASSERT_EQ(luaL_loadstring(L, code), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  };
  // Triggers come at 0, 10, 20, 30 and 40 ms and the loop ends at 50. The last one makes the call
  // due at 140, so 89 ms more reach 139 with no call and one more millisecond brings it.
  for (int i = 1; i <= 5; ++i) {
    call(("trigger(" + std::to_string(i) + ", nil, 3)").c_str());
    f.Tick(10);
  }
  EXPECT_EQ(f.Global("calls"), "0");
  f.Tick(89);
  EXPECT_EQ(f.Global("calls"), "0");
  f.Tick(1);
  EXPECT_EQ(f.Global("calls"), "1");
  // The count of 3 shows that a nil in the middle of the arguments is kept.
  EXPECT_EQ(f.Global("last"), "3:5,nil,3");
  call("trigger(9)");
  f.Tick(50);
  // Cancelled 50 ms into its wait, the trigger with 9 never calls.
  call("cancel()");
  f.Tick(200);
  EXPECT_EQ(f.Global("calls"), "1");
}

// Ticks at 50 and 100 both raise. Each is logged once under the context "callback", and the first
// failure does not stop the second tick.
TEST(PluginTimers, CallbackErrorsAreLoggedAndIntervalsGoOn) {
  base::ScopedLogCapture capture;
  Fixture f;
  ASSERT_FALSE(f.Load("n = 0 require('zuv').set_interval(50, function() n = n + 1 error('tick') end)"));
  f.Tick(100);
  EXPECT_EQ(f.Global("n"), "2");
  auto recs = capture.sink().Find("plugin error");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(*recs[0].Attr("context"), "callback");
}

TEST(PluginTimers, WrongArgumentTypesRaise) {
  Fixture f;
  for (const char* code : {"require('zuv').set_timeout('x', function() end)", "require('zuv').set_timeout(1, 2)",
                           "require('zuv').set_interval(1)", "require('zuv').debounce(1, {})",
                           "require('zuv').clear_timeout({})"}) {
    // Every snippet gets its own plugin, and the raised argument error comes back as the error of
    // loading.
    auto g = std::make_shared<Plugin>();
    EXPECT_TRUE(g->InitFromSource(code)) << code;
  }
}

// A huge or infinite delay never fires, and no period ticks faster than every 50 ms:
// the milliseconds are clamped before they become nanoseconds.
TEST(PluginTimers, HugeDelaysNeverFire) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    local function mark(k) return function() _G[k] = (_G[k] or 0) + 1 end end
    never = {
      zuv.set_timeout(math.huge, mark("timeout_inf")),
      zuv.set_timeout(2^62, mark("timeout_big")),
      zuv.set_timeout(1e300, mark("timeout_1e300")),
      zuv.set_interval(2^62, mark("interval_big")),
      zuv.set_interval(math.huge, mark("interval_inf")),
    }
    local trigger = zuv.debounce(2^62, mark("debounce_big"))
    trigger()
    zuv.set_interval(-math.huge, mark("interval_neg_inf"))
    zuv.set_timeout(0/0, mark("timeout_nan"))
    -- Ids out of every range clear nothing.
    zuv.clear_timeout(1e300)
    zuv.clear_timeout(-1e300)
    zuv.clear_timeout(0/0)
  )"));
  f.Tick(0);
  // Not-a-number is treated as no delay, so this timeout has already run on the first turn.
  EXPECT_EQ(f.Global("timeout_nan"), "1");
  f.Tick(10000);
  // Negative infinity is raised to the 50 ms minimum: 10000 / 50 = 200 calls.
  EXPECT_EQ(f.Global("interval_neg_inf"), "200");
  for (const char* k :
       {"timeout_inf", "timeout_big", "timeout_1e300", "interval_big", "interval_inf", "debounce_big"})
    EXPECT_EQ(f.Global(k), "nil") << k;
  // They keep their ids until cleared, like any pending timer.
  EXPECT_EQ(f.p->LiveTimers(), 7u);
  // The seven are the five in never, the debounce and the negative-infinity interval; clearing the
  // five leaves two.
  ASSERT_EQ(Exec(*f.p, "for _, id in ipairs(never) do require('zuv').clear_timeout(id) end"), "");
  EXPECT_EQ(f.p->LiveTimers(), 2u);
}

// Another object's finalizer may call a debounce pair after the pair's own state was
// collected: both then do nothing.
TEST(PluginTimers, DebounceFunctionsDoNothingOnceCollected) {
  Fixture f;
  ASSERT_FALSE(f.Load(""));
  AddTestFinalizers(*f.p);
  // The inner function lets everything become garbage together. The finalizer object is made
  // before the debounce pair because Lua finalizes in reverse order of creation: the pair's state
  // goes first, and holder.fn then calls functions whose state is gone.
  ASSERT_EQ(Exec(*f.p, R"(
    local zuv = require("zuv")
    ;(function()
      local holder = {}
      local older = finalizer(holder)
      local trigger, cancel = zuv.debounce(10, function() ran = true end)
      holder.fn = function() cancel() trigger(1) cancel() end
    end)()
    collectgarbage()
    collectgarbage()
  )"), "");
  // Well past the 10 ms wait, so a timer armed by trigger(1) would have shown itself.
  f.Tick(100);
  EXPECT_EQ(f.Global("ran"), "nil");
  EXPECT_EQ(f.p->LiveTimers(), 0u);
}

TEST(PluginTeardown, PostBeforeWiringIsDropped) {
  auto p = std::make_shared<Plugin>();
  bool ran = false;
  // With no post function set, the step must not run inline as a fallback.
  p->SafePostAsync({p, [&] { ran = true; }});
  EXPECT_FALSE(ran);
  // Destroy must also cope with a plugin that never had a state.
  Plugin never;
  never.Destroy();
  EXPECT_FALSE(never.Loaded());
}

// Both callbacks raise if they run, so an error count of zero at the end proves that neither did.
TEST(PluginTeardown, DestroyStopsTimersAndPostedStepsRunNothing) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    zuv.set_timeout(10000, function() error("timeout ran") end)
    zuv.set_interval(50, function() error("interval ran") end)
  )"));
  f.clock.Advance(std::chrono::milliseconds(50));
  ASSERT_EQ(f.queue.size(), 1u);  // an interval tick posted before Destroy
  f.p->Destroy();
  EXPECT_FALSE(f.p->Loaded());
  EXPECT_EQ(f.p->LiveTimers(), 0u);
  // The tick posted before Destroy is still in the queue; its callback runs here and must find
  // nothing left to call.
  f.Drain();
  // Goes beyond the 10000 ms timeout, which must have been cancelled.
  f.Tick(20000);
  EXPECT_TRUE(f.queue.empty());
  EXPECT_EQ(f.p->ErrorCount(), 0);
}

TEST(PluginTeardown, FinalizerSettingATimerWhileClosingDoesNotDeadlock) {
  Fixture f;
  ASSERT_FALSE(f.Load(""));
  AddTestFinalizers(*f.p);
  ASSERT_EQ(Exec(*f.p, R"(
    local zuv = require("zuv")
    keep = finalizer({fn = function() zuv.set_timeout(10, function() end) end})
  )"), "");
  // The global keep holds the object until the state closes, so its finalizer calls set_timeout
  // from within Destroy. A lock held across the closing and needed by set_timeout would hang here.
  f.p->Destroy();
  EXPECT_FALSE(f.p->Loaded());
  f.Tick(100);
  EXPECT_TRUE(f.queue.empty());
}

std::string WriteFile(const std::string& dir, const std::string& rel, const std::string& data) {
  std::string path = dir + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of the statement, so the data is on file before the
  // path is returned.
  std::ofstream(path) << data;
  return path;
}

TEST(PluginRecord, EntryFileCases) {
  base::TempDir tmp;
  std::string dir = tmp.path() + "/plug";
  WriteFile(dir, "main.lua", "ran = 'yes'");
  // Exists beside the plugin directory, so the escaping cases cannot fail merely for want of a
  // file.
  WriteFile(tmp.path(), "x.lua", "ran = 'outside'");
  // An empty entry loads with no script run, and a leading slash still means the plugin directory.
  // "sub/../main.lua" works although sub does not exist, so the path is reduced as text before the
  // file is opened.
  struct Case {
    const char* entry;
    const char* err;  // empty: loads
    const char* ran;
  } cases[] = {
      {"", "", "nil"},
      {"main.lua", "", "yes"},
      {"sub/../main.lua", "", "yes"},
      {"/main.lua", "", "yes"},
      {"../x.lua", "entry path \"../x.lua\" escapes plugin directory", ""},
      {"sub/../../x.lua", "entry path \"sub/../../x.lua\" escapes plugin directory", ""},
  };
  for (const auto& c : cases) {
    base::ScopedLogCapture capture;
    Fixture f;
    f.p->Dir = dir;
    f.p->Manifest.Entry = c.entry;
    auto err = f.p->Init();
    if (*c.err) {
      ASSERT_TRUE(err) << c.entry;
      EXPECT_EQ(err.message(), c.err);
      EXPECT_FALSE(f.p->Loaded());
      EXPECT_FALSE(f.p->Enabled);
      // A refused path is returned but not logged, unlike a script that fails to load.
      EXPECT_TRUE(capture.sink().Find("plugin error").empty());
      continue;
    }
    ASSERT_FALSE(err) << c.entry << ": " << err.message();
    EXPECT_TRUE(f.p->Loaded());
    EXPECT_TRUE(f.p->Enabled);
    EXPECT_EQ(f.Global("ran"), c.ran) << c.entry;
    // The modules are registered either way.
    lua_State* L = f.p->State();
    ASSERT_EQ(luaL_loadstring(L, "return type(require('zuv').set_timeout)"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "function");
    lua_pop(L, 1);
  }
}

// A syntax error, a runtime error and a missing file end alike: the error is returned and kept in
// LastError, one record is logged, and the plugin is neither loaded nor enabled.
TEST(PluginRecord, ScriptErrorsFailInit) {
  base::TempDir tmp;
  WriteFile(tmp.path(), "syntax.lua", "local = 1");
  WriteFile(tmp.path(), "runtime.lua", "error('bad start')");
  for (const char* entry : {"syntax.lua", "runtime.lua", "missing.lua"}) {
    base::ScopedLogCapture capture;
    Fixture f;
    f.p->Dir = tmp.path();
    f.p->Manifest.Entry = entry;
    auto err = f.p->Init();
    ASSERT_TRUE(err) << entry;
    EXPECT_EQ(f.p->LastError, err);
    EXPECT_FALSE(f.p->Loaded());
    EXPECT_FALSE(f.p->Enabled);
    auto recs = capture.sink().Find("plugin error");
    ASSERT_EQ(recs.size(), 1u) << entry;
    EXPECT_EQ(*recs[0].Attr("context"), "init");
    EXPECT_EQ(*recs[0].Attr("plugin"), "p");
  }
}

std::string ReadBytes(const std::string& path) {
  // Binary mode and the iterator pair keep every byte, zeros included; a file that cannot be
  // opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// luac output as the entry file, plain and behind a "#!" line, and as the source of a
// single-file plugin: the interpreter would run it unverified.
TEST(PluginRecord, PrecompiledChunksAreRefused) {
  const std::string testdata = ZUV_TESTDATA_DIR;
  for (const char* dir : {"precompiled", "precompiled_shebang"}) {
    base::ScopedLogCapture capture;
    Fixture f;
    f.p->Dir = testdata + "/" + dir;
    f.p->Manifest.Entry = "main.lua";
    auto err = f.p->Init();
    ASSERT_TRUE(err) << dir;
    EXPECT_EQ(err.message(), "precompiled code is not accepted") << dir;
    EXPECT_FALSE(f.p->Loaded());
    EXPECT_FALSE(f.p->Enabled);
    auto recs = capture.sink().Find("plugin error");
    ASSERT_EQ(recs.size(), 1u) << dir;
    EXPECT_EQ(*recs[0].Attr("context"), "init");
  }
  Fixture f;
  // Source handed over as a string gets the same refusal as an entry file.
  auto err = f.p->InitFromSource(ReadBytes(testdata + "/precompiled/main.lua"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "precompiled code is not accepted");
  EXPECT_FALSE(f.p->Loaded());
  EXPECT_TRUE(f.p->InitFromSource(ReadBytes(testdata + "/precompiled_shebang/main.lua")));

  // Source behind a "#!" line still runs, with its line numbers.
  base::TempDir tmp;
  WriteFile(tmp.path(), "ok.lua", "#!/usr/bin/env lua5.1\nran = 'yes'\n");
  WriteFile(tmp.path(), "bad.lua", "#!/usr/bin/env lua5.1\nerror('second line')\n");
  Fixture g;
  g.p->Dir = tmp.path();
  g.p->Manifest.Entry = "ok.lua";
  ASSERT_FALSE(g.p->Init());
  EXPECT_EQ(g.Global("ran"), "yes");
  g.p->Manifest.Entry = "bad.lua";
  // Runs on the record that just loaded ok.lua, so a second Init has to report the new file's
  // error.
  err = g.p->Init();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), tmp.path() + "/bad.lua:2: second line");
}

// Finalizers that raise while the host converts an error value or pushes arguments
// become errors of the call; the process goes on.
TEST(PluginRecord, RaisingFinalizersNeverEndTheProcess) {
  base::ScopedLogCapture capture;
  Fixture f;
  ASSERT_FALSE(f.Load("fail = function(v) error(v, 0) end"));
  AddTestFinalizers(*f.p);
  // Many armed finalizers, a slow collector and allocation debt: the next allocation
  // anywhere runs one.
  ASSERT_EQ(Exec(*f.p, R"(
    collectgarbage("stop")
    for i = 1, 2000 do bomb() end
    collectgarbage("restart")
    collectgarbage("setstepmul", 1)
    local debt = {}
    for i = 1, 20000 do debt[i] = {i} end
    armed = true
  )"), "");
  lua_State* L = f.p->State();
  lua_getglobal(L, "fail");
  // Moves the function from the stack into a reference, which leaves the stack as it was.
  auto fail = LuaRef::Pop(f.p->StateOwner());
  // An error may come from fail or from a finalizer that happened to run, so the loop asks only
  // that there is one.
  for (int i = 0; i < 300; ++i) {
    // A number as the error value makes the host convert it to text, which allocates.
    EXPECT_TRUE(f.p->CallLuaFunc(fail, {i + 0.5}));
    // Lua reuses equal strings, so the changing suffix makes each push allocate a new one.
    EXPECT_TRUE(f.p->CallLuaFunc(fail, {std::string(64, 'x') + std::to_string(i)}));
  }
  EXPECT_TRUE(f.p->Loaded());
  // The state still works: 2.5 comes back as text, without a position because fail raises at level
  // 0.
  EXPECT_EQ(f.p->CallLuaFunc(fail, {2.5}).message(), "2.5");
}

// Host functions called from a coroutine keep their function and arguments as the
// main chunk's calls do.
TEST(PluginRecord, HostFunctionsWorkFromCoroutines) {
  Fixture f;
  f.p->Granted.EventsFile = true;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    local events = require("zuv.events")
    local function mark(k) return function(...) _G[k] = select("#", ...) end end
    coroutine.wrap(function()
      zuv.set_timeout(0, mark("timeout"))
      zuv.set_interval(50, mark("interval"))
      local trigger = zuv.debounce(10, mark("debounce"))
      trigger("a", "b")
      events.on("file.save", mark("event"))
      zuv.on_install(mark("install"))
      coroutine.yield()
    end)()
  )"));
  // Each callback stores its argument count, so "0" means called without arguments, while a
  // callback that never ran would leave nil. The coroutine stays suspended throughout, and the
  // callbacks must not need it to be resumed.
  f.Tick(50);
  f.p->DispatchEvent("file.save", {std::string("/x")});
  EXPECT_FALSE(f.p->CallOnInstall());
  EXPECT_EQ(f.Global("timeout"), "0");
  EXPECT_EQ(f.Global("interval"), "0");
  EXPECT_EQ(f.Global("debounce"), "2");
  EXPECT_EQ(f.Global("event"), "1");
  EXPECT_EQ(f.Global("install"), "0");
}

TEST(PluginRecord, TenthErrorDisables) {
  base::ScopedLogCapture capture;
  Fixture f;
  ASSERT_FALSE(f.Load(""));
  EXPECT_TRUE(f.p->Enabled);
  // Nine errors leave the plugin enabled and the tenth disables it.
  for (int i = 1; i <= 9; ++i) f.p->logError("test", base::Error::New("e"));
  EXPECT_TRUE(f.p->Enabled);
  f.p->logError("test", base::Error::New("e"));
  EXPECT_FALSE(f.p->Enabled);
  EXPECT_EQ(f.logLines.back(), "error plugin \"p\" disabled after 10 errors");
  // Errors after that are still counted and announced again, and the state stays open.
  f.p->logError("test", base::Error::New("e"));
  EXPECT_EQ(f.logLines.back(), "error plugin \"p\" disabled after 11 errors");
  EXPECT_EQ(f.logLines[0], "error test: e");
  EXPECT_TRUE(f.p->Loaded());
  EXPECT_EQ(capture.sink().Find("plugin error").size(), 11u);
}

// Each failing call is one error, whatever context logs it: ten failures disable.
TEST(PluginRecord, FailingCallbacksCountOnceEach) {
  Fixture f;
  f.p->Granted.EventsFile = true;
  ASSERT_FALSE(f.Load(R"(
    require("zuv.events").on("file.save", function() error("listener") end)
    boom = function() error("boom") end
  )"));
  lua_State* L = f.p->State();
  lua_getglobal(L, "boom");
  auto boom = LuaRef::Pop(f.p->StateOwner());
  // Three failures each through an event, a call with a named context and a call without one make
  // nine, one short of the limit.
  for (int i = 0; i < 3; ++i) f.p->DispatchEvent("file.save", {std::string("/a")});
  for (int i = 0; i < 3; ++i) (void)f.p->CallLuaFunc(boom, {}, "confirm callback");
  for (int i = 0; i < 3; ++i) (void)f.p->CallLuaFunc(boom);
  EXPECT_EQ(f.p->ErrorCount(), 9);
  EXPECT_TRUE(f.p->Enabled);
  f.p->DispatchEvent("file.save", {std::string("/a")});
  EXPECT_FALSE(f.p->Enabled);
}

TEST(PluginRecord, InstallHooks) {
  Fixture f;
  ASSERT_FALSE(f.Load(R"(
    local zuv = require("zuv")
    zuv.on_install(function() error("boom", 0) end)
    zuv.on_uninstall(function() uninstalled = true end)
  )"));
  // The hook raises at level 0, so the message is the bare text with no position.
  auto err = f.p->CallOnInstall();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "boom");
  EXPECT_EQ(f.p->LastError.message(), "boom");
  EXPECT_FALSE(f.p->CallLuaFunc(f.p->UninstallFunc));
  EXPECT_EQ(f.Global("uninstalled"), "true");
  // A positioned error keeps its raised text as it stands.
  ASSERT_FALSE(f.Load("require('zuv').on_install(function() error('boom') end)"));
  EXPECT_EQ(f.p->CallOnInstall().message(), "p:1: boom");
  // An empty error stays empty, and one that did not come from Lua passes through unchanged.
  EXPECT_FALSE(hookError({}));
  auto plain = base::Error::New("plain");
  EXPECT_EQ(hookError(plain), plain);
}

TEST(PluginEvents, SubscribingChecksTypeNameAndPermission) {
  Fixture f;
  // Covers gutter.click but not tab.change, which asks for events.editor.
  f.p->Granted.EditorBookmarks = true;
  ASSERT_FALSE(f.Load("events = require('zuv.events')"));
  // The row with 'foo' and 1 is wrong twice and reports the argument, so types are checked before
  // the event name.
  struct Case {
    const char* code;
    const char* err;  // a part of the error; empty: accepted
  } cases[] = {
      {"events.on('gutter.click', function() end)", ""},
      {"events.on('tab.change', function() end)", "permission denied: events.editor"},
      {"events.on('foo', function() end)", "unknown event: foo"},
      {"events.on('foo', 1)", "bad argument #2"},
      {"events.on(nil, function() end)", "bad argument #1"},
  };
  for (const auto& c : cases) {
    std::string err = Exec(*f.p, c.code);
    if (*c.err) {
      EXPECT_NE(err.find(c.err), std::string::npos) << c.code << ": " << err;
    } else {
      EXPECT_EQ(err, "") << c.code;
    }
  }
  // Refused subscriptions leave no empty entry behind. This has to be checked before the lookup
  // below, since indexing a standard map adds a missing key.
  EXPECT_EQ(f.p->EventListeners.size(), 1u);
  EXPECT_EQ(f.p->EventListeners["gutter.click"].size(), 1u);
}

TEST(PluginEvents, FailingListenerIsLoggedAndOthersRun) {
  base::ScopedLogCapture capture;
  Fixture f;
  f.p->Granted.EventsFile = true;
  ASSERT_FALSE(f.Load(R"(
    local events = require("zuv.events")
    seen = ""
    events.on("file.save", function(path) seen = seen .. "1" .. path end)
    events.on("file.save", function() error("second") end)
    events.on("file.save", function(path, n) seen = seen .. "3" .. path .. tostring(n) end)
  )"));
  // The first listener ignores the extra 7 and adds "1/a", the second raises, and the third adds
  // "3/a7".
  f.p->DispatchEvent("file.save", {std::string("/a"), int64_t{7}});
  EXPECT_EQ(f.Global("seen"), "1/a3/a7");
  auto recs = capture.sink().Find("plugin error");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(*recs[0].Attr("context"), "event file.save");
  EXPECT_EQ(f.p->ErrorCount(), 1);
  f.p->DispatchEvent("file.open");  // nobody listens
}

// Any true Lua value consumes the key, and 0 is true in Lua. For x the first listener returns 0
// and the second is skipped, giving "a"; for y it returns false, both run and neither consumes,
// giving "aab".
TEST(PluginEvents, KeyListenersConsumeWithATrueValue) {
  Fixture f;
  f.p->Granted.Keybindings = true;
  ASSERT_FALSE(f.Load(R"(
    local events = require("zuv.events")
    calls = ""
    events.on("key.press", function(k) calls = calls .. "a" if k.key == "x" then return 0 end return false end)
    events.on("key.press", function(k) calls = calls .. "b" end)
  )"));
  // Builds the table {key = name} that listeners receive, a new one for each event.
  auto key = [&](const char* name) {
    lua_State* L = f.p->State();
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "key");
    return LuaRef::Pop(f.p->StateOwner());
  };
  EXPECT_TRUE(f.p->DispatchKeyEvent(key("x")));
  EXPECT_EQ(f.Global("calls"), "a");
  EXPECT_FALSE(f.p->DispatchKeyEvent(key("y")));
  EXPECT_EQ(f.Global("calls"), "aab");
}

// A host callback a test binding reaches from Lua: destroys the plugin mid-call.
int destroySelf(lua_State* L) {
  // The light userdata is a bare pointer that keeps nothing alive, so someone else must own the
  // plugin during the call.
  static_cast<Plugin*>(lua_touserdata(L, lua_upvalueindex(1)))->Destroy();
  return 0;
}

TEST(PluginEvents, ListenersMaySubscribeOthersOrDestroyTheirPlugin) {
  Fixture f;
  f.p->Granted.EventsFile = true;
  ASSERT_FALSE(f.Load(R"(
    local events = require("zuv.events")
    n = 0
    events.on("file.open", function()
      n = n + 1
      for i = 1, 50 do events.on("file.open", function() n = n + 1 end) end
    end)
  )"));
  // The fifty listeners added during the dispatch do not take part in it: n stays 1 while the list
  // grows to 51.
  f.p->DispatchEvent("file.open");
  EXPECT_EQ(f.Global("n"), "1");
  EXPECT_EQ(f.p->EventListeners["file.open"].size(), 51u);

  lua_State* L = f.p->State();
  lua_pushlightuserdata(L, f.p.get());
  lua_pushcclosure(L, destroySelf, 1);
  lua_setglobal(L, "destroy_self");
  ASSERT_EQ(Exec(*f.p, R"(
    require("zuv.events").on("file.close", function() destroy_self() after = true end)
    require("zuv.events").on("file.close", function() error("must not run") end)
  )"), "");
  // The first listener goes on running Lua after Destroy returns, so the state must outlast the
  // call. The second must be skipped, or its error would be counted.
  f.p->DispatchEvent("file.close");
  EXPECT_FALSE(f.p->Loaded());
  EXPECT_EQ(f.p->ErrorCount(), 0);
  EXPECT_TRUE(f.p->EventListeners.empty());
}

TEST(PluginEvents, DroppedRecordDuringCallStaysAlive) {
  Fixture f;
  f.p->Granted.EventsFile = true;
  // The name destroy_self is looked up only when the listener runs, so it can be registered after
  // loading.
  ASSERT_FALSE(f.Load("require('zuv.events').on('file.open', function() destroy_self() x = 1 end)"));
  lua_State* L = f.p->State();
  lua_pushlightuserdata(L, f.p.get());
  lua_pushcclosure(L, destroySelf, 1);
  lua_setglobal(L, "destroy_self");
  std::weak_ptr<Plugin> w = f.p;
  auto raw = f.p.get();
  f.p.reset();  // only the dispatch keeps the record now
  // The plugin destroys itself in the listener and then runs another Lua statement, all on a
  // record that no test variable owns.
  raw->DispatchEvent("file.open");
  // Once the dispatch returns the record is freed, so nothing else, such as a reference cycle, was
  // holding it.
  EXPECT_TRUE(w.expired());
}

}  // namespace
}  // namespace zuv::plugin
