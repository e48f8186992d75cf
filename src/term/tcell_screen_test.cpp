#include "term/tcell_screen.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "base/timer.h"
#include "term/screen_text.h"
#include "tui/dev_tty.h"
#include "tui/emulator_test.h"
#include "tui/testing/pty.h"

namespace zuv::term {
namespace {

using namespace std::chrono_literals;

constexpr Style kPlain = 20, kDiag = 21, kReversed = 22, kColoured = 23, kFgUnderline = 24;

StyleMap TestMap() {
  StyleMap m = DefaultStyleMap();
  m[0].fg = tui::Color::Palette(7);
  m[kPlain].fg = tui::Color::Palette(2);
  m[kPlain].bg = tui::Color::Palette(0);
  m[kPlain].ul_color = tui::Color::Palette(5);
  m[kPlain].Set(tui::AttrItalic).Url("https://example.test/");
  m[kDiag].underline = tui::Underline::Curly;
  m[kDiag].ul_color = tui::Color::RGB(255, 0, 0);
  m[kReversed].bg = tui::Color::Palette(4);
  m[kReversed].Set(tui::AttrReverse);
  m[kColoured].fg = tui::Color::RGB(1, 2, 3);
  m[kColoured].bg = tui::Color::RGB(9, 9, 9);
  m[kFgUnderline].fg = tui::Color::Palette(3);
  m[StyleHidden].fg = tui::Color::Palette(6);
  return m;
}

Cell Ch(char32_t ch, Style st = 0) {
  Cell c;
  c.Ch = ch;
  c.Style = st;
  return c;
}

class SimAdapter : public ::testing::Test {
 protected:
  SimAdapter() : h_(NewHeadlessScreen(10, 3)) { h_.screen->SetStyleMap(TestMap()); }
  tui::CellContent Draw(const Cell& c, int x = 0) {
    h_.screen->SetCell(x, 0, c);
    return h_.sim->Get(x, 0);
  }
  HeadlessScreen h_;
};

TEST_F(SimAdapter, StylePathRules) {
  const StyleMap m = TestMap();
  auto with = [](tui::Style s, auto fn) {
    fn(s);
    return s;
  };
  struct Case {
    std::string name;
    Cell cell;
    tui::Style want;
  };
  Cell direct = Ch('d');
  direct.Direct = true;
  direct.Bold = true;
  direct.Underline = true;
  direct.Style = kPlain;
  direct.Attrs = AttrItalic | AttrReverse | AttrBlink | AttrHidden;
  Cell direct_rgb = Ch('r');
  direct_rgb.Direct = true;
  direct_rgb.Fg = {10, 20, 30, true};
  direct_rgb.Attrs = AttrBold | AttrUnderline;
  Cell plain_extras = Ch('p', kPlain);
  plain_extras.Bold = true;
  plain_extras.Underline = true;
  plain_extras.Attrs = AttrReverse | AttrItalic;
  Cell bg_rev = Ch('b', kPlain);
  bg_rev.BgStyle = kReversed;
  Cell diag = Ch('u', kPlain);
  diag.UlStyle = kDiag;
  Cell ordinary = Ch('o', kPlain);
  ordinary.UlStyle = kPlain;  // default-less foreground: underlines in its foreground
  Cell ul_from_default_fg = Ch('o');
  ul_from_default_fg.UlStyle = kDiag + 100;  // a slot of default colours, no shape
  Cell fg_ul = Ch('f');
  fg_ul.UlStyle = kFgUnderline;
  Cell single = Ch('s', kPlain);
  single.UlStyle = kDiag;
  single.Underline = true;
  const Case cases[] = {
      {"direct without colours", direct,
       with(tui::Style{}, [](tui::Style& s) { s.Set(tui::AttrItalic).Set(tui::AttrReverse).Set(tui::AttrBlink); })},
      {"direct rgb", direct_rgb,
       with(tui::Style{}, [](tui::Style& s) {
         s.fg = tui::Color::RGB(10, 20, 30);
         s.Set(tui::AttrBold);
         s.underline = tui::Underline::Single;
       })},
      {"table style plus bold, underline, reverse", plain_extras,
       with(m[kPlain], [](tui::Style& s) {
         s.Set(tui::AttrBold).Set(tui::AttrReverse);
         s.underline = tui::Underline::Single;
       })},
      {"background slot that is reversed", bg_rev,
       with(tui::Style{}, [&](tui::Style& s) {
         s.fg = m[kPlain].fg;
         s.bg = m[kReversed].bg;
         s.attrs = m[kPlain].attrs;
         s.Set(tui::AttrReverse);
       })},
      {"diagnostic underline", diag,
       with(m[kPlain], [](tui::Style& s) {
         s.underline = tui::Underline::Curly;
         s.ul_color = tui::Color::RGB(255, 0, 0);
       })},
      {"ordinary slot underlines in its foreground", ordinary,
       with(m[kPlain], [&](tui::Style& s) {
         s.underline = tui::Underline::Curly;
         s.ul_color = m[kPlain].fg;
       })},
      {"default foreground gives the underline colour", ul_from_default_fg,
       with(m[0], [](tui::Style& s) { s.underline = tui::Underline::Curly; })},
      {"foreground-coloured underline", fg_ul,
       with(m[0], [&](tui::Style& s) {
         s.underline = tui::Underline::Curly;
         s.ul_color = m[kFgUnderline].fg;
       })},
      {"underline flag wins over the slot's shape", single,
       with(m[kPlain], [](tui::Style& s) {
         s.underline = tui::Underline::Single;
         s.ul_color = tui::Color::RGB(255, 0, 0);
       })},
      {"out-of-range style reads slot 0", Ch('x', 623), m[0]},
      {"negative style reads slot 0", Ch('x', -5), m[0]},
  };
  for (const Case& c : cases) {
    tui::CellContent got = Draw(c.cell);
    EXPECT_EQ(got.style, c.want) << c.name;
  }
}

TEST_F(SimAdapter, ConcealedCells) {
  const std::string wide = "\xE4\xB8\xAD";
  // Style 107 conceals without AttrHidden; its background is the default: blanks.
  Cell hidden_wide = Ch(U'\u4E2D', StyleHidden);
  h_.screen->SetCell(2, 1, hidden_wide);
  EXPECT_EQ(h_.sim->Get(2, 1).text, " ");
  EXPECT_EQ(h_.sim->Get(3, 1).text, " ");
  EXPECT_EQ(h_.sim->Get(3, 1).width, 1);
  // On a coloured background the text is drawn in the background colour.
  Cell coloured;
  coloured.Text = wide;
  coloured.Style = kColoured;
  coloured.Attrs = AttrHidden;
  tui::CellContent got = Draw(coloured);
  EXPECT_EQ(got.text, wide);
  EXPECT_EQ(got.width, 2);
  EXPECT_EQ(got.style.fg, tui::Color::RGB(9, 9, 9));
  EXPECT_EQ(got.style.bg, tui::Color::RGB(9, 9, 9));
  // Reversed: the effective background is the foreground.
  Cell rev = Ch('z', kColoured);
  rev.Attrs = AttrHidden | AttrReverse;
  got = Draw(rev, 5);
  EXPECT_EQ(got.style.bg, tui::Color::RGB(1, 2, 3));
  // Default-coloured and reversed: a reversed blank.
  Cell rev_default = Ch('z', kDiag + 100);  // default colours
  rev_default.Attrs = AttrHidden | AttrReverse;
  got = Draw(rev_default, 7);
  EXPECT_EQ(got.text, " ");
  EXPECT_TRUE(got.style.Has(tui::AttrReverse));
}

TEST_F(SimAdapter, ControlCharactersBecomeOneReplacementCell) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    Cell cell;
  };
  Cell esc_text;
  esc_text.Text = "a\x1b[2J";
  Cell c1_text;
  c1_text.Text = "\xC2\x9B";
  Cell raw_c1;
  raw_c1.Text = "\x9B";
  const Case cases[] = {
      {"esc", Ch(0x1b)}, {"bel", Ch(0x07)}, {"del", Ch(0x7f)}, {"c1 csi", Ch(0x9b)}, {"tab", Ch('\t')},
      {"esc in a cluster", esc_text}, {"c1 in text", c1_text}, {"raw c1 byte", raw_c1},
  };
  for (const Case& c : cases) {
    tui::CellContent got = Draw(c.cell, 1);
    EXPECT_EQ(got.text, fffd) << c.name;
    EXPECT_EQ(got.width, 1) << c.name;
  }
  EXPECT_EQ(Draw(Ch(0), 1).text, " ");  // a zero cell is blank
  EXPECT_EQ(Draw(Ch(U'\u00E9'), 1).text, "\xC3\xA9");
}

