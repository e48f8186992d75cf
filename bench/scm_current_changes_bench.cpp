// The current-changes read of a working tree with 200 modified files of 500 lines, three
// changes each: every change read from git, line diffs built, the fingerprint and the
// summary. The anchor is "git diff HEAD" of the same repository.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/sourcecontrol/current_changes.h"
#include "core/buffer/line.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "scm_files.h"

namespace {

using zuv::git::testing::Repo;

void BM_GitDiffHeadAnchor(benchmark::State& state) {
  Repo& repo = zuv::bench::scmEditedTree();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"diff", "HEAD"}));
}
BENCHMARK(BM_GitDiffHeadAnchor)->Unit(benchmark::kMillisecond);

void BM_ReadCurrentChanges(benchmark::State& state) {
  Repo& repo = zuv::bench::scmEditedTree();
  zuv::git::Provider provider;
  auto found = provider.Discover(zuv::base::Context::Background(), repo.root);
  if (!found.ok()) {
    state.SkipWithError(found.error().message().c_str());
    return;
  }
  auto changes = (*found)->Changes(zuv::base::Context::Background());
  zuv::app::repositorySource src;
  src.repository = *found;
  src.root = repo.root;
  std::string summary;
  for (auto _ : state) {
    auto r = zuv::app::readCurrentChanges(zuv::base::Context::Background(), src, "", "tab", 1, 1, *changes);
    if (r.Err) {
      state.SkipWithError(r.Err.message().c_str());
      return;
    }
    summary = r.Summary;
  }
  state.SetLabel(summary);
}
BENCHMARK(BM_ReadCurrentChanges)->Unit(benchmark::kMillisecond);

// Text shaped like a C header of about `size` bytes: declarations, macros and comments
// of uneven lengths.
std::string headerText(std::mt19937& rng, size_t size, int f) {
  std::string out;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int i = 0; out.size() < size; ++i) {
    switch (pick(6)) {
      case 0: out += fmt::format("/* {} {} */", std::string(10 + pick(60), 'x'), i); break;
      case 1: out += fmt::format("#define F{}_NAME_{} 0x{:06x}", f, i, pick(1 << 24)); break;
      case 2:
        out += fmt::format("typedef struct f{0}_s{1} {{ int a{1}; long b; char name[{2}]; }} f{0}_s{1}_t;", f, i,
                           8 + pick(56));
        break;
      case 3: out += fmt::format("static inline int f{}_fn{}(int x) {{ return x * {} + {}; }}", f, i, pick(1000), i); break;
      case 4: break;
      default: out += fmt::format("extern {}char *f{}_table{}[{}];", pick(2) ? "const " : "", f, i, 1 + pick(98));
    }
    out += '\n';
  }
  return out;
}

// Only the files' line diffs of 200 edited headers of 1 to 40 KB (log-uniform), three
// lines edited in each, with the sides already read: the part of the view that waits
// for no git run.
void BM_BuildCurrentChangesFiles(benchmark::State& state) {
  std::mt19937 rng(200);
  std::vector<zuv::scm::Change> changes;
  std::vector<zuv::scm::ChangeDiff> sides;
  for (int f = 0; f < 200; ++f) {
    const auto size = static_cast<size_t>(1024.0 * std::pow(40.0, std::uniform_real_distribution<>(0, 1)(rng)));
    const std::string before = headerText(rng, size, f);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < before.size(); at = nl + 1) {
      nl = before.find('\n', at);
      lines.push_back(before.substr(at, nl - at));
    }
    for (size_t at : {lines.size() / 10, lines.size() / 2, lines.size() * 9 / 10})
      lines[at] = fmt::format("/* edited {} */ {}", f, lines[at]);
    std::string after;
    for (const auto& l : lines) after += l + "\n";
    changes.push_back({fmt::format("lib{}/h{}.h", f % 20, f), "", zuv::scm::kModified, zuv::scm::kWorkingTree, ""});
    zuv::scm::ChangeDiff cd;
    cd.Before = {before, true};
    cd.After = {after, true};
    sides.push_back(std::move(cd));
  }
  for (auto _ : state) {
    zuv::buffer::LinePacker packer(zuv::buffer::LinePacker::Pages::Small);
    zuv::app::currentChangesCounts counts;
    for (size_t i = 0; i < changes.size(); ++i)
      benchmark::DoNotOptimize(zuv::app::currentChangesFile(zuv::base::Context::Background(), changes[i], sides[i],
                                                            counts, &packer));
  }
}
BENCHMARK(BM_BuildCurrentChangesFiles)->Unit(benchmark::kMillisecond);

}  // namespace
