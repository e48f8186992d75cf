// The per-frame costs of the screen layer: measuring text, writing cells through the
// adapter, and sending frames to a 200x50 terminal: one changed cell, a typed line's
// status change, a view scrolled one column, and one scrolled a line.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "term/tcell_screen.h"
#include "textwidth/textwidth.h"
#include "tui/terminal_screen.h"

namespace {

using namespace zuv;

const std::string kLine =
    "    for (const auto& [key, value] : table) { total += value.size(); } // \xE4\xB8\xAD\xE6\x96\x87 "
    "caf\xC3\xA9 \xF0\x9F\x98\x80 and some more plain text to reach a typical width";

void BM_TextWidthString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(textwidth::String(kLine));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLine.size()));
}
BENCHMARK(BM_TextWidthString);

void BM_GraphemeWidth(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(textwidth::GraphemeWidth(kLine));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLine.size()));
}
BENCHMARK(BM_GraphemeWidth);

void BM_SetCellFrame(benchmark::State& state) {
  term::HeadlessScreen h = term::NewHeadlessScreen(200, 50);
  term::Cell c;
  c.Style = 5;
  for (auto _ : state) {
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 200; ++x) {
        c.Ch = static_cast<char32_t>('a' + (x + y) % 26);
        h.screen->SetCell(x, y, c);
      }
  }
  state.SetItemsProcessed(state.iterations() * 200 * 50);
}
BENCHMARK(BM_SetCellFrame);

// A terminal that takes every write and never has input.
class NullTty : public tui::Tty {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return woken_; });
    woken_ = false;
    return size_t{0};
  }
  base::Result<size_t> Write(std::string_view d) override { return d.size(); }
  base::Error Start() override { return {}; }
  base::Error Drain() override {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
    return {};
  }
  base::Error Stop() override { return {}; }
  base::Result<tui::WinSize> WindowSize() override { return tui::WinSize{200, 50}; }
  void NotifyResize(std::function<void()>) override {}
  base::Error Close() override { return Drain(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

void BM_ShowOneChangedCell(benchmark::State& state) {
  tui::ScreenOptions opts;
  opts.reply_window = {};  // nothing answers
  tui::TerminalScreen scr(std::make_shared<NullTty>(), opts);
  (void)scr.Init();
  tui::Style st;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 200; ++x) scr.Put(x, y, "x", st);
  scr.Show();
  int i = 0;
  for (auto _ : state) {
    scr.Put(i % 200, (i / 200) % 50, (i & 1) ? "a" : "b", st);
    scr.Show();
    ++i;
  }
  scr.Fini();
}
BENCHMARK(BM_ShowOneChangedCell);

// An editor's frame on a theme's background: gutter, C text from column col of lines
// from first, the typed line's status; every cell is written, as the adapter does
// after a full draw.
void DrawEditor(tui::TerminalScreen& scr, int first, int col, int status) {
  auto st = [](uint8_t fg, uint8_t bg) {
    tui::Style s;
    s.fg = tui::Color::Palette(fg);
    s.bg = tui::Color::Palette(bg);
    return s;
  };
  const tui::Style base = st(231, 234), gutter = st(242, 234), keyword = st(74, 234), number = st(151, 234),
                   bar = st(252, 236);
  for (int y = 0; y < 50; ++y) {
    if (y == 0 || y == 49) {
      const std::string text = y == 0 ? std::string(" big.c") : fmt::format("Ln 50000, Col {}", status);
      for (int x = 0; x < 200; ++x)
        scr.Put(x, y, x >= 160 && size_t(x - 160) < text.size() ? text.substr(size_t(x - 160), 1) : " ", bar);
      continue;
    }
    const int line = first + y;
    const std::string num = fmt::format("{:6} ", line);
    const std::string code = fmt::format("  int v_{} = a * {} + strlen(\"s{}\"); // note", line, line, line);
    for (int x = 0; x < 200; ++x) {
      if (x < 7) {
        scr.Put(x, y, num.substr(size_t(x), 1), gutter);
        continue;
      }
      const size_t at = size_t(x - 7 + col);
      const char c = at < code.size() ? code[at] : ' ';
      const tui::Style& s = c >= '0' && c <= '9' ? number : at >= 2 && at < 5 ? keyword : base;
      scr.Put(x, y, std::string_view(&c, 1), s);
    }
  }
}

struct EditorScreen {
  EditorScreen() : scr(std::make_shared<NullTty>(), tui::ScreenOptions{.true_color = false, .bce = true, .reply_window = {}}) {
    (void)scr.Init();
    DrawEditor(scr, 50000, 0, 1);
    scr.Show();
  }
  ~EditorScreen() { scr.Fini(); }
  tui::TerminalScreen scr;
};

// A key typed into a line already wider than the view: the status changes, nothing
// else does.
void BM_ShowStatusChange(benchmark::State& state) {
  EditorScreen e;
  int i = 0;
  for (auto _ : state) {
    const std::string col = std::to_string(1000 + i++ % 9000);
    for (int x = 0; x < 4; ++x) e.scr.Put(174 + x, 49, col.substr(size_t(x), 1), tui::Style{});
    e.scr.Show();
  }
}
BENCHMARK(BM_ShowStatusChange);

// Frames of the editor moved by a line or a column each.
void ShowScrolled(benchmark::State& state, int lineStep, int columnStep) {
  EditorScreen e;
  int i = 0;
  for (auto _ : state) {
    ++i;
    DrawEditor(e.scr, 50000 + i * lineStep % 1000, i * columnStep % 20, i);
    e.scr.Show();
  }
}

// The view scrolled one column: every row of text changes.
void BM_ShowColumnScroll(benchmark::State& state) { ShowScrolled(state, 0, 1); }
BENCHMARK(BM_ShowColumnScroll);

// The view scrolled one line: the rows move up with the terminal's own operations.
void BM_ShowLineScroll(benchmark::State& state) { ShowScrolled(state, 1, 0); }
BENCHMARK(BM_ShowLineScroll);

}  // namespace