// A code point the host terminal may draw in no column, or that reorders the row, gets
// a dotted circle of one cell (a lone mark stays on it); inside a cluster such code
// points go, and so does a final joiner, which would join the next cell's character.
TEST_F(SimAdapter, InvisibleCharactersGetAStandIn) {
  const std::string dot = "\u25CC";
  auto text = [](std::string_view t) {
    Cell c;
    c.Text = t;
    return c;
  };
  struct Case {
    const char* name;
    Cell cell;
    std::string want;
    int width;
  };
  const Case cases[] = {
      {"zero-width space", Ch(U'\u200B'), dot, 1},
      {"byte order mark", Ch(U'\uFEFF'), dot, 1},
      {"soft hyphen", Ch(U'\u00AD'), dot, 1},
      {"line separator", Ch(U'\u2028'), dot, 1},
      {"paragraph separator", Ch(U'\u2029'), dot, 1},
      {"right-to-left override", Ch(U'\u202E'), dot, 1},
      {"left-to-right embedding", Ch(U'\u202A'), dot, 1},
      {"first strong isolate", Ch(U'\u2068'), dot, 1},
      {"pop directional isolate", Ch(U'\u2069'), dot, 1},
      {"word joiner", Ch(U'\u2060'), dot, 1},
      {"tag letter", Ch(U'\U000E0041'), dot, 1},
      {"zero-width joiner", Ch(U'\u200D'), dot, 1},
      {"prepended mark", Ch(U'\u0600'), dot, 1},
      {"lone combining acute", Ch(U'\u0301'), dot + "\u0301", 1},
      {"lone variation selector", Ch(U'\uFE0F'), dot, 1},
      {"lone vowel jamo", Ch(U'\u1161'), dot, 1},
      {"skin tone in a cell of its own", Ch(U'\U0001F3FD'), dot, 1},
      {"two lone marks", text("\u0301\u0302"), dot + "\u0301\u0302", 1},
      {"a format character first in a cluster", text("\u200B\u0301"), dot, 1},
      {"an override after a letter and mark", text("a\u0301\u202E"), "a\u0301", 1},
      {"a selector after a lone mark", text("\u0301\uFE0F"), dot + "\u0301", 1},
      {"a final joiner", text("a\u200D"), "a", 1},
      {"a joiner ending the first of two clusters", text("~\u200D~"), "~", 1},
      {"a wide cluster ending in a joiner", text("\U0001F469\u200D"), "\U0001F469", 2},
      // What belongs in clusters stays.
      {"letter and mark", text("e\u0301"), "e\u0301", 1},
      {"joined emoji", text("\U0001F469\u200D\U0001F467"), "\U0001F469\u200D\U0001F467", 2},
      {"emoji with a variation selector", text("\u2764\uFE0F"), "\u2764\uFE0F", 1},
      {"tag sequence flag", text("\U0001F3F4\U000E0067\U000E0062\U000E007F"),
       "\U0001F3F4\U000E0067\U000E0062\U000E007F", 2},
      {"skin tone", text("\U0001F44D\U0001F3FD"), "\U0001F44D\U0001F3FD", 2},
      {"ideograph", Ch(U'\u4E2D'), "\u4E2D", 2},
      {"no-break space", Ch(U'\u00A0'), "\u00A0", 1},
      {"a code point past Unicode", Ch(0x110000), "\uFFFD", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::CellContent got = Draw(c.cell, 2);
    EXPECT_EQ(got.text, c.want);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(DrawsWide(c.cell), c.width == 2);
  }
}

// What the adapter writes, played into a terminal that gives invisible characters no
// column (or joins them to the character before): every row keeps its border.
TEST(TerminalAdapter, InvisibleCharactersKeepTheRowInPlace) {
  constexpr int kW = 12;
  const std::u32string rows[] = {
      U"|a\u200B\u200B\u200B\u200B\u200Bb|",  // five zero-width spaces
      U"|\u202Eabc\u202C|",                  // a right-to-left override and its pop
      U"|e\u0301\u00AD\uFEFF\u2066x\u2069|",  // a lone mark, soft hyphen, BOM, isolate
      U"|\U000E0068\U000E0069\u2028|",        // tag letters, a line separator
  };
  auto tty = std::make_shared<tui::testing::RecordingTty>(kW, 4);
  auto lib = std::make_shared<tui::TerminalScreen>(tty, tui::ScreenOptions{.true_color = true, .bce = false, .rep = false});
  ASSERT_FALSE(lib->Init());
  auto scr = TcellScreen::NewTcellScreenFrom(lib);
  for (int y = 0; y < 4; ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) scr->SetCell(static_cast<int>(x), y, Ch(rows[y][x]));
  scr->Show();
  tui::testing::Emulator term(kW, 4);
  term.Feed(tty->Take());
  lib->Fini();
  for (int y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    const int border = static_cast<int>(rows[y].size()) - 1;
    EXPECT_EQ(term.Look(border, y).substr(0, 3), "'|'") << term.Row(y);
    for (int x = 1; x < border; ++x) EXPECT_NE(term.Look(x, y).substr(0, 3), "'|'") << term.Row(y);
  }
  const std::string shown = "|a\u25CC\u25CC\u25CC\u25CC\u25CCb|";
  EXPECT_EQ(term.Row(0).substr(0, shown.size()), shown);
}

TEST_F(SimAdapter, CursorStylesAndNames) {
  struct Case {
    const char* name;
    CursorStyle want;
  };
  const Case cases[] = {{"bar", 0},         {"blinkingBar", 0}, {"steadyBar", 1},
                        {"block", 2},       {"blinkingBlock", 2}, {"steadyBlock", 3},
                        {"underline", 4},   {"blinkingUnderline", 4}, {"steadyUnderline", 5},
                        {"Block", 0},       {"", 0},            {"beam", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseCursorStyle(c.name), c.want) << c.name;
}

TEST_F(SimAdapter, DefaultTable) {
  StyleMap m = DefaultStyleMap();
  EXPECT_EQ(m.size(), 623u);
  for (int i = 0; i < kStyleCount; ++i) {
    bool reversed = i == StyleSelection || i == StyleCursorCell;
    EXPECT_EQ(m[i].Has(tui::AttrReverse), reversed) << i;
  }
  EXPECT_EQ(TokenStyle(0), 111);
  EXPECT_EQ(TokenStyle(511), 622);
}

TEST_F(SimAdapter, PostEventNeverBlocks) {
  // Fill the 128-slot queue well past capacity from another thread.
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(h_.screen->PostEvent(tui::InterruptEvent{i}));
  });
  poster.join();
  ASSERT_TRUE(std::holds_alternative<tui::ResizeEvent>(*h_.screen->Events().Poll()));
  std::vector<int> got;
  while (auto ev = h_.screen->Events().Poll()) got.push_back(std::any_cast<int>(std::get<tui::InterruptEvent>(*ev).data));
  ASSERT_EQ(got.size(), 1000u);
  std::sort(got.begin(), got.end());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
}

