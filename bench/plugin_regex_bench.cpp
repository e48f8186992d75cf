// zuv.regex find_all over growing subjects: linear, one pass. b(?:b*c)? over a run of
// b is the hard case: searching match by match (BM_FindAllEach…), every search reads
// to the end of the subject in case a c follows, which makes the walk quadratic.
#include <benchmark/benchmark.h>

#include <string>

#include "plugin/lua_regex.h"

namespace {

// Cycles through the seven words, each followed by a space, then cuts to exactly n bytes, so the
// last word may be partial: n = 10 builds "alpha key=value " (16 bytes) and keeps "alpha key=".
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

// Compiling the pattern and building the subject happen before the loop, so only the search is
// timed. `each` selects the match-by-match walk.
void findAll(benchmark::State& state, const char* pattern, bool runOfB, bool each = false) {
  auto re = zuv::plugin::LuaRegex::Compile(pattern, false);
  auto n = static_cast<size_t>(state.range(0));
  std::string subject = runOfB ? std::string(n, 'b') : words(n);
  size_t matches = 0;
  for (auto _ : state) {
    auto all = each ? re->findAllEach(subject, -1) : re->findAll(subject, -1);
    if (!all.ok()) {
      state.SkipWithError(all.error().message().c_str());
      return;
    }
    matches = all->size();
    benchmark::DoNotOptimize(all);
  }
  state.counters["matches"] = static_cast<double>(matches);
  // Gives Complexity() the subject length to fit the times against.
  state.SetComplexityN(state.range(0));
}

void BM_FindAllWords(benchmark::State& s) { findAll(s, "\\w+", false); }
void BM_FindAllKeyValue(benchmark::State& s) { findAll(s, "(\\w+)=(\\w+)", false); }
// In this text a b is followed by a space or a c, so the optional group is decided within a byte.
void BM_FindAllSettlingAtOnce(benchmark::State& s) { findAll(s, "b(?:b*c)?", false); }
// With no c in the subject, the group fails after each b and every b is a match of its own: 16,384
// bytes give 16,384 matches.
void BM_FindAllReadingAhead(benchmark::State& s) { findAll(s, "b(?:b*c)?", true); }
void BM_FindAllEachReadingAhead(benchmark::State& s) { findAll(s, "b(?:b*c)?", true, true); }
void BM_FindAllEachWords(benchmark::State& s) { findAll(s, "\\w+", false, true); }
void BM_FindAllEachKeyValue(benchmark::State& s) { findAll(s, "(\\w+)=(\\w+)", false, true); }
void BM_FindAllEachSettlingAtOnce(benchmark::State& s) { findAll(s, "b(?:b*c)?", false, true); }

BENCHMARK(BM_FindAllWords)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllKeyValue)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllSettlingAtOnce)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllReadingAhead)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
// Sizes stop at 16,384 and only double, because the walk is quadratic: that size already reads
// about 16,384² / 2, or 134 million bytes, and 1 << 20 would take 4,096 times as much.
BENCHMARK(BM_FindAllEachReadingAhead)->RangeMultiplier(2)->Range(1 << 11, 1 << 14)->Complexity();
BENCHMARK(BM_FindAllEachWords)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllEachKeyValue)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_FindAllEachSettlingAtOnce)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();

}  // namespace
