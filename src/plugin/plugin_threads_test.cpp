// Lua runs on one thread (the test's, standing in for the UI loop) while timers fire
// and drop their closures on the timer service's worker. `make tsan` runs these.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <lua.hpp>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/timer.h"
#include "plugin/host.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "plugin/rpc_conn.h"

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


// A program the test drives: its output is what the test writes into two pipes, and it
// exits when told. Records the threads that wait for it and feed it.
struct ScriptedProcess : SpawnedProcess {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  std::mutex mu;
  std::condition_variable cv;
  bool exited = false;
  int code = 0;
  std::string input;
  std::set<std::thread::id> threads;

  ScriptedProcess() {
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  }
  ~ScriptedProcess() override {
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
  }
  void exit(int c) {
    std::lock_guard lock(mu);
    exited = true;
    code = c;
    cv.notify_all();
  }
  base::Error CloseStdin() override { return {}; }
  base::Error Kill() override {
    exit(-1);
    return {};
  }
  int PID() override { return 4242; }
  int Stdout() override { return out[0]; }
  int Stderr() override { return err[0]; }
  std::pair<int, base::Error> Wait() override {
    std::unique_lock lock(mu);
    threads.insert(std::this_thread::get_id());
    cv.wait(lock, [&] { return exited; });
    return {code, {}};
  }
  base::Error Write(std::string_view data, const base::Context&) override {
    std::lock_guard lock(mu);
    threads.insert(std::this_thread::get_id());
    input += data;
    return {};
  }
};

struct ScriptedSystem : SystemAPI {
  std::shared_ptr<ScriptedProcess> proc;
  std::string Env(const std::string&) override { return ""; }
  int chunks = 0;
  // Streams numbered lines into the run's sink from the run's own worker.
  ExecOutcome Exec(const base::Context&, const std::string&, const std::vector<std::string>&,
                   const ExecOptions& opts) override {
    for (int i = 0; i < chunks && opts.Stdout; ++i) opts.Stdout->Write("c" + std::to_string(i) + "\n");
    ExecOutcome r;
    r.ExitCode = 7;
    return r;
  }
  base::Result<std::shared_ptr<SpawnedProcess>> Spawn(const std::string&, const std::vector<std::string>&,
                                                      const SpawnOptions&) override {
    return std::shared_ptr<SpawnedProcess>(proc);
  }
};

