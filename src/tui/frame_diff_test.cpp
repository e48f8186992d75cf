#include "tui/frame_diff.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tui/emulator_test.h"
#include "tui/terminal_screen.h"

namespace zuv::tui {
namespace {

using Draw = std::function<void(Screen&)>;

using testing::St;
Color P(uint8_t i) { return Color::Palette(i); }

// A screen on a recording device whose output an emulator shows.
struct Shown {
  Shown(int w, int h, bool bce, bool trueColor = true, bool rep = false)
      : tty(std::make_shared<testing::RecordingTty>(w, h)),
        scr(tty, ScreenOptions{.true_color = trueColor, .bce = bce, .rep = rep, .reply_window = {}}),
        emu(w, h) {
    EXPECT_FALSE(scr.Init());
    emu.Feed(tty->Take());
  }
  ~Shown() { scr.Fini(); }
  std::string Show(const Draw& draw) {
    scr.Clear();
    draw(scr);
    scr.Show();
    std::string out = tty->Take();
    emu.Feed(out);
    return out;
  }
  std::shared_ptr<testing::RecordingTty> tty;
  TerminalScreen scr;
  testing::Emulator emu;
};

// What the wanted frame looks like drawn naively: every cell with its whole style.
std::unique_ptr<testing::Emulator> Reference(Screen& s, int w, int h) {
  std::string out = "\x1b[0m\x1b[2J";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      CellContent c = s.Get(x, y);
      if (c.width == 0) continue;
      AppendCup(out, x, y);
      AppendSGR(out, c.style, true);
      if (c.style.link) out += fmt::format("\x1b]8;;{}\x1b\\", c.style.link->url);
      out += c.text;
      if (c.style.link) out += "\x1b]8;;\x1b\\";
    }
  auto emu = std::make_unique<testing::Emulator>(w, h);
  emu->Feed(out);
  return emu;
}

// The shown screen looks like the naive drawing of the wanted one.
void ExpectShownAsWanted(Shown& s, int w, int h) {
  auto ref = Reference(s.scr, w, h);
  testing::ExpectSameLooks(s.emu, *ref, w, h);
}

void Text(Screen& s, int& x, int y, std::string_view text, const Style& st) {
  while (!text.empty()) {
    auto [rest, width] = s.Put(x, y, text, st);
    text = rest;
    x += std::max(width, 1);
  }
}

// An editor on a theme's background (page): a title, document lines from first with
// the cursor line's background, a gutter, a scrollbar, a status row; optionally a
// sidebar.
Draw Editor(int w, int h, int first, int cursor, bool sidebar = false, Color page = P(234)) {
  return [=](Screen& s) {
    const Style base = St(P(231), page);
    const Style title = St(P(252), P(236));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.Put(x, y, " ", y == 0 || y == h - 1 ? title : base);
    int x = 1;
    Text(s, x, 0, "big.c", title);
    const int left = sidebar ? 8 : 0;
    for (int y = 1; y < h - 1; ++y) {
      const int line = first + y - 1;
      Style bg = base;
      if (line == cursor) bg.bg = Color::Palette(235);
      if (sidebar) {
        x = 0;
        Text(s, x, y, fmt::format("file{}.c", y), St(P(250), P(233)));
      }
      for (int c = left; c < w - 1; ++c) s.Put(c, y, " ", bg);
      x = left;
      Style num = bg;
      num.fg = Color::Palette(line == cursor ? 252 : 242);
      Text(s, x, y, fmt::format("{:5} ", line), num);
      auto token = [&](std::string_view t, uint8_t fg) {
        Style st = bg;
        st.fg = Color::Palette(fg);
        Text(s, x, y, t, st);
      };
      if (line % 4 == 0) {
        for (auto [t, fg] : {std::pair<std::string, uint8_t>{"static", 74}, {" ", 231}, {"int", 74}, {" ", 231},
                             {fmt::format("f_{}", line), 187}, {"(a) {", 231}, {" /* block */", 65}})
          token(t, fg);
      } else {
        for (auto [t, fg] : {std::pair<std::string, uint8_t>{"  int", 74}, {fmt::format(" v_{} ", line), 231},
                             {"=", 188}, {" a ", 231}, {"*", 188}, {" ", 231}, {std::to_string(line), 151}, {";", 231}})
          token(t, fg);
      }
      const int thumb = 1 + (first * (h - 2)) / 400;
      s.Put(w - 1, y, y == thumb ? "\xe2\x96\x88" : " ", St(P(240), page));
    }
    x = w - 14;
    Text(s, x, h - 1, fmt::format("Ln {}", cursor), title);
  };
}

TEST(FrameDiffTest, EditorFramesLookAsDrawnAfresh) {
  constexpr int w = 60, h = 14;
  struct Case {
    const char* name;
    Draw from, to;
  };
  const Case cases[] = {
      {"one line down with the cursor line at the bottom", Editor(w, h, 10, 21), Editor(w, h, 11, 22)},
      {"one line up with the cursor line at the top", Editor(w, h, 11, 11), Editor(w, h, 10, 10)},
      {"three lines down", Editor(w, h, 10, 15), Editor(w, h, 13, 18)},
      {"page down", Editor(w, h, 10, 15), Editor(w, h, 22, 27)},
      {"cursor line moves in place", Editor(w, h, 10, 12), Editor(w, h, 10, 13)},
      {"scroll beside a sidebar", Editor(w, h, 10, 21, true), Editor(w, h, 11, 22, true)},
      {"sidebar opens", Editor(w, h, 10, 12), Editor(w, h, 10, 12, true)},
  };
  for (bool bce : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, bce {}", c.name, bce));
      Shown s(w, h, bce);
      s.Show(c.from);
      const std::string out = s.Show(c.to);
      ExpectShownAsWanted(s, w, h);
      if (!bce) {
        EXPECT_EQ(testing::ErasesOffDefault(out), 0) << testing::Escaped(out);
      }
    }
  }
}

