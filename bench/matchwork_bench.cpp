// The engine against the reference matcher on the repository's own C++ sources, line by
// line as the highlighter searches them, with real patterns of the bundled C grammar
// that mean the same in both dialects; and the latency of a search's time-out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "matchwork/oracle/onig.h"
#include "matchwork/regexp.h"

namespace {

using namespace zuv::matchwork;

// Verbatim from the C grammar of tm-grammars.
const char* const kPatterns[] = {
    R"(\b(break|continue|do|else|for|goto|if|_Pragma|return|while)\b)",
    R"([A-Z_a-z][0-9A-Z_a-z]*)",
    R"(\b(const|extern|register|restrict|static|volatile|inline)\b)",
    R"((?<!\w)\.?\d(?:['.0-9A-Z_a-z]|(?<=[EPep])[-+])*)",
    R"(\b([0-9A-Z_a-z]+_t)\b)",
    R"((?<=[(,])\s*((?<!\w)[A-Z_a-z]\w*(?!\w))\s*)",
    R"(!=|<=|>=|==|[<>])",
    R"((/\*[!*]+(?=\s))(.+)([!*]*\*/))",
    R"(\bk[A-Z]\w*\b)",
    R"((?<!\\)(?=\s*\n))",
};
constexpr int kPatternCount = sizeof(kPatterns) / sizeof(kPatterns[0]);

const std::vector<std::vector<int32_t>>& SourceLines() {
  static const std::vector<std::vector<int32_t>> lines = [] {
    std::vector<std::vector<int32_t>> out;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZUV_SOURCE_DIR) / "src")) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(e.path());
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

std::shared_ptr<Regexp> HighlighterCompile(const char* pattern) {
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

void BM_Engine(benchmark::State& state) {
  auto re = HighlighterCompile(kPatterns[state.range(0)]);
  if (!re) return state.SkipWithError("compile failed");
  std::vector<CaptureIndex> out;
  int64_t matches = 0;
  for (auto _ : state) matches = EngineWork(*re, out);
  state.SetLabel(kPatterns[state.range(0)]);
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_Reference(benchmark::State& state) {
  auto re = oracle::OnigRegex::Compile(kPatterns[state.range(0)]);
  if (!re.ok()) return state.SkipWithError("compile failed");
  std::vector<oracle::Utf8Text> lines;
  for (const auto& l : SourceLines()) lines.emplace_back(l);
  std::vector<oracle::Span> out;
  int64_t matches = 0;
  for (auto _ : state) matches = ReferenceWork(**re, lines, out);
  state.SetLabel(kPatterns[state.range(0)]);
  state.counters["matches"] = static_cast<double>(matches);
}

// All patterns on all lines with both matchers; the counter is engine time / reference
// time, and the match counts must agree.
void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::shared_ptr<Regexp>> engine;
  std::vector<std::unique_ptr<oracle::OnigRegex>> reference;
  for (const char* p : kPatterns) {
    engine.push_back(HighlighterCompile(p));
    auto r = oracle::OnigRegex::Compile(p);
    if (!engine.back() || !r.ok()) return state.SkipWithError("compile failed");
    reference.push_back(std::move(*r));
  }
  std::vector<oracle::Utf8Text> lines;
  for (const auto& l : SourceLines()) lines.emplace_back(l);
  std::vector<CaptureIndex> out;
  std::vector<oracle::Span> spans;
  Clock::duration engineTime{}, referenceTime{};
  for (auto _ : state) {
    for (int i = 0; i < kPatternCount; ++i) {
      auto t0 = Clock::now();
      const int64_t a = EngineWork(*engine[i], out);
      auto t1 = Clock::now();
      const int64_t b = ReferenceWork(*reference[i], lines, spans);
      auto t2 = Clock::now();
      if (a != b) return state.SkipWithError(("match counts differ for " + std::string(kPatterns[i])).c_str());
      engineTime += t1 - t0;
      referenceTime += t2 - t1;
    }
  }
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

BENCHMARK(BM_Engine)->DenseRange(0, kPatternCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->DenseRange(0, kPatternCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeoutLatency)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