TEST(Headless, SizeQueueAndCells) {
  HeadlessScreen h = NewHeadlessScreen(0, 0);
  EXPECT_EQ(h.screen->Size(), std::make_pair(80, 25));
  auto first = h.screen->Events().Poll();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<tui::ResizeEvent>(*first), (tui::ResizeEvent{80, 25}));
  EXPECT_EQ(h.sim->Get(5, 5).text, " ");
  EXPECT_EQ(h.sim->Get(5, 5).width, 1);
  EXPECT_EQ(h.sim->Get(80, 0).text, "");
  EXPECT_EQ(h.sim->Get(80, 0).width, 0);
  EXPECT_EQ(h.sim->Get(-1, 0).width, 0);
  EXPECT_EQ(h.screen->Tty(), nullptr);
  EXPECT_EQ(h.sim->CursorPosition(), std::make_pair(-1, -1));
  h.screen->ShowCursor(3, 4);
  EXPECT_EQ(h.sim->CursorPosition(), std::make_pair(3, 4));
  h.screen->HideCursor();
  EXPECT_EQ(h.sim->CursorPosition(), std::make_pair(-1, -1));
  // A full queue: the size still changes, no event is posted.
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(h.screen->Events().TryPost(tui::InterruptEvent{i}));
  h.sim->SetSize(40, 10);
  EXPECT_EQ(h.screen->Size(), std::make_pair(40, 10));
  EXPECT_EQ(h.screen->Events().Len(), 128u);
  h.screen->SetPointerShape("pointer");  // no device: nothing to do
  h.screen->Fini();
}

