// The whole application on a headless screen: start-up to the first frame, a keystroke
// taken from the queue, routed to the pane, the change flushed, the status bar synced
// and the frame rendered, on a 100,000-line file; and a frame in which nothing changed.
// On a terminal device that records what is written: the bytes of a one-line scroll and
// of a page down. A large text file: open to the first frame, with the peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "app/shell/build.h"
#include "app/shell/loop.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "highlight/highlighter.h"
#include "render/renderer.h"
#include "textmate/compiler.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "tui/terminal_screen.h"
#include "ui/workbench/root.h"

namespace {

using namespace zuv;

// A file in a private configuration folder.
struct BenchFile {
  base::TempDir dir{"zuv-bench"};
  std::string path;
  BenchFile(const std::string& name, const std::string& text) {
    config::SetConfigDirOverride(dir.path());
    path = dir.WriteFile(name, text);
  }
  ~BenchFile() { config::SetConfigDirOverride(""); }
};

// 100,000 lines of Rust.
struct BigFile : BenchFile {
  static std::string Text() {
    std::string text;
    for (int i = 0; i < 100000; i++) text += "    let value_" + std::to_string(i) + " = compute(value, other) + 42;\n";
    return text;
  }
  BigFile() : BenchFile("big.rs", Text()) {}
};

// 100,000 lines of C, highlighted.
struct CFile : BenchFile {
  static std::string Text() {
    std::string text;
    for (int i = 0; i < 100000; i++) {
      const std::string n = std::to_string(i);
      text += i % 10 == 0 ? "static int f_" + n + "(int a) { /* block " + n + " */\n"
                          : "  int v_" + n + " = a * " + n + " + strlen(\"s" + n + "\"); // note\n";
    }
    return text;
  }
  CFile() : BenchFile("big.c", Text()) {}
};

// The application on a screen, opened at a line of a file.
struct Running {
  term::TcellScreen* screen;
  render::Renderer renderer;
  std::unique_ptr<app::App> app;
  std::atomic<bool> running{true};
  std::unique_ptr<app::EventLoop> loop;

  Running(term::TcellScreen* s, int w, int h, const std::string& target, bool drain) : screen(s) {
    config::AppConfig cfg;
    auto built = app::BuildApp(cfg, term::SingleBorderSet, {target});
    highlight::SetExactPassDelay(std::chrono::nanoseconds(0));  // the exact pass runs in Drain, without a wait
    app = std::move(built.app);
    app->PendingFileTargets = built.FileTargets;
    app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app->Init(screen, &renderer, nullptr, nullptr);
    app->Root->SetSize(w, h);
    loop = std::make_unique<app::EventLoop>(*screen, renderer, *app, running);
    loop->Start(nullptr);
    if (drain) Settle();
  }
  ~Running() { loop->End(); }
  // Handles everything queued, highlighting steps included.
  void Drain() {
    while (screen->Events().Len() > 0 || loop->Holding()) loop->Step();
  }
  // Drains until the set-up work is over: the pattern compiler idle and no highlighter
  // queued or parked, so the exact pass has reached the lines on screen. A compile that
  // ends after a drain would otherwise hand the whole pass to the timed keys.
  void Settle() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      const auto& compiler = highlight::patternCompilerForTesting();
      const bool compiling = compiler && compiler->pending() > 0;
      if (compiling) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (highlight::waitingForTesting() == 0 && highlight::parkedForTesting() == 0) return;
      // The compiler's notice may still be on its way: a step resumes the parked ones.
      screen->Events().Post(tui::InterruptEvent{std::any(app::highlightStep{})});
    }
    std::fprintf(stderr, "app_bench: highlighting did not settle\n");
  }
  void Key(tui::Key k, tui::ModMask mods = tui::ModNone) { screen->Events().Post(tui::KeyEvent{k, "", mods}); }
};

struct Headless {
  term::HeadlessScreen hs = term::NewHeadlessScreen(120, 40);
  Running run;
  explicit Headless(const std::string& path, bool drain = true, const std::string& at = ":50000")
      : run(hs.screen.get(), 120, 40, path + at, drain) {}
  void Drain() { run.Drain(); }
  void Settle() { run.Settle(); }
};