void writeLines(int fd, char tag, int n) {
  for (int i = 0; i < n; ++i) {
    std::string line = tag + std::to_string(i) + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
}

std::string expectedLines(char tag, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += tag + std::to_string(i) + "\n";
  return s;
}

// A plugin granted the one endpoint "unix:/x.sock", which dials one end of a socket
// pair; sv[1] is the peer's end. Null when the pair cannot be made.
std::shared_ptr<Plugin> RPCPlugin(const char* name, int sv[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  auto stream = NewSocketRPCStream(sv[0]);
  if (!stream.ok()) return nullptr;
  auto p = std::make_shared<Plugin>();
  p->Name = name;
  p->Granted.NetworkRPC.Endpoints = std::vector<std::string>{"unix:/x.sock"};
  p->Workers = std::make_shared<base::WorkerGroup>();
  p->DialRPC = [s = *stream](const base::Context&, const std::string&) { return s; };
  return p;
}

// Both streams written at once while the plugin writes to the program: each stream's
// chunks reach Lua in order on the loop's thread, the exit only after all of them, and
// the waiting and feeding happen on workers.
TEST(PluginThreads, SpawnedOutputArrivesInOrderBeforeTheExit) {
#ifdef ZUV_TSAN
  constexpr int kLines = 5000;
#else
  constexpr int kLines = 20000;
#endif
  Loop loop;
  auto proc = std::make_shared<ScriptedProcess>();
  auto sys = std::make_shared<ScriptedSystem>();
  sys->proc = proc;
  auto p = std::make_shared<Plugin>();
  p->Name = "procs";
  p->Granted.SystemExec = {"/bin/scripted"};
  p->Workers = std::make_shared<base::WorkerGroup>();
  p->System = sys;
  ASSERT_FALSE(p->InitFromSource(R"(
    local sys = require("zuv.system")
    out, err, exits, late = {}, {}, 0, false
    function start()
      proc = sys.spawn("/bin/scripted", {
        on_stdout = function(s) late = late or exits > 0; out[#out + 1] = s end,
        on_stderr = function(s) late = late or exits > 0; err[#err + 1] = s end,
        on_exit = function(code) exits = exits + 1; status = code end})
      for i = 1, 50 do proc:write("w" .. i .. ";") end
    end
    function joined(t) return table.concat(t) end
  )"));
  p->SetPostAsync([&loop](PluginAsyncResult r) { loop.Post(std::move(r)); });
  ASSERT_FALSE(testing::CallGlobal(*p, "start"));
  std::thread a([&] { writeLines(proc->out[1], 'o', kLines); });
  std::thread b([&] { writeLines(proc->err[1], 'e', kLines); });
  // The loop keeps running Lua while the writers fill the pipes.
  while (loop.RunOne(std::chrono::milliseconds(5))) {
  }
  a.join();
  b.join();
  ::close(std::exchange(proc->out[1], -1));
  ::close(std::exchange(proc->err[1], -1));
  proc->exit(3);
  while (testing::GlobalText(*p, "exits") != "1") ASSERT_TRUE(loop.RunOne(std::chrono::seconds(10))) << "no exit";
  EXPECT_EQ(Eval(*p, "return joined(out)"), expectedLines('o', kLines));
  EXPECT_EQ(Eval(*p, "return joined(err)"), expectedLines('e', kLines));
  EXPECT_EQ(testing::GlobalText(*p, "late"), "false");
  EXPECT_EQ(testing::GlobalText(*p, "status"), "3");
  {
    std::lock_guard lock(proc->mu);
    std::string want;
    for (int i = 1; i <= 50; ++i) want += "w" + std::to_string(i) + ";";
    EXPECT_EQ(proc->input, want);
    EXPECT_FALSE(proc->threads.count(std::this_thread::get_id()));
  }
  p->Destroy();
  p->Workers->Wait();
  while (loop.RunOne(std::chrono::milliseconds(0))) {
  }
}

// A background run's streamed chunks reach Lua in order, each line whole, before the
// run's result.
TEST(PluginThreads, StreamedRunOutputArrivesInOrderBeforeTheResult) {
  constexpr int kChunks = 2000;
  Loop loop;
  auto sys = std::make_shared<ScriptedSystem>();
  sys->chunks = kChunks;
  auto p = std::make_shared<Plugin>();
  p->Name = "runs";
  p->Granted.SystemExec = {"/bin/scripted"};
  p->Workers = std::make_shared<base::WorkerGroup>();
  p->System = sys;
  ASSERT_FALSE(p->InitFromSource(R"(
    local sys = require("zuv.system")
    got, late, finished = {}, false, false
    function start()
      sys.exec_async("/bin/scripted", {}, {on_stdout = function(c) late = late or finished; got[#got + 1] = c end},
        function(r) finished = true; code = r.exit_code end)
    end
    function joined() return table.concat(got) end
  )"));
  p->SetPostAsync([&loop](PluginAsyncResult r) { loop.Post(std::move(r)); });
  ASSERT_FALSE(testing::CallGlobal(*p, "start"));
  while (testing::GlobalText(*p, "finished") != "true")
    ASSERT_TRUE(loop.RunOne(std::chrono::seconds(10))) << "no result";
  EXPECT_EQ(Eval(*p, "return joined()"), expectedLines('c', kChunks));
  EXPECT_EQ(testing::GlobalText(*p, "late"), "false");
  EXPECT_EQ(testing::GlobalText(*p, "code"), "7");
  p->Destroy();
  p->Workers->Wait();
  while (loop.RunOne(std::chrono::milliseconds(0))) {
  }
}

// One connection closed from every side at once: the plugin closes it on the loop while
// its writer sends, and the peer floods it and then hangs up. The close is reported once.
TEST(PluginThreads, RPCConnectionClosedFromEverySide) {
#ifdef ZUV_TSAN
  constexpr int kRounds = 5;
#else
  constexpr int kRounds = 20;
#endif
  for (int round = 0; round < kRounds; ++round) {
    Loop loop;
    int sv[2];
    auto p = RPCPlugin("rpc", sv);
    ASSERT_TRUE(p);
    ASSERT_FALSE(p->InitFromSource(R"(
      local rpc = require("zuv.rpc")
      closes, got = 0, 0
      function start()
        rpc.connect("unix:/x.sock", {
          on_notification = function() got = got + 1 end,
          on_close = function() closes = closes + 1 end}, function(c) conn = c end)
      end
      function flood() for i = 1, 50 do conn:notify("n", {i = i}) end end
      function stop() conn:close() end
    )"));
    p->SetPostAsync([&loop](PluginAsyncResult r) { loop.Post(std::move(r)); });
    ASSERT_FALSE(testing::CallGlobal(*p, "start"));
    while (testing::GlobalText(*p, "conn") == "nil") ASSERT_TRUE(loop.RunOne(std::chrono::seconds(10)));
    std::thread peer([fd = sv[1]] {
      std::string body = R"({"jsonrpc":"2.0","method":"n"})";
      std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      for (int i = 0; i < 100; ++i)
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
      char buf[4096];
      while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
      ::close(fd);
    });
    ASSERT_FALSE(testing::CallGlobal(*p, "flood"));
    ASSERT_FALSE(testing::CallGlobal(*p, "stop"));
    peer.join();
    while (testing::GlobalText(*p, "closes") == "0") ASSERT_TRUE(loop.RunOne(std::chrono::seconds(10)));
    while (loop.RunOne(std::chrono::milliseconds(50))) {
    }
    EXPECT_EQ(testing::GlobalText(*p, "closes"), "1");
    p->Destroy();
    p->Workers->Wait();
    while (loop.RunOne(std::chrono::milliseconds(0))) {
    }
  }
}

// With no thread to spare, every background start is a plain failure the plugin sees,
// and gives back what it took: after many failures the same calls work again.
TEST(PluginThreads, AStartWithoutAThreadFailsAndHoldsNoSlot) {
  Loop loop;
  int sv[2];
  auto p = RPCPlugin("starved", sv);
  ASSERT_TRUE(p);
  p->Granted.SystemExec = {"/bin/scripted"};
  p->System = std::make_shared<ScriptedSystem>();
  ASSERT_FALSE(p->InitFromSource(R"(
    local sys, rpc = require("zuv.system"), require("zuv.rpc")
    runs, refusals, dials = 0, {}, 0
    function tryAll(n)
      for i = 1, n do
        local h, err = sys.exec_async("/bin/scripted", {}, function() runs = runs + 1 end)
        if not h then refusals["exec: " .. err] = (refusals["exec: " .. err] or 0) + 1 end
        rpc.connect("unix:/x.sock", {}, function(c, e)
          if c then conn = c else refusals["rpc: " .. e] = (refusals["rpc: " .. e] or 0) + 1 end
        end)
      end
    end
    function tryMany() tryAll(100) end
    function tryOne() tryAll(1) end
    function said()
      local out = {}
      for k, v in pairs(refusals) do out[#out + 1] = v .. "x " .. k end
      table.sort(out)
      return table.concat(out, "; ")
    end
  )"));
  p->SetPostAsync([&loop](PluginAsyncResult r) { loop.Post(std::move(r)); });
  base::FailThreadStartsForTesting([] { return true; });
  ASSERT_FALSE(testing::CallGlobal(*p, "tryMany"));
  base::FailThreadStartsForTesting(nullptr);
  while (loop.RunOne(std::chrono::milliseconds(0))) {
  }
  EXPECT_EQ(Eval(*p, "return said()"),
            "100x exec: cannot start a thread: Resource temporarily unavailable; "
            "100x rpc: cannot start a thread: Resource temporarily unavailable");
  ASSERT_FALSE(testing::CallGlobal(*p, "tryOne"));
  while (testing::GlobalText(*p, "runs") != "1" || testing::GlobalText(*p, "conn") == "nil")
    ASSERT_TRUE(loop.RunOne(std::chrono::seconds(10))) << Eval(*p, "return said()");
  p->Destroy();
  ::close(sv[1]);
  p->Workers->Wait();
  while (loop.RunOne(std::chrono::milliseconds(0))) {
  }
}

}  // namespace
}  // namespace zuv::plugin
