// Finding a query in a 100,000-line document, as the find bar does on every keystroke:
// plain text with and without case, and a regular expression.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/buffer/line.h"
#include "ui/pane/search_options.h"

namespace {

const zuv::buffer::LineList& Document() {
  static const zuv::buffer::LineList lines = [] {
    zuv::buffer::LineList l;
    for (int i = 0; i < 100000; ++i) {
      l.push_back("    if (value_" + std::to_string(i) + " > limit) { return Compute(value, \u00e9t\u00e9, " +
                  std::to_string(i * 7) + "); }");
    }
    return l;
  }();
  return lines;
}

void Run(benchmark::State& state, const char* query, bool cs, bool re) {
  const auto& lines = Document();
  size_t hits = 0;
  for (auto _ : state) {
    auto r = zuv::ui::FindInLines(lines, query, zuv::ui::SearchOptions{cs, re});
    hits = r.ok() ? r->size() : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

void BM_FindPlainCaseSensitive(benchmark::State& s) { Run(s, "Compute", true, false); }
void BM_FindPlainIgnoreCase(benchmark::State& s) { Run(s, "compute", false, false); }
// One hit in the document: the cost of scanning alone.
void BM_FindPlainRare(benchmark::State& s) { Run(s, "value_99999 ", true, false); }
void BM_FindPlainRareIgnoreCase(benchmark::State& s) { Run(s, "VALUE_99999 ", false, false); }
void BM_FindRegex(benchmark::State& s) { Run(s, R"(value_\d+7 >)", true, true); }
void BM_FindRegexIgnoreCase(benchmark::State& s) { Run(s, R"(comp\w+\(value)", false, true); }

BENCHMARK(BM_FindPlainCaseSensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainRareIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegexIgnoreCase)->Unit(benchmark::kMillisecond);

}  // namespace
