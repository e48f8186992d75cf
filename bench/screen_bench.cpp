// The per-frame costs of the screen layer: measuring text, writing cells through the
// adapter, and sending a frame with one changed cell.
#include <benchmark/benchmark.h>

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
  tui::TerminalScreen scr(std::make_shared<NullTty>());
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

}  // namespace
