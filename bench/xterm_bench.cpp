// Decoding plus parsing of terminal output with counting handlers, per stream, in
// 4,096-byte writes as a pseudo-terminal delivers them.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "xterm/parser.h"
#include "xterm/utf8.h"
#include "xterm_streams.h"

namespace {

using namespace zuv::xterm;

const std::string& stream(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it == cache.end())
    it = cache.emplace(name, zuv::bench::MakeTerminalStream(name, zuv::bench::kTerminalStreamSize)).first;
  return it->second;
}

struct Counters {
  long printed = 0, executed = 0, csi = 0, esc = 0, osc = 0;
};

void BM_DecodeParse(benchmark::State& state, const std::string& name) {
  const std::string& bytes = stream(name);
  auto p = NewEscapeSequenceParser();
  Counters n;
  p->SetPrintHandler([&](const uint32_t*, int s, int e) { n.printed += e - s; });
  p->SetExecuteHandlerFallback([&](uint32_t) { ++n.executed; });
  for (uint8_t f : std::string_view("@ABCDEFGHJKLMPSTXZdfghlmnrsu"))
    p->RegisterCsiHandler({.Final = f}, [&](const Params&) {
      ++n.csi;
      return true;
    });
  p->SetCsiHandlerFallback([&](FunctionIdent, const Params&) { ++n.csi; });
  p->SetEscHandlerFallback([&](FunctionIdent) { ++n.esc; });
  p->SetOscHandlerFallback([&](int64_t, std::string_view, const StringPayload&) { ++n.osc; });
  Utf8ToUtf32 dec;
  std::vector<uint32_t> buf(zuv::bench::kTerminalWriteSize);
  for (auto _ : state) {
    for (size_t pos = 0; pos < bytes.size(); pos += zuv::bench::kTerminalWriteSize) {
      size_t len = std::min(zuv::bench::kTerminalWriteSize, bytes.size() - pos);
      int cps = dec.Decode(reinterpret_cast<const uint8_t*>(bytes.data() + pos), static_cast<int>(len), buf.data());
      p->Parse(buf.data(), cps);
    }
    benchmark::DoNotOptimize(n.printed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

int registered = [] {
  for (const std::string& name : zuv::bench::TerminalStreamNames())
    benchmark::RegisterBenchmark(("BM_DecodeParse/" + name).c_str(),
                                 [name](benchmark::State& s) { BM_DecodeParse(s, name); })
        ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
