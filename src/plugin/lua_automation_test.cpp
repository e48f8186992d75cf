/*
 * Starts automation runs from Lua chunks, with a host callback that answers at once or blocks
 * until its context ends. AutoPlugin uses a worker group and a queue of posted work, so a result
 * reaches the Lua callback only when a test pumps the queue, and the callback stores it in the
 * global got. The tests cover permissions, results and errors, cancelling, destroying the plugin
 * during a run, and the limit on runs in flight.
 */
#include "plugin/lua_automation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/timer.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "plugin/testing_posted_test.h"

namespace zuv::plugin {
namespace {

using namespace std::chrono_literals;

// A plugin whose host answers every action with answer (or waits for its context when
// answer is "wait"); the callbacks run when the test pumps them.
struct AutoPlugin {
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  testing::PostedWork work;
  // Atomic because workers raise it while the test thread reads it.
  std::atomic<int> runs{0};

  explicit AutoPlugin(const std::string& grant, base::Result<std::string> answer = std::string(R"({"b":[1,"x"]})")) {
    p->Name = "auto";
    // UnmarshalJSON returns an error value, so false means the grant was parsed.
    EXPECT_FALSE(p->Granted.UnmarshalJSON(grant));
    p->Workers = std::make_shared<base::WorkerGroup>();
    work.Attach(*p);
    p->RunAutomation = [this, answer](const base::Context& ctx, const std::string& action,
                                      const std::string&) -> base::Result<std::string> {
      ++runs;
      if (action == "wait") {
        ctx.Wait();
        return ctx.Err();
      }
      return answer;
    };
    EXPECT_FALSE(p->InitFromSource(std::string(testing::kShowPrelude) +
                                   "auto = require('zuv.automation')\n"
                                   "function cb(v, e) got = show(v, e) end"));
  }
  // The order matters: Destroy ends the contexts, which lets blocked "wait" runs return. Waiting
  // first would last until their time limit of 35 seconds. The wait itself is needed because the
  // workers use this object.
  ~AutoPlugin() {
    p->Destroy();
    p->Workers->Wait();
  }
  std::string run(const std::string& code) { return testing::RunChunk(*p, code); }
  // An unset got reads as "nil", while a callback that received two nils leaves "nil nil", so even
  // an empty outcome ends the pumping.
  bool pumpUntilGot() {
    return work.PumpUntil([&] { return testing::GlobalText(*p, "got") != "nil"; }, 10s);
  }
};

TEST(LuaAutomation, PermissionsAreTestedInOrderBeforeAnythingRuns) {
  struct Case {
    std::string grant, action, want;
  };
  // The second row shows the order: debug needs screen.read, editor.read and terminal.read, and
  // with the first two granted the third is named. "Click" is not a listed action and falls back
  // to input.
  for (const auto& c : std::vector<Case>{
           {"{}", "screenshot", "permission denied: screen.read"},
           {R"({"screen.read": true, "editor.read": true})", "debug", "permission denied: terminal.read"},
           {"{}", "debug", "permission denied: screen.read"},
           {"{}", "buffer", "permission denied: editor.read"},
           {"{}", "clipboard", "permission denied: clipboard.read"},
           {"{}", "exec", "permission denied: commands"},
           {"{}", "key", "permission denied: input"},
           {"{}", "Click", "permission denied: input"},
       }) {
    AutoPlugin a(c.grant);
    std::string got = a.run("out = select(2, pcall(auto.run, '" + c.action + "', '', cb))");
    EXPECT_NE(got.find(c.want), std::string::npos) << c.action << ": " << got;
    EXPECT_EQ(a.runs, 0) << c.action;
  }
  AutoPlugin a(R"({"input": true})");
  a.p->RunAutomation = nullptr;
  EXPECT_NE(a.run("out = select(2, pcall(auto.run, 'key', 'a', cb))").find("automation API not available"),
            std::string::npos);
  // RunAutomation is still null here, yet the error names argument 3, because arguments are
  // checked first.
  EXPECT_NE(a.run("out = select(2, pcall(auto.run, 'key', 'a'))").find("bad argument #3"), std::string::npos);
}

TEST(LuaAutomation, TheCallbackGetsTheDecodedResultOrTheError) {
  AutoPlugin a(R"({"input": true})");
  ASSERT_EQ(a.run("out = type(auto.run('key', 'a', cb))"), "\"function\"");
  ASSERT_TRUE(a.pumpUntilGot());
  // The JSON array becomes a table counted from 1, and the second nil means no error.
  EXPECT_EQ(testing::GlobalText(*a.p, "got"), R"({b={1=1,2="x"}} nil)");

  AutoPlugin bad(R"({"input": true})", std::string("not json"));
  bad.run("auto.run('key', 'a', cb)");
  ASSERT_TRUE(bad.pumpUntilGot());
  EXPECT_EQ(testing::GlobalText(*bad.p, "got"), "nil nil");

  AutoPlugin failing(R"({"input": true})", base::Error::New("boom"));
  failing.run("auto.run('key', 'a', cb)");
  ASSERT_TRUE(failing.pumpUntilGot());
  EXPECT_EQ(testing::GlobalText(*failing.p, "got"), R"(nil "boom")");
}

TEST(LuaAutomation, CancelEndsTheRunAndDestroyDropsTheCallback) {
  AutoPlugin a(R"({"input": true})");
  // Cancelling does not silence the run: the callback still gets its one outcome, here the
  // context's error. The second cancel must do no harm.
  a.run("cancel = auto.run('wait', '1000', cb); cancel(); cancel()");
  ASSERT_TRUE(a.pumpUntilGot());
  EXPECT_EQ(testing::GlobalText(*a.p, "got"), R"(nil "context canceled")");
  EXPECT_EQ(a.p->LiveTimers(), 0u);

  AutoPlugin d(R"({"input": true})");
  d.run("auto.run('wait', '30000', cb)");
  while (d.runs == 0) std::this_thread::sleep_for(1ms);
  // The loop above waits until the worker is inside the host callback, so Destroy meets a run that
  // is really blocked.
  d.p->Destroy();
  d.p->Workers->Wait();  // the run ended with its context
  (void)d.work.PumpOne(200ms);
  EXPECT_FALSE(d.p->State());  // delivered to nobody
}

TEST(LuaAutomation, AtMostSixtyFourRunsInFlight) {
  AutoPlugin a(R"({"input": true})");
  // The "wait" runs never finish by themselves, so each keeps its place. The first 64 calls
  // succeed and raise n to 64, and the 65th fails, which gives a text with "64 " followed by the
  // error.
  std::string got = a.run(R"(
    local n = 0
    for i = 1, 65 do
      local ok, e = pcall(auto.run, 'wait', '1000', cb)
      if not ok then out = n .. ' ' .. e return end
      n = n + 1
    end
    out = 'all')");
  EXPECT_NE(got.find("64 "), std::string::npos) << got;
  EXPECT_NE(got.find("too many automation runs (limit 64)"), std::string::npos) << got;
}

}  // namespace
}  // namespace zuv::plugin
