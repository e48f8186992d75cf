// Cost of the quoting used in every error message that names a path or a pattern.
#include <benchmark/benchmark.h>

#include <string>

#include "base/text.h"

static void BM_QuoteAscii(benchmark::State& state) {
  std::string s(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(zuv::base::Quote(s));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QuoteAscii)->Arg(64)->Arg(4096);

static void BM_QuoteMixed(benchmark::State& state) {
  std::string s;
  while (s.size() < 4096) s += "path/\xc3\xa9t\xc3\xa9\t\"x\"\x01";
  for (auto _ : state) benchmark::DoNotOptimize(zuv::base::Quote(s));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_QuoteMixed);