TEST(Headless, GivenSize) {
  HeadlessScreen h = NewHeadlessScreen(100, 30);
  EXPECT_EQ(h.screen->Size(), std::make_pair(100, 30));
  EXPECT_EQ(std::get<tui::ResizeEvent>(*h.screen->Events().Poll()), (tui::ResizeEvent{100, 30}));
  HeadlessScreen partial = NewHeadlessScreen(100, 0);
  EXPECT_EQ(partial.screen->Size(), std::make_pair(80, 25));
}

// A screen on pty whose plain text is on the background rgb:1e1e/1e1e/1e1e, answers
// waited for as long as it takes; nullptr (with a failure) when it cannot start.
std::unique_ptr<TcellScreen> ScreenOnAThemesBackground(tui::testing::Pty& pty) {
  auto dev = tui::DevTty::FromFd(pty.DupSlave(), true);
  EXPECT_TRUE(dev.ok());
  if (!dev.ok()) return nullptr;
  auto scr = TcellScreen::NewTerminfoScreenFromTty(
      *dev, tui::ScreenOptions{.true_color = true, .bce = false, .rep = false, .reply_window = 1h});
  EXPECT_TRUE(scr.ok()) << scr.error().message();
  if (!scr.ok()) return nullptr;
  StyleMap m = DefaultStyleMap();
  m[kPlain] = tui::Style{};
  m[kPlain].fg = tui::Color::Palette(2);
  m[kPlain].bg = tui::Color::RGB(30, 30, 30);
  (*scr)->SetStyleMap(m);
  return std::move(*scr);
}

