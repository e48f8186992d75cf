// Message lookups happen on every redraw of every label; they should cost a hash probe.
#include <benchmark/benchmark.h>

#include "i18n/i18n.h"

namespace {

using namespace zuv;

void BM_TextEnglish(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(i18n::Text("status.noFileSelected"));
}
BENCHMARK(BM_TextEnglish);

void BM_TextUnknownKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(i18n::Text("nosuch.messageKey"));
}
BENCHMARK(BM_TextUnknownKey);

void BM_FormatTwoPlaceholders(benchmark::State& state) {
  i18n::Args args{{"line", 120}, {"column", 7}};
  for (auto _ : state) benchmark::DoNotOptimize(i18n::Format("status.lnCol", args));
}
BENCHMARK(BM_FormatTwoPlaceholders);

}  // namespace
