// One history page of 100 entries in a repository of 10,000 commits (made with
// fast-import), and reading one modified file's change in a 20,000-file repository.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/exec.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/test_repo.h"

namespace {

using zuv::git::testing::Repo;
const zuv::base::Context kBg = zuv::base::Context::Background();

// Built on the first call and shared by later ones. A single fast-import process reads all the
// commits from one stream, which avoids starting git for each commit.
Repo& LongHistory() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    std::string stream;
    for (int i = 1; i <= 10000; ++i) {
      std::string msg = fmt::format("commit {}", i);
      std::string data = fmt::format("v{}\n", i);
      // The data counts are byte lengths and must match exactly: "commit 1" gives data 8, and "v1"
      // with its newline gives data 3.
      stream += fmt::format("commit refs/heads/main\nmark :{}\ncommitter T <t@e> 1700000000 +0000\ndata {}\n{}\n", i,
                            msg.size(), msg);
      // Commit 1 has no parent; each later one names the mark before it, so the history is one
      // straight line.
      if (i > 1) stream += fmt::format("from :{}\n", i - 1);
      stream += fmt::format("M 100644 inline f.txt\ndata {}\n{}\n", data.size(), data);
    }
    zuv::base::Command c;
    c.Program = "git";
    c.Args = {"-C", r->root, "fast-import", "--quiet"};
    c.In = zuv::base::Stdin::Text;
    c.Input = stream;
    // Combined capture puts git's error text into Output, which the exception below carries.
    c.Mode = zuv::base::Capture::Combined;
    if (auto res = zuv::base::Run(c); res.Err) throw std::runtime_error(res.Output);
    // fast-import writes objects and the branch but leaves the index and working tree alone; the
    // reset checks out f.txt, which then holds v10000.
    r->Git({"reset", "-q", "--hard", "main"});
    return r;
  }();
  return *repo;
}

void BM_HistoryPage(benchmark::State& state) {
  Repo& repo = LongHistory();
  zuv::git::Repository r(repo.root);
  // Resolved once before the loop, so looking up the revision is not timed.
  std::string anchor = *zuv::git::RevisionObjectIDContext(kBg, repo.root);
  for (auto _ : state) {
    auto page = r.ReadHistory(kBg, {anchor, 5000, 100});
    // A short page counts as a failure too, so a read that returns fewer entries cannot pass as a
    // fast one.
    if (!page.ok() || page->Entries.size() != 100) {
      state.SkipWithError("history page failed");
      return;
    }
  }
}
BENCHMARK(BM_HistoryPage)->Unit(benchmark::kMillisecond);

Repo& WideRepo() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    // Integer division puts 500 files in each of 40 folders, d0 to d39; file 1700 lands in d3, the
    // path edited below.
    for (int i = 0; i < 20000; ++i) r->Write(fmt::format("d{}/f{}.txt", i / 500, i), fmt::format("line {}\n", i));
    r->Commit("files");
    r->Write("d3/f1700.txt", "changed\n");
    return r;
  }();
  return *repo;
}

void BM_ReadChange(benchmark::State& state) {
  Repo& repo = WideRepo();
  zuv::git::Repository r(repo.root);
  // Written by hand to match the edit made in WideRepo, so no status scan of the 20,000 files
  // enters the timing. The path must stay the same in both places.
  zuv::scm::Change ch{"d3/f1700.txt", "", "modified", "working-tree", ""};
  for (auto _ : state) {
    auto d = r.ReadChange(kBg, ch);
    if (!d.ok()) {
      state.SkipWithError(d.error().message().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ReadChange)->Unit(benchmark::kMillisecond);

}  // namespace
