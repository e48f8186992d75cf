// A fixed run of pseudo-random frames drawn through the renderer onto a terminal screen
// that records its output: clusters of every storage size, wide text, style slots and
// direct colours, partly overwriting the frame before. The bytes are kept in testdata/:
// they change only where what a frame writes is meant to (the second half of a wide
// character, no longer written, was the last such change).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "tui/terminal_screen.h"
#include "tui/testing_tty_test.h"

namespace zuv::render::testing {

class RecordingTty : public tui::testing::StubTty {
 public:
  base::Result<size_t> Write(std::string_view d) override {
    written.append(d);
    return d.size();
  }
  base::Result<tui::WinSize> WindowSize() override { return tui::WinSize{40, 8}; }
  std::string written;
};

// A small generator with one result on every platform (std's distributions differ).
struct Lcg {
  uint64_t s;
  uint32_t Next(uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33) % n;
  }
};

inline std::string RandomFramesOutput() {
  constexpr int kW = 40, kH = 8;
  auto tty = std::make_shared<RecordingTty>();
  auto lib = std::make_shared<tui::TerminalScreen>(tty, tui::ScreenOptions{.true_color = true, .bce = false, .reply_window = {}});
  if (lib->Init()) return "init failed";
  auto screen = term::TcellScreen::NewTcellScreenFrom(lib);
  term::StyleMap m = term::DefaultStyleMap();
  for (int i = 1; i < 40; i++) {
    m[static_cast<size_t>(i)].fg = tui::Color::Palette(i % 8);
    if (i % 3 == 0) m[static_cast<size_t>(i)].bg = tui::Color::RGB(uint8_t(i * 5), 20, 30);
    if (i % 5 == 0) m[static_cast<size_t>(i)].Set(tui::AttrItalic);
    if (i % 7 == 0) m[static_cast<size_t>(i)].underline = tui::Underline::Double;
  }
  screen->SetStyleMap(m);
  tty->written.clear();

  static const char* const kClusters[] = {
      "e\xCC\x81",                                                     // e + combining acute
      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                              // a flag: two regional indicators
      "\xE2\x9D\xA4\xEF\xB8\x8F",                                      // heart + VS16
      "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // ZWJ family
      "a\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85\xCC\x86",             // a + six combining marks
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                              // thumbs up, skin tone
      "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",                          // a Devanagari conjunct
  };
  static const char32_t kChars[] = {U'a', U'Z', U' ', U'0', U'\u4E2D', U'\u00E9', U'\u2500', U'\U0001F600', 0, U'\t'};
  Lcg rng{75};
  Renderer r;
  for (int frame = 0; frame < 24; frame++) {
    Grid& g = r.Prepare(kW, kH);
    // Mostly the same text each frame, so the difference is what the writes change.
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) g[size_t(y)][size_t(x)].Ch = static_cast<char32_t>('a' + (x + y) % 26);
    const int writes = frame % 4 == 0 ? 200 : 12;
    for (int i = 0; i < writes; i++) {
      term::Cell c;
      c.Ch = kChars[rng.Next(std::size(kChars))];
      if (rng.Next(4) == 0) c.Text = kClusters[rng.Next(std::size(kClusters))];
      c.Style = static_cast<uint16_t>(rng.Next(40));
      if (rng.Next(3) == 0) c.BgStyle = static_cast<uint16_t>(rng.Next(40));
      if (rng.Next(5) == 0) c.UlStyle = static_cast<uint16_t>(rng.Next(80));
      c.Underline = rng.Next(9) == 0;
      c.Bold = rng.Next(7) == 0;
      if (rng.Next(8) == 0) {
        c.Direct = true;
        c.Fg = {uint8_t(rng.Next(256)), uint8_t(rng.Next(256)), uint8_t(rng.Next(256)), rng.Next(2) == 0};
        c.Bg = {uint8_t(rng.Next(256)), 7, 9, rng.Next(2) == 0};
        c.Attrs = static_cast<term::CellAttr>(rng.Next(64));
      }
      g[rng.Next(kH)][rng.Next(kW)] = c;
    }
    r.Render(*screen);
  }
  lib->Fini();
  return tty->written;
}

}  // namespace zuv::render::testing
