// Finding a query in a 100,000-line document, as the find bar does on every keystroke:
// plain text with and without case, and a regular expression. Then a 3.4 M-line file
// with a hit on every line, and the pane's index of hits by line built after each search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/buffer/line.h"
#include "ui/pane/editor_pane.h"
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

// Short numbered lines, like a large log.
const zuv::buffer::LineList& LargeDocument() {
  static const zuv::buffer::LineList lines = [] {
    zuv::buffer::LineList l;
    char head[16];
    for (int i = 0; i < 3400000; ++i) {
      std::snprintf(head, sizeof head, "%07d", i);
      l.push_back(std::string(head) + " the quick brown fox jumps over");
    }
    return l;
  }();
  return lines;
}

void Run(benchmark::State& state, const zuv::buffer::LineList& lines, const char* query, bool cs, bool re) {
  size_t hits = 0;
  for (auto _ : state) {
    auto r = zuv::ui::FindInLines(lines, query, zuv::ui::SearchOptions{cs, re});
    hits = r.ok() ? r->size() : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

void BM_FindPlainCaseSensitive(benchmark::State& s) { Run(s, Document(), "Compute", true, false); }
void BM_FindPlainIgnoreCase(benchmark::State& s) { Run(s, Document(), "compute", false, false); }
// One hit in the document: the cost of scanning alone.
void BM_FindPlainRare(benchmark::State& s) { Run(s, Document(), "value_99999 ", true, false); }
void BM_FindPlainRareIgnoreCase(benchmark::State& s) { Run(s, Document(), "VALUE_99999 ", false, false); }
void BM_FindRegex(benchmark::State& s) { Run(s, Document(), R"(value_\d+7 >)", true, true); }
void BM_FindRegexIgnoreCase(benchmark::State& s) { Run(s, Document(), R"(comp\w+\(value)", false, true); }
void BM_FindLargePlainCaseSensitive(benchmark::State& s) { Run(s, LargeDocument(), "jumps", true, false); }
void BM_FindLargePlainIgnoreCase(benchmark::State& s) { Run(s, LargeDocument(), "jumps", false, false); }

// The index of a search's hits by line, as the pane builds it after each search: the
// hits in line order as a search gives them, or reversed as other callers may.
void BuildIndex(benchmark::State& state, bool reversed) {
  auto pane = zuv::ui::NewEditorPaneWidget(std::make_shared<zuv::buffer::Buffer>(),
                                           std::make_shared<zuv::cursor::Cursor>(),
                                           std::make_shared<zuv::view::Viewport>());
  auto found = zuv::ui::FindInLines(LargeDocument(), "jumps", zuv::ui::SearchOptions{});
  if (!found.ok()) return state.SkipWithError("search failed");
  if (reversed) std::reverse(found->begin(), found->end());
  pane->SearchMatches = std::move(*found);
  for (auto _ : state) {
    pane->buildSearchIndex();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pane->SearchMatches.size()));
}

void BM_FindIndexBuild(benchmark::State& s) { BuildIndex(s, false); }
void BM_FindIndexBuildReversed(benchmark::State& s) { BuildIndex(s, true); }

BENCHMARK(BM_FindPlainCaseSensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainRareIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegexIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLargePlainCaseSensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLargePlainIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIndexBuildReversed)->Unit(benchmark::kMillisecond);

}  // namespace
