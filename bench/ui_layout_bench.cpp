// The editor pane's row layout over a 100,000-line document: the full build of a
// soft-wrapped layout, catching up after one inserted line, the rows of one 60-row
// screen, and the unwrapped shortcut. Each run reports the peak heap held above what
// was live before it (peak_bytes).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/buffer/buffer.h"
#include "core/undo/commands.h"
#include "ui/pane/row_layout.h"

#include "heap_counter.h"

namespace {

using zuv::ui::rowLayout;
using zuv::ui::rowLayoutKey;

constexpr int kLines = 100000;
constexpr int kWidth = 80;

// Source-like lines; every fourth is long enough to wrap.
std::string Text() {
  std::string t;
  for (int i = 0; i < kLines; ++i) {
    t += "    result_" + std::to_string(i) + " = compute(alpha, beta, gamma)";
    if (i % 4 == 0) t += " + another_function_call(with, several, arguments, " + std::to_string(i) + ")";
    t += '\n';
  }
  return t;
}

// Identifies the text and the settings a layout was built for, so it must be taken again after
// each edit. Unwrapped, the width is keyed as 0 because the pane's width plays no part.
rowLayoutKey KeyOf(const zuv::buffer::Buffer& b, bool wrap) {
  rowLayoutKey k;
  k.buf = b.Id();
  k.lines = b.Lines().Generation();
  k.n = b.LineCount();
  k.version = b.Version();
  k.wrap = wrap;
  k.words = wrap;
  k.width = wrap ? kWidth : 0;
  return k;
}

rowLayout Make(const zuv::buffer::Buffer& b, bool wrap) {
  rowLayout l;
  // Only a pointer is kept: the buffer must outlive the layout.
  l.lines = &b.Lines();
  l.wrap = wrap;
  l.words = wrap;
  l.width = kWidth;
  l.key = KeyOf(b, wrap);
  return l;
}

const zuv::buffer::Buffer& Doc() {
  // Built on the first call and then shared, so callers may only read it.
  static const zuv::buffer::Buffer b = [] {
    zuv::buffer::Buffer d;
    d.SetText(Text());
    return d;
  }();
  return b;
}

void Report(benchmark::State& state, long long base) {
  state.counters["peak_bytes"] = static_cast<double>(peak.load() - base);
}

void BM_WrappedFullBuild(benchmark::State& state) {
  const auto& b = Doc();
  // Taken after Doc(), so the document's own memory stays out of the figure.
  const long long base = live.load();
  // Without this reset, a higher peak from an earlier benchmark would be reported here.
  peak = base;
  for (auto _ : state) {
    rowLayout l = Make(b, true);
    l.ensure();
    benchmark::DoNotOptimize(l.total());
  }
  Report(state, base);
}

void BM_WrappedAdvanceOneInsertedLine(benchmark::State& state) {
  // A private copy, since each iteration leaves the document one line longer.
  zuv::buffer::Buffer b;
  b.SetText(Text());
  rowLayout l = Make(b, true);
  l.ensure();
  // The finished layout is already counted in the base; only what the edits and catching up add is
  // reported.
  const long long base = live.load();
  peak = base;
  for (auto _ : state) {
    // The 90-character line wraps at 80. Applying the edit is part of the measured time.
    zuv::undo::InsertLineCommand(kLines / 2, "    inserted = line(that, is, long, enough, to, wrap, over, the, edge, of, "
                                             "the, pane, yes)",
                                 false)
        .Apply(b);
    // The key is computed after the edit, and the layout is never more than one insertion behind.
    if (!l.advance(b, KeyOf(b, true))) state.SkipWithError("advance failed");
  }
  Report(state, base);
}

void BM_WrappedScreenRows(benchmark::State& state) {
  const auto& b = Doc();
  rowLayout l = Make(b, true);
  l.ensure();
  const long long base = live.load();
  peak = base;
  std::vector<zuv::ui::editorRow> rows;
  for (auto _ : state) {
    rows.clear();
    // Clearing keeps the vector's capacity, and moving it in and back lets it be reused.
    rows = l.appendRows(std::move(rows), kLines / 2, 0, 60);
    benchmark::DoNotOptimize(rows.data());
  }
  Report(state, base);
}

void BM_UnwrappedShortcut(benchmark::State& state) {
  const auto& b = Doc();
  const long long base = live.load();
  peak = base;
  for (auto _ : state) {
    // No ensure() here, unlike the wrapped runs.
    rowLayout l = Make(b, false);
    auto rows = l.appendRows({}, kLines / 2, 0, 60);
    // Summing the results keeps the compiler from dropping any of the three queries.
    benchmark::DoNotOptimize(l.total() + l.startRow(kLines / 3) + static_cast<int64_t>(rows.size()));
  }
  Report(state, base);
}

BENCHMARK(BM_WrappedFullBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrappedAdvanceOneInsertedLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrappedScreenRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnwrappedShortcut)->Unit(benchmark::kMicrosecond);

}  // namespace
