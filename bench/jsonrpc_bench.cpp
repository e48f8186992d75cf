// Reading and decoding language-server traffic: one completion answer of 10,000 items
// (a few MB) and a stream of 10,000 small notifications. bench/jsonrpc_bench.mjs reads
// the same bytes with the npm package vscode-jsonrpc for comparison (`make bench`).
#include <benchmark/benchmark.h>

#include <string>

#include "jsonrpc/codec.h"
#include "jsonrpc/testing.h"
#include "lsp/results.h"

namespace {

using namespace zuv;

// The length counts the body's bytes without the header: a body of {} gives Content-Length: 2, a
// blank line, then {}.
std::string Frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// Keep in step with jsonrpc_bench.mjs.
std::string CompletionAnswer() {
  std::string items;
  for (int i = 0; i < 10000; i++) {
    // The comma goes before every item but the first, which keeps the array valid JSON.
    if (i) items += ',';
    std::string n = std::to_string(i);
    items += "{\"label\":\"item" + n + "\",\"kind\":6,\"detail\":\"func(a int, b string) error\",\"sortText\":\"" + n +
             "\",\"filterText\":\"item" + n +
             "\",\"insertTextFormat\":2,\"textEdit\":{\"range\":{\"start\":{\"line\":10,\"character\":4},\"end\":{\"line\":10,\"character\":8}},\"newText\":\"item" +
             n + "(${1:a}, ${2:b})\"},\"data\":{\"id\":" + n + "}}";
  }
  return Frame("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"isIncomplete\":false,\"items\":[" + items + "]}}");
}

std::string Notifications() {
  std::string out;
  for (int i = 0; i < 10000; i++) {
    std::string n = std::to_string(i);
    // Each message gets its own header, and nothing separates one frame from the next; the length
    // grows with the digits of n, which appears twice in the body.
    out += Frame("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":\"file:///w/f" + n +
                 ".go\",\"diagnostics\":[{\"range\":{\"start\":{\"line\":3,\"character\":1},\"end\":{\"line\":3,\"character\":5}},\"severity\":2,\"message\":\"unused variable x" +
                 n + "\"}]}}");
  }
  return out;
}

// Receives the given number of frames from text in every pass, so text must hold at least that
// many. The text is copied once, before timing; each pass needs a new codec and reader because the
// previous ones have consumed their input.
void ReadFrames(benchmark::State& state, const std::string& text, int frames, bool decode_items) {
  auto bytes = std::make_shared<const std::string>(text);
  for (auto _ : state) {
    jsonrpc::Codec c(std::make_shared<jsonrpc::testing::StringReader>(bytes, 65536),
                     std::make_shared<jsonrpc::testing::StringWriter>(), 0);
    for (int i = 0; i < frames; i++) {
      auto m = c.Receive();
      if (!m.ok()) state.SkipWithError(m.error().message().c_str());
      // Decoding is the only difference between the two completion benchmarks, so the gap between
      // their times is the cost of this call.
      if (decode_items) benchmark::DoNotOptimize(lsp::ParseCompletionResult(m->Result));
      benchmark::DoNotOptimize(m);
    }
  }
  // Headers count towards the byte rate too.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes->size()));
  // kIsRate divides by the elapsed time: 3 passes of 10,000 frames in half a second show as 60,000
  // frames/s.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
}

void BM_CompletionAnswerFrame(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the text is built only once.
  static const std::string bytes = CompletionAnswer();
  ReadFrames(state, bytes, 1, false);
}
BENCHMARK(BM_CompletionAnswerFrame)->Unit(benchmark::kMillisecond);

void BM_CompletionAnswerItems(benchmark::State& state) {
  static const std::string bytes = CompletionAnswer();
  ReadFrames(state, bytes, 1, true);
}
BENCHMARK(BM_CompletionAnswerItems)->Unit(benchmark::kMillisecond);

void BM_SmallNotifications(benchmark::State& state) {
  static const std::string bytes = Notifications();
  // The count must match the loop in Notifications: a smaller one would leave frames unread that
  // the byte rate still counts, a larger one would read past the last frame.
  ReadFrames(state, bytes, 10000, false);
}
BENCHMARK(BM_SmallNotifications)->Unit(benchmark::kMillisecond);

}  // namespace
