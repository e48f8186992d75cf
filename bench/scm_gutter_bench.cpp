// The changed-line gutter's job on a large document: a 50,000-line file with 200
// scattered edits in a real repository. The job reads the index baseline, computes the
// line marks and the full two-sided rows an inline diff shows; the anchor is git's own
// "diff -U0" of the same file in the same repository.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "app/sourcecontrol/active_file.h"
#include "core/buffer/buffer.h"
#include "git/repository.h"
#include "git/test_repo.h"

namespace {

using zuv::git::testing::Repo;

struct Fixture {
  std::unique_ptr<Repo> repo;
  zuv::buffer::LineList edited;
};

Fixture& Big() {
  static Fixture f = [] {
    Fixture x;
    x.repo = std::make_unique<Repo>();
    std::string text;
    for (int i = 0; i < 50000; ++i) text += fmt::format("line {} of the big file\n", i);
    x.repo->Write("big.txt", text);
    x.repo->Commit("big");
    zuv::buffer::LineList lines = zuv::buffer::SplitLines(text);
    // 200 edits every 250 lines: changed, inserted and deleted lines in turn.
    zuv::buffer::LineList out;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i % 250 == 7) {
        switch ((i / 250) % 3) {
          case 0:
            out.push_back(fmt::format("changed {}", i));
            continue;
          case 1:
            out.push_back(fmt::format("inserted {}", i));
            break;
          default:
            continue;  // deleted
        }
      }
      out.push_back(lines[i]);
    }
    std::string written;
    for (const auto& l : out) written += std::string(l.view()) + "\n";
    x.repo->Write("big.txt", written);
    x.edited = std::move(out);
    return x;
  }();
  return f;
}

void BM_GitDiffAnchor(benchmark::State& state) {
  Fixture& f = Big();
  for (auto _ : state) benchmark::DoNotOptimize(f.repo->Git({"diff", "-U0", "--", "big.txt"}));
}
BENCHMARK(BM_GitDiffAnchor)->Unit(benchmark::kMillisecond);

void BM_GutterJob(benchmark::State& state) {
  Fixture& f = Big();
  zuv::app::repositorySource src;
  src.provider = std::make_shared<zuv::git::Provider>();
  src.root = f.repo->root;
  zuv::app::gitGutterResult req;
  req.Path = f.repo->Join("big.txt");
  req.RelPath = "big.txt";
  req.DiffOn = true;
  req.Lines = f.edited;
  size_t marked = 0, rows = 0;
  for (auto _ : state) {
    auto r = zuv::app::computeGitGutter(zuv::base::Context::Background(), src, req, true, false);
    if (!r.ok()) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    marked = 0;
    for (auto k : r->Changes) marked += k != zuv::diff::LineChangeKind::None;
    rows = r->Diff.size();
  }
  state.counters["marked"] = static_cast<double>(marked);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GutterJob)->Unit(benchmark::kMillisecond);

}  // namespace
