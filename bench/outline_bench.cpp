// The local outlines run on the UI loop at every refresh of the Outline panel:
// goSymbols over a 1 MiB Go file made from the shipped Go sources, and markdownSymbols
// over a document of 10,000 headings. Skipped with a message without Go sources.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/lspfeatures/outline.h"

namespace {

using namespace zuv;

// The standard library's own sources, concatenated up to 1 MiB, each file's package
// clause after the first dropped so the whole parses as one file.
std::string goSources() {
  std::string out = "package bench\n";
  for (const char* root : {"/usr/lib/go/src", "/usr/share/go/src", "/usr/local/go/src"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && out.size() < (1u << 20); it.increment(ec)) {
      const auto& p = it->path();
      if (p.extension() != ".go" || p.string().find("testdata") != std::string::npos) continue;
      std::ifstream in(p);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      const size_t pkg = text.find("\npackage ");
      if (text.rfind("package ", 0) == 0)
        text = text.substr(text.find('\n'));
      else if (pkg != std::string::npos)
        text = text.substr(text.find('\n', pkg + 1));
      out += text;
    }
    if (out.size() >= (1u << 20)) break;
  }
  return out.size() >= (1u << 20) ? out.substr(0, 1u << 20) : std::string();
}

void GoSymbols_1MiB(benchmark::State& state) {
  static const std::string src = goSources();
  if (src.empty()) {
    state.SkipWithError("no Go sources installed (/usr/lib/go/src)");
    return;
  }
  size_t n = 0;
  for (auto _ : state) n = app::goSymbols(src).size();
  state.counters["symbols"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(GoSymbols_1MiB)->Unit(benchmark::kMillisecond);

void MarkdownSymbols_10000Headings(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; i++) {
    lines.push_back(std::string(static_cast<size_t>(1 + i % 4), '#') + " Heading " + std::to_string(i));
    lines.push_back("Some text under the heading, with `code` and a [link](x).");
    if (i % 50 == 0) {
      lines.push_back("```");
      lines.push_back("# not a heading");
      lines.push_back("```");
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(app::markdownSymbols(lines));
}
BENCHMARK(MarkdownSymbols_10000Headings)->Unit(benchmark::kMillisecond);

}  // namespace
