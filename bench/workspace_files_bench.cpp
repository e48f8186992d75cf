// Quick open's file listing: workspace::ListFiles over a generated git repository of
// 100,000 files, once per strategy (rg; git's file list; the walk), each forced by a PATH
// holding only the programs it may use. Anchor: `rg --files --null` run directly.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/exec.h"
#include "base/process.h"
#include "base/tempdir.h"
#include "workspace/files.h"

namespace {

namespace fs = std::filesystem;

// Shared by every benchmark in the file through Repo(). The programs are looked up once, and a
// name that was not found is kept as an empty string, which binWith skips.
struct Fixture {
  zuv::base::TempDir dir{"zuv-files-bench"};
  std::string repo, rg, git;
  std::string path;  // the PATH the process started with
};

// Built on the first call and kept until the process exits, so the cost of generating the files is
// paid once. The benchmarks call it before their timed loops, and listWith also calls it before
// changing PATH, because the lookups and the saved path need the original value.
Fixture& Repo() {
  static std::unique_ptr<Fixture> f = [] {
    auto f = std::make_unique<Fixture>();
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    f->path = getenv("PATH") ? getenv("PATH") : "";
    f->rg = zuv::base::LookPath("rg").value_or("");
    f->git = zuv::base::LookPath("git").value_or("");
    f->repo = f->dir.Join("repo");
    for (int i = 0; i < 100000; i++) {
      // Spreads the files over 10 top folders of 100 folders with 100 files each: i = 12345 gives
      // d1/e23/f12345.txt.
      std::string rel = fmt::format("d{}/e{}/f{}.txt", i / 10000, (i / 100) % 100, i);
      fs::create_directories(fs::path(f->repo + "/" + rel).parent_path());
      std::ofstream(f->repo + "/" + rel) << i << '\n';
    }
    zuv::base::Command c;
    c.Program = f->git;
    c.Dir = f->repo;
    // Keeps the machine's system and home git configuration, such as a global ignore file, from
    // changing the repository.
    c.EnvAdd = {"GIT_CONFIG_NOSYSTEM=1", "HOME=" + f->dir.path()};
    c.Mode = zuv::base::Capture::Status;
    // init has to come first, since add needs a repository. No commit follows: the index alone
    // makes the files tracked.
    for (auto args : {std::vector<std::string>{"init", "-q", "."}, std::vector<std::string>{"add", "-A"}}) {
      c.Args = args;
      zuv::base::Run(c);
    }
    return f;
  }();
  return *f;
}

// A PATH folder with links to the given programs only.
std::string binWith(Fixture& f, const std::string& name, std::initializer_list<std::string> programs) {
  std::string bin = f.dir.Join("bin-" + name);
  // The library may call a benchmark function several times while it settles the iteration count.
  // An existing folder is reused, because create_symlink throws when the link is already there.
  if (!fs::exists(bin)) {
    fs::create_directories(bin);
    for (const auto& p : programs)
      if (!p.empty()) fs::create_symlink(p, bin + "/" + fs::path(p).filename().string());
  }
  return bin;
}

void listWith(benchmark::State& state, const std::string& bin) {
  Fixture& f = Repo();
  // The environment belongs to the whole process, so the original PATH is put back after the loop
  // for whatever runs next.
  setenv("PATH", bin.c_str(), 1);
  size_t n = 0;
  for (auto _ : state) {
    auto files = zuv::workspace::ListFiles(zuv::base::Context::Background(), {f.repo}, {});
    n = files.size();
    benchmark::DoNotOptimize(files);
  }
  setenv("PATH", f.path.c_str(), 1);
  state.counters["files"] = static_cast<double>(n);
}

void BM_ListFilesRg(benchmark::State& state) {
  Fixture& f = Repo();
  listWith(state, binWith(f, "rg", {f.rg, f.git}));
}
// Real time is the measure because work done in child processes does not count towards this
// process's CPU time.
BENCHMARK(BM_ListFilesRg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListFilesGit(benchmark::State& state) {
  Fixture& f = Repo();
  listWith(state, binWith(f, "git", {f.git}));
}
BENCHMARK(BM_ListFilesGit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListFilesWalk(benchmark::State& state) {
  Fixture& f = Repo();
  // An empty folder as PATH means neither rg nor git can be found.
  listWith(state, binWith(f, "none", {}));
}
BENCHMARK(BM_ListFilesWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgFilesAnchor(benchmark::State& state) {
  Fixture& f = Repo();
  zuv::base::Command c;
  c.Program = f.rg;
  c.Args = {"--files", "--null", "--glob", "!.git"};
  c.Dir = f.repo;
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = zuv::base::Run(c);
    // Counts raw output, so this counter is in bytes and not comparable with the "files" counter
    // of the other benchmarks.
    bytes = r.Output.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RgFilesAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
