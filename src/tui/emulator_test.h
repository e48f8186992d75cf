// The screen's output played into the project's own terminal emulator, for tests that
// check what a terminal shows rather than the bytes: a recording device, the look of
// each shown cell (a blank's only its background), and the style in force at every
// erase for terminals that erase with the default colours.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tui/terminal_screen.h"
#include "tui/testing_tty_test.h"
#include "xterm/dump.h"
#include "xterm/terminal.h"

namespace zuv::tui::testing {

class RecordingTty : public StubTty {
 public:
  RecordingTty(int w, int h) : w_(w), h_(h) {}
  base::Result<size_t> Write(std::string_view d) override {
    std::lock_guard lock(mu_);
    written_.append(d);
    return d.size();
  }
  base::Result<WinSize> WindowSize() override { return WinSize{w_, h_}; }
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::exchange(written_, "");
  }

 private:
  int w_, h_;
  std::mutex mu_;
  std::string written_;
};

inline std::string Escaped(std::string_view s) { return xterm::EscapeBytes(s); }

inline Style St(Color fg, Color bg, uint8_t attrs = AttrNone, Underline ul = Underline::None) {
  Style st;
  st.fg = fg;
  st.bg = bg;
  st.attrs = attrs;
  st.underline = ul;
  return st;
}

// A terminal that shows what it is fed.
class Emulator {
 public:
  Emulator(int w, int h) : t_(xterm::New(xterm::WithCols(w), xterm::WithRows(h))) {}
  void Feed(std::string_view s) { t_->Write(s); }
  xterm::Terminal& Term() { return *t_; }

  std::string Row(int y) const { return t_->Buffer()->Lines->Get(t_->Buffer()->YBase + y)->TranslateToString(false); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int y = 0; y < t_->Rows(); ++y) out.push_back(Row(y));
    return out;
  }

  // What cell (x, y) looks like: its text and colours and the attributes that show.
  std::string Look(int x, int y) const {
    xterm::CellData c;
    t_->Buffer()->Lines->Get(t_->Buffer()->YBase + y)->LoadCell(x, c);
    std::string text = c.GetChars();
    if (text.empty()) text = c.GetWidth() == 0 ? "" : " ";
    const bool link = c.HasExtendedAttrs() && c.Extended && c.Extended->URLID() != 0;
    const std::string bg = "bg" + std::to_string(c.GetBgColorMode()) + ":" + std::to_string(c.GetBgColor());
    const bool shows = c.IsInverse() || c.IsUnderline() || c.IsStrikethrough() || link;
    if (text == " " && !shows) return "blank " + bg;
    return "'" + text + "' " + bg + " fg" + std::to_string(c.GetFgColorMode()) + ":" + std::to_string(c.GetFgColor()) +
           " b" + std::to_string(c.IsBold() != 0) + " i" + std::to_string(c.IsItalic() != 0) + " u" +
           std::to_string(c.IsUnderline() != 0) + " r" + std::to_string(c.IsInverse() != 0) + " s" +
           std::to_string(c.IsStrikethrough() != 0) + " l" + std::to_string(link);
  }

 private:
  std::unique_ptr<xterm::Terminal> t_;
};

// Every cell of a looks as in b; failures name the cell.
inline void ExpectSameLooks(const Emulator& a, const Emulator& b, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(a.Look(x, y), b.Look(x, y)) << "cell " << x << "," << y << "\n" << a.Row(y);
}

// The erasing sequences (ED, EL, ECH, DL, IL) in out written while the background
// was not the default; a terminal that erases with the default colours would show
// those cells differently.
inline int ErasesOffDefault(std::string_view out) {
  int bad = 0;
  bool bgDefault = true;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b' || out[i + 1] != '[') continue;
    size_t j = i + 2;
    while (j < out.size() && !(out[j] >= '@' && out[j] <= '~')) ++j;
    if (j >= out.size()) break;
    const std::string params(out.substr(i + 2, j - i - 2));
    const char final = out[j];
    if (final == 'm') {
      std::vector<std::string> ps;
      for (size_t at = 0;;) {
        size_t semi = params.find(';', at);
        ps.push_back(params.substr(at, semi - at));
        if (semi == std::string::npos) break;
        at = semi + 1;
      }
      for (size_t k = 0; k < ps.size(); ++k) {
        const std::string& p = ps[k];
        if (p.empty() || p == "0" || p == "49") {
          bgDefault = true;
        } else if (p == "38" || p == "58") {
          k += ps[k + 1] == "5" ? 2 : 4;
        } else if (p == "48") {
          bgDefault = false;
          k += ps[k + 1] == "5" ? 2 : 4;
        } else if ((p.size() == 2 && p[0] == '4' && p[1] <= '7') || (p.size() == 3 && p.starts_with("10"))) {
          bgDefault = false;
        }
      }
    } else if (params.find('?') == std::string::npos && std::string_view("JKXML").find(final) != std::string_view::npos) {
      bad += !bgDefault;
    }
    i = j;
  }
  return bad;
}

}  // namespace zuv::tui::testing
