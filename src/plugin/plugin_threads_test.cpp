// Lua runs on one thread (the test's, standing in for the UI loop) while timers fire
// and drop their closures on the timer service's worker. `make tsan` runs these.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <lua.hpp>
#include <mutex>
#include <thread>

#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// The UI loop's queue: workers post, the test thread runs.
struct Loop {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<PluginAsyncResult> queue;

  void Post(PluginAsyncResult r) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(r));
    cv.notify_one();
  }
  // Runs one posted step; false when none came within the wait.
  bool RunOne(std::chrono::milliseconds wait) {
    PluginAsyncResult r;
    {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, wait, [&] { return !queue.empty(); })) return false;
      r = std::move(queue.front());
      queue.pop_front();
    }
    if (r.Callback) r.Callback();
    return true;
  }
};

// Runs code in the state directly, not as the host calls plugin code.
std::string Eval(Plugin& p, const char* code) {
  lua_State* L = p.State();
  EXPECT_EQ(luaL_loadstring(L, code), 0);
  EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
  std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_pop(L, 1);
  return s;
}

// The last owner of a reference may be a worker: dropping it there leaves the state
// alone, and the loop frees the slot before its next Lua call.
TEST(PluginThreads, ReferenceDroppedOnAWorkerIsFreedByTheLoop) {
  auto p = std::make_shared<Plugin>();
  ASSERT_FALSE(p->InitFromSource(R"(
    held = setmetatable({}, {__mode = "k"})
    function make() local f = function() end held[f] = true return f end
    function noop() end
    function alive() collectgarbage() collectgarbage() return tostring(next(held) ~= nil) end
  )"));
  lua_State* L = p->State();
  lua_getglobal(L, "make");
  lua_call(L, 0, 1);
  auto ref = LuaRef::Pop(p->StateOwner());
  std::thread([r = std::move(ref)]() mutable { r.reset(); }).join();
  EXPECT_EQ(Eval(*p, "return alive()"), "true");
  EXPECT_FALSE(testing::CallGlobal(*p, "noop"));
  EXPECT_EQ(Eval(*p, "return alive()"), "false");
}

// Timeouts re-armed in chains while an event arrives every loop turn: the timer
// worker drops its copies of the actions while the loop runs Lua.
TEST(PluginThreads, TimerChainsWhileEventsArrive) {
#ifdef ZUV_TSAN
  constexpr int kTimeouts = 5000;
#else
  constexpr int kTimeouts = 20000;
#endif
  Loop loop;
  auto p = std::make_shared<Plugin>();
  p->Name = "chains";
  p->Granted.EventsFile = true;
  ASSERT_FALSE(p->InitFromSource(R"(
    local zuv = require("zuv")
    done, events = 0, 0
    local function chain(k)
      zuv.set_timeout(0, function()
        done = done + 1
        chain(k > 1 and k - 1 or 4)
      end)
    end
    function start() for i = 1, 4 do chain(4) end end
    require("zuv.events").on("file.save", function(path) events = events + #path end)
  )"));
  p->SetPostAsync([&loop](PluginAsyncResult r) { loop.Post(std::move(r)); });
  ASSERT_FALSE(testing::CallGlobal(*p, "start"));
  int turns = 0;
  while (std::stoi(testing::GlobalText(*p, "done")) < kTimeouts) {
    ASSERT_TRUE(loop.RunOne(std::chrono::seconds(10))) << "no timeout arrived";
    p->DispatchEvent("file.save", {std::string("x")});
    ++turns;
  }
  EXPECT_EQ(testing::GlobalText(*p, "events"), std::to_string(turns));
  EXPECT_EQ(p->ErrorCount(), 0);
  p->Destroy();
  while (loop.RunOne(std::chrono::milliseconds(0))) {
  }
}

}  // namespace
}  // namespace zuv::plugin
