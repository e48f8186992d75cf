// Program output to drawn frames: the emulator fed 4,096-byte writes with a frame of the
// terminal view into an off-screen surface after every write (or every sixteenth, as the
// UI loop coalesces updates), beside libvterm fed the same writes with every visible cell
// read and its colours converted after each. Streams: the generated ones, a colour
// listing of system folders ("capture") and this repository's coloured patch log
// ("gitlog", fuzz corpora left out). A last run sends the capture through a real pseudo-terminal (`cat` in a
// session) and draws a frame per update.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "base/tempdir.h"
#include "terminal/terminal.h"
#include "ui/surface/terminal_palette.h"
#include "ui/termview/frame.h"
#include "ui/termview/terminal_widget.h"
#include "widgets/surface.h"
#include "xterm/terminal.h"
#include "xterm_streams.h"

#ifdef ZUV_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

using namespace zuv;
constexpr size_t kWrite = bench::kTerminalWriteSize;

const std::string& stream(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    std::string s;
    if (name == "capture") {
      s = bench::CaptureListing();
    } else if (name == "gitlog") {
      // Without the fuzz corpora: their hostile sequences crash libvterm's parser.
      s = bench::CaptureOutput("git -C '" ZUV_SOURCE_DIR "' log -p --color=always -- . ':(exclude)fuzz/corpus' 2>/dev/null");
    } else {
      s = bench::MakeTerminalStream(name, bench::kTerminalStreamSize);
    }
    it = cache.emplace(name, std::move(s)).first;
  }
  return it->second;
}

const ui::TerminalColorPalette& palette() {
  static const ui::TerminalColorPalette p = [] {
    ui::TerminalColorPalette p;
    p.Fg = ui::ParseHexColor("#d4d4d4");
    p.Bg = ui::ParseHexColor("#1e1e1e");
    p.Color256 = ui::Build256Palette();
    for (uint8_t i = 0; i < 16; ++i) {
      p.ANSI[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 128, true};
      p.Color256[i] = p.ANSI[i];
    }
    return p;
  }();
  return p;
}

void report(benchmark::State& state, size_t bytes, int64_t frames) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_Frames(benchmark::State& state, const std::string& name, int cols, int rows, int every) {
  const std::string& bytes = stream(name);
  int64_t frames = 0;
  ui::termFrameInput in;
  in.Palette = &palette();
  for (auto _ : state) {
    auto t = xterm::New(xterm::WithCols(cols), xterm::WithRows(rows), xterm::WithScrollback(1000));
    widgets::VirtualSurface s(cols, rows);
    int piece = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += kWrite) {
      t->Write(std::string_view(bytes).substr(pos, std::min(kWrite, bytes.size() - pos)));
      if (++piece % every == 0) {
        ui::drawTerminalFrame(*t, s, in);
        ++frames;
      }
    }
    benchmark::DoNotOptimize(s.CellAt(0, 0));
  }
  report(state, bytes.size(), frames);
}

#ifdef ZUV_HAVE_VTERM
struct RGBCell {
  uint32_t ch;
  uint8_t fg[3], bg[3];
  uint8_t attrs;
};

void BM_VtermFrames(benchmark::State& state, const std::string& name, int cols, int rows, int every) {
  const std::string& bytes = stream(name);
  int64_t frames = 0;
  std::vector<RGBCell> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (auto _ : state) {
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* scr = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(scr, 1);
    vterm_screen_set_damage_merge(scr, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(scr, 1);
    int piece = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += kWrite) {
      vterm_input_write(vt, bytes.data() + pos, std::min(kWrite, bytes.size() - pos));
      if (++piece % every != 0) continue;
      VTermScreenCell c;
      for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < cols; ++col) {
          vterm_screen_get_cell(scr, VTermPos{r, col}, &c);
          vterm_screen_convert_color_to_rgb(scr, &c.fg);
          vterm_screen_convert_color_to_rgb(scr, &c.bg);
          RGBCell& out = cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(col)];
          out.ch = c.chars[0] ? c.chars[0] : ' ';
          out.fg[0] = c.fg.rgb.red, out.fg[1] = c.fg.rgb.green, out.fg[2] = c.fg.rgb.blue;
          out.bg[0] = c.bg.rgb.red, out.bg[1] = c.bg.rgb.green, out.bg[2] = c.bg.rgb.blue;
          out.attrs = static_cast<uint8_t>(c.attrs.bold | c.attrs.underline << 1 | c.attrs.italic << 2 |
                                           c.attrs.reverse << 3 | c.attrs.blink << 4);
        }
      }
      ++frames;
    }
    benchmark::DoNotOptimize(cells.data());
    vterm_free(vt);
  }
  report(state, bytes.size(), frames);
}
#endif

// `cat` of the capture in a session; the benchmark thread plays the UI loop: it waits
// for an update, draws a frame and acknowledges, until the program has ended.
void BM_PtyFrames(benchmark::State& state, int cols, int rows) {
  static base::TempDir dir("zuv-termview-bench");
  static const std::string path = dir.WriteFile("capture.txt", stream("capture"));
  int64_t frames = 0;
  for (auto _ : state) {
    auto made = terminal::Terminal::New("cat", cols, rows, 1000, {}, "", {path});
    if (!made.ok()) {
      state.SkipWithError(made.error().message().c_str());
      return;
    }
    std::shared_ptr<terminal::Terminal> term(std::move(*made));
    std::mutex mu;
    std::condition_variable cv;
    bool updated = false, ended = false;
    term->OnUpdate = [&] {
      std::lock_guard l(mu);
      updated = true;
      cv.notify_all();
    };
    term->OnExit = [&] {
      std::lock_guard l(mu);
      ended = true;
      cv.notify_all();
    };
    ui::TerminalWidget view;
    view.Term = term;
    view.Palette = std::shared_ptr<const ui::TerminalColorPalette>(&palette(), [](const auto*) {});
    view.SetRect({0, 0, cols, rows});
    widgets::VirtualSurface s(cols, rows);
    term->Run();
    for (;;) {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return updated || ended; });
      const bool last = ended;
      updated = false;
      l.unlock();
      term->AckUpdate();
      view.Render(s);
      ++frames;
      if (last) break;
    }
    term->Close();
  }
  report(state, stream("capture").size(), frames);
}

int registered = [] {
  std::vector<std::string> names = bench::TerminalStreamNames();
  names.push_back("capture");
  names.push_back("gitlog");
  for (const std::string& name : names) {
    for (auto [cols, rows] : {std::pair{80, 24}, std::pair{200, 50}}) {
      for (int every : {1, 16}) {
        const std::string suffix = name + "/" + std::to_string(cols) + "x" + std::to_string(rows) + "/every" +
                                   std::to_string(every);
        benchmark::RegisterBenchmark(("BM_Frames/" + suffix).c_str(),
                                     [=](benchmark::State& s) { BM_Frames(s, name, cols, rows, every); })
            ->Unit(benchmark::kMillisecond);
#ifdef ZUV_HAVE_VTERM
        benchmark::RegisterBenchmark(("BM_VtermFrames/" + suffix).c_str(),
                                     [=](benchmark::State& s) { BM_VtermFrames(s, name, cols, rows, every); })
            ->Unit(benchmark::kMillisecond);
#endif
      }
    }
  }
  for (auto [cols, rows] : {std::pair{80, 24}, std::pair{200, 50}}) {
    benchmark::RegisterBenchmark(
        ("BM_PtyFrames/capture/" + std::to_string(cols) + "x" + std::to_string(rows)).c_str(),
        [=](benchmark::State& s) { BM_PtyFrames(s, cols, rows); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace
