// Text model: loading a large text, typing with undo grouping, line inserts in a long
// document, and reading every line; loading a large file with the heap it peaks at.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/tempdir.h"
#include "core/buffer/buffer.h"
#include "core/undo/commands.h"
#include "core/undo/undo_stack.h"
#include "heap_counter.h"

namespace {

using zuv::buffer::Buffer;

std::string BigText(int lines) {
  std::string s;
  for (int i = 0; i < lines; i++)
    s += "    let value_" + std::to_string(i) + " = compute(value, other) + 42;\n";
  return s;
}

void BM_SetText100kLines(benchmark::State& st) {
  std::string text = BigText(100000);
  for (auto _ : st) {
    Buffer b;
    b.SetText(text);
    benchmark::DoNotOptimize(b.LineCount());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_SetText100kLines);

// A 62 MB file of 1.6 million lines: the time to load it and the heap held at the
// peak of the load, as a multiple of the file's size.
void BM_LoadLargeFile(benchmark::State& st) {
  zuv::base::TempDir dir{"zuv-bench"};
  const std::string path = dir.path() + "/large.txt";
  const int lines = 1600000;
  {
    FILE* out = std::fopen(path.c_str(), "w");
    for (int i = 0; i < lines; i++) std::fprintf(out, "%07d the quick brown fox jumps over\n", i);
    std::fclose(out);
  }
  const double bytes = 39.0 * lines;
  double worst = 0;
  for (auto _ : st) {
    peak = live.load();
    const long long before = live.load();
    {
      Buffer b;
      (void)b.LoadFile(path);
      benchmark::DoNotOptimize(b.LineCount());
      st.PauseTiming();
    }
    worst = std::max(worst, double(peak - before) / bytes);
    st.ResumeTiming();
  }
  st.counters["peak_heap_per_file_byte"] = worst;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_LoadLargeFile)->Unit(benchmark::kMillisecond);

void BM_TypeLineWithUndo(benchmark::State& st) {
  Buffer b;
  b.SetText(BigText(100000));
  for (auto _ : st) {
    zuv::undo::UndoStack s;
    for (int64_t c = 0; c < 80; c++) {
      auto cmd = std::make_unique<zuv::undo::InsertRuneCommand>(50000, c, c % 7 ? U'x' : U' ');
      cmd->Apply(b);
      s.Push(std::move(cmd));
    }
    while (s.CanUndo()) s.Undo(b);
  }
  st.SetItemsProcessed(st.iterations() * 80);
}
BENCHMARK(BM_TypeLineWithUndo);

void BM_InsertLinesInTheMiddle(benchmark::State& st) {
  for (auto _ : st) {
    Buffer b;
    b.SetText(BigText(100000));
    for (int i = 0; i < 1000; i++) b.InsertLine(50000, "new line");
    benchmark::DoNotOptimize(b.Version());
  }
}
BENCHMARK(BM_InsertLinesInTheMiddle);

void BM_ReadAllLines(benchmark::State& st) {
  Buffer b;
  b.SetText(BigText(100000));
  for (auto _ : st) {
    size_t n = 0;
    for (const auto& l : b.Lines()) n += l.view().size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadAllLines);

}  // namespace
