// Lines per second of the line tokenizer with the embedded grammars, over generated
// C, TypeScript, Markdown and JSON text and over six real files of the machine (the
// files bench/tokenize_reference.mjs gives the reference tokenizer), and of a whole-file
// highlight through the highlighter (tokens, styles and runs of every line, as a first
// draw of a file does); and the cost of opening a grammar cold: decoding it and what
// it includes, and tokenizing a first line.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cold_registry.h"
#include "highlight/highlighter.h"
#include "textmate/document.h"
#include "textmate/grammars/grammars.h"
#include "textmate/registry.h"

namespace {

using namespace zuv;

std::vector<std::string> CText(int n) {
  std::vector<std::string> out{"#include <stdio.h>", "/* A generated file. */"};
  for (int i = 0; out.size() < size_t(n); i++) {
    out.push_back("static int f" + std::to_string(i) + "(const char *s, int n) {");
    out.push_back("  // count the letters of s");
    out.push_back("  int total = 0x" + std::to_string(i) + ";");
    out.push_back("  for (int k = 0; k < n; k++) total += s[k] == 'a' ? 1 : 2;");
    out.push_back("  printf(\"%d %s\\n\", total, \"done\");");
    out.push_back("  return total;");
    out.push_back("}");
  }
  return out;
}

std::vector<std::string> TsText(int n) {
  std::vector<std::string> out{"import { readFile } from 'node:fs/promises';"};
  for (int i = 0; out.size() < size_t(n); i++) {
    out.push_back("export class Item" + std::to_string(i) + "<T extends object> implements Thing {");
    out.push_back("  private readonly values: Map<string, T[]> = new Map();");
    out.push_back("  async load(path: string): Promise<number> {");
    out.push_back("    const text = await readFile(path, 'utf8'); // read");
    out.push_back("    return text.split(/\\r?\\n/).filter((l) => l.length > 0).length * " + std::to_string(i) + ";");
    out.push_back("  }");
    out.push_back("}");
  }
  return out;
}

std::vector<std::string> MdText(int n) {
  std::vector<std::string> out;
  for (int i = 0; out.size() < size_t(n); i++) {
    out.push_back("## Section " + std::to_string(i));
    out.push_back("");
    out.push_back("Some *emphasis*, **strong text**, `code` and a [link](https://example.com/" + std::to_string(i) + ").");
    out.push_back("- a list item with _words_");
    out.push_back("> a quote");
    out.push_back("```c");
    out.push_back("int x = " + std::to_string(i) + ";");
    out.push_back("```");
  }
  return out;
}

std::vector<std::string> JsonText(int n) {
  std::vector<std::string> out{"["};
  for (int i = 0; out.size() < size_t(n); i++)
    out.push_back("  {\"id\": " + std::to_string(i) + ", \"name\": \"item\\u0041\", \"tags\": [true, null, 1.5e3]},");
  out.push_back("  {}");
  out.push_back("]");
  return out;
}

std::shared_ptr<textmate::Grammar> EmbeddedGrammar(const char* id) {
  auto info = textmate::grammars::InfoForID(id);
  textmate::RegistryOptions o;
  o.LoadGrammar = [](const std::string& scope) { return textmate::grammars::Load(scope); };
  o.HasGrammar = [](const std::string& scope) { return textmate::grammars::Has(scope); };
  auto registry = textmate::Registry::NewRegistry(std::move(o));
  return registry->LoadGrammar(info->ScopeName).value();
}

void Tokenize(benchmark::State& st, const char* id, std::vector<std::string> (*gen)(int)) {
  auto grammar = EmbeddedGrammar(id);
  const auto lines = gen(2000);
  for (auto _ : st) {
    textmate::StatePtr state;
    for (const auto& l : lines) state = grammar->TokenizeLineWithOptions(l, state, {}).RuleStack;
  }
  st.counters["lines_per_second"] =
      benchmark::Counter(double(lines.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

void Highlight(benchmark::State& st, const char* path, std::vector<std::string> (*gen)(int)) {
  const auto lines = gen(2000);
  size_t spans = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto h = highlight::New(path);  // a fresh highlighter: nothing cached
    st.ResumeTiming();
    for (size_t i = 0; i < lines.size(); ++i) {
      auto s = h->HighlightLineAt(lines, int64_t(i));
      spans += s ? s->size() : 0;
    }
  }
  benchmark::DoNotOptimize(spans);
  st.counters["lines_per_second"] =
      benchmark::Counter(double(lines.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

std::vector<std::string> FileLines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
  }
  return out;
}

void TokenizeFile(benchmark::State& st, const char* id, const char* path) {
  const auto lines = FileLines(path);
  if (lines.empty()) {
    st.SkipWithError("file missing");
    return;
  }
  textmate::RegistryOptions o;
  o.LoadGrammar = [](const std::string& scope) { return textmate::grammars::Load(scope); };
  o.HasGrammar = [](const std::string& scope) { return textmate::grammars::Has(scope); };
  auto registry = textmate::Registry::NewRegistry(std::move(o));
  auto grammar = registry->LoadGrammar(textmate::grammars::InfoForID(id)->ScopeName).value();
  for (auto _ : st) {
    textmate::StatePtr state;
    for (const auto& l : lines) state = grammar->TokenizeLineWithOptions(l, state, {}).RuleStack;
  }
  st.counters["lines_per_second"] =
      benchmark::Counter(double(lines.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

// A fresh asset cache and registry each time: nothing decoded or compiled before.
void OpenGrammar(benchmark::State& st, const char* id, const char* firstLine) {
  const std::string scope = textmate::grammars::InfoForID(id)->ScopeName;
  for (auto _ : st) {
    bench::coldRegistry cold;
    auto grammar = cold.registry->LoadGrammar(scope).value();
    benchmark::DoNotOptimize(grammar->TokenizeLineWithOptions(firstLine, nullptr, {}).Tokens.size());
    st.counters["grammars_decoded"] = cold.assets->decodesForTesting();
  }
}

BENCHMARK_CAPTURE(TokenizeFile, stdio_h, "c", "/usr/include/stdio.h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TokenizeFile, sqlite3_h, "c", "/usr/include/sqlite3.h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TokenizeFile, pydecimal_py, "python", "/usr/lib/python3.11/_pydecimal.py")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TokenizeFile, definitions_js, "javascript",
                  "/usr/lib/node_modules/npm/node_modules/@npmcli/config/lib/definitions/definitions.js")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TokenizeFile, changelog_md, "markdown", "/usr/share/doc/nodejs/changelogs/CHANGELOG_V18.md")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TokenizeFile, iso_639_3_json, "json", "/usr/share/iso-codes/json/iso_639-3.json")
    ->Unit(benchmark::kMillisecond);

// Only the decode, and the grammar's root rules made: what a view waits for before its
// first coloured line asks for patterns.
void DecodeGrammar(benchmark::State& st, const char* id) {
  const std::string scope = textmate::grammars::InfoForID(id)->ScopeName;
  for (auto _ : st) {
    bench::coldRegistry cold;
    auto grammar = cold.registry->LoadGrammar(scope).value();
    std::lock_guard lock(grammar->mu);
    grammar->ensureRootCompiled();
  }
}

BENCHMARK_CAPTURE(DecodeGrammar, c, "c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeGrammar, cpp, "cpp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenGrammar, c, "c", "#include <stdio.h>")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenGrammar, cpp, "cpp", "#include <stdio.h>")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenGrammar, markdown, "markdown", "# Title")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Highlight, c, "gen.c", CText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Highlight, typescript, "gen.ts", TsText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Highlight, markdown, "gen.md", MdText)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Tokenize, c, "c", CText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tokenize, typescript, "typescript", TsText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tokenize, markdown, "markdown", MdText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tokenize, json, "json", JsonText)->Unit(benchmark::kMillisecond);

