// Quick open's ranking as it runs on each keystroke: ui::fuzzyFilterFiles over 100,000
// generated workspace paths with queries of 1, 3 and 8 characters; `fzf --filter` over
// the same list (read from a file, its output discarded) is the anchor.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "base/exec.h"
#include "base/process.h"
#include "base/tempdir.h"
#include "ui/panels/fuzzy.h"

namespace {

const char* const kQueries[] = {"m", "wid", "srcpanel"};

const std::vector<zuv::ui::PaletteFile>& Files() {
  static const std::vector<zuv::ui::PaletteFile> files = [] {
    const char* tops[] = {"src", "docs", "tests", "vendor", "tools", "assets"};
    const char* mids[] = {"ui", "core", "panels", "widgets", "model", "net", "io", "util"};
    const char* names[] = {"main", "widget", "buffer", "render", "parser", "config", "search", "palette"};
    const char* exts[] = {".cpp", ".h", ".md", ".json", ".txt"};
    std::vector<zuv::ui::PaletteFile> out;
    out.reserve(100000);
    for (int i = 0; out.size() < 100000; ++i) {
      std::string rel = fmt::format("{}/{}/{}{}/{}_{}{}", tops[i % 6], mids[(i / 6) % 8], mids[(i / 48) % 8], i / 384,
                                    names[(i * 7) % 8], i, exts[(i / 3) % 5]);
      out.push_back({rel, "/work/" + rel});
    }
    return out;
  }();
  return files;
}

void BM_FuzzyFilterFiles(benchmark::State& state) {
  const auto& files = Files();
  const char* q = kQueries[state.range(0)];
  size_t rows = 0;
  for (auto _ : state) {
    auto out = zuv::ui::fuzzyFilterFiles(files, q, 100);
    rows = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(q);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FuzzyFilterFiles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

const std::string& ListFile() {
  // Removed with the folder when the benchmark exits.
  static std::unique_ptr<zuv::base::TempDir> dir = [] {
    auto d = std::make_unique<zuv::base::TempDir>("zuv-palette-bench");
    std::string text;
    for (const auto& f : Files()) text += f.Rel + "\n";
    d->WriteFile("files.txt", text);
    return d;
  }();
  static const std::string path = dir->path() + "/files.txt";
  return path;
}

void BM_FzfFilter(benchmark::State& state) {
  auto fzf = zuv::base::LookPath("fzf");
  if (!fzf) {
    state.SkipWithError("fzf is not installed");
    return;
  }
  const char* q = kQueries[state.range(0)];
  zuv::base::Command cmd;
  cmd.Program = "/bin/sh";
  // fzf reads the list from standard input; the shell redirects it from the file.
  cmd.Args = {"-c", "exec \"$0\" --filter \"$1\" < \"$2\" > /dev/null", *fzf, q, ListFile()};
  for (auto _ : state) {
    auto r = zuv::base::Run(cmd);
    if (r.Err) state.SkipWithError(r.Err.message().c_str());
  }
  state.SetLabel(q);
}
BENCHMARK(BM_FzfFilter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
