// The commit view: building the rows of a commit with 200 changed files and a 500-line
// message (first build with fresh diff views and rendered message, and a rebuild that
// reuses both), and the screen rows and first frame at 200×60.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/diff/unified.h"
#include "ui/commitview/commit_detail.h"
#include "widgets/surface.h"

namespace {

using namespace zuv;

// Times the commit detail widget on one synthetic commit that Commit() builds once and the
// benchmarks share read-only. Each benchmark fetches it before its loop, so generating the text
// and diffs stays out of the measurement. Two of them make a new widget per iteration and call
// SetDetail, one adding a Render; the third fills a single widget up front and repeats only
// rebuildRows.
constexpr int kFiles = 200;
constexpr int kMessageLines = 500;

struct Data {
  std::string message;
  std::vector<ui::CommitDetailFile> files;
};

const Data& Commit() {
  static const Data d = [] {
    Data d;
    d.message = "Rework the widget layer\n\n";
    for (int i = 0; i < kMessageLines; ++i) {
      // Headings come on top of the loop's own lines: i = 0, 50, ..., 450 add ten of three lines
      // each, so with the two opening lines the message holds 532 lines.
      if (i % 50 == 0) d.message += "\n## Part " + std::to_string(i / 50) + "\n\n";
      if (i % 7 == 0) {
        d.message += "- item " + std::to_string(i) + " with a few words that make a list entry long enough to wrap\n";
      } else if (i % 11 == 0) {
        // Reached only when 7 does not divide i: 11 gives a code line, 77 a list item.
        d.message += "    code_line_" + std::to_string(i) + "(alpha, beta, gamma);\n";
      } else {
        d.message += "A paragraph line " + std::to_string(i) + " that goes on with ordinary words for a while.\n";
      }
    }
    for (int f = 0; f < kFiles; ++f) {
      buffer::LineList a, b;
      for (int i = 0; i < 120; ++i) {
        const std::string line = "    value_" + std::to_string(i) + " = compute(alpha, beta);";
        a.push_back(line);
        // Edits indices 20, 60 and 100 of the 120 lines, so each file carries three changed lines.
        b.push_back(i % 40 == 20 ? line + " // changed" : line);
      }
      ui::CommitDetailFile file;
      file.Path = "src/module_" + std::to_string(f) + "/file.cpp";
      file.Status = "M";
      file.Diff = diff::Parse(diff::Generate(a, b, file.Path));
      d.files.push_back(std::move(file));
    }
    return d;
  }();
  return d;
}

void BuildRows(benchmark::State& state) {
  const Data& d = Commit();
  for (auto _ : state) {
    auto v = ui::NewCommitDetailWidget("/repo", "HEAD", "abc1234", false);
    v->SetDetail(d.message, d.files, "");
    benchmark::DoNotOptimize(v->rows.size());
    // Freeing the views is the allocator's business, not the build's.
    state.PauseTiming();
    // Without this, v would be destroyed at the closing brace, after ResumeTiming.
    v.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BuildRows)->Unit(benchmark::kMillisecond);

void RebuildRows(benchmark::State& state) {
  const Data& d = Commit();
  auto v = ui::NewCommitDetailWidget("/repo", "HEAD", "abc1234", false);
  v->SetDetail(d.message, d.files, "");
  for (auto _ : state) {
    v->rebuildRows();
    benchmark::DoNotOptimize(v->rows.size());
  }
}
BENCHMARK(RebuildRows)->Unit(benchmark::kMillisecond);

void FirstFrame(benchmark::State& state) {
  const Data& d = Commit();
  widgets::VirtualSurface s(200, 60);
  for (auto _ : state) {
    auto v = ui::NewCommitDetailWidget("/repo", "HEAD", "abc1234", false);
    v->SetDetail(d.message, d.files, "");
    v->Render(s);
    benchmark::DoNotOptimize(v->totalVisualRows);
    state.PauseTiming();
    v.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
