// Editor group: opening a 100,000-line file (sniff, load, indentation, tab placement)
// and drawing the first frame of the group.
#include <benchmark/benchmark.h>

#include <string>

#include "base/tempdir.h"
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
