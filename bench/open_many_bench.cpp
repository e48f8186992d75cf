// Many files and folders at once, over growing counts so that the time per item shows
// whether the cost stays linear:
// - `zuv --exec quit f1 … fN`: process start to exit, the files opened while the window
//   is built (counter per_file: the whole run divided by N);
// - N files handed to a running instance (in process, on a headless screen) by the
//   forwarding client: request to reply, with the longest single step of the UI loop
//   meanwhile (longest_step, from an event waiting to the step's end), which the slices
//   keep short;
// - a workspace file of N folders read (folders that do not exist, as in the report).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/exec/forward.h"
#include "app/shell/build.h"
#include "app/shell/loop.h"
#include "app/shell/tasks.h"
#include "config/paths.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/workbench/root.h"
#include "workspace/workspace.h"
#include "zuv_child.h"

namespace {

namespace fs = std::filesystem;
using namespace zuv;
using Clock = std::chrono::steady_clock;

// n small files in dir/many, named as a shell glob would list them.
std::vector<std::string> MakeFiles(const fs::path& dir, int64_t n) {
  fs::create_directories(dir / "many");
  std::vector<std::string> names;
  for (int64_t i = 0; i < n; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%05lld.txt", static_cast<long long>(i));
    std::ofstream(dir / name) << "line one of " << name << "\nline two\n";
    names.emplace_back(name);
  }
  return names;
}

void PerItem(benchmark::State& state, const char* name) {
  state.counters[name] = benchmark::Counter(static_cast<double>(state.range(0)),
                                            benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void BM_OpenFromCommandLine(benchmark::State& state) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  std::vector<std::string> args{"--exec", "quit"};
  for (auto& n : MakeFiles(dir, state.range(0))) args.push_back(std::move(n));
  for (auto _ : state) {
    if (!zuv::bench::RunZuv(dir, args).ok) {
      state.SkipWithError("zuv --exec quit with the files did not exit 0");
      break;
    }
  }
  PerItem(state, "per_file");
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenFromCommandLine)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The application on a headless screen with its forwarding server listening.
struct Instance {
  term::HeadlessScreen hs = term::NewHeadlessScreen(160, 48);
  render::Renderer renderer;
  std::unique_ptr<app::App> app;
  std::atomic<bool> running{true};
  std::unique_ptr<app::EventLoop> loop;
  std::function<void()> stop;

  explicit Instance(const std::string& first) {
    config::AppConfig cfg;
    auto built = app::BuildApp(cfg, term::SingleBorderSet, {first});
    app = std::move(built.app);
    app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app->Init(hs.screen.get(), &renderer, nullptr, nullptr);
    app->Root->SetSize(160, 48);
    loop = std::make_unique<app::EventLoop>(*hs.screen, renderer, *app, running);
    loop->Start(nullptr);
    stop = app::StartForward(*app);
  }
  ~Instance() {
    stop();
    loop->End();
  }
};

void BM_OpenByForwarding(benchmark::State& state) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", dir.c_str(), 1);
  config::SetConfigDirOverride((dir / "config").string());
  std::ofstream(dir / "first.txt") << "first\n";
  app::ForwardSet set;
  for (const auto& n : MakeFiles(dir, state.range(0))) set.Files.push_back({(dir / n).string(), 0, 0});

  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = std::make_unique<Instance>((dir / "first.txt").string());
    if (inst->app->forwardSocket.empty()) {
      state.SkipWithError("the forwarding server did not start");
      break;
    }
    std::atomic<bool> replied{false};
    bool ok = false;
    state.ResumeTiming();
    std::thread client([&] {
      ok = app::ForwardTargets(set).ok();
      replied = true;
      // Wakes the loop, which waits for its next event.
      (void)inst->hs.screen->SharedEvents()->Post(tui::InterruptEvent{std::any(app::TaskDelivery{[] {}})});
    });
    auto events = inst->hs.screen->SharedEvents();
    while (!replied) {
      // A step is timed from an event waiting, not from when the loop began to wait:
      // the request's own trip (encoding, the socket, decoding off the loop) keeps the
      // loop idle, not busy.
      for (int i = 0; i < 2000 && events->Len() == 0 && !replied; i++)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      const bool waiting = events->Len() > 0;
      const auto t0 = Clock::now();
      inst->loop->Step();
      if (waiting)
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    client.join();
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError("the forwarded request failed");
      break;
    }
    inst.reset();
    state.ResumeTiming();
  }
  PerItem(state, "per_file");
  state.counters["longest_step_ms"] = longest;
  config::SetConfigDirOverride("");
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenByForwarding)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_WorkspaceFileFolders(benchmark::State& state) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  {
    std::ofstream out(dir / "w.zuv");
    out << "{\"folders\": [";
    for (int64_t i = 0; i < state.range(0); i++) out << (i ? "," : "") << "{\"path\": \"d" << i << "\"}";
    out << "]}";
  }
  const std::string file = (dir / "w.zuv").string();
  for (auto _ : state) {
    auto ws = workspace::LoadFile(file);
    if (!ws.ok() || ws->Folders.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("the workspace did not load every folder");
      break;
    }
    benchmark::DoNotOptimize(ws->Folders.data());
  }
  PerItem(state, "per_folder");
  fs::remove_all(dir);
}
BENCHMARK(BM_WorkspaceFileFolders)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