TEST(FrameDiffTest, ScrollingTheEditorWritesOnlyItsNewText) {
  constexpr int w = 120, h = 20;
  Shown with(w, h, true), without(w, h, false);
  for (Shown* s : {&with, &without}) s->Show(Editor(w, h, 10, 27));
  const std::string bce = with.Show(Editor(w, h, 11, 28));
  const std::string plain = without.Show(Editor(w, h, 11, 28));
  EXPECT_NE(bce.find("\x1b[M"), std::string::npos) << testing::Escaped(bce);
  // With background erase the rows the scroll uncovers arrive as the theme's blanks:
  // no row of blanks is written out.
  EXPECT_EQ(bce.find("        "), std::string::npos) << testing::Escaped(bce);
  EXPECT_LT(bce.size() + 80, plain.size()) << testing::Escaped(bce) << "\n" << testing::Escaped(plain);
}

// The bytes of a one-line scroll of the editor on a theme's background, with and
// without background erase, the terminal's own background known to be the theme's or
// not. Known, the theme's blanks are erased and uncovered in the default colours on
// either terminal; unknown without erase, they are written (the safe form).
TEST(FrameDiffTest, OneLineScrollWithTheTerminalsBackgroundKnownOrNot) {
  constexpr int w = 120, h = 20;
  const Color page = Color::RGB(30, 30, 30);
  // How a cell looks, a default background read as the terminal's own.
  auto bgToken = [](std::string_view sgr) {
    testing::Emulator e(2, 1);
    e.Feed(std::string(sgr) + " ");
    const std::string look = e.Look(0, 0);
    return look.substr(look.find("bg"));
  };
  const std::string defaultBg = bgToken("\x1b[0m");
  for (bool trueColor : {true, false}) {
    // Without 24-bit colour the theme's background is shown as its palette colour.
    const std::string pageSgr = trueColor ? "48;2;30;30;30" : "48;5;234";
    const std::string pageBg = bgToken("\x1b[" + pageSgr + "m");
    auto look = [&](const testing::Emulator& e, int x, int y) {
      std::string l = e.Look(x, y);
      if (size_t at = l.find(defaultBg); at != std::string::npos) l.replace(at, defaultBg.size(), pageBg);
      return l;
    };
    size_t bytes[2][2];  // [bce][known]
    for (bool bce : {false, true}) {
      for (bool known : {false, true}) {
        SCOPED_TRACE(fmt::format("true colour {}, bce {}, known {}", trueColor, bce, known));
        Shown s(w, h, bce, trueColor), plain(w, h, bce, trueColor);
        if (known) s.scr.SetDefaultBackground(page);
        for (Shown* t : {&s, &plain}) t->Show(Editor(w, h, 10, 27, false, page));
        const std::string out = s.Show(Editor(w, h, 11, 28, false, page));
        plain.Show(Editor(w, h, 11, 28, false, page));
        ExpectShownAsWanted(plain, w, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_EQ(look(s.emu, x, y), look(plain.emu, x, y)) << x << "," << y;
        EXPECT_NE(out.find("\x1b[M"), std::string::npos) << testing::Escaped(out);
        if (!bce) {
          EXPECT_EQ(testing::ErasesOffDefault(out), 0) << testing::Escaped(out);
        }
        const bool padded = out.find("        ") != std::string::npos;
        EXPECT_EQ(padded, !bce && !known) << testing::Escaped(out);
        if (known) {
          EXPECT_EQ(out.find(pageSgr), std::string::npos) << testing::Escaped(out);
        }
        bytes[bce][known] = out.size();
      }
    }
    // Known, the terminal without erase writes what the one with it writes, at most.
    EXPECT_LE(bytes[false][true], bytes[true][false]);
    EXPECT_LT(bytes[false][true] + 60, bytes[false][false]);
    EXPECT_LE(bytes[true][true], bytes[true][false]);
  }
}

// The theme changes (or the terminal's background becomes unknown) while the terminal's
// background is known: every cell shows the new theme as a screen that never knew the
// background shows it, the default background standing for the terminal's own.
TEST(FrameDiffTest, ThemeChangesWithTheTerminalsBackgroundKnown) {
  constexpr int w = 60, h = 12;
  const Color page = Color::RGB(30, 30, 30), light = Color::RGB(250, 250, 250);
  struct Step {
    Color theme;
    std::optional<Color> known;
  };
  const std::vector<Step> steps = {
      {page, page}, {light, page}, {page, page}, {page, std::nullopt}, {page, page}, {light, light}};
  for (bool trueColor : {true, false}) {
    for (bool bce : {false, true}) {
      SCOPED_TRACE(fmt::format("true colour {}, bce {}", trueColor, bce));
      Shown s(w, h, bce, trueColor);
      int first = 10;
      for (const Step& st : steps) {
        SCOPED_TRACE(first);
        // The terminal's background as it answered; without an answer, the page.
        const Color real = st.known.value_or(page);
        auto bgLook = [](const std::string& sgr) {
          testing::Emulator probe(2, 1);
          probe.Feed(sgr + " ");
          const std::string l = probe.Look(0, 0);
          return l.substr(l.find("bg"));
        };
        const std::string dflt = bgLook("\x1b[0m");
        const std::string want = bgLook(trueColor ? fmt::format("\x1b[48;2;{};{};{}m", real.R(), real.G(), real.B())
                                                  : fmt::format("\x1b[48;5;{}m", real.To256().Index()));
        auto look = [&](const testing::Emulator& e, int x, int y) {
          std::string l = e.Look(x, y);
          if (size_t at = l.find(dflt); at != std::string::npos) l.replace(at, dflt.size(), want);
          return l;
        };
        s.scr.SetDefaultBackground(st.known);
        Shown plain(w, h, bce, trueColor);
        s.Show(Editor(w, h, first, first + 17, false, st.theme));
        plain.Show(Editor(w, h, first, first + 17, false, st.theme));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(look(s.emu, x, y), look(plain.emu, x, y)) << x << "," << y;
        ++first;
      }
    }
  }
}

// Which cells take the terminal's own background once it is known: its colour, and
// without 24-bit colour every colour shown as the same palette colour; never text in
// its own background, which must stay unseen.
TEST(FrameDiffTest, CellsInTheTerminalsBackground) {
  const Color page = Color::RGB(30, 30, 30), near = Color::RGB(28, 28, 28);
  struct Case {
    const char* name;
    bool trueColor;
    Style st;
    bool asDefault;
  };
  const Case cases[] = {
      {"its colour", true, St(P(231), page), true},
      {"its colour, palette", false, St(P(231), page), true},
      {"a near colour", true, St(P(231), near), false},
      {"a near colour, palette", false, St(P(231), near), true},
      {"its palette colour", false, St(P(231), P(234)), true},
      {"reversed", true, St(P(231), page, AttrReverse), true},
      {"concealed", true, St(page, page), false},
      {"concealed, palette", false, St(near, page), false},
      {"another colour", true, St(P(231), Color::RGB(31, 30, 30)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(4, 1, false, c.trueColor);
    s.scr.SetDefaultBackground(page);
    s.Show([&](Screen& scr) { scr.Put(0, 0, "x", c.st); });
    EXPECT_EQ(s.scr.Get(0, 0).style.bg.IsDefault(), c.asDefault);
  }
}

TEST(FrameDiffTest, BlankRunsAreErasedAndShortGapsWrittenThrough) {
  constexpr int w = 40, h = 3;
  const Style dflt;
  const Style red = St(P(1), Color());
  struct Case {
    const char* name;
    std::string before, after;  // row 1, default colours
    const char* want;           // in the output
    const char* unwanted;
  };
  const Case cases[] = {
      {"run to the edge", std::string(40, 'x'), "ab", "\x1b[K", "      "},
      {"run inside the row", std::string(40, 'x'), "ab" + std::string(30, ' ') + "cd", "\x1b[30X", "      "},
      {"short gap", "a1234567", "b12c4567", "b12c", "\x1b[C"},
      {"longer gap moves", "a123456789", "b12345678x", "\x1b[8C", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(w, h, false);
    auto row = [&](const std::string& text) {
      return [&text, &red, &dflt](Screen& scr) {
        int x = 0;
        Text(scr, x, 1, text, dflt);
        x = 0;
        Text(scr, x, 2, "status", red);
      };
    };
    s.Show(row(c.before));
    const std::string out = s.Show(row(c.after));
    EXPECT_NE(out.find(c.want), std::string::npos) << testing::Escaped(out);
    if (c.unwanted) {
      EXPECT_EQ(out.find(c.unwanted), std::string::npos) << testing::Escaped(out);
    }
    ExpectShownAsWanted(s, w, h);
  }
}

// Where the terminal repeats the character before, a run of one ASCII character in one
// look is written once and repeated; characters of several bytes (which tmux does not
// repeat), wide ones and runs too short to pay are not.
TEST(FrameDiffTest, RunsOfOneCharacterAreRepeatedWhereTheTerminalCan) {
  constexpr int w = 40, h = 3;
  const Style line = St(P(242), P(234)), other = St(P(74), P(234)), theme = St(Color(), P(234));
  const std::string bar = "\xe2\x94\x80";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Style>> row;  // row 1, from column 0
    bool rep;
    const char* want;  // in the output
    const char* unwanted;
  };
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const Case cases[] = {
      {"a rule of dashes", {{std::string(30, '-'), line}}, true, "-\x1b[29b", "--"},
      {"a rule, no repeating", {{std::string(30, '-'), line}}, false, "--", "b"},
      {"a border of several bytes", {{times(bar, 30), line}}, true, "\xe2\x94\x80\xe2\x94\x80", "\x1b[29b"},
      {"blanks on a theme's background", {{"ab", theme}, {std::string(30, ' '), theme}, {"cd", theme}}, true,
       " \x1b[29b", "      "},
      {"two looks, two runs", {{std::string(10, '='), line}, {std::string(12, '='), other}}, true, "\x1b[9b", "\x1b[21b"},
      {"wide characters", {{times("\xe4\xb8\xad", 8), line}}, true, "\xe4\xb8\xad\xe4\xb8\xad", "\xe4\xb8\xad\x1b["},
      {"too short to pay", {{"x   y", theme}}, true, "x   y", "x \x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(w, h, false, true, c.rep);
    const std::string out = s.Show([&](Screen& scr) {
      for (int x = 0; x < w; ++x) scr.Put(x, 1, " ", theme);
      int x = 0;
      for (const auto& [text, st] : c.row) Text(scr, x, 1, text, st);
    });
    EXPECT_NE(out.find(c.want), std::string::npos) << testing::Escaped(out);
    EXPECT_EQ(out.find(c.unwanted), std::string::npos) << testing::Escaped(out);
    ExpectShownAsWanted(s, w, h);
  }
}

TEST(FrameDiffTest, CursorMovesTakeTheShortestForm) {
  struct Case {
    const char* name;
    int fromX, fromY;  // −1: unknown
    int x, y;
    const char* want;
  };
  const Case cases[] = {
      {"unknown", -1, -1, 7, 4, "\x1b[5;8H"},
      {"unknown, first column", -1, -1, 0, 4, "\x1b[5H"},
      {"unknown, home", -1, -1, 0, 0, "\x1b[H"},
      {"there already", 3, 2, 3, 2, ""},
      {"one right", 3, 2, 4, 2, "\x1b[C"},
      {"back along the row", 30, 2, 12, 2, "\x1b[18D"},
      {"back three", 30, 2, 27, 2, "\b\b\b"},
      {"up and back one", 30, 5, 29, 4, "\x1b[A\b"},
      {"back near the start", 30, 2, 1, 2, "\r\x1b[C"},
      {"next row's start", 30, 2, 0, 3, "\r\n"},
      {"next row", 30, 20, 5, 21, "\r\n\x1b[5C"},
      {"two rows down", 30, 2, 0, 4, "\r\n\n"},
      {"up one", 30, 5, 30, 4, "\x1b[A"},
      {"down, same column", 30, 2, 30, 6, "\x1b[4B"},
      {"column unknown, row known", -1, 2, 5, 2, "\r\x1b[5C"},
      {"far", 60, 1, 110, 30, "\x1b[31;111H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    TermState t{std::nullopt, c.fromX, c.fromY};
    AppendMove(out, t, c.x, c.y);
    EXPECT_EQ(testing::Escaped(out), testing::Escaped(c.want));
    EXPECT_EQ(t.x, c.x);
    EXPECT_EQ(t.y, c.y);
    // A terminal with the cursor there (or anywhere on the row) ends where wanted.
    testing::Emulator emu(120, 40);
    std::string start;
    AppendCup(start, c.fromX < 0 ? 9 : c.fromX, std::max(c.fromY, 0));
    emu.Feed(start + out);
    EXPECT_EQ(emu.Term().Buffer()->X, c.x);
    EXPECT_EQ(emu.Term().Buffer()->Y, c.y);
  }
}

// Without 24-bit colour an RGB colour is sent as its nearest palette colour; two that
// land on the same one look the same, so changing between them writes nothing.
TEST(FrameDiffTest, ColoursAreComparedAsTheTerminalShowsThem) {
  constexpr int w = 20, h = 3;
  Shown s(w, h, true, false);
  auto draw = [&](Color fg, Color bg) {
    return [=](Screen& scr) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) scr.Put(x, y, " ", St(Color(), bg));
      int x = 2;
      Text(scr, x, 1, "word", St(fg, bg));
    };
  };
  const std::string first = s.Show(draw(Color::RGB(200, 0, 0), Color::RGB(30, 30, 30)));
  EXPECT_NE(first.find("48;5;234m"), std::string::npos) << testing::Escaped(first);
  EXPECT_NE(first.find("38;5;160mword"), std::string::npos) << testing::Escaped(first);
  EXPECT_EQ(first.find(";2;"), std::string::npos) << testing::Escaped(first);
  EXPECT_EQ(s.Show(draw(Color::RGB(205, 0, 0), Color::RGB(28, 28, 28))), "");
  EXPECT_EQ(testing::Escaped(s.Show(draw(Color::RGB(0, 0, 200), Color::RGB(28, 28, 28)))),
            testing::Escaped("\x1b[4D\x1b[38;5;20mword"));
}

// A frame of few changed rows draws the row that costs least from where the cursor and
// style are first, and the cursor's row last; many rows go top to bottom.
TEST(FrameDiffTest, FewRowsAreDrawnCheapestFirstAndTheCursorsLast) {
  constexpr int w = 20, h = 12;
  const Style red = St(P(1), P(0)), green = St(P(2), P(0));
  struct Case {
    const char* name;
    std::vector<std::tuple<int, const char*, Style>> rows;  // row, text, style
    int cursorY;                                             // −1: hidden
    const char* order;                                       // the texts as written
  };
  const Case cases[] = {
      {"the terminal's style first", {{1, "p", red}, {4, "q", green}}, -1, "qp"},
      {"the cursor's row last", {{1, "p", green}, {4, "q", green}}, 1, "qp"},
      {"nearest first", {{1, "p", green}, {4, "q", green}}, -1, "pq"},
      {"many rows in order",
       {{1, "p", red}, {2, "q", green}, {3, "r", red}, {4, "s", green}, {5, "t", red}, {6, "u", green},
        {7, "v", red}, {8, "w", green}, {9, "x", red}},
       -1,
       "pqrstuvwx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(w, h, false);
    // The terminal is left in green just after the top row's z.
    s.Show([&](Screen& scr) {
      int x = 10;
      Text(scr, x, 0, "z", green);
    });
    const std::string out = s.Show([&](Screen& scr) {
      int x = 10;
      Text(scr, x, 0, "z", green);
      for (const auto& [y, text, st] : c.rows) {
        x = 0;
        Text(scr, x, y, text, st);
      }
      if (c.cursorY >= 0) scr.ShowCursor(0, c.cursorY);
    });
    std::string order;
    for (char ch : out)
      if (ch >= 'p' && ch <= 'x') order += ch;
    EXPECT_EQ(order, c.order) << testing::Escaped(out);
    ExpectShownAsWanted(s, w, h);
  }
}

// The screen keeps the terminal's style and cursor from one frame to the next, and
// forgets them when something else writes to the terminal.
TEST(FrameDiffTest, TheTerminalStateCarriesOverUntilOthersWrite) {
  constexpr int w = 20, h = 4;
  const Style red = St(P(1), P(4));
  Shown s(w, h, false);
  auto word = [&](std::string text) {
    return [=](Screen& scr) {
      int x = 2;
      Text(scr, x, 1, text, red);
      scr.ShowCursor(x, 1);
    };
  };
  s.Show(word("ab"));
  // The style and the cursor are where the last frame left them.
  EXPECT_EQ(testing::Escaped(s.Show(word("abc"))), "c");
  EXPECT_EQ(s.Show(word("abc")), "");
  // An image or the clipboard wrote to the terminal: both are stated afresh.
  ASSERT_FALSE(s.scr.GetTty()->Write("\x1b[4;9H\x1b[0;1;7;45m").error());
  s.emu.Feed(s.tty->Take());
  EXPECT_EQ(testing::Escaped(s.Show(word("abd"))), testing::Escaped("\x1b[2;5H\x1b[0;31;44md"));
  ExpectShownAsWanted(s, w, h);
}

// A row drawn afresh in few styles but many runs (a line that lost the cursor line's
// background) is written one style after another when that is shorter; rows where
// the order matters stay in order.
TEST(FrameDiffTest, FewStylesManyRunsAreWrittenStyleByStyle) {
  constexpr int w = 40, h = 2;
  const Style a = St(P(74), P(234)), b = St(P(187), P(234)), linked = St(P(187), P(234)).Url("https://example.test/");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Style>> row;
    int sgr;  // style changes written for the row
  };
  auto alternate = [&](const std::string& odd, const Style& second) {
    std::vector<std::pair<std::string, Style>> row;
    for (int i = 0; i < 8; ++i) row.emplace_back(i % 2 ? odd : "ab", i % 2 ? second : a);
    return row;
  };
  const Case cases[] = {
      {"two styles", alternate("=", b), 2},
      {"a cluster of code points", alternate("e\xcc\x81", b), 8},
      {"a link", alternate("=", linked), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(w, h, true);
    auto draw = [&](Color bg) {
      return [&c, bg](Screen& scr) {
        int x = 0;
        for (auto [text, st] : c.row) {
          st.bg = bg;
          Text(scr, x, 1, text, st);
        }
      };
    };
    s.Show(draw(P(235)));
    const std::string out = s.Show(draw(P(234)));
    int sgr = 0;
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1))
      sgr += out[out.find_first_not_of("0123456789;:", at + 2)] == 'm';
    EXPECT_EQ(sgr, c.sgr) << testing::Escaped(out);
    ExpectShownAsWanted(s, w, h);
  }
}

// A row drawn style by style starts with the style the terminal has, so it changes
// style once for two styles whichever it had.
TEST(FrameDiffTest, StyleByStyleStartsWithTheTerminalsStyle) {
  constexpr int w = 40, h = 3;
  const Style a = St(P(74), P(234)), b = St(P(187), P(234));
  for (const Style& now : {a, b}) {
    Shown s(w, h, true);
    auto draw = [&](bool row) {
      return [&, row](Screen& scr) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) scr.Put(x, y, " ", a);
        int x = 30;
        Text(scr, x, 0, "z", now);
        // The cursor's row is drawn last: the terminal is left in now.
        scr.ShowCursor(x, 0);
        x = 0;
        for (int i = 0; row && i < 8; ++i) Text(scr, x, 2, i % 2 ? "=" : "ab", i % 2 ? b : a);
      };
    };
    s.Show(draw(false));
    const std::string out = s.Show(draw(true));
    const size_t sgr = out.find("m");
    ASSERT_NE(sgr, std::string::npos) << testing::Escaped(out);
    EXPECT_EQ(out.find("m", sgr + 1), std::string::npos) << testing::Escaped(out);
    const char* first = now.fg == a.fg ? "ab" : "=";
    EXPECT_LT(out.find(first), sgr) << testing::Escaped(out);
    ExpectShownAsWanted(s, w, h);
  }
}

