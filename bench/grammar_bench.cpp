// Grammar patterns as the highlighter's scanner runs them: every pattern of five bundled
// grammars (c, python, javascript, markdown, json) searched from every start position of
// every line of real texts (system headers, the Python standard library, JavaScript,
// Markdown and JSON files found on the machine or in the repository), the first match
// taken each time. The engine gets the translated pattern with the scanner's options and
// a memo per line; Oniguruma gets the pattern as written. Both run in one process,
// interleaved pattern by pattern, and only patterns whose results agree count. The
// counters are Oniguruma time / engine time per grammar and overall (above 1: the engine
// is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "matchwork/oracle/onig.h"
#include "matchwork/regexp.h"
#include "textmate/oniguruma/grammar_testutil.h"
#include "textmate/oniguruma/translate.h"

namespace {

using namespace zuv::matchwork;
namespace fs = std::filesystem;
namespace onig = zuv::textmate::oniguruma;
using Clock = std::chrono::steady_clock;

constexpr size_t kLinesPerGrammar = 400;
constexpr size_t kMaxLineLength = 160;

struct Source {
  std::string dir;
  std::vector<std::string> extensions;
  bool recursive = false;
};

struct GrammarText {
  const char* id;
  std::vector<Source> sources;
};

std::string Root(const char* rel) { return std::string(ZUV_SOURCE_DIR) + "/" + rel; }

const std::vector<GrammarText>& Grammars() {
  static const std::vector<GrammarText> g = {
      {"c", {{"/usr/include", {".h"}}}},
      {"python", {{"/usr/lib/python3.11", {".py"}}, {"/usr/lib/python3", {".py"}, true}}},
      {"javascript",
       {{Root("scripts"), {".mjs", ".js"}}, {"/usr/lib/node_modules/npm/lib", {".js"}, true},
        {"/usr/share/nodejs", {".js"}, true}}},
      {"markdown", {{Root(""), {".md"}}, {Root("docs"), {".md"}}, {"/usr/share/doc/nodejs", {".md"}, true}}},
      {"json", {{Root(""), {".json"}}, {Root("src/i18n"), {".json"}}, {Root("node_modules/tm-themes/themes"), {".json"}}}},
  };
  return g;
}

std::vector<int32_t> Runes(const std::string& s) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    out.push_back(zuv::base::DecodeRune(s, i, &len));
    i += len > 0 ? len : 1;
  }
  return out;
}

