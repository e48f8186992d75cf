// The frame renderer on a 250 × 70 grid: an unchanged frame (one comparison per cell
// and one Show) and a frame with one changed cell, onto the headless screen.
#include <benchmark/benchmark.h>

#include "render/renderer.h"
#include "term/tcell_screen.h"

namespace {

using namespace zuv;

constexpr int kW = 250, kH = 70;

void draw(render::Grid& g, int changed) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      auto& c = g[y][x];
      c.Ch = static_cast<char32_t>('a' + (x + y) % 26);
      c.Style = static_cast<term::Style>(1 + y % 4);
    }
  }
  if (changed >= 0) g[changed / kW][changed % kW].Ch = U'#';
}

void BM_RenderUnchangedFrame(benchmark::State& state) {
  term::HeadlessScreen h = term::NewHeadlessScreen(kW, kH);
  render::Renderer r;
  draw(r.Prepare(kW, kH), -1);
  r.Render(*h.screen);
  for (auto _ : state) {
    draw(r.Prepare(kW, kH), -1);
    r.Render(*h.screen);
  }
  state.counters["grids"] = static_cast<double>(r.GridsAllocated());
}
BENCHMARK(BM_RenderUnchangedFrame);

// Drawing time is included in both, so the difference is the cost of the changed cell.
void BM_RenderOneChangedCell(benchmark::State& state) {
  term::HeadlessScreen h = term::NewHeadlessScreen(kW, kH);
  render::Renderer r;
  draw(r.Prepare(kW, kH), -1);
  r.Render(*h.screen);
  int i = 0;
  for (auto _ : state) {
    draw(r.Prepare(kW, kH), (i++ * 7919) % (kW * kH));
    r.Render(*h.screen);
  }
}
BENCHMARK(BM_RenderOneChangedCell);

}  // namespace