TEST(FrameDiffTest, LockedCellsAreNeverErased) {
  constexpr int w = 30, h = 6;
  for (bool bce : {true, false}) {
    SCOPED_TRACE(bce);
    Shown s(w, h, bce);
    const Style bg = St(Color(), P(234));
    auto text = [&](int first) {
      return [=](Screen& scr) {
        for (int y = 0; y < h; ++y) {
          int x = 0;
          for (int c = 0; c < w; ++c) scr.Put(c, y, " ", bg);
          Text(scr, x, y, std::string(size_t(w), char('a' + (first + y) % 26)), bg);
        }
      };
    };
    s.Show(text(0));
    // An image sits in the middle of rows 1 to 4, written past the screen as images
    // are; the terminal shows it as I.
    s.scr.LockRegion(10, 1, 5, 4, true);
    for (int y = 1; y < 5; ++y) (void)s.scr.GetTty()->Write(fmt::format("\x1b[{};11HIIIII", y + 1));
    // Blank rows, then a scroll: neither may touch the image's cells.
    s.Show([&](Screen& scr) {
      for (int y = 0; y < h; ++y)
        for (int c = 0; c < w; ++c) scr.Put(c, y, " ", bg);
    });
    s.Show(text(1));
    s.Show(text(2));
    for (int y = 1; y < 5; ++y) EXPECT_EQ(s.emu.Row(y).substr(10, 5), "IIIII") << y << " " << s.emu.Row(y);
  }
}