// On a real terminal the adapter asks for the terminal's background at once; where it
// is the colour a cell asks for, the cell is drawn in the default background, and what
// was drawn before the answer is asked for again.
TEST(TerminalAdapter, TheTerminalsOwnBackgroundIsDrawnAsTheDefault) {
  struct Case {
    const char* answer;
    bool asDefault;
  };
  const Case cases[] = {
      {"\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\", true},
      {"\x1b]11;rgb:1e/1e/1e\x07", true},
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    tui::testing::Pty pty(20, 4);
    auto scr = ScreenOnAThemesBackground(pty);
    ASSERT_TRUE(scr);
    TcellScreen& s = *scr;
    pty.ReadUntil("\x1b]11;?\x1b\\");
    ASSERT_TRUE(std::holds_alternative<tui::ResizeEvent>(*s.Events().Wait()));
    s.SetCell(0, 0, Ch('a', kPlain));
    s.Show();
    EXPECT_NE(pty.ReadUntil("a").find("48;2;30;30;30"), std::string::npos);
    // The device attributes end the start-up wait; then the colour.
    pty.Type("\x1b[?62;22c");
    pty.Type(c.answer);
    // Cells drawn before the answer are asked for again, with a resize to the same size.
    auto ev = s.Events().WaitFor(10s);
    ASSERT_TRUE(ev);
    ASSERT_TRUE(std::holds_alternative<tui::ResizeEvent>(*ev));
    s.SetCell(1, 0, Ch('b', kPlain));
    s.Show();
    const std::string out = pty.ReadUntil("b");
    EXPECT_EQ(s.Lib().Get(1, 0).style.bg.IsDefault(), c.asDefault);
    EXPECT_EQ(out.find("\x1b[49m") != std::string::npos, c.asDefault) << tui::testing::Escaped(out);
    // The answer never reaches the keys.
    EXPECT_FALSE(s.Events().Poll());
    s.Fini();
    s.Osc()->Close();
  }
}

// The background is asked again whenever the terminal may have changed under the
// screen (focus back, taken again after a suspend: a multiplexer attached from another
// terminal, a theme changed); an answer of another colour, none that reads as a colour
// or a question given up for good makes it unknown, and the theme's colour is drawn
// as itself again.
TEST(TerminalAdapter, TheBackgroundIsAskedAgainWhenTheTerminalMayHaveChanged) {
  struct Case {
    const char* name;
    bool resume;         // else the focus comes back
    const char* answer;  // nullptr: none, the screen ends meanwhile
    bool asDefault;
  };
  const Case cases[] = {
      {"focus back, another colour", false, "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", false},
      {"focus back, no colour", false, "\x1b]11;rgb:zz/1e/1e\x1b\\", false},
      {"taken again, another colour", true, "\x1b]11;rgb:0/0/0\x07", false},
      {"taken again, the same colour", true, "\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\", true},
      {"focus back, no answer before the end", false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::testing::Pty pty(20, 4);
    auto scr = ScreenOnAThemesBackground(pty);
    ASSERT_TRUE(scr);
    TcellScreen& s = *scr;
    auto drawn = [&](char ch) {
      s.SetCell(0, 0, Ch(ch, kPlain));
      s.Show();
      pty.ReadUntil(std::string(1, ch));
      return s.Lib().Get(0, 0).style.bg.IsDefault();
    };
    pty.ReadUntil("\x1b]11;?\x1b\\");
    // The start's resize, then the one the answer asks for.
    ASSERT_TRUE(std::holds_alternative<tui::ResizeEvent>(*s.Events().Wait()));
    ASSERT_FALSE(drawn('a'));
    pty.Type("\x1b[?62;22c\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\");
    auto ev = s.Events().WaitFor(10s);
    ASSERT_TRUE(ev && std::holds_alternative<tui::ResizeEvent>(*ev));
    ASSERT_TRUE(drawn('A'));
    if (c.resume) {
      ASSERT_FALSE(s.Lib().Suspend());
      ASSERT_FALSE(s.Lib().Resume());
    } else {
      pty.Type("\x1b[I");
    }
    pty.ReadUntil("\x1b]11;?\x1b\\");
    while (s.Events().Poll()) {
    }
    if (!c.answer) {
      // Giving the terminal up waits for what it owes; the device attributes end that.
      std::thread da([&] {
        pty.ReadUntil("\x1b[c");
        pty.Type("\x1b[?62;22c");
      });
      s.Fini();
      da.join();
      s.Osc()->Close();
      continue;
    }
    pty.Type(c.answer);
    if (!c.asDefault) {
      ev = s.Events().WaitFor(10s);
      ASSERT_TRUE(ev && std::holds_alternative<tui::ResizeEvent>(*ev));
    } else {
      // A key typed after the answer is read after it.
      pty.Type("k");
      ev = s.Events().WaitFor(10s);
      ASSERT_TRUE(ev && std::holds_alternative<tui::KeyEvent>(*ev));
    }
    EXPECT_EQ(drawn('b'), c.asDefault);
    EXPECT_FALSE(s.Events().Poll());
    s.Fini();
    s.Osc()->Close();
  }
}

// The adapter on a real terminal, checked by the bytes it writes.
class PtyAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dev = tui::DevTty::FromFd(pty_.DupSlave(), true);
    ASSERT_TRUE(dev.ok());
    auto scr = TcellScreen::NewTerminfoScreenFromTty(*dev, tui::ScreenOptions{.true_color = true, .bce = false, .rep = false, .reply_window = {}});
    ASSERT_TRUE(scr.ok()) << scr.error().message();
    scr_ = std::move(*scr);
    scr_->SetStyleMap(TestMap());
    init_ = pty_.ReadOutput();
  }
  void TearDown() override {
    if (scr_) {
      scr_->Fini();
      if (scr_->Osc()) scr_->Osc()->Close();
    }
  }
  tui::testing::Pty pty_{20, 4};
  std::unique_ptr<TcellScreen> scr_;
  std::string init_;
};

// The question goes out from the threads that learn of a change (the key reader, job
// control): with no thread to spare it is left for the next change, and the screen goes on.
TEST(TerminalAdapter, AChangeWithoutAThreadToSpareAsksAtTheNextChange) {
  tui::testing::Pty pty(20, 4);
  auto scr = ScreenOnAThemesBackground(pty);
  ASSERT_TRUE(scr);
  TcellScreen& s = *scr;
  pty.ReadUntil("\x1b]11;?\x1b\\");
  ASSERT_TRUE(std::holds_alternative<tui::ResizeEvent>(*s.Events().Wait()));
  s.SetCell(0, 0, Ch('a', kPlain));
  s.Show();
  pty.ReadUntil("a");
  // Answered: the question is over, and the next change asks anew.
  pty.Type("\x1b[?62;22c\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\");
  auto ev = s.Events().WaitFor(10s);
  ASSERT_TRUE(ev && std::holds_alternative<tui::ResizeEvent>(*ev));
  // The asker posts the resize before it ends: a change meanwhile would be its to ask.
  s.WaitBackgroundQuestionForTesting();
  base::FailThreadStartsForTesting([] { return true; });
  pty.Type("\x1b[Ik");
  bool key = false;
  while (!key && (ev = s.Events().WaitFor(10s))) key = std::holds_alternative<tui::KeyEvent>(*ev);
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_TRUE(key);
  pty.Type("\x1b[I");
  EXPECT_NE(pty.ReadUntil("\x1b]11;?\x1b\\").find("\x1b]11;?"), std::string::npos);
  // Answered, so giving the terminal up has nothing to wait for.
  pty.Type("\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\");
  pty.Type("k");
  key = false;
  while (!key && (ev = s.Events().WaitFor(10s))) key = std::holds_alternative<tui::KeyEvent>(*ev);
  EXPECT_TRUE(key);
  s.Fini();
  s.Osc()->Close();
}

TEST_F(PtyAdapter, ConstructionEnablesReporting) {
  for (const char* m : {"\x1b[?1049h", "\x1b[?1003h", "\x1b[?1006h", "\x1b[?2004h", "\x1b[?1004h"})
    EXPECT_NE(init_.find(m), std::string::npos) << m;
  ASSERT_NE(scr_->Osc(), nullptr);
  ASSERT_NE(scr_->Tty(), nullptr);
}

TEST_F(PtyAdapter, ControlCharactersNeverReachTheTerminal) {
  scr_->SetCell(0, 0, Ch(0x1b));
  scr_->SetCell(1, 0, Ch(0x07));
  scr_->SetCell(2, 0, Ch(0x9b));
  scr_->SetCell(3, 0, Ch('k'));
  scr_->Show();
  std::string out = pty_.ReadOutput();
  EXPECT_NE(out.find("\x1b[37m\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDk"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos);
  EXPECT_EQ(out.find("\x9B"), std::string::npos);
}

TEST_F(PtyAdapter, LinksWithControlsAreDroppedButTheTextIsDrawn) {
  StyleMap m = TestMap();
  m[30].Url("https://example.test/ok", "n1");
  m[31].Url("https://example.test/\x1b]52;c;evil");
  m[32].Url("https://example.test/x", "id\xC2\x9B");
  scr_->SetStyleMap(m);
  scr_->SetCell(0, 1, Ch('A', 30));
  scr_->SetCell(1, 1, Ch('B', 31));
  scr_->SetCell(2, 1, Ch('C', 32));
  scr_->Show();
  std::string out = pty_.ReadOutput();
  EXPECT_NE(out.find("\x1b]8;id=n1;https://example.test/ok\x1b\\A\x1b]8;;\x1b\\B"), std::string::npos) << out;
  EXPECT_NE(out.find('C'), std::string::npos);
  EXPECT_EQ(out.find("evil"), std::string::npos);
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos);
}

TEST_F(PtyAdapter, DiagnosticUnderlineBytes) {
  Cell c = Ch('e', kPlain);
  c.UlStyle = kDiag;
  scr_->SetCell(0, 0, c);
  Cell d = Ch('d');
  d.Direct = true;
  d.Bold = true;
  scr_->SetCell(1, 0, d);
  scr_->Show();
  std::string out = pty_.ReadOutput();
  EXPECT_NE(out.find("\x1b[3;4:3;32;40;58:2::255:0:0m"), std::string::npos) << out;
  // Direct: default colours, Bold ignored; the link of the previous cell is closed.
  EXPECT_NE(out.find("\x1b[0m\x1b]8;;\x1b\\d"), std::string::npos) << out;
}

TEST_F(PtyAdapter, CursorStyleValues) {
  scr_->SetCursorStyle(6);
  scr_->SetCursorStyle(-1);
  scr_->Show();
  EXPECT_EQ(pty_.ReadOutput().find(" q"), std::string::npos);
  scr_->SetCursorStyle(3);
  scr_->Show();
  EXPECT_NE(pty_.ReadOutput().find("\x1b[2 q"), std::string::npos);
  scr_->SetCursorStyle(0);
  scr_->SetCursorStyle(7);
  scr_->Show();
  EXPECT_NE(pty_.ReadOutput().find("\x1b[5 q"), std::string::npos);
}

TEST_F(PtyAdapter, PointerShapes) {
  scr_->SetPointerShape("pointer");
  scr_->SetPointerShape("pointer");
  EXPECT_EQ(pty_.ReadOutput(), "\x1b]22;pointer\x1b\\");
  scr_->SetPointerShape("bad\x1b\\name");
  scr_->SetPointerShape("bad\x07");
  EXPECT_EQ(pty_.ReadOutput(50ms), "");
  scr_->SetPointerShapesEnabled(false);
  EXPECT_FALSE(scr_->PointerShapesEnabled());
  EXPECT_EQ(pty_.ReadOutput(), "\x1b]22;default\x1b\\");
  scr_->SetPointerShape("text");  // disabled: nothing
  EXPECT_EQ(pty_.ReadOutput(50ms), "");
  scr_->SetPointerShapesEnabled(true);
  scr_->SetPointerShape("pointer");
  EXPECT_EQ(pty_.ReadOutput(), "\x1b]22;pointer\x1b\\");
  scr_->Fini();
  std::string out = pty_.ReadOutput();
  size_t pointer = out.find("\x1b]22;default\x1b\\");
  size_t restore = out.find("\x1b[?1049l");
  ASSERT_NE(pointer, std::string::npos) << out;
  ASSERT_NE(restore, std::string::npos) << out;
  EXPECT_LT(pointer, restore);
}

TEST_F(PtyAdapter, PostAfterShutdownIsDropped) {
  EXPECT_FALSE(scr_->PostEvent(tui::InterruptEvent{1}));
  scr_->Fini();
  EXPECT_FALSE(scr_->PostEvent(tui::InterruptEvent{2}));
  std::vector<int> got;
  while (auto ev = scr_->Events().Poll())
    if (auto* i = std::get_if<tui::InterruptEvent>(&*ev)) got.push_back(std::any_cast<int>(i->data));
  EXPECT_EQ(got, std::vector<int>{1});
}

TEST_F(PtyAdapter, KeysFlowThroughTheReplyReader) {
  pty_.Type("\x1b[1;2Bx");
  std::vector<tui::KeyEvent> keys;
  while (keys.size() < 2) {
    auto ev = scr_->Events().WaitFor(10s);
    ASSERT_TRUE(ev);
    if (auto* k = std::get_if<tui::KeyEvent>(&*ev)) keys.push_back(*k);
  }
  EXPECT_EQ(keys[0], (tui::KeyEvent{tui::KeyDown, "", tui::ModShift}));
  EXPECT_EQ(keys[1].text, "x");
}

TEST_F(PtyAdapter, ForegroundProgramGetsTheKeysTypedWhileSuspended) {
  auto next_key = [&]() -> std::string {
    for (;;) {
      auto ev = scr_->Events().WaitFor(10s);
      if (!ev) return "<none>";
      if (auto* k = std::get_if<tui::KeyEvent>(&*ev)) return k->text;
    }
  };
  pty_.Type("1");
  EXPECT_EQ(next_key(), "1");
  ASSERT_FALSE(scr_->Lib().Suspend());
  pty_.ReadOutput();
  pty_.Type("abc\n");
  pollfd p{pty_.Slave(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buf[8];
  ssize_t n = read(pty_.Slave(), buf, sizeof buf);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(buf, 4), "abc\n");
  pty_.Type("z");
  std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(scr_->Lib().Resume());
  EXPECT_EQ(next_key(), "z");
}

}  // namespace
}  // namespace zuv::term