// A one-line edit deep in a fully tokenized 100,000-line C document, and that line
// tokenized again: the cost must not grow with the line number.
void BM_DocumentEditAtLine(benchmark::State& st) {
  textmate::Document d(EmbeddedGrammar("c"), {});
  const auto lines = CText(100000);
  d.SetLines(lines);
  d.StateAt(int64_t(lines.size()));
  const int64_t at = st.range(0);
  bool typed = false;
  for (auto _ : st) {
    typed = !typed;
    (void)d.ReplaceLines(at, at + 1, std::vector<std::string>{typed ? lines[size_t(at)] + "x" : lines[size_t(at)]});
    benchmark::DoNotOptimize(d.Line(at));
  }
}
BENCHMARK(BM_DocumentEditAtLine)->Arg(1)->Arg(50000)->Arg(99990)->Unit(benchmark::kMicrosecond);

// A C line behind a run of N word characters, inside an open block as in the generated
// file, edited and tokenized again: patterns that look for a call or a member access
// start inside the run at every position.
void BM_DocumentEditBehindAWordRun(benchmark::State& st) {
  textmate::Document d(EmbeddedGrammar("c"), {});
  d.setCacheCapacityForTesting(0);  // every edit is new text while typing
  const std::string line = std::string(size_t(st.range(0)), 'x') + "  int v_1 = a * 1 + strlen(\"s1\"); // note";
  d.SetLines(std::vector<std::string>{"static int f_0(int a) { /* block 0 */", line});
  bool typed = false;
  for (auto _ : st) {
    typed = !typed;
    (void)d.ReplaceLines(1, 2, std::vector<std::string>{typed ? "x" + line : line});
    benchmark::DoNotOptimize(d.Line(1));
  }
}
BENCHMARK(BM_DocumentEditBehindAWordRun)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The line typed into in the whole-process typing run: line 50,000 of the generated C
// file (bench/nvim_compare.py's c_file) with N 'x' typed before its text, in the window
// the provisional highlight tokenizes: a line that starts at column 0 is its own
// anchor, so the line alone from the grammar's initial state. Shape 1 types the run in
// the middle, after the '=': the window then starts at the block's first line above.
// Shape 2 is line 1, the first block's head, with the run typed before it.
// Each iteration types one more 'x' and tokenizes the line, cache off; with cold set,
// 32 MiB are written between keys off the clock, as the frame and the pause between
// keys of the whole-process run leave the tokenizer's data out of the core's caches.
void TypeIntoCLine(benchmark::State& st, int shape, bool cold) {
  constexpr int kLine = 49999, kBlock = 49990;
  const std::string k = std::to_string(kLine);
  const bool middle = shape == 1;
  const std::string head = middle ? "  int v_" + k + " = " : "";
  const std::string tail = shape == 2 ? "static int f_0(int a) { /* block 0 */"
                                      : (middle ? "" : "  int v_" + k + " = ") + "a * " + k + " + strlen(\"s" + k +
                                            "\"); // note";
  std::vector<std::string> lines;
  if (middle) {
    lines.push_back("static int f_" + std::to_string(kBlock) + "(int a) { /* block " + std::to_string(kBlock) + " */");
    for (int i = kBlock + 1; i < kLine; i++) {
      const std::string n = std::to_string(i);
      lines.push_back("  int v_" + n + " = a * " + n + " + strlen(\"s" + n + "\"); // note");
    }
  }
  const std::string run(size_t(st.range(0)), 'x');
  lines.push_back(head + run + tail);
  textmate::Document d(EmbeddedGrammar("c"), {});
  d.setCacheCapacityForTesting(0);
  d.SetLines(lines);
  const int64_t at = int64_t(lines.size()) - 1;
  std::vector<char> evict(cold ? size_t(32) << 20 : 0);
  bool typed = false;
  for (auto _ : st) {
    if (cold) {
      st.PauseTiming();
      for (size_t i = 0; i < evict.size(); i += 64) evict[i]++;
      benchmark::ClobberMemory();
      st.ResumeTiming();
    }
    typed = !typed;
    (void)d.ReplaceLines(at, at + 1, std::vector<std::string>{head + run + (typed ? "x" : "") + tail});
    benchmark::DoNotOptimize(d.Line(at));
  }
}
void BM_TypeIntoCLine(benchmark::State& st) { TypeIntoCLine(st, int(st.range(1)), false); }
BENCHMARK(BM_TypeIntoCLine)
    ->ArgsProduct({{250, 1000, 2000}, {0, 1}})
    ->ArgNames({"x", "middle"})
    ->Unit(benchmark::kMicrosecond);
