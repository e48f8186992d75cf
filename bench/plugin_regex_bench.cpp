// zuv.regex find_all over growing subjects: linear for patterns whose matches settle
// near their end. A pattern whose searches read ahead to the subject's end
// (b(?:b*c)? over a run of b) is quadratic with any engine that searches match by
// match; find_all bounds it by CPU time instead (see LuaRegex::findAll).
#include <benchmark/benchmark.h>

#include <string>

#include "plugin/lua_regex.h"

namespace {

std::string words(size_t n) {
  std::string s;
  static const char* kWords[] = {"alpha", "key=value", "x", "path/to/file.txt", "   ", "b", "bc"};
  for (size_t i = 0; s.size() < n; ++i) {
    s += kWords[i % 7];
    s += ' ';
  }
  s.resize(n);
  return s;
}

void findAll(benchmark::State& state, const char* pattern, bool runOfB) {
  auto re = zuv::plugin::LuaRegex::Compile(pattern, false);
  auto n = static_cast<size_t>(state.range(0));
  std::string subject = runOfB ? std::string(n, 'b') : words(n);
  size_t matches = 0;
  for (auto _ : state) {
    auto all = re->findAll(subject, -1);
    if (!all.ok()) {
      state.SkipWithError(all.error().message().c_str());
      return;
    }
    matches = all->size();
    benchmark::DoNotOptimize(all);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetComplexityN(state.range(0));
}

void BM_FindAllWords(benchmark::State& s) { findAll(s, "\\w+", false); }
void BM_FindAllKeyValue(benchmark::State& s) { findAll(s, "(\\w+)=(\\w+)", false); }
void BM_FindAllSettlingAtOnce(benchmark::State& s) { findAll(s, "b(?:b*c)?", false); }
void BM_FindAllReadingAhead(benchmark::State& s) { findAll(s, "b(?:b*c)?", true); }

BENCHMARK(BM_FindAllWords)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllKeyValue)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllSettlingAtOnce)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllReadingAhead)->RangeMultiplier(2)->Range(1 << 11, 1 << 14)->Complexity();

}  // namespace
