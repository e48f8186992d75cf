// The engine against the reference matcher on the repository's own C++ sources, line by
// line as the highlighter searches them, with a sample of real patterns of the bundled C
// and C++ grammars: translated for the engine, given as written to the reference. Only
// patterns on which both find the same matches count. Also the latency of a search's
// time-out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/text.h"
#include "matchwork/oracle/onig.h"
#include "matchwork/regexp.h"
#include "textmate/oniguruma/grammar_testutil.h"
#include "textmate/oniguruma/translate.h"

namespace {

using namespace zuv::matchwork;
namespace onig = zuv::textmate::oniguruma;

const std::vector<std::vector<int32_t>>& SourceLines() {
  static const std::vector<std::vector<int32_t>> lines = [] {
    std::vector<std::vector<int32_t>> out;
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZUV_SOURCE_DIR) / "src/matchwork")) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f);
      std::string line;
      while (std::getline(in, line)) {
        line += '\n';
        std::vector<int32_t> runes;
        for (size_t i = 0; i < line.size();) {
          int len = 1;
          runes.push_back(zuv::base::DecodeRune(line, i, &len));
          i += len > 0 ? len : 1;
        }
        out.push_back(std::move(runes));
      }
    }
    return out;
  }();
  return lines;
}

std::shared_ptr<Regexp> HighlighterCompile(const std::string& pattern) {
  auto re = Compile(pattern, Multiline, OptionMaintainCaptureOrder(), OptionMaxBacktrackingStackSize(2097152));
  if (!re.ok()) return nullptr;
  (*re)->MatchTimeout = std::chrono::milliseconds(20);
  return *re;
}

// Every match of every line, walking each line from left to right.
int64_t EngineWork(const Regexp& re, std::vector<CaptureIndex>& out) {
  int64_t matches = 0;
  for (const auto& line : SourceLines()) {
    auto memo = re.NewSearchMemo();
    for (int pos = 0; pos <= static_cast<int>(line.size());) {
      if (re.FindRunesCaptureIndicesWithMemo(line, 0, pos, -1, memo.get(), out) || out.empty()) break;
      ++matches;
      pos = static_cast<int>(out[0].RuneIndex + std::max<int64_t>(out[0].RuneLength, 1));
    }
  }
  return matches;
}

int64_t ReferenceWork(oracle::OnigRegex& re, const std::vector<oracle::Utf8Text>& lines,
                      std::vector<oracle::Span>& out) {
  int64_t matches = 0;
  for (const auto& line : lines) {
    const int n = line.RuneOf(static_cast<int>(line.bytes().size()));
    for (int pos = 0; pos <= n;) {
      if (re.Search(line, pos, out) || out.empty()) break;
      ++matches;
      pos = out[0].start + std::max(out[0].length, 1);
    }
  }
  return matches;
}

const std::vector<oracle::Utf8Text>& ReferenceLines() {
  static const auto* lines = [] {
    auto* out = new std::vector<oracle::Utf8Text>;
    for (const auto& l : SourceLines()) out->emplace_back(l);
    return out;
  }();
  return *lines;
}

struct Pair {
  std::string pattern;
  std::shared_ptr<Regexp> engine;
  std::unique_ptr<oracle::OnigRegex> reference;
};

// Distinct patterns of the C and C++ grammars without back-references that both
// matchers compile and on which both find the same number of matches.
std::vector<Pair>& Sample() {
  static auto* pairs = [] {
    auto* out = new std::vector<Pair>;
    std::set<std::string> seen;
    std::vector<CaptureIndex> caps;
    std::vector<oracle::Span> spans;
    for (const char* g : {"c", "cpp"}) {
      for (const auto& gp : onig::testing::GrammarPatterns(g)) {
        if (out->size() >= 120) break;
        if (onig::testing::HasBackReferences(gp.text) || !seen.insert(gp.text).second) continue;
        auto t = onig::Translate(gp.text);
        if (t.err) continue;
        auto engine = HighlighterCompile(t.text);
        auto ref = oracle::OnigRegex::CompileRuby(gp.text);
        if (!engine || !ref.ok()) continue;
        if (EngineWork(*engine, caps) != ReferenceWork(**ref, ReferenceLines(), spans)) continue;
        out->push_back({gp.text, std::move(engine), std::move(*ref)});
      }
    }
    return out;
  }();
  return *pairs;
}

void BM_Engine(benchmark::State& state) {
  auto& sample = Sample();
  std::vector<CaptureIndex> out;
  int64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (auto& p : sample) matches += EngineWork(*p.engine, out);
  }
  state.counters["patterns"] = static_cast<double>(sample.size());
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_Reference(benchmark::State& state) {
  auto& sample = Sample();
  std::vector<oracle::Span> out;
  int64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (auto& p : sample) matches += ReferenceWork(*p.reference, ReferenceLines(), out);
  }
  state.counters["patterns"] = static_cast<double>(sample.size());
  state.counters["matches"] = static_cast<double>(matches);
}

// All sampled patterns on all lines with both matchers, interleaved; the counter is
// engine time / reference time.
void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto& sample = Sample();
  std::vector<CaptureIndex> out;
  std::vector<oracle::Span> spans;
  Clock::duration engineTime{}, referenceTime{};
  for (auto _ : state) {
    for (auto& p : sample) {
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(EngineWork(*p.engine, out));
      auto t1 = Clock::now();
      benchmark::DoNotOptimize(ReferenceWork(*p.reference, ReferenceLines(), spans));
      auto t2 = Clock::now();
      engineTime += t1 - t0;
      referenceTime += t2 - t1;
    }
  }
  state.counters["patterns"] = static_cast<double>(sample.size());
  state.counters["ratio"] = static_cast<double>(engineTime.count()) / static_cast<double>(referenceTime.count());
}

// How long a catastrophic search with a 20 ms time-out really runs.
void BM_TimeoutLatency(benchmark::State& state) {
  auto re = HighlighterCompile("(a+)+b");
  std::vector<int32_t> text(40, 'a');
  std::vector<CaptureIndex> out;
  for (auto _ : state) {
    if (!re->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, out)) state.SkipWithError("no time-out");
  }
}

BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeoutLatency)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