// Lines 1 and 50,000 as typed in the whole-process run, with the caches cold.
void BM_TypeIntoCLineCold(benchmark::State& st) { TypeIntoCLine(st, st.range(1) == 1 ? 2 : 0, true); }
BENCHMARK(BM_TypeIntoCLineCold)
    ->ArgsProduct({{250, 2000}, {1, 50000}})
    ->ArgNames({"x", "line"})
    ->Unit(benchmark::kMicrosecond);


// The whole typed run of the whole-process typing benchmark, as the document on the
// typed line sees it: line 50,000 of the generated C file is its own provisional
// window (it starts at column 0 once typed into), and each of N keys puts one more 'x'
// before its text and tokenizes it, with the document's cache as the editor sets it.
// Time and the counters are per key; run it under callgrind for instructions per key.
void BM_TypedRunIntoCLine(benchmark::State& st) {
  const std::string tail = "  int v_49999 = a * 49999 + strlen(\"s49999\"); // note";
  const auto keys = int(st.range(0));
  const auto grammar = EmbeddedGrammar("c");
  int64_t cached = 0;
  for (auto _ : st) {
    textmate::Document d(grammar, {});
    d.SetLines(std::vector<std::string>{tail});
    benchmark::DoNotOptimize(d.SharedLine(0));
    std::string line = tail;
    for (int k = 0; k < keys; k++) {
      line.insert(line.begin(), 'x');
      (void)d.ReplaceLines(0, 1, std::vector<std::string>{line});
      benchmark::DoNotOptimize(d.SharedLine(0));
    }
    cached = d.cachedResultsForTesting();
  }
  st.SetItemsProcessed(st.iterations() * keys);
  st.counters["cached"] = double(cached);
}
BENCHMARK(BM_TypedRunIntoCLine)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same keys typed at three cursors on lines 10 apart, as the highlighter hands a
// frame's edit to the document: one range over the three lines. "cached" is the
// document's cached results at the end.
void BM_TypedAtThreeCursors(benchmark::State& st) {
  const auto keys = int(st.range(0));
  const auto grammar = EmbeddedGrammar("c");
  std::vector<buffer::Line> lines;
  for (const std::string& l : CText(40)) lines.emplace_back(l);
  int64_t cached = 0;
  for (auto _ : st) {
    textmate::Document d(grammar, {});
    d.SetLines(lines);
    benchmark::DoNotOptimize(d.SharedLine(39));
    std::vector<buffer::Line> text = lines;
    for (int k = 0; k < keys; k++) {
      for (size_t at : {10, 20, 30}) text[at] = buffer::Line::Concat("x", text[at].view());
      (void)d.ReplaceLines(10, 31, std::vector<buffer::Line>(text.begin() + 10, text.begin() + 31));
      for (int64_t at : {10, 20, 30}) benchmark::DoNotOptimize(d.SharedLine(at));
    }
    cached = d.cachedResultsForTesting();
  }
  st.SetItemsProcessed(st.iterations() * keys);
  st.counters["cached"] = double(cached);
}
BENCHMARK(BM_TypedAtThreeCursors)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
