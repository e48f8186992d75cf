// Editor group: opening a 100,000-line file (sniff, load, indentation, tab placement)
// and drawing the first frame of the group; fold ranges computed in the background and
// typing while they are.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "asynctask/task.h"
#include "base/tempdir.h"
#include "tui/event.h"
#include "ui/group/editor_group.h"
#include "widgets/surface.h"

namespace {

void BM_OpenFile100kLines(benchmark::State& st) {
  zuv::base::TempDir dir("zuv-bench");
  std::string text;
  for (int i = 0; i < 100000; i++) text += "    let value_" + std::to_string(i) + " = compute(value, other) + 42;\n";
  const std::string path = dir.WriteFile("big.rs", text);
  zuv::widgets::VirtualSurface surface(120, 40);
  for (auto _ : st) {
    auto g = zuv::ui::NewEditorGroupWidget(zuv::term::SingleBorderSet, 4, true, "");
    if (g->OpenFile(path)) st.SkipWithError("open failed");
    g->SetRect({0, 0, 120, 40});
    g->Render(surface);
    benchmark::DoNotOptimize(g->ActiveBuffer()->LineCount());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_OpenFile100kLines)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

std::string foldText(int n) {
  std::string text;
  for (int i = 0; i < n; i++) {
    text += i % 10 == 0 ? "fn block_" + std::to_string(i) + "() {\n" : "    let v = compute(alpha, beta);\n";
  }
  return text;
}

// A group over a 100,000-line document whose folds are pending, computed on a real
// worker; applies come back through a queue standing for the UI loop.
struct FoldGroup {
  std::shared_ptr<zuv::ui::EditorGroupWidget> g = zuv::ui::NewEditorGroupWidget(zuv::term::SingleBorderSet, 4, true, "");
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<void()>> posted;

  FoldGroup() {
    g->FoldTask = std::make_shared<zuv::asynctask::Task<std::vector<zuv::fold::Range>>>(
        [this](std::function<void()> f) {
          std::lock_guard<std::mutex> lock(mu);
          posted.push_back(std::move(f));
          cv.notify_all();
          return zuv::base::Error();
        },
        zuv::asynctask::TaskOptions{});
    auto buf = std::make_shared<zuv::buffer::Buffer>();
    buf->SetText(foldText(100000));
    zuv::ui::editorTab t = g->newTextTab("big.rs", buf);
    g->tabs[0] = std::move(t);
    g->syncTabs();
    g->SetRect({0, 0, 120, 40});
  }
  void pend() {
    std::weak_ptr<zuv::buffer::Buffer> weak = g->ActiveBuffer();
    g->activeTab()->Folds->SetPending([weak] {
      auto b = weak.lock();
      return b ? zuv::fold::ComputeIndentRanges(b->Lines()) : std::vector<zuv::fold::Range>{};
    });
  }
  // Runs the posted applies once the worker delivered.
  void awaitApply() {
    std::vector<std::function<void()>> fs;
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [this] { return !posted.empty(); });
      fs.swap(posted);
    }
    for (auto& f : fs) f();
  }
};

// What the UI loop pays before the frame: copying the line list and scheduling.
void BM_ScheduleFolds100kLines(benchmark::State& st) {
  FoldGroup fg;
  for (auto _ : st) {
    fg.pend();
    fg.g->scheduleFolds();
    st.PauseTiming();
    fg.awaitApply();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_ScheduleFolds100kLines)->Unit(benchmark::kMicrosecond);

// From scheduling to ranges installed: the worker's computation and the apply.
void BM_BackgroundFolds100kLines(benchmark::State& st) {
  FoldGroup fg;
  for (auto _ : st) {
    fg.pend();
    fg.g->scheduleFolds();
    fg.awaitApply();
    if (fg.g->activeTab()->Folds->Pending()) st.SkipWithError("folds not installed");
  }
}
BENCHMARK(BM_BackgroundFolds100kLines)->Unit(benchmark::kMillisecond);

// Typing with three cursors near the end of the document, each key drawn, while a
// worker computes folds of the same document over and over.
void BM_TypeWhileFoldsCompute(benchmark::State& st) {
  FoldGroup fg;
  auto& p = *fg.g->Editor;
  *p.Cursor = {100000 - 30, 10};
  p.ensureMulti();
  p.Multi->Add(100000 - 20, 10);
  p.Multi->Add(100000 - 10, 10);
  fg.g->saveMultiState();
  zuv::widgets::VirtualSurface surface(120, 40);
  fg.g->Render(surface);
  std::atomic<bool> stop{false};
  const bool busy = st.range(0) != 0;
  std::thread worker;
  if (busy) {
    auto copy = std::make_shared<const zuv::buffer::LineList>(fg.g->ActiveBuffer()->Lines());
    worker = std::thread([copy, &stop] {
      while (!stop.load()) benchmark::DoNotOptimize(zuv::fold::ComputeIndentRanges(*copy).size());
    });
  }
  auto key = [&](int k, const char* text) {
    zuv::tui::KeyEvent ev;
    ev.key = k;
    ev.text = text;
    fg.g->HandleEvent(zuv::tui::Event{ev});
    p.FlushOnChange();
    fg.g->Render(surface);
  };
  for (auto _ : st) {
    key(zuv::tui::KeyRune, "x");
    key(zuv::tui::KeyBackspace2, "");
  }
  stop = true;
  if (worker.joinable()) worker.join();
}
BENCHMARK(BM_TypeWhileFoldsCompute)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
