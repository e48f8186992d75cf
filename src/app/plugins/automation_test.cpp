#include "app/plugins/automation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <lua.hpp>

#include "app/plugins/testing_loop_test.h"
#include "tui/key.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

std::string describe(const tui::Event& ev) {
  if (auto* k = std::get_if<tui::KeyEvent>(&ev)) return k->text.empty() ? "key" + std::to_string(k->key) : k->text;
  if (auto* m = std::get_if<tui::MouseEvent>(&ev))
    return std::to_string(m->x) + "," + std::to_string(m->y) + ":" + std::to_string(m->buttons);
  return "?";
}

// A loop that answers at once: input is recorded, functions are not run.
struct FakeLoop {
  std::vector<std::string> events;
  int mains = 0;
  AutomationLoop loop{[this](const base::Context&, tui::Event ev) {
                        events.push_back(describe(ev));
                        return base::Error{};
                      },
                      [this](const base::Context&, std::function<base::Error()>) {
                        ++mains;
                        return base::Error{};
                      }};
  std::string run(std::string_view action, std::string_view args,
                  const base::Context& ctx = base::Context::Background()) {
    auto r = runAutomation(ctx, loop, nullptr, nullptr, action, args);
    return r.ok() ? *r : "error: " + r.error().message();
  }
};

TEST(PluginAutomation, ActionsOnTheWorker) {
  struct Case {
    std::string action, args, want, events;
  };
  const std::string ok = R"({"ok":true})";
  for (const auto& c : std::vector<Case>{
           {"click", "3 4", ok, "3,4:1 3,4:0"},
           {"rclick", "3 4", ok, "3,4:2 3,4:0"},
           {"hover", "7 8", ok, "7,8:0"},
           {"scroll", "10 5 -3", ok, "10,5:256 10,5:256 10,5:256"},
           {"scroll", "10 5 2", ok, "10,5:512 10,5:512"},
           {"scroll", "1 1 0", ok, ""},
           {"scroll", "1 1 1001", "error: invalid scroll coordinates or count (maximum 1000)", ""},
           {"scroll", "1 x 1", "error: invalid scroll coordinates or count (maximum 1000)", ""},
           {"scroll", "1 1", "error: scroll requires x y signed-count", ""},
           {"drag", "0 0 5 3", ok, "0,0:1 0,0:1 1,0:1 1,0:1 2,1:1 2,1:1 3,1:1 3,2:1 4,2:1 4,2:1 5,3:1 5,3:0"},
           {"type", "a\r\nb", ok, "a key13 b"},
           {"type", std::string(65537, 'a'), "error: type input exceeds 65536 bytes; use automation paste for bulk text",
            ""},
           {"key", "ctrl+k p", ok, "key75 p"},
           {"wait", "0", ok, ""},
           {"wait", "30001", "error: wait cannot exceed 30000 ms", ""},
           {"wait-for", "x timeout=30001", "error: wait-for cannot exceed 30000 ms", ""},
           {"Click", "1 1", "error: unknown automation action \"Click\"", ""},
           {"open", "{\"line\": 3}", "error: open requires path", ""},
           {"command", "any.id", ok, ""},
       }) {
    FakeLoop f;
    EXPECT_EQ(f.run(c.action, c.args), c.want) << c.action << " " << c.args.substr(0, 20);
    std::string evs;
    for (const auto& e : f.events) evs += (evs.empty() ? "" : " ") + e;
    EXPECT_EQ(evs, c.events) << c.action << " " << c.args.substr(0, 20);
  }
  FakeLoop f;
  EXPECT_NE(f.run("click", "3").find("error: "), std::string::npos);
  EXPECT_NE(f.run("key", "").find("error: "), std::string::npos);
  EXPECT_NE(f.run("open", "{").find("error: "), std::string::npos);
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.mains, 0);
}

// Coordinates a plugin hands over may span the whole 64-bit range: the points between
// are computed without overflowing.
TEST(PluginAutomation, DragAcrossTheWholeCoordinateRange) {
  FakeLoop f;
  EXPECT_EQ(f.run("drag", "-9223372036854775808 9223372036854775807 9223372036854775807 -9223372036854775808"),
            R"({"ok":true})");
  ASSERT_EQ(f.events.size(), 12u);
  EXPECT_EQ(f.events[5], "-1,0:1");  // the middle point: x -1 and y 0 before the cast to the event's int
}