// The first lines of the sources' files, in name order, each with its "\n"; lines
// longer than kMaxLineLength are cut (a highlighter's line budget does much the same).
std::vector<std::vector<int32_t>> ReadLines(const GrammarText& g) {
  std::vector<fs::path> files;
  for (const auto& s : g.sources) {
    std::error_code ec;
    if (!fs::is_directory(s.dir, ec)) continue;
    auto take = [&](const fs::directory_entry& e) {
      if (!e.is_regular_file()) return;
      const auto ext = e.path().extension().string();
      if (std::find(s.extensions.begin(), s.extensions.end(), ext) != s.extensions.end()) files.push_back(e.path());
    };
    if (s.recursive) {
      for (const auto& e : fs::recursive_directory_iterator(s.dir, ec)) take(e);
    } else {
      for (const auto& e : fs::directory_iterator(s.dir, ec)) take(e);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<int32_t>> lines;
  // Spread over the files: at most 60 lines from each.
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    for (int n = 0; n < 60 && std::getline(in, line) && lines.size() < kLinesPerGrammar; ++n) {
      if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
      lines.push_back(Runes(line + "\n"));
    }
    if (lines.size() >= kLinesPerGrammar) break;
  }
  return lines;
}

struct Pattern {
  std::string source;
  std::shared_ptr<Regexp> engine;
  std::unique_ptr<oracle::OnigRegex> reference;
};

struct Workload {
  std::string id;
  std::vector<std::vector<int32_t>> lines;
  std::vector<oracle::Utf8Text> texts;
  std::vector<Pattern> patterns;
  int skipped = 0;  // untranslatable, uncompilable or disagreeing
};

// One search per start position of every line: the first match's group spans folded
// into a checksum.
uint64_t EngineScan(const Regexp& re, const std::vector<std::vector<int32_t>>& lines,
                    std::vector<CaptureIndex>& out) {
  uint64_t sum = 0;
  for (const auto& line : lines) {
    const int n = static_cast<int>(line.size());
    const int last = re.LastPossibleStart(line);
    auto memo = re.NewSearchMemo();
    for (int pos = 0; pos <= n; ++pos) {
      if (pos > last) {
        sum = sum * 31 + 1;
        continue;
      }
      if (re.FindRunesCaptureIndicesWithMemo(line, 1, pos, -1, memo.get(), out) || out.empty()) {
        sum = sum * 31 + 1;
        continue;
      }
      for (const auto& c : out) sum = sum * 31 + static_cast<uint64_t>(c.RuneIndex * 1000 + c.RuneLength);
    }
  }
  return sum;
}

uint64_t ReferenceScan(oracle::OnigRegex& re, const std::vector<oracle::Utf8Text>& texts,
                       std::vector<oracle::Span>& out) {
  uint64_t sum = 0;
  for (const auto& t : texts) {
    const int n = t.RuneOf(static_cast<int>(t.bytes().size()));
    for (int pos = 0; pos <= n; ++pos) {
      if (re.Search(t, pos, out) || out.empty()) {
        sum = sum * 31 + 1;
        continue;
      }
      for (const auto& s : out) sum = sum * 31 + static_cast<uint64_t>(s.start * 1000 + s.length);
    }
  }
  return sum;
}

std::vector<Workload>& Workloads() {
  static auto* all = [] {
    auto* w = new std::vector<Workload>;
    std::vector<CaptureIndex> caps;
    std::vector<oracle::Span> spans;
    // ZUV_GRAMMAR=<id> keeps one grammar (for profiling).
    const char* only = std::getenv("ZUV_GRAMMAR");
    for (const auto& g : Grammars()) {
      if (only && std::string_view(only) != g.id) continue;
      Workload load;
      load.id = g.id;
      load.lines = ReadLines(g);
      for (const auto& l : load.lines) load.texts.emplace_back(l);
      std::set<std::string> seen;
      for (const auto& gp : onig::testing::GrammarPatterns(g.id)) {
        const std::string source = onig::testing::AsScanned(gp);
        if (!seen.insert(source).second) continue;
        auto t = onig::Translate(source);
        auto engine = Compile(t.text, Multiline, OptionMaintainCaptureOrder(), OptionMaxBacktrackingStackSize(2097152));
        auto ref = oracle::OnigRegex::CompileRuby(source);
        if ((t.err && !onig::IsPartialTranslation(t.err)) || !engine.ok() || !ref.ok()) {
          ++load.skipped;
          continue;
        }
        (*engine)->MatchTimeout = std::chrono::milliseconds(20);
        if (EngineScan(**engine, load.lines, caps) != ReferenceScan(**ref, load.texts, spans)) {
          if (std::getenv("ZUV_GRAMMAR_DISAGREE")) std::fprintf(stderr, "disagree %s %s\n", g.id, source.c_str());
          ++load.skipped;
          continue;
        }
        load.patterns.push_back({source, std::move(*engine), std::move(*ref)});
      }
      w->push_back(std::move(load));
    }
    return w;
  }();
  return *all;
}

void BM_GrammarScan(benchmark::State& state) {
  auto& loads = Workloads();
  std::vector<CaptureIndex> caps;
  std::vector<oracle::Span> spans;
  std::map<std::string, std::pair<Clock::duration, Clock::duration>> times;  // engine, reference
  for (auto _ : state) {
    for (auto& load : loads) {
      auto& [engineTime, referenceTime] = times[load.id];
      for (auto& p : load.patterns) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(EngineScan(*p.engine, load.lines, caps));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(ReferenceScan(*p.reference, load.texts, spans));
        auto t2 = Clock::now();
        engineTime += t1 - t0;
        referenceTime += t2 - t1;
      }
    }
  }
  // ZUV_GRAMMAR_TOP=<n> prints the n patterns that lose the most time to Oniguruma.
  if (const char* top = std::getenv("ZUV_GRAMMAR_TOP")) {
    struct Loss {
      double engineMs, referenceMs;
      std::string grammar, pattern;
    };
    std::vector<Loss> losses;
    for (auto& load : loads) {
      for (auto& p : load.patterns) {
        auto t0 = Clock::now();
        EngineScan(*p.engine, load.lines, caps);
        auto t1 = Clock::now();
        ReferenceScan(*p.reference, load.texts, spans);
        auto t2 = Clock::now();
        losses.push_back({std::chrono::duration<double, std::milli>(t1 - t0).count(),
                          std::chrono::duration<double, std::milli>(t2 - t1).count(), load.id, p.source});
      }
    }
    std::sort(losses.begin(), losses.end(), [](const Loss& a, const Loss& b) {
      return a.engineMs - a.referenceMs > b.engineMs - b.referenceMs;
    });
    for (int i = 0; i < std::atoi(top) && i < static_cast<int>(losses.size()); ++i) {
      std::fprintf(stderr, "%8.2f %8.2f %s %s\n", losses[i].engineMs, losses[i].referenceMs, losses[i].grammar.c_str(),
                   losses[i].pattern.substr(0, 200).c_str());
    }
  }
  Clock::duration engineAll{}, referenceAll{};
  for (auto& load : loads) {
    const auto& [e, r] = times[load.id];
    engineAll += e;
    referenceAll += r;
    state.counters[load.id] = static_cast<double>(r.count()) / static_cast<double>(std::max<int64_t>(e.count(), 1));
    state.counters[load.id + "_patterns"] = static_cast<double>(load.patterns.size());
    state.counters[load.id + "_lines"] = static_cast<double>(load.lines.size());
  }
  state.counters["overall"] =
      static_cast<double>(referenceAll.count()) / static_cast<double>(std::max<int64_t>(engineAll.count(), 1));
}

// The engine's side alone, for profiles.
void BM_EngineOnly(benchmark::State& state) {
  auto& loads = Workloads();
  std::vector<CaptureIndex> caps;
  for (auto _ : state)
    for (auto& load : loads)
      for (auto& p : load.patterns) benchmark::DoNotOptimize(EngineScan(*p.engine, load.lines, caps));
}

BENCHMARK(BM_EngineOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrammarScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