// A terminal device that counts what the screen writes to it.
class CountingTty : public tui::Tty {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return size_t{0};
  }
  base::Result<size_t> Write(std::string_view d) override {
    written += d.size();
    return d.size();
  }
  base::Error Start() override { return {}; }
  base::Error Drain() override { return {}; }
  base::Error Stop() override { return {}; }
  base::Result<tui::WinSize> WindowSize() override { return tui::WinSize{200, 50}; }
  void NotifyResize(std::function<void()>) override {}
  base::Error Close() override { return {}; }
  std::atomic<size_t> written{0};
};

// The application on a 200 by 50 terminal, the cursor on the last row of the pane.
struct OnTerminal {
  std::shared_ptr<CountingTty> tty = std::make_shared<CountingTty>();
  std::shared_ptr<tui::TerminalScreen> raw = std::make_shared<tui::TerminalScreen>(tty);
  std::unique_ptr<term::TcellScreen> screen;
  std::unique_ptr<Running> run;
  explicit OnTerminal(const std::string& path) {
    (void)raw->Init();
    screen = term::TcellScreen::NewTcellScreenFrom(raw);
    run = std::make_unique<Running>(screen.get(), 200, 50, path + ":1", true);
    // Down to the pane's last row, so the next Down scrolls.
    for (int i = 0; i < 45; i++) run->Key(tui::KeyDown);
    run->Drain();
  }
  ~OnTerminal() {
    run.reset();
    raw->Fini();
  }
  size_t Bytes(tui::Key k) {
    const size_t before = tty->written;
    run->Key(k);
    run->Drain();
    return tty->written - before;
  }
};

void ScrollBytes(benchmark::State& st, tui::Key key) {
  BigFile f;
  OnTerminal t(f.path);
  size_t bytes = 0, n = 0;
  for (auto _ : st) {
    bytes += t.Bytes(key);
    ++n;
  }
  st.counters["bytes"] = benchmark::Counter(double(bytes) / double(n ? n : 1));
}
void BM_BytesPerLineScroll(benchmark::State& st) { ScrollBytes(st, tui::KeyDown); }
BENCHMARK(BM_BytesPerLineScroll)->Unit(benchmark::kMicrosecond);
void BM_BytesPerPageDown(benchmark::State& st) { ScrollBytes(st, tui::KeyPgDn); }
BENCHMARK(BM_BytesPerPageDown)->Unit(benchmark::kMicrosecond);

// The highlighted C file opened at a line, with cursors on that many lines from it.
struct CAtLine {
  CFile f;
  Headless h;
  CAtLine(int64_t line, int64_t cursors) : h(f.path, true, ":" + std::to_string(line)) {
    for (int64_t c = 1; c < cursors; c++) h.run.Key(tui::KeyDown, tui::ModMask(tui::ModAlt | tui::ModShift));
    h.Settle();
  }
};

// Lines 1, 50,000 and 99,990, with one and three cursors.
void AtLinesWithCursors(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1, 50000, 99990}, {1, 3}})->ArgNames({"line", "cursors"})->Unit(benchmark::kMicrosecond);
}