// Random frames, each a change of the last (rows shifted in a region, cells and
// styles changed, blanks with visible attributes, links, wide characters, runs of one
// character), shown one after the other: the terminal always looks like the wanted frame.
TEST(FrameDiffTest, RandomFramesLookAsDrawnAfresh) {
  constexpr int w = 24, h = 10;
  const std::vector<Style> styles = {
      Style{},
      St(Color(), P(234)),
      St(P(74), P(234)),
      St(P(231), P(235)),
      St(Color::RGB(200, 10, 10), P(234), AttrBold),
      St(Color(), P(234), AttrReverse),
      St(Color(), P(234), AttrNone, Underline::Curly),
      St(P(3), Color(), AttrStrikeThrough),
      St(P(2), Color()).Url("https://example.test/x"),
  };
  const std::vector<std::string> texts = {" ", " ", " ", " ", "a", "b", "=", "\xe4\xb8\xad", "\xe2\x94\x80"};
  for (auto [bce, rep] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
    SCOPED_TRACE(fmt::format("bce {}, rep {}", bce, rep));
    std::mt19937 rng(bce ? 7 : 11);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::vector<std::vector<std::pair<size_t, size_t>>> grid(h, std::vector<std::pair<size_t, size_t>>(w, {0, 1}));
    Shown s(w, h, bce, true, rep);
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(step);
      if (pick(3) == 0) {
        // Rows top..bottom move by k, the uncovered ones get new content below.
        int top = int(pick(h - 2)), bottom = top + 2 + int(pick(size_t(h - top - 2)));
        int k = int(pick(5)) - 2;
        auto moved = grid;
        for (int y = top; y <= bottom; ++y) {
          int from = y + k;
          if (from >= top && from <= bottom) moved[size_t(y)] = grid[size_t(from)];
        }
        grid = moved;
      }
      for (int n = int(pick(40)); n > 0; --n) grid[pick(h)][pick(w)] = {pick(texts.size()), pick(styles.size())};
      // Something else moves the cursor and changes the style now and then.
      if (pick(8) == 0) {
        ASSERT_FALSE(s.scr.GetTty()->Write("\x1b[3;5H\x1b[0;1;7;45m").error());
      }
      if (pick(4) == 0) {  // a run of one style, as a highlighted line
        const size_t y = pick(h), st = pick(styles.size());
        for (auto& cell : grid[y]) cell.second = st;
      }
      if (pick(4) == 0) {  // a run of one character, as a border
        const size_t y = pick(h), t = pick(texts.size()), from = pick(w);
        for (size_t x = from; x < std::min<size_t>(w, from + 2 + pick(w)); ++x) grid[y][x].first = t;
      }
      // The cursor somewhere or hidden: its row is drawn last.
      const int cursorX = int(pick(w)), cursorY = int(pick(h + 2)) - 2;
      const std::string out = s.Show([&](Screen& scr) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            auto [t, st] = grid[size_t(y)][size_t(x)];
            scr.Put(x, y, texts[t], styles[st]);
          }
        scr.ShowCursor(cursorY < 0 ? -1 : cursorX, cursorY);
      });
      ExpectShownAsWanted(s, w, h);
      if (!bce) {
        ASSERT_EQ(testing::ErasesOffDefault(out), 0) << testing::Escaped(out);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zuv::tui
