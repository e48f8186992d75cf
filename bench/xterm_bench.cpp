// Terminal output through the emulator, per stream, in 4,096-byte writes as a pseudo-
// terminal delivers them: decoding plus parsing with counting handlers, the whole
// emulator (Terminal::Write), and libvterm doing the same work for reference (its
// screen layer with the alternate screen, damage merged per scroll, and scrolled-off
// rows copied into a 1,000-row ring as an embedder keeping scrollback must). Besides
// the generated streams, "capture" is a real `ls --color=always -R` of system folders.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "xterm/parser.h"
#include "xterm/terminal.h"
#include "xterm/utf8.h"
#include "xterm_streams.h"

#ifdef ZUV_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

using namespace zuv::xterm;
constexpr size_t kWrite = zuv::bench::kTerminalWriteSize;

// Makes each stream on first use and keeps it, so the benchmarks of one name process identical
// bytes and the capture command runs once. The returned reference stays valid as more streams are
// added, because inserting into a std::map does not move its elements.
const std::string& stream(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    std::string s = name == "capture" ? zuv::bench::CaptureListing()
                                      : zuv::bench::MakeTerminalStream(name, zuv::bench::kTerminalStreamSize);
    it = cache.emplace(name, std::move(s)).first;
  }
  return it->second;
}

// Parser, decoder and buffer are built once outside the timed loop, unlike the terminal in
// BM_Terminal, so only decoding, parsing and the counting handlers are timed.
void BM_DecodeParse(benchmark::State& state, const std::string& name) {
  const std::string& bytes = stream(name);
  auto p = NewEscapeSequenceParser();
  long count = 0;
  // The range is half open: s = 3 and e = 10 add 7 code points.
  p->SetPrintHandler([&](const uint32_t*, int s, int e) { count += e - s; });
  p->SetExecuteHandlerFallback([&](uint32_t) { ++count; });
  for (uint8_t f : std::string_view("@ABCDEFGHJKLMPSTXZdfghlmnrsu"))
    p->RegisterCsiHandler({.Final = f}, [&](const Params&) {
      ++count;
      return true;
    });
  p->SetCsiHandlerFallback([&](FunctionIdent, const Params&) { ++count; });
  p->SetEscHandlerFallback([&](FunctionIdent) { ++count; });
  // One decoder serves all pieces in order, since a 4,096-byte boundary can fall inside a
  // multi-byte character.
  Utf8ToUtf32 dec;
  // A code point takes at least one byte of UTF-8, so one slot per input byte is enough for a full
  // piece.
  std::vector<uint32_t> buf(kWrite);
  for (auto _ : state) {
    for (size_t pos = 0; pos < bytes.size(); pos += kWrite) {
      // The last piece may be short: 10,000 bytes go in as 4,096, 4,096 and 1,808.
      size_t len = std::min(kWrite, bytes.size() - pos);
      int cps = dec.Decode(reinterpret_cast<const uint8_t*>(bytes.data() + pos), static_cast<int>(len), buf.data());
      p->Parse(buf.data(), cps);
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_Terminal(benchmark::State& state, const std::string& name) {
  const std::string& bytes = stream(name);
  for (auto _ : state) {
    // A new terminal per iteration starts each pass with an empty screen and scrollback; its
    // construction is part of the measured time. The size and scrollback match those in BM_Vterm.
    auto t = New(WithCols(80), WithRows(24), WithScrollback(1000));
    for (size_t pos = 0; pos < bytes.size(); pos += kWrite)
      t->Write(std::string_view(bytes).substr(pos, std::min(kWrite, bytes.size() - pos)));
    benchmark::DoNotOptimize(t->CursorX());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

#ifdef ZUV_HAVE_VTERM
// A ring of 1,000 rows. next counts every row ever pushed and is reduced to a slot only when used.
struct Scrollback {
  std::vector<std::vector<VTermScreenCell>> rows = std::vector<std::vector<VTermScreenCell>>(1000);
  size_t next = 0;
};

// libvterm calls this for each row that scrolls off the top, with user being the Scrollback given
// at registration. The modulo overwrites the oldest row once the ring is full: push number 1,000,
// counting from 0, lands in slot 0 again. assign copies the cells and reuses the memory the slot
// already has.
int pushLine(int cols, const VTermScreenCell* cells, void* user) {
  auto* sb = static_cast<Scrollback*>(user);
  auto& row = sb->rows[sb->next++ % sb->rows.size()];
  row.assign(cells, cells + cols);
  return 1;
}

void BM_Vterm(benchmark::State& state, const std::string& name) {
  const std::string& bytes = stream(name);
  for (auto _ : state) {
    // Rows come before columns here, so this is the same 80 by 24 screen as in BM_Terminal.
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* scr = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(scr, 1);
    vterm_screen_set_damage_merge(scr, VTERM_DAMAGE_SCROLL);
    Scrollback sb;
    VTermScreenCallbacks cbs{};
    cbs.sb_pushline = pushLine;
    // libvterm keeps both pointers instead of copying what they point to, so cbs and sb must stay
    // alive until the last write. Both are locals of the iteration, which frees vt before they go
    // out of scope.
    vterm_screen_set_callbacks(scr, &cbs, &sb);
    // The screen layer has to be reset once before it is used; the 1 asks for a hard reset.
    vterm_screen_reset(scr, 1);
    for (size_t pos = 0; pos < bytes.size(); pos += kWrite)
      vterm_input_write(vt, bytes.data() + pos, std::min(kWrite, bytes.size() - pos));
    benchmark::DoNotOptimize(sb.next);
    // Also frees the screen obtained from vt, so scr needs no release of its own.
    vterm_free(vt);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
#endif

// The initializer runs during static initialization, before main, so the benchmarks are registered
// by the time the library looks for them. The int only gives the lambda a reason to run. No stream
// is built here; that waits until a benchmark calls stream().
int registered = [] {
  std::vector<std::string> names = zuv::bench::TerminalStreamNames();
  names.push_back("capture");
  for (const std::string& name : names) {
    if (name != "capture")
      benchmark::RegisterBenchmark(("BM_DecodeParse/" + name).c_str(),
                                   [name](benchmark::State& s) { BM_DecodeParse(s, name); })
          ->Unit(benchmark::kMillisecond);
    // name is captured by value because the benchmark runs long after this loop and its vector are
    // gone.
    benchmark::RegisterBenchmark(("BM_Terminal/" + name).c_str(), [name](benchmark::State& s) { BM_Terminal(s, name); })
        ->Unit(benchmark::kMillisecond);
#ifdef ZUV_HAVE_VTERM
    benchmark::RegisterBenchmark(("BM_Vterm/" + name).c_str(), [name](benchmark::State& s) { BM_Vterm(s, name); })
        ->Unit(benchmark::kMillisecond);
#endif
  }
  return 0;
}();

}  // namespace