TEST(PluginAutomation, WaitsEndWithTheirContext) {
  FakeLoop f;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::thread t([&, c = std::move(cancel)]() mutable {
    std::this_thread::sleep_for(50ms);
    c.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.run("wait", "30000", ctx), "error: context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  t.join();
}

// A run started from Lua, its callback's two values as shown.
std::string automate(testing::LoopPlugin& lp, const std::string& action, const std::string& args) {
  lp.run("got = nil");
  lp.w.running = true;
  std::string started;
  testing::LoopSteps steps(lp.w);
  steps
      .Do([&] {
        lua_State* L = lp.p->State();
        lua_pushlstring(L, action.data(), action.size());
        lua_setglobal(L, "A");
        lua_pushlstring(L, args.data(), args.size());
        lua_setglobal(L, "B");
        started = lp.run("require('zuv.automation').run(A, B, function(v, e) got = show(v, e) end); out = 1");
      })
      .Until([&] { return lp.global("got") != "nil"; });
  steps.Run();
  EXPECT_EQ(started, "1");
  return lp.global("got");
}

TEST(PluginAutomation, LoopActionsInTheWindow) {
  testing::LoopPlugin lp({"a.txt"}, R"({"input": true, "commands": true, "screen.read": true, "editor.read": true,
                                       "fs.read": ["{workspace}"]})");
  int ran = 0;
  // A built-in command that needs nothing more of a plugin's grant.
  lp.reg.Register({"editor.selectAll", "Test: Mark", "", {}, [&] { ++ran; }});
  lp.reg.Register({"debug.runPlugin", "Debug: Run Current File as Plugin", "", {}, [&] { ++ran; }});

  EXPECT_EQ(automate(lp, "buffer", ""), R"({cursor={col=1,line=1},path=")" + lp.sb.Work("a.txt") + R"(",text="abc\
"} nil)");
  EXPECT_EQ(automate(lp, "command", "editor.selectAll"), "{ok=true} nil");
  EXPECT_EQ(automate(lp, "exec", "Test: Mark"), "{ok=true} nil");
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(automate(lp, "command", "debug.runPlugin"), R"(nil "command \"debug.runPlugin\" is not available to plugins")");
  EXPECT_EQ(automate(lp, "exec", "Debug: Run Current File as Plugin"),
            R"(nil "command \"debug.runPlugin\" is not available to plugins")");
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(automate(lp, "command", "no.such"), R"(nil "unknown command \"no.such\"")");
  EXPECT_EQ(automate(lp, "exec", "No Such"), R"(nil "unknown command title \"No Such\"")");

  int tabs = lp.w.app->EditorGroup->TabCount();
  std::string refused = automate(lp, "open", R"({"path":"/etc/hostname"})");
  EXPECT_EQ(refused.rfind("nil \"", 0), 0u) << refused;
  EXPECT_EQ(lp.w.app->EditorGroup->TabCount(), tabs);

  EXPECT_EQ(automate(lp, "wait-for", "abc"), "{ok=true} nil");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(automate(lp, "wait-for", "zzz timeout=200"), R"(nil "timed out waiting for \"zzz timeout=200\"")");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  std::string shot = automate(lp, "screenshot", "");
  EXPECT_NE(shot.find("abc"), std::string::npos);
}

TEST(PluginAutomation, RefusedWhileAnApprovalIsPending) {
  testing::LoopPlugin lp({"a.txt"}, R"({"input": true, "screen.read": true})");
  lp.w.app->PendingPluginApprovals.push_back(std::make_shared<plugin::Plugin>());
  EXPECT_EQ(automate(lp, "key", "x"), "nil \"" + std::string(kPluginInputUnavailable) + "\"");
  EXPECT_EQ(automate(lp, "screenshot", ""), "nil \"" + std::string(kAutomationUnavailable) + "\"");
  EXPECT_EQ(automate(lp, "wait", "0"), "{ok=true} nil");
  EXPECT_EQ(lp.firstLine(), "abc");
}

}  // namespace
}  // namespace zuv::app
