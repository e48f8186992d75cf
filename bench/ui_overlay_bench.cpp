// One edit in a document whose diff overlay holds 10,000 line keys in each of its
// maps: the pane replays the change into the overlay and its phantom counts. Edits at
// the top move every key; edits near the end move few; a line rewritten in place moves
// none.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/buffer/buffer.h"
#include "ui/pane/diff_overlay.h"
#include "ui/pane/editor_pane.h"

namespace {

using namespace zuv;

constexpr int kLines = 40000;
constexpr int kKeys = 10000;

struct Fixture {
  Fixture() {
    std::string t;
    for (int i = 0; i < kLines; ++i) t += "line " + std::to_string(i) + "\n";
    buf = std::make_shared<buffer::Buffer>();
    buf->SetText(t);
    pane = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    auto o = std::make_shared<ui::DiffOverlay>();
    for (int k = 0; k < kKeys; ++k) {
      const int line = k * (kLines / kKeys);
      o->Deleted[line] = {diff::SideLine{line + 1, "old text", diff::LineKind::Removed}};
      o->LineBg[line] = 3;
      o->Spans[line] = {ui::ColSpan{0, 4, 5}};
    }
    o->Kinds.assign(kLines, diff::LineKind::Context);
    pane->SetDiffOverlay(o);
  }
  std::shared_ptr<buffer::Buffer> buf;
  std::shared_ptr<ui::EditorPaneWidget> pane;
};

// Inserts a line at `at` and removes it again: two changes per iteration.
void run(benchmark::State& state, int64_t at) {
  Fixture f;
  const std::vector<buffer::Line> one{buffer::Line("inserted")};
  for (auto _ : state) {
    f.buf->Splice(at, 0, one);
    f.pane->syncDiffOverlay();
    f.buf->Splice(at, 1, {});
    benchmark::DoNotOptimize(f.pane->syncDiffOverlay());
  }
  state.counters["edits_per_s"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_OverlayEditAtTop(benchmark::State& state) { run(state, 0); }
void BM_OverlayEditNearEnd(benchmark::State& state) { run(state, kLines - 10); }

void BM_OverlayTypeInPlace(benchmark::State& state) {
  Fixture f;
  int i = 0;
  for (auto _ : state) {
    f.buf->SetLine(100, "typed " + std::to_string(i++));
    benchmark::DoNotOptimize(f.pane->syncDiffOverlay());
  }
}

BENCHMARK(BM_OverlayEditAtTop);
BENCHMARK(BM_OverlayEditNearEnd);
BENCHMARK(BM_OverlayTypeInPlace);

}  // namespace
