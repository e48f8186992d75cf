// Throughput of a background run streamed to Lua: cat of a 64 MiB file through
// exec_async with on_stdout, every chunk handed to the loop and counted in Lua.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <lua.hpp>
#include <deque>
#include <mutex>

#include "app/plugins/system_api.h"
#include "base/tempdir.h"
#include "base/timer.h"
#include "plugin/plugin.h"

namespace {

// Reads a Lua global as a number, with a boolean giving 0 or 1, so `done` and `bytes` share one
// helper. An unset global reads as 0. The pop matters because the wait loop calls this on every
// pass.
double global(zuv::plugin::Plugin& p, const char* name) {
  lua_State* L = p.State();
  lua_getglobal(L, name);
  double v = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

constexpr size_t kSize = size_t{64} << 20;

// Stands in for the UI loop: workers post, the benchmark thread runs.
struct Loop {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(fn));
    cv.notify_one();
  }
  // Runs the oldest callback, or returns false after 30 seconds with an empty queue. The callback
  // is moved out and called after the lock is released, so it can call Post itself without
  // deadlocking on `mu`.
  bool RunOne() {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return !queue.empty(); })) return false;
      fn = std::move(queue.front());
      queue.pop_front();
    }
    if (fn) fn();
    return true;
  }
};

void BM_ExecAsyncStreamCat64MiB(benchmark::State& state) {
  zuv::base::TempDir dir("zuv-exec-bench");
  // A line is 127 + 1 = 128 bytes, which divides 64 MiB evenly, so the file holds exactly kSize
  // bytes (524,288 lines) and the equality check on `bytes` can hold.
  std::string line(127, 'x');
  line += '\n';
  std::string data;
  data.reserve(kSize);
  while (data.size() < kSize) data += line;
  std::string file = dir.WriteFile("big.txt", data);
  data.clear();
  data.shrink_to_fit();

  Loop loop;
  auto p = std::make_shared<zuv::plugin::Plugin>();
  p->Name = "bench";
  p->Granted.SystemExec = {"/bin/cat"};
  p->Workers = std::make_shared<zuv::base::WorkerGroup>();
  p->System = std::make_shared<zuv::app::PluginSystemAPI>();
  // The lambda refers to `loop` on this stack frame, so `loop` must outlive whatever workers still
  // post; the closing Destroy and Wait run while it exists.
  p->SetPostAsync([&loop](zuv::plugin::PluginAsyncResult r) { loop.Post(std::move(r.Callback)); });
  if (auto err = p->InitFromSource(R"(
    local sys = require("zuv.system")
    function run(path)
      bytes, done = 0, false
      sys.exec_async("/bin/cat", {path}, {on_stdout = function(c) bytes = bytes + #c end},
        function(r) done = true end)
    end
  )")) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  for (auto _ : state) {
    lua_State* L = p->State();
    lua_getglobal(L, "run");
    lua_pushstring(L, file.c_str());
    if (lua_pcall(L, 1, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    // `run` has reset both globals, so each iteration counts from zero.
    while (global(*p, "done") == 0) {
      if (!loop.RunOne()) {
        state.SkipWithError("no result");
        break;
      }
    }
    if (global(*p, "bytes") != static_cast<double>(kSize)) {
      state.SkipWithError("short output");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  p->Destroy();
  p->Workers->Wait();
}
// Wall time is measured because the work is spread over workers and a child process, which this
// thread's CPU time would miss.
BENCHMARK(BM_ExecAsyncStreamCat64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
