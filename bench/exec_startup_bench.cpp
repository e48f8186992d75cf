// The whole program headless: process start, window built, one-line file opened, the
// script's "quit", shutdown and exit, timed from outside; with 0 or 10 trivial approved
// plugins, so the difference is what loading plugins adds to start-up. And the same for
// the 100,000-line C file opened at line 50,000 (the typing comparison's start-up), with
// the child's CPU time (user + system) and minor page faults as counters.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zuv_child.h"

namespace {

using zuv::bench::RunZuv;

void BM_ExecQuitOneLineFile(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  std::ofstream(dir / "file.txt") << "first line\n";
  std::string reg = "[";
  for (int i = 0; i < state.range(0); ++i) {
    std::string name = "p" + std::to_string(i);
    fs::create_directories(dir / "config" / "plugins" / name);
    std::ofstream(dir / "config" / "plugins" / name / "plugin.zuv.json")
        << R"({"name": ")" << name << R"(", "version": "1", "entry": "main.lua", "permissions": {}})";
    std::ofstream(dir / "config" / "plugins" / name / "main.lua") << "local zuv = require('zuv')\n";
    reg += std::string(i ? "," : "") + R"({"name": ")" + name +
           R"(", "version": "1", "enabled": true, "grantsVersion": 2, "permissions": {}})";
  }
  std::ofstream(dir / "config" / "plugins.zuv.json") << reg << "]";
  for (auto _ : state) {
    if (!RunZuv(dir, {"--exec", "quit", "file.txt"}).ok) {
      state.SkipWithError("zuv --exec quit did not exit 0");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ExecQuitOneLineFile)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The C file of bench/nvim_compare.py.
void WriteCFile(const std::filesystem::path& path) {
  std::ofstream out(path);
  for (int i = 0; i < 100000; ++i) {
    if (i % 10 == 0)
      out << "static int f_" << i << "(int a) { /* block " << i << " */\n";
    else
      out << "  int v_" << i << " = a * " << i << " + strlen(\"s" << i << "\"); // note\n";
  }
}

void BM_ExecQuitCFileAtLine50000(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  WriteCFile(dir / "big.c");
  double cpu = 0, faults = 0;
  for (auto _ : state) {
    const auto run = RunZuv(dir, {"--exec", "quit", "big.c:50000"});
    if (!run.ok) {
      state.SkipWithError("zuv --exec quit big.c:50000 did not exit 0");
      break;
    }
    const auto& ru = run.usage;
    cpu += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    faults += double(ru.ru_minflt);
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  fs::remove_all(dir);
}
BENCHMARK(BM_ExecQuitCFileAtLine50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
