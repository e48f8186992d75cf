// Frame commits run on every redraw; an unchanged frame must cost next to nothing, and
// a first transmission is dominated by compression.
#include <benchmark/benchmark.h>

#include "image/layer.h"
#include "image/wire.h"

namespace {

using namespace zuv::image;

// Width is widened to size_t before multiplying, so the byte count is not computed in int. The
// term i * 31 alone repeats every 256 bytes; the XOR with i >> 9 changes the pattern every 512
// bytes, so the compressor does not see one block over and over.
std::shared_ptr<const Source> Picture(int w, int h) {
  auto s = std::make_shared<Source>();
  s->ID = NextSourceID();
  s->W = w;
  s->H = h;
  s->Pix.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < s->Pix.size(); i++) s->Pix[i] = uint8_t((i * 31) ^ (i >> 9));
  return s;
}

void BM_CommitUnchangedFrame(benchmark::State& state) {
  Layer layer;
  auto src = Picture(64, 64);
  size_t bytes = 0;
  Sink sink = [&](std::string_view s) {
    bytes += s.size();
    return zuv::base::Error();
  };
  auto frame = [&] {
    layer.Begin();
    for (int i = 0; i < 8; i++) {
      layer.AddSource(src);
      layer.Place(Placement{.SourceID = src->ID, .Cell = {i * 10, 2, 8, 4}, .Src = {0, 0, 64, 64}});
    }
    return layer.Commit(sink);
  };
  (void)frame();
  // One frame was committed before this loop, so each timed frame repeats a picture and placements
  // the layer has already seen.
  for (auto _ : state) benchmark::DoNotOptimize(frame());
  // A total that includes the untimed first frame, not a figure per iteration.
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CommitUnchangedFrame);

void BM_Transmit1024x768(benchmark::State& state) {
  auto src = Picture(1024, 768);
  Sink sink = [](std::string_view s) {
    benchmark::DoNotOptimize(s.data());
    return zuv::base::Error();
  };
  for (auto _ : state) benchmark::DoNotOptimize(Transmit(sink, src.get()));
  // The rate counts raw pixels, 1024 * 768 * 4 = 3,145,728 bytes a pass, not the compressed
  // output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src->Pix.size()));
}
BENCHMARK(BM_Transmit1024x768);

}  // namespace
