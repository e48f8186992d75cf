// A second `zuv f.txt` handing its file to a running instance: process start to exit,
// timed from outside, against an in-process forwarding server whose open step does
// nothing on a stand-in UI loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "app/exec/forward.h"
#include "base/filepath.h"
#include "config/paths.h"
#include "tui/event_queue.h"
#include "zuv_child.h"

namespace {

namespace fs = std::filesystem;
using namespace zuv;

// The server runs inside this process with its queue drained by a second thread, while each timed
// pass starts one child and waits for it to exit.
void BM_ForwardOneFile(benchmark::State& state) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  std::ofstream(dir / "config" / "settings.json") << R"({"reuseWindow": true})";
  std::ofstream(dir / "f.txt") << "first line\n";
  // Copied into a string because the setenv below may invalidate the pointer getenv returned;
  // afterwards oldTmp is only tested for null, which tells an unset variable from an empty one.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", dir.c_str(), 1);
  config::SetConfigDirOverride((dir / "config").string());
  const std::string sockDir = app::forwardDirectory();
  ::mkdir(sockDir.c_str(), 0700);

  // The stand-in loop runs every open step at once.
  auto events = std::make_shared<tui::EventQueue>();
  // The thread holds its own reference to the queue. The pointer form of any_cast gives null for
  // another payload type instead of throwing, so unrelated events are dropped.
  std::thread loop([events] {
    app::ExecLoopHooks hooks;
    while (auto ev = events->Wait()) {
      auto* in = std::get_if<tui::InterruptEvent>(&*ev);
      if (auto* r = in ? std::any_cast<app::ExecMainRequest>(&in->data) : nullptr)
        app::HandleExecMainRequest(*r, hooks);
    }
  });
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  app::ForwardHost host;
  host.Loop.Events = events;
  host.Open = [](const app::ForwardSet&, app::ForwardDone done) { done({}); };
  auto server = app::serveForward(
      base::Join(sockDir, app::forwardSocketName(app::forwardPrefix(), now, getpid())), host);
  // No return here: the cleanup below must still run, since destroying a joinable std::thread ends
  // the process and TMPDIR would stay changed.
  if (!server.ok()) state.SkipWithError(server.error().message().c_str());

  for (auto _ : state) {
    if (!server.ok()) break;
    if (!zuv::bench::RunZuv(dir, {"f.txt"}).ok) {
      state.SkipWithError("zuv f.txt did not hand over and exit 0");
      break;
    }
  }
  // The order matters: the server stops while the loop still serves its requests, then closing the
  // queue ends Wait and lets join return. TMPDIR is restored after the join, as setenv must not
  // race with getenv in another thread.
  if (server.ok()) (*server)->Stop();
  events->Close();
  loop.join();
  config::SetConfigDirOverride("");
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  fs::remove_all(dir);
}
BENCHMARK(BM_ForwardOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
