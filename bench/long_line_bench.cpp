// Typing on one very long line, the whole application on a headless screen, wired as the
// program wires it (language features, source control, commands and key bindings): each
// key is taken from the queue, applied, flushed to every change hook, and drawn. A key
// at the end of a 25 MB line (plain text and a highlighted language, with and without
// the find bar's hits on the line), of a 1 MB line, and halfway along the 25 MB line,
// with the most heap it held above the start; and the memory that typing words and
// undoing some of them leaves behind on a 1 MB line.
#include <benchmark/benchmark.h>

#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/lspfeatures/features.h"
#include "app/shell/build.h"
#include "app/shell/loop.h"
#include "app/sourcecontrol/source_control.h"
#include "app/wiring/registration.h"
#include "base/tempdir.h"
#include "heap_counter.h"
#include "command/command.h"
#include "config/paths.h"
#include "highlight/highlighter.h"
#include "lsp/manager.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "textmate/compiler.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"

namespace {

using namespace zuv;

// Words and spaces, as a minified file or a long paragraph holds them.
std::string LongLine(size_t bytes) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  std::string s;
  s.reserve(bytes + 16);
  for (size_t i = 0; s.size() < bytes; i++) {
    s += kWords[i % 8];
    s += ' ';
  }
  s.resize(bytes);
  return s;
}

struct App {
  base::TempDir dir{"zuv-bench"};
  term::HeadlessScreen hs = term::NewHeadlessScreen(120, 40);
  render::Renderer renderer;
  command::Registry reg;
  std::shared_ptr<lsp::Manager> lsp;
  std::unique_ptr<app::App> app;
  std::shared_ptr<app::LanguageFeatures> language;
  std::atomic<bool> running{true};
  std::unique_ptr<app::EventLoop> loop;

  App(const std::string& name, const std::string& text) {
    config::SetConfigDirOverride(dir.path());
    const std::string path = dir.WriteFile(name, text);
    config::AppConfig cfg;
    lsp = std::make_shared<lsp::Manager>(std::make_shared<const config::LSPSettings>(cfg.Settings.LSP));
    auto built = app::BuildApp(cfg, term::SingleBorderSet, {path});
    highlight::SetExactPassDelay(std::chrono::nanoseconds(0));
    app = std::move(built.app);
    app->PendingFileTargets = built.FileTargets;
    app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app::AttachSourceControl(*app);
    app->Init(hs.screen.get(), &renderer, lsp.get(), nullptr);
    language = app::ConnectLanguageServices(*app, lsp, {});
    app->Keybindings = cfg.Keybindings;
    app->Reg = &reg;
    app::RegisterCommands(*app);
    app->RebindKeys();
    app->Root->SetSize(120, 40);
    loop = std::make_unique<app::EventLoop>(*hs.screen, renderer, *app, running);
    loop->Start(nullptr);
    Settle();
    Key(tui::KeyEnd);  // the cursor at the end of the line, where typing grows it
    Drain();
  }
  ~App() {
    loop->End();
    language->Shutdown();
    lsp->Shutdown();
    app->CloseTasks();
    config::SetConfigDirOverride("");
  }
  void Drain() {
    while (hs.screen->Events().Len() > 0 || loop->Holding()) loop->Step();
  }
  void Settle() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      const auto& compiler = highlight::patternCompilerForTesting();
      if (compiler && compiler->pending() > 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (highlight::waitingForTesting() == 0 && highlight::parkedForTesting() == 0) return;
      hs.screen->Events().Post(tui::InterruptEvent{std::any(app::highlightStep{})});
    }
  }
  void Key(tui::Key k, tui::ModMask mods = tui::ModNone) { hs.screen->Events().Post(tui::KeyEvent{k, "", mods}); }
  void Type(std::string_view text) {
    for (char c : text) hs.screen->Events().Post(tui::KeyEvent{tui::KeyRune, std::string(1, c), tui::ModNone});
  }
};

constexpr size_t kLongBytes = size_t(25) << 20;

// A typed letter and its deletion, each drawn: the time is per key. At the line's end
// unless midway is set.
void KeysOnLongLine(benchmark::State& st, const char* name, const char* find, size_t bytes = kLongBytes,
                    bool midway = false) {
  App a(name, LongLine(bytes));
  if (midway) {
    a.app->EditorGroup->GoToLineCol(1, static_cast<int64_t>(bytes / 2));
    a.Drain();
  }
  if (find) {
    a.Key(tui::KeyCtrl_('F'), tui::ModCtrl);
    a.Type(find);
    a.Drain();
  }
  const long long before = live.load();
  peak = before;
  bool back = false;
  for (auto _ : st) {
    if (back)
      a.Key(tui::KeyBackspace2);
    else
      a.Type("x");
    back = !back;
    a.Drain();
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["peak_grown_MiB"] = double(peak.load() - before) / double(1 << 20);
}
void BM_KeyOn25MBLinePlain(benchmark::State& st) { KeysOnLongLine(st, "long.txt", nullptr); }
BENCHMARK(BM_KeyOn25MBLinePlain)->Unit(benchmark::kMillisecond);
// The same on a line 25 times shorter: what of a key's cost grows with the line.
void BM_KeyOn1MBLinePlain(benchmark::State& st) { KeysOnLongLine(st, "long.txt", nullptr, size_t(1) << 20); }
BENCHMARK(BM_KeyOn1MBLinePlain)->Unit(benchmark::kMillisecond);
// Halfway along the line: the bytes after the key move.
void BM_KeyMidway25MBLinePlain(benchmark::State& st) { KeysOnLongLine(st, "long.txt", nullptr, kLongBytes, true); }
BENCHMARK(BM_KeyMidway25MBLinePlain)->Unit(benchmark::kMillisecond);
// A language the highlighter has a grammar for: the line is past its length limit.
void BM_KeyOn25MBLineJson(benchmark::State& st) { KeysOnLongLine(st, "long.json", nullptr); }
BENCHMARK(BM_KeyOn25MBLineJson)->Unit(benchmark::kMillisecond);
// The find bar open on a word with 3.4 M hits on the line.
void BM_KeyOn25MBLineFindOpen(benchmark::State& st) { KeysOnLongLine(st, "long.txt", "eta"); }
BENCHMARK(BM_KeyOn25MBLineFindOpen)->Unit(benchmark::kMillisecond);

// 1,000 words typed at the end of a line; after every third word the last word is
// undone, as someone who types and corrects does. The counters are the heap the typing
// left held once it was drawn and the most it held meanwhile, above the start, in MiB. A 1 MB line is past the highlighter's length
// limit; a line of 15,000 characters is highlighted.
void BM_TypeWordsWithUndo(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto a = std::make_unique<App>("long.c", LongLine(size_t(st.range(0))));
    const long long before = live.load();
    peak = before;
    st.ResumeTiming();
    for (int w = 0; w < 1000; w++) {
      a->Type(w % 2 ? " lorem" : " ipsum");
      if (w % 3 == 2) a->Key(tui::KeyCtrl_('Z'), tui::ModCtrl);
      a->Drain();
    }
    st.PauseTiming();
    st.counters["grown_MiB"] = double(live.load() - before) / double(1 << 20);
    st.counters["peak_grown_MiB"] = double(peak.load() - before) / double(1 << 20);
    a.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TypeWordsWithUndo)->ArgName("lineBytes")->Arg(1 << 20)->Arg(15000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
