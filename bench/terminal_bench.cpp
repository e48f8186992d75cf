// The integrated terminal end to end: `cat` of each generated stream on a pseudo-
// terminal of 80×24 until the program has ended (pseudo-terminal, reader thread,
// emulator), beside the emulator alone fed the same bytes in 4,096-byte writes and,
// for reference, a detached tmux pane of the same size running the same `cat`. Then
// reflow: 10,000 rows of wrapped scrollback resized from 80 to 120 columns and back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "base/exec.h"
#include "base/tempdir.h"
#include "terminal/terminal.h"
#include "xterm/terminal.h"
#include "xterm_streams.h"

namespace {

using namespace zuv;

base::TempDir& folder() {
  static base::TempDir dir("zuv-terminal-bench");
  return dir;
}

// The stream's bytes and the file cat prints them from.
const std::pair<std::string, std::string>& stream(const std::string& name) {
  static std::map<std::string, std::pair<std::string, std::string>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    std::string bytes = bench::MakeTerminalStream(name, bench::kTerminalStreamSize);
    std::string path = folder().WriteFile(name + ".txt", bytes);
    it = cache.emplace(name, std::make_pair(std::move(bytes), std::move(path))).first;
  }
  return it->second;
}

void BM_PtyCat(benchmark::State& state, const std::string& name) {
  const auto& [bytes, path] = stream(name);
  for (auto _ : state) {
    auto made = terminal::Terminal::New("cat", 80, 24, 1000, {}, "", {path});
    if (!made.ok()) {
      state.SkipWithError(made.error().message().c_str());
      return;
    }
    auto& t = *made;
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    t->OnExit = [&] {
      std::lock_guard l(mu);
      ended = true;
      cv.notify_all();
    };
    t->Run();
    std::unique_lock l(mu);
    cv.wait(l, [&] { return ended; });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_EmulatorAlone(benchmark::State& state, const std::string& name) {
  const std::string& bytes = stream(name).first;
  constexpr size_t kWrite = bench::kTerminalWriteSize;
  for (auto _ : state) {
    auto t = xterm::New(xterm::WithCols(80), xterm::WithRows(24), xterm::WithScrollback(1000));
    for (size_t pos = 0; pos < bytes.size(); pos += kWrite)
      t->Write(std::string_view(bytes).substr(pos, std::min(kWrite, bytes.size() - pos)));
    benchmark::DoNotOptimize(t->CursorX());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

base::Error tmux(std::vector<std::string> args) {
  base::Command c;
  c.Program = "tmux";
  c.Args = {"-L", "zuv-bench-" + std::to_string(::getpid()), "-f", "/dev/null"};
  c.Args.insert(c.Args.end(), args.begin(), args.end());
  c.Mode = base::Capture::Status;
  return base::Run(c).Err;
}

void BM_TmuxCat(benchmark::State& state, const std::string& name) {
  const auto& [bytes, path] = stream(name);
  // A server kept alive by an idle session, so its start is not measured.
  if (auto err = tmux({"new-session", "-d", "-s", "idle", "-x", "80", "-y", "24", "sleep 100000"})) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  int run = 0;
  for (auto _ : state) {
    std::string ch = "done" + std::to_string(++run);
    tmux({"new-session", "-d", "-s", "run" + std::to_string(run), "-x", "80", "-y", "24",
          "cat '" + path + "'; tmux -L zuv-bench-" + std::to_string(::getpid()) + " wait-for -S " + ch});
    tmux({"wait-for", ch});
  }
  tmux({"kill-server"});
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// 5,000 lines of 150 characters: 10,000 wrapped rows at 80 columns.
void BM_Reflow(benchmark::State& state) {
  auto t = xterm::New(xterm::WithCols(80), xterm::WithRows(24), xterm::WithScrollback(20000));
  std::string line(150, 'w');
  for (int i = 0; i < 5000; ++i) {
    std::string text = std::to_string(i) + line.substr(std::to_string(i).size());
    t->Write(text + "\r\n");
  }
  for (auto _ : state) {
    t->Resize(120, 24);
    t->Resize(80, 24);
  }
  benchmark::DoNotOptimize(t->Buffer()->YBase);
  state.counters["resize"] =
      benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int registered = [] {
  for (const std::string& name : bench::TerminalStreamNames()) {
    benchmark::RegisterBenchmark(("BM_PtyCat/" + name).c_str(),
                                 [name](benchmark::State& s) { BM_PtyCat(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_EmulatorAlone/" + name).c_str(), [name](benchmark::State& s) {
      BM_EmulatorAlone(s, name);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_TmuxCat/" + name).c_str(),
                                 [name](benchmark::State& s) { BM_TmuxCat(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_Reflow/10000rows/80to120andBack", BM_Reflow)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