// Typing at a line of a highlighted C file with one or three cursors: the cost must not
// grow with the line number.
void BM_KeystrokeToFrameC(benchmark::State& st) {
  CAtLine c(st.range(0), st.range(1));
  Headless& h = c.h;
  bool right = false;
  for (auto _ : st) {
    if (right)
      h.run.Key(tui::KeyBackspace2);
    else
      h.run.screen->Events().Post(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
    right = !right;
    h.Drain();
  }
}
BENCHMARK(BM_KeystrokeToFrameC)->Apply(AtLinesWithCursors);

// Types one character and drains to its frame; after `limit` keys the typed text is
// deleted with the clock stopped, so the line's length stays bounded.
void typeAndDraw(benchmark::State& st, Headless& h, std::string ch, int& typed, int limit) {
  h.run.screen->Events().Post(tui::KeyEvent{tui::KeyRune, std::move(ch), tui::ModNone});
  h.Drain();
  if (++typed < limit) return;
  st.PauseTiming();
  for (; typed > 0; typed--) h.run.Key(tui::KeyBackspace2);
  h.Drain();
  st.ResumeTiming();
}

// The same with letters the line's result cache has not seen, so each key tokenizes its
// line as real typing does (x and its deletion above are answered from the cache). Runs
// of 64 random letters, each run deleted with the clock stopped.
void BM_TypingToFrameC(benchmark::State& st) {
  CAtLine c(st.range(0), st.range(1));
  Headless& h = c.h;
  std::mt19937 rng(75);
  int typed = 0;
  for (auto _ : st) typeAndDraw(st, h, std::string(1, char('a' + rng() % 26)), typed, 64);
}
BENCHMARK(BM_TypingToFrameC)->Apply(AtLinesWithCursors);

// 100,000 lines of plain text (no grammar).
struct PlainFile : BenchFile {
  static std::string Text() {
    std::string text;
    for (int i = 0; i < 100000; i++)
      text += "line " + std::to_string(i) + " of plain text, the quick brown fox jumps over the lazy dog\n";
    return text;
  }
  PlainFile() : BenchFile("plain.txt", Text()) {}
};

// Typing at line 50,000 of plain text until the line holds 2,000 more characters, as
// the whole-process typing row does; then the characters are deleted with the clock
// stopped. The editor's own cost per key, the tokenizer out of the picture.
void BM_TypingLongLinePlain(benchmark::State& st) {
  PlainFile f;
  Headless h(f.path);
  int typed = 0;
  for (auto _ : st) typeAndDraw(st, h, "x", typed, 2000);
}
BENCHMARK(BM_TypingLongLinePlain)->Unit(benchmark::kMicrosecond);

// Opening the C file at a line until its colours are exact: the pass from the top that
// runs once keys pause, about the line number times a line's tokenizing.
void BM_OpenToExactColoursC(benchmark::State& st) {
  CFile f;
  for (auto _ : st) {
    auto h = std::make_unique<Headless>(f.path, true, ":" + std::to_string(st.range(0)));
    st.PauseTiming();
    h.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_OpenToExactColoursC)->Arg(1)->Arg(50000)->Arg(99990)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keys that wait in the queue together (typed ahead, or one read of the terminal):
// 100 characters and as many deletions, taken and drawn as one burst per iteration.
void BM_KeyBurstToFrameC(benchmark::State& st) {
  CFile f;
  Headless h(f.path, true, ":1");
  for (auto _ : st) {
    for (int i = 0; i < 100; i++) h.run.screen->Events().Post(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
    for (int i = 0; i < 100; i++) h.run.Key(tui::KeyBackspace2);
    h.Drain();
  }
  st.SetItemsProcessed(st.iterations() * 200);
}
BENCHMARK(BM_KeyBurstToFrameC)->Unit(benchmark::kMicrosecond);

// Opening a 133 MB text file of 3.4 million lines to its first frame. The peak memory
// is the process's: run this benchmark on its own (--benchmark_filter) to read it.
void BM_OpenLargeFileToFirstFrame(benchmark::State& st) {
  base::TempDir dir{"zuv-bench"};
  config::SetConfigDirOverride(dir.path());
  const std::string path = dir.path() + "/large.txt";
  {
    FILE* out = std::fopen(path.c_str(), "w");
    for (int i = 0; i < 3400000; i++) std::fprintf(out, "%07d the quick brown fox jumps over\n", i);
    std::fclose(out);
  }
  for (auto _ : st) {
    auto h = std::make_unique<Headless>(path, false, "");
    st.PauseTiming();
    h.reset();
    st.ResumeTiming();
  }
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  st.counters["peak_rss_MiB"] = double(ru.ru_maxrss) / 1024.0;
  st.counters["file_MiB"] = 39.0 * 3400000 / double(1 << 20);
  config::SetConfigDirOverride("");
}
BENCHMARK(BM_OpenLargeFileToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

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
      h.run.screen->Events().Post(tui::KeyEvent{tui::KeyBackspace2, "", tui::ModNone});
    else
      h.run.screen->Events().Post(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
    right = !right;
    h.Drain();
  }
}
BENCHMARK(BM_KeystrokeToFrame100kLines)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame100kLines(benchmark::State& st) {
  BigFile f;
  Headless h(f.path);
  for (auto _ : st) {
    h.run.screen->Events().Post(tui::InterruptEvent{});
    h.Drain();
  }
}
BENCHMARK(BM_UnchangedFrame100kLines)->Unit(benchmark::kMicrosecond);

}  // namespace
