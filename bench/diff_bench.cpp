// Diffs of two long texts with 1% of the lines changed. Besides the time, each run
// reports the peak heap the operation held above what was live before it
// (peak_bytes) and that peak per input line (bytes_per_line): the latter should stay
// flat as the texts grow.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/diff/diff.h"
#include "core/diff/unified.h"

#include "heap_counter.h"

namespace {

struct Texts {
  std::vector<std::string> old_lines, new_lines;
};

// Source-like lines; every hundredth line (at random places) is edited, half replaced,
// a quarter deleted and a quarter gaining an inserted line.
Texts Make(int n) {
  std::mt19937 rng(42);
  Texts t;
  t.old_lines.reserve(n);
  for (int i = 0; i < n; ++i)
    t.old_lines.push_back("    value_" + std::to_string(i % 5000) + " = compute(" +
                          std::to_string(rng() % 1000) + ");");
  for (int i = 0; i < n; ++i) {
    if (rng() % 100 != 0) {
      t.new_lines.push_back(t.old_lines[i]);
      continue;
    }
    switch (rng() % 4) {
      case 0:
      case 1:
        t.new_lines.push_back("    edited_" + std::to_string(i) + "();");
        break;
      case 2:
        break;
      default:
        t.new_lines.push_back(t.old_lines[i]);
        t.new_lines.push_back("    inserted_" + std::to_string(i) + "();");
    }
  }
  return t;
}

// One line edited in the middle: what the gutter compares while typing in a long file.
Texts MakeOneEdit(int n) {
  Texts t = Make(n);
  t.new_lines = t.old_lines;
  t.new_lines[t.new_lines.size() / 2] += " // edited";
  return t;
}

template <class Fn>
void Run(benchmark::State& state, Fn fn, Texts (*make)(int) = Make) {
  Texts t = make(static_cast<int>(state.range(0)));
  auto a = zuv::diff::ViewsOf(t.old_lines), b = zuv::diff::ViewsOf(t.new_lines);
  long long max_peak = 0;
  for (auto _ : state) {
    long long base = live.load();
    peak = base;
    fn(a, b);
    max_peak = std::max(max_peak, peak.load() - base);
  }
  state.counters["peak_bytes"] = static_cast<double>(max_peak);
  state.counters["bytes_per_line"] =
      static_cast<double>(max_peak) / (t.old_lines.size() + t.new_lines.size());
}

void BM_Matches(benchmark::State& state) {
  Run(state, [](auto a, auto b) {
    benchmark::DoNotOptimize(zuv::diff::computeMatchesContext(zuv::base::Context::Background(), a, b));
  });
}

void BM_GutterMarks(benchmark::State& state) {
  Run(state, [](auto a, auto b) {
    benchmark::DoNotOptimize(zuv::diff::ComputeGutterChangesContext(zuv::base::Context::Background(), a, b));
  });
}

void BM_GutterMarksOneEdit(benchmark::State& state) {
  Run(
      state,
      [](auto a, auto b) {
        benchmark::DoNotOptimize(zuv::diff::ComputeGutterChangesContext(zuv::base::Context::Background(), a, b));
      },
      MakeOneEdit);
}

void BM_Rows(benchmark::State& state) {
  Run(state, [](auto a, auto b) { benchmark::DoNotOptimize(zuv::diff::FullDiffLines(a, b)); });
}

void BM_UnifiedText(benchmark::State& state) {
  Run(state, [](auto a, auto b) { benchmark::DoNotOptimize(zuv::diff::Generate(a, b, "f")); });
}

BENCHMARK(BM_Matches)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GutterMarks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GutterMarksOneEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnifiedText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
