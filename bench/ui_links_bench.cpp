// The editor pane's link pass: one 200 × 60 frame with the link modifier held, over
// lines full of web addresses and file references, with the links already known
// (steady hover) and found afresh (the first frame after an edit). The plain frame
// without the modifier is the baseline.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/buffer/buffer.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/surface.h"

namespace {

using namespace zuv;

constexpr int kLines = 2000;
constexpr int64_t kW = 200;
constexpr int64_t kH = 60;

std::string Text() {
  std::string t;
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    t += "see src/module_" + n + "/file.go:" + n + ":7 and https://example.com/issues/" + n +
         " (docs/guide.md:12) then lib/x.cc:3, also http://host.test/path?q=" + n + ". plain words here\n";
  }
  return t;
}

std::shared_ptr<ui::EditorPaneWidget> Pane(bool held) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(Text());
  auto p = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  p->Selection = std::make_shared<selection::Selection>();
  p->LineNumbers = true;
  p->Viewport->TopLine = kLines / 2;
  p->SetRect({0, 0, kW, kH});
  p->OnOpenURL = [](const std::string&) {};
  p->OnOpenFile = [](const std::string&, int64_t, int64_t) {};
  // Every reference exists; answered at once, as a resolver that was quick.
  p->ResolveFileLinks = [](const std::vector<std::string>& paths, const std::string&,
                           std::function<void(ui::FileLinkResult)> done) {
    std::map<std::string, std::string> m;
    for (const auto& path : paths) m[path] = "/w/" + path;
    done(std::move(m));
  };
  p->LinkWorkDir = "/w";
  if (held) p->HandleEvent(tui::MouseEvent{5, 5, tui::ButtonNone, tui::ModCtrl});
  return p;
}

// arg 0: no modifier; 1: held, links known; 2: held, links found afresh every frame.
void BM_LinkFrame(benchmark::State& state) {
  const int64_t mode = state.range(0);
  auto p = Pane(mode != 0);
  ui::CellGrid grid = ui::NewCellGrid(kW, kH);
  ui::RenderSurface s(&grid, {0, 0, kW, kH});
  p->Render(s);
  p->Render(s);  // the resolver's answers are in
  for (auto _ : state) {
    if (mode == 2) p->links.memo.clear();
    p->Render(s);
    benchmark::DoNotOptimize(grid[0][0]);
  }
  state.counters["hits"] = static_cast<double>(p->links.hits.size());
}
BENCHMARK(BM_LinkFrame)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DetectLine(benchmark::State& state) {
  const std::string line =
      "see src/module_1/file.go:1:7 and https://example.com/issues/1 (docs/guide.md:12) then lib/x.cc:3, also "
      "http://host.test/path?q=1. plain words here";
  for (auto _ : state) benchmark::DoNotOptimize(ui::detectLinkCandidates(line));
}
BENCHMARK(BM_DetectLine)->Unit(benchmark::kNanosecond);

}  // namespace
