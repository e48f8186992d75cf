// Opening a C++ header with its grammar cold (nothing decoded or compiled before): the
// time of the first frame (the highlighter's runs of the first 40 lines) and, as the
// counter ms_to_colours, the time until those lines are all coloured. Arg 0: the frame
// compiles the patterns itself; arg 1: the pattern compiler does, the frame comes at
// once without colours and the colours after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "cold_registry.h"
#include "core/buffer/line.h"
#include "highlight/highlighter.h"
#include "textmate/compiler.h"

namespace {

using namespace zuv;
using Clock = std::chrono::steady_clock;

constexpr int64_t kFrameLines = 40;

buffer::LineList FileLines(const char* path) {
  std::ifstream in(path);
  std::vector<buffer::Line> out;
  for (std::string line; std::getline(in, line);) out.emplace_back(line);
  return buffer::LineList(std::move(out));
}

struct notices {
  std::mutex mu;
  std::condition_variable cv;
  int n = 0;
};

void FirstFrame(benchmark::State& st, const char* path) {
  const buffer::LineList lines = FileLines(path);
  if (int64_t(lines.size()) <= kFrameLines) {
    st.SkipWithError("file missing");
    return;
  }
  const bool async = st.range(0) == 1;
  auto seen = std::make_shared<notices>();
  highlight::SetTimeLimit(std::chrono::hours(1));
  highlight::SetStepScheduler([seen] {
    std::lock_guard lock(seen->mu);
    seen->n++;
    seen->cv.notify_all();
  });
  if (async) highlight::StartPatternCompiler();
  double toColours = 0;
  auto frame = [&](highlight::Highlighter& h) {
    for (int64_t i = 0; i < kFrameLines; i++) benchmark::DoNotOptimize(h.HighlightLineAt(lines, i));
  };
  for (auto _ : st) {
    bench::coldRegistry cold;
    const auto start = Clock::now();
    auto h = std::make_shared<highlight::Highlighter>(cold.registry->LoadGrammar("source.cpp").value(), "C++", "cpp");
    frame(*h);
    const auto first = Clock::now();
    st.SetIterationTime(std::chrono::duration<double>(first - start).count());
    // The loop's part: a step and a frame after each notice, until the lines are coloured.
    while (h->document().MaterializedLines() <= kFrameLines || h->document().waitingForPatterns()) {
      int before;
      {
        std::lock_guard lock(seen->mu);
        before = seen->n;
      }
      highlight::Step(std::chrono::milliseconds(4));
      frame(*h);
      if (h->document().MaterializedLines() > kFrameLines && !h->document().waitingForPatterns()) break;
      std::unique_lock lock(seen->mu);
      seen->cv.wait_for(lock, std::chrono::milliseconds(4), [&] { return seen->n > before; });
    }
    toColours += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  highlight::StopPatternCompiler();
  highlight::SetStepScheduler(nullptr);
  st.counters["ms_to_colours"] = toColours / double(st.iterations());
}

BENCHMARK_CAPTURE(FirstFrame, stl_vector_h, "/usr/include/c++/12/bits/stl_vector.h")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
