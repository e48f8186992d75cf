// The whole application on a headless screen: start-up to the first frame, a keystroke
// taken from the queue, routed to the pane, the change flushed, the status bar synced
// and the frame rendered, on a 100,000-line file; and a frame in which nothing changed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/shell/build.h"
#include "app/shell/loop.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/workbench/root.h"

namespace {

using namespace zuv;

// A 100,000-line file in a private configuration folder.
struct BigFile {
  base::TempDir dir{"zuv-bench"};
  std::string path;
  BigFile() {
    config::SetConfigDirOverride(dir.path());
    std::string text;
    for (int i = 0; i < 100000; i++) text += "    let value_" + std::to_string(i) + " = compute(value, other) + 42;\n";
    path = dir.WriteFile("big.rs", text);
  }
  ~BigFile() { config::SetConfigDirOverride(""); }
};

struct Headless {
  term::HeadlessScreen hs = term::NewHeadlessScreen(120, 40);
  render::Renderer renderer;
  std::unique_ptr<app::App> app;
  std::atomic<bool> running{true};
  std::unique_ptr<app::EventLoop> loop;

  explicit Headless(const std::string& path, bool drain = true) {
    config::AppConfig cfg;
    auto built = app::BuildApp(cfg, term::SingleBorderSet, {path + ":50000"});
    app = std::move(built.app);
    app->PendingFileTargets = built.FileTargets;
    app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app->Init(hs.screen.get(), &renderer, nullptr, nullptr);
    app->Root->SetSize(120, 40);
    loop = std::make_unique<app::EventLoop>(*hs.screen, renderer, *app, running);
    loop->Start(nullptr);
    if (drain) Drain();
  }
  ~Headless() { loop->End(); }
  // Handles everything queued, highlighting steps included.
  void Drain() {
    while (hs.screen->Events().Len() > 0) loop->Step();
  }
};

void BM_StartupToFirstFrame100kLines(benchmark::State& st) {
  BigFile f;
  for (auto _ : st) {
    // Built from the command line, initialised, sized, and the loop's first frames drawn.
    auto h = std::make_unique<Headless>(f.path, false);
    st.PauseTiming();
    h.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToFirstFrame100kLines)->Unit(benchmark::kMillisecond);

void BM_KeystrokeToFrame100kLines(benchmark::State& st) {
  BigFile f;
  Headless h(f.path);
  bool right = false;
  for (auto _ : st) {
    // Typing and deleting alternately keeps the document the same size.
    if (right)
      h.hs.screen->Events().Post(tui::KeyEvent{tui::KeyBackspace2, "", tui::ModNone});
    else
      h.hs.screen->Events().Post(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
    right = !right;
    h.Drain();
  }
}
BENCHMARK(BM_KeystrokeToFrame100kLines)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame100kLines(benchmark::State& st) {
  BigFile f;
  Headless h(f.path);
  for (auto _ : st) {
    h.hs.screen->Events().Post(tui::InterruptEvent{});
    h.Drain();
  }
}
BENCHMARK(BM_UnchangedFrame100kLines)->Unit(benchmark::kMicrosecond);

}  // namespace
