// The engine against the reference matcher on the repository's own C++ sources, line by
// line as a highlighter searches them, and the latency of a search's time-out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "matchwork/oracle/onig.h"
#include "matchwork/program_testutil.h"
#include "matchwork/regexp.h"

namespace {

using namespace zuv::matchwork;
using testutil::Asm;
namespace op = syntax::inst;

struct Pattern {
  const char* text;
  std::function<void(Asm&)> body;
};

const Pattern kPatterns[] = {
    {"\\b[0-9]+\\b",
     [](Asm& a) {
       int d = a.Set({{'0', '9'}});
       a.Emit(op::Boundary).Emit(op::Setrep, {d, 1}).Emit(op::Setloop, {d, syntax::kInfinite}).Emit(op::Boundary);
     }},
    {"//.*", [](Asm& a) { a.Emit(op::Multi, {a.String(U"//")}).Emit(op::Notoneloop, {'\n', syntax::kInfinite}); }},
    {"(?:return|while|for)\\b",
     [](Asm& a) {
       a.Jump(op::Lazybranch, "b").Emit(op::Multi, {a.String(U"return")}).Jump(op::Goto, "end");
       a.Label("b").Jump(op::Lazybranch, "c").Emit(op::Multi, {a.String(U"while")}).Jump(op::Goto, "end");
       a.Label("c").Emit(op::Multi, {a.String(U"for")}).Label("end").Emit(op::Boundary);
     }},
    {"\"(?:[^\"\\\\]|\\\\.)*\"",
     [](Asm& a) {
       int plain = a.Set({{'"', '"'}, {'\\', '\\'}, {'\n', '\n'}}, true);
       a.Emit(op::One, {'"'}).Emit(op::Nullmark).Jump(op::Goto, "end").Label("body");
       a.Jump(op::Lazybranch, "esc").Emit(op::Set, {plain}).Jump(op::Goto, "next");
       a.Label("esc").Emit(op::One, {'\\'}).Emit(op::Notone, {'\n'}).Label("next");
       a.Label("end").Jump(op::Branchmark, "body").Emit(op::One, {'"'});
     }},
};

const std::vector<std::vector<int32_t>>& SourceLines() {
  static const std::vector<std::vector<int32_t>> lines = [] {
    std::vector<std::vector<int32_t>> out;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZUV_SOURCE_DIR) / "src")) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line)) out.emplace_back(line.begin(), line.end());  // sources are ASCII
    }
    return out;
  }();
  return lines;
}

// Every match of every line, as a highlighter walks a line from left to right.
void BM_Engine(benchmark::State& state) {
  const Pattern& p = kPatterns[state.range(0)];
  Asm a;
  p.body(a);
  auto re = testutil::MustCompile(a.Finish());
  std::vector<CaptureIndex> out;
  int64_t matches = 0;
  for (auto _ : state) {
    for (const auto& line : SourceLines()) {
      for (int pos = 0; pos <= static_cast<int>(line.size());) {
        if (re->FindRunesCaptureIndicesWithMemo(line, pos, -1, nullptr, out) || out.empty()) break;
        ++matches;
        pos = static_cast<int>(out[0].RuneIndex + std::max<int64_t>(out[0].RuneLength, 1));
      }
    }
  }
  state.SetLabel(p.text);
  state.counters["matches"] = static_cast<double>(matches) / state.iterations();
}

void BM_Reference(benchmark::State& state) {
  const Pattern& p = kPatterns[state.range(0)];
  auto re = std::move(oracle::OnigRegex::Compile(p.text).value());
  std::vector<oracle::Utf8Text> lines;
  for (const auto& l : SourceLines()) lines.emplace_back(l);
  std::vector<oracle::Span> out;
  int64_t matches = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      const int n = line.RuneOf(static_cast<int>(line.bytes().size()));
      for (int pos = 0; pos <= n;) {
        if (re->Search(line, pos, out) || out.empty()) break;
        ++matches;
        pos = out[0].start + std::max(out[0].length, 1);
      }
    }
  }
  state.SetLabel(p.text);
  state.counters["matches"] = static_cast<double>(matches) / state.iterations();
}

// Both matchers on the same work, timed apart; the counter is engine time / reference time.
void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Pattern& p = kPatterns[state.range(0)];
  Asm a;
  p.body(a);
  auto re = testutil::MustCompile(a.Finish());
  auto ref = std::move(oracle::OnigRegex::Compile(p.text).value());
  std::vector<oracle::Utf8Text> utf8;
  for (const auto& l : SourceLines()) utf8.emplace_back(l);
  std::vector<CaptureIndex> out;
  std::vector<oracle::Span> spans;
  Clock::duration engine{}, reference{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& line : SourceLines())
      for (int pos = 0; pos <= static_cast<int>(line.size());) {
        if (re->FindRunesCaptureIndicesWithMemo(line, pos, -1, nullptr, out) || out.empty()) break;
        pos = static_cast<int>(out[0].RuneIndex + std::max<int64_t>(out[0].RuneLength, 1));
      }
    auto t1 = Clock::now();
    for (const auto& line : utf8) {
      const int n = line.RuneOf(static_cast<int>(line.bytes().size()));
      for (int pos = 0; pos <= n;) {
        if (ref->Search(line, pos, spans) || spans.empty()) break;
        pos = spans[0].start + std::max(spans[0].length, 1);
      }
    }
    auto t2 = Clock::now();
    engine += t1 - t0;
    reference += t2 - t1;
  }
  state.SetLabel(p.text);
  state.counters["ratio"] = static_cast<double>(engine.count()) / static_cast<double>(reference.count());
}

// How long a catastrophic search with a 20 ms time-out really runs.
void BM_TimeoutLatency(benchmark::State& state) {
  Asm a;
  a.Emit(op::Setmark).Label("body").Emit(op::Onerep, {'a', 1}).Emit(op::Oneloop, {'a', syntax::kInfinite});
  a.Jump(op::Branchmark, "body").Emit(op::One, {'b'});
  auto re = testutil::MustCompile(a.Finish(), {OptionMaxBacktrackingStackSize(-1)});
  re->MatchTimeout = std::chrono::milliseconds(20);
  std::vector<int32_t> text(40, 'a');
  std::vector<CaptureIndex> out;
  for (auto _ : state) {
    auto err = re->FindRunesCaptureIndicesWithMemo(text, 0, -1, nullptr, out);
    if (!err) state.SkipWithError("no time-out");
  }
}

BENCHMARK(BM_Engine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeoutLatency)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
