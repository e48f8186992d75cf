// The diff view: building and drawing a split view of two 20,000-line files with 1 % of
// the lines changed, in full-file mode, wrap off and on; and one frame after a scroll of
// the view built.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/diff/unified.h"
#include "ui/diffview/diff_editor.h"
#include "widgets/surface.h"

namespace {

using namespace zuv;

// Times the diff editor widget on one pair of generated texts, built on the first Data() call and
// kept for later ones. The full-file benchmarks hand the widget the parsed diff and both line
// lists, and take their argument as wrap off (0) or on (1). Building is measured with a new widget
// per iteration, scrolling with one widget already drawn once.
constexpr int kLines = 20000;
constexpr int64_t kW = 200;
constexpr int64_t kH = 60;

struct Files {
  std::shared_ptr<buffer::LineList> a = std::make_shared<buffer::LineList>();
  std::shared_ptr<buffer::LineList> b = std::make_shared<buffer::LineList>();
  diff::FileDiff fd;
};

const Files& Data() {
  static const Files f = [] {
    Files f;
    for (int i = 0; i < kLines; ++i) {
      std::string line = "    value_" + std::to_string(i) + " = compute(alpha, beta, gamma) // a comment";
      if (i % 3 == 0) line += " that runs on long enough to wrap at the width of half a wide terminal";
      f.a->push_back(line);
      // Changes 200 lines, i = 50, 150, ..., 19950; 150 is also divisible by 3, so its edit lands
      // after the long suffix.
      f.b->push_back(i % 100 == 50 ? line + " changed" : line);
    }
    f.fd = diff::Parse(diff::Generate(*f.a, *f.b, "bench.txt"));
    return f;
  }();
  return f;
}

void BuildAndDraw(benchmark::State& state) {
  const Files& f = Data();
  const bool wrap = state.range(0) != 0;
  widgets::VirtualSurface s(kW, kH);
  for (auto _ : state) {
    auto v = ui::NewDiffEditorWidget("bench.txt", f.fd, f.a, f.b, true);
    if (wrap) v->SetWrapMode(ui::DiffWrapMode::On);
    v->Render(s);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BuildAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ScrollFrame(benchmark::State& state) {
  const Files& f = Data();
  const bool wrap = state.range(0) != 0;
  widgets::VirtualSurface s(kW, kH);
  auto v = ui::NewDiffEditorWidget("bench.txt", f.fd, f.a, f.b, true);
  if (wrap) v->SetWrapMode(ui::DiffWrapMode::On);
  // Drawn once untimed, so the loop does not pay for the first frame.
  v->Render(s);
  int64_t step = 0;
  for (auto _ : state) {
    // step becomes 1, 2, 3, giving +30, -30, +30, so the offsets cancel every second pass instead
    // of accumulating.
    v->right->scrollDown(++step % 2 ? 30 : -30);
    v->Render(s);
  }
}
BENCHMARK(ScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void CompactBuildAndDraw(benchmark::State& state) {
  const Files& f = Data();
  widgets::VirtualSurface s(kW, kH);
  for (auto _ : state) {
    // Null line lists leave the parsed diff as the only content passed in.
    auto v = ui::NewDiffEditorWidget("bench.txt", f.fd, nullptr, nullptr, false);
    v->Render(s);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(CompactBuildAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace
