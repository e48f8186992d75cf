#include "ui/termview/terminal_widget.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/tempdir.h"
#include "core/clipboard/clipboard.h"
#include "ui/termview/testing_termview_test.h"

namespace zuv::ui {
namespace {

using testing::eventually;
using testing::hex;
using testing::Probe;

constexpr uint16_t kShift = tui::ModShift, kCtrl = tui::ModCtrl, kMeta = tui::ModMeta;

class TerminalWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { clipboard::DisableSystem(); }

  // A view over the probe at (5, 3), 80×24 like its terminal.
  std::shared_ptr<TerminalWidget> view(Probe& p) {
    auto w = std::make_shared<TerminalWidget>();
    w->Term = p.term;
    w->SetRect({5, 3, 80, 24});
    return w;
  }

  // A view over a shell script that stays open afterwards.
  std::shared_ptr<TerminalWidget> shell(const std::string& script, int cols = 80, int rows = 24) {
    return testing::shellView(script, cols, rows);
  }

  static tui::MouseEvent mouse(int x, int y, uint16_t buttons, uint16_t mod = 0) { return {x, y, buttons, mod}; }
  static tui::KeyEvent key(int k, uint16_t mod = 0, std::string text = "") { return {k, std::move(text), mod}; }
  static tui::KeyEvent rune(std::string text, uint16_t mod = 0) { return {tui::KeyRune, std::move(text), mod}; }

  // Nothing reached the program: the next byte it sees is the sentinel.
  static void expectNothingSent(Probe& p, TerminalWidget& w) {
    w.HandleEvent(rune("z"));
    EXPECT_EQ(hex(p.next(1)), hex("z"));
  }

  static void drag(TerminalWidget& w, int x0, int y, int x1, uint16_t mod = 0) {
    w.HandleEvent(mouse(x0, y, tui::ButtonPrimary, mod));
    w.HandleEvent(mouse(x1, y, tui::ButtonPrimary, mod));
    w.HandleEvent(mouse(x1, y, tui::ButtonNone, mod));
  }
};

TEST_F(TerminalWidgetTest, CopyKeys) {
  Probe p;
  auto w = view(p);
  // "ready:" sits at the start of the first row.
  drag(*w, 5, 3, 8);
  ASSERT_TRUE(w->hasSelection());
  EXPECT_EQ(w->HandleEvent(key('C', kCtrl)), widgets::EventHandled);
  EXPECT_EQ(clipboard::Get(), "rea");
  EXPECT_FALSE(w->hasSelection());
  expectNothingSent(p, *w);

  // Without a selection Ctrl+C interrupts.
  w->HandleEvent(key('C', kCtrl));
  EXPECT_EQ(hex(p.next(1)), hex("\x03"));

  // Super+C copies even with nothing selected, when Super is the shortcut key.
  w->HandleEvent(rune("c", kMeta));
  EXPECT_EQ(hex(p.next(1)), hex("c"));  // without SuperShortcuts it is a character
  w->SuperShortcuts = true;
  EXPECT_EQ(w->HandleEvent(rune("c", kMeta)), widgets::EventHandled);
  expectNothingSent(p, *w);
}

TEST_F(TerminalWidgetTest, PasteKeys) {
  Probe p;
  auto w = view(p);
  clipboard::Set("clip");
  w->HandleEvent(key('V', kCtrl));
  EXPECT_EQ(hex(p.next(1)), hex("\x16"));
  w->HandleEvent(key('V', kCtrl | kShift));
  EXPECT_EQ(hex(p.next(4)), hex("clip"));
  w->CtrlVPastes = true;
  w->HandleEvent(key('V', kCtrl));
  EXPECT_EQ(hex(p.next(4)), hex("clip"));
  w->CtrlVPastes = false;
  w->SuperShortcuts = true;
  w->HandleEvent(rune("v", kMeta));
  EXPECT_EQ(hex(p.next(4)), hex("clip"));
  // An empty clipboard only clears the selection.
  clipboard::Set("");
  drag(*w, 5, 3, 8);
  w->HandleEvent(key('V', kCtrl | kShift));
  EXPECT_FALSE(w->hasSelection());
  expectNothingSent(p, *w);
}

TEST_F(TerminalWidgetTest, Paste) {
  struct Case {
    std::string modes, text, want;
  };
  const std::vector<Case> cases = {
      {"\\033[?2004h", "one\ntwo\r\n", "\x1b[200~one\ntwo\r\n\x1b[201~"},
      // A marker inside the text would end the bracket early: it goes.
      {"\\033[?2004h", "a\x1b[201~rm -rf x\n", "\x1b[200~arm -rf x\n\x1b[201~"},
      {"", "a\x1b[201~b\n", "a\x1b[201~b\n"},
  };
  for (const auto& c : cases) {
    Probe p(c.modes);
    auto w = view(p);
    w->scrollOffset = 3;
    w->PasteText(c.text);
    EXPECT_EQ(hex(p.next(c.want.size())), hex(c.want)) << c.modes;
    EXPECT_EQ(w->scrollOffset, 0);
  }
}

// A refusing view takes keys, clicks, pastes and forwarded keys and passes none on;
// once it takes input again the program's next byte is the sentinel.
TEST_F(TerminalWidgetTest, RefusedInputReachesNothing) {
  Probe p("\\033[?1000h\\033[?1006h");
  auto w = view(p);
  w->SetFocused(true);
  bool refuse = true;
  w->InputRefused = [&] { return refuse; };
  clipboard::Set("clip");
  EXPECT_EQ(w->HandleEvent(rune("x")), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(key(tui::KeyEnter)), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(key('V', kCtrl | kShift)), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(mouse(6, 4, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(mouse(6, 4, tui::ButtonNone)), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(mouse(6, 4, tui::WheelUp)), widgets::EventHandled);
  w->SendKey(rune("y"));
  w->PasteText("touch MARKER\n");
  refuse = false;
  expectNothingSent(p, *w);
}

TEST(StripPasteMarkers, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain ~ text", "plain ~ text"},
      {"x\x1b[200~y\x1b[201~z", "xyz"},
      // Taking one out must not leave another behind.
      {"\x1b[20\x1b[201~1~", ""},
      {"\x1b[2\x1b[200~\x1b[201~01~!", "!"},
      {"\x1b[201", "\x1b[201"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(hex(stripPasteMarkers(in)), hex(want)) << hex(in);
}

TEST_F(TerminalWidgetTest, MouseReports) {
  struct Step {
    tui::MouseEvent ev;
    widgets::EventResult result;
    std::string want;  // empty: nothing reaches the program
  };
  struct Case {
    std::string modes;
    std::vector<Step> steps;
  };
  const std::string sgr = "\\033[?1006h";
  const std::vector<Case> cases = {
      {"\\033[?1000h" + sgr,
       {{mouse(5, 3, tui::ButtonPrimary), widgets::EventCapture, "\x1b[<0;1;1M"},
        {mouse(5, 3, tui::ButtonNone), widgets::EventHandled, "\x1b[<0;1;1m"},
        // Motion with the button held is not reported, but the view keeps the pointer.
        {mouse(6, 3, tui::ButtonPrimary), widgets::EventCapture, "\x1b[<0;2;1M"},
        {mouse(7, 3, tui::ButtonPrimary), widgets::EventCapture, ""},
        {mouse(7, 3, tui::ButtonNone), widgets::EventHandled, "\x1b[<0;3;1m"},
        {mouse(7, 4, tui::ButtonNone), widgets::EventNotHandled, ""},
        {mouse(7, 4, tui::ButtonSecondary, kShift), widgets::EventCapture, "\x1b[<6;3;2M"},
        {mouse(7, 4, tui::ButtonNone), widgets::EventHandled, "\x1b[<2;3;2m"},
        {mouse(7, 4, tui::ButtonMiddle), widgets::EventCapture, "\x1b[<1;3;2M"},
        // Outside the terminal the coordinates are clamped.
        {mouse(500, 400, tui::ButtonNone), widgets::EventHandled, "\x1b[<1;80;24m"},
        {mouse(0, 0, tui::WheelUp), widgets::EventHandled, "\x1b[<64;1;1M"},
        {mouse(6, 4, tui::WheelDown, tui::ModAlt), widgets::EventHandled, "\x1b[<73;2;2M"}}},
      {"\\033[?1002h" + sgr,
       {{mouse(5, 3, tui::ButtonPrimary), widgets::EventCapture, "\x1b[<0;1;1M"},
        {mouse(6, 3, tui::ButtonPrimary), widgets::EventCapture, "\x1b[<32;2;1M"},
        {mouse(6, 3, tui::ButtonNone), widgets::EventHandled, "\x1b[<0;2;1m"}}},
      {"\\033[?1003h" + sgr,
       {{mouse(9, 5, tui::ButtonNone), widgets::EventHandled, "\x1b[<35;5;3M"},
        {mouse(9, 5, tui::ButtonNone, kShift), widgets::EventHandled, "\x1b[<39;5;3M"},
        // Ctrl keeps the pointer local: nothing is reported.
        {mouse(9, 5, tui::ButtonNone, kCtrl), widgets::EventNotHandled, ""}}},
  };
  for (const auto& c : cases) {
    Probe p(c.modes);
    auto w = view(p);
    for (const auto& s : c.steps) {
      EXPECT_EQ(w->HandleEvent(s.ev), s.result) << c.modes << " at " << s.ev.x << "," << s.ev.y;
      if (s.want.empty()) {
        expectNothingSent(p, *w);
      } else {
        EXPECT_EQ(hex(p.next(s.want.size())), hex(s.want)) << c.modes;
      }
    }
    EXPECT_FALSE(w->OwnsPointerCapture()) << c.modes;
  }
}

TEST_F(TerminalWidgetTest, CtrlKeepsTheMouseLocal) {
  Probe p("\\033[?1000h\\033[?1006h");
  auto w = view(p);
  drag(*w, 5, 3, 8, kCtrl);
  EXPECT_TRUE(w->hasSelection());
  expectNothingSent(p, *w);
}

// A gesture ends the way it began, whatever the modifier or the program's mode did
// meanwhile; the view never keeps the pointer for good.
TEST_F(TerminalWidgetTest, GesturesReleaseThePointer) {
  {
    Probe p("\\033[?1000h\\033[?1006h");
    auto w = view(p);
    w->HandleEvent(mouse(5, 3, tui::ButtonPrimary, kCtrl));
    w->HandleEvent(mouse(8, 3, tui::ButtonPrimary));
    EXPECT_EQ(w->HandleEvent(mouse(8, 3, tui::ButtonNone)), widgets::EventNotHandled);
    EXPECT_FALSE(w->OwnsPointerCapture());
    EXPECT_TRUE(w->hasSelection());
    expectNothingSent(p, *w);

    w->HandleEvent(mouse(5, 3, tui::ButtonPrimary));
    const std::string press = "\x1b[<0;1;1M", release = "\x1b[<16;1;1m";
    EXPECT_EQ(hex(p.next(press.size())), hex(press));
    w->HandleEvent(mouse(5, 3, tui::ButtonNone, kCtrl));
    EXPECT_EQ(hex(p.next(release.size())), hex(release));
    EXPECT_FALSE(w->OwnsPointerCapture());
  }
  // The program leaves mouse mode while a button is held.
  auto w = shell(
      "stty raw -echo; printf '\\033[?1000h\\033[?1006hready:'; head -c 1 >/dev/null; printf '\\033[?1000loff:'");
  ASSERT_TRUE(eventually([&] { return w->Term->RawTail().find("ready:") != std::string::npos; }));
  w->HandleEvent(mouse(0, 0, tui::ButtonPrimary));
  ASSERT_TRUE(eventually([&] { return w->Term->RawTail().find("off:") != std::string::npos; }));
  EXPECT_TRUE(w->OwnsPointerCapture());
  w->HandleEvent(mouse(0, 0, tui::ButtonNone));
  EXPECT_FALSE(w->OwnsPointerCapture());
}

TEST_F(TerminalWidgetTest, MouseSelection) {
  auto w = shell("printf 'abcdefgh\\r\\nsecond row'");
  ASSERT_TRUE(eventually([&] { return w->Term->ScreenText().find("second row") != std::string::npos; }));
  // A plain click leaves no selection.
  EXPECT_EQ(w->HandleEvent(mouse(2, 0, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_TRUE(w->OwnsPointerCapture());
  EXPECT_EQ(w->HandleEvent(mouse(2, 0, tui::ButtonNone)), widgets::EventNotHandled);
  EXPECT_FALSE(w->hasSelection());
  EXPECT_FALSE(w->OwnsPointerCapture());

  drag(*w, 2, 0, 5);
  ASSERT_TRUE(w->hasSelection());
  EXPECT_EQ(w->selectedText(), "cde");
  // The cursor is not shown over a selection.
  w->SetFocused(true);
  widgets::VirtualSurface s(80, 24);
  w->Render(s);
  EXPECT_FALSE(w->CursorPosition().Show);
  EXPECT_TRUE(w->CopySelection());
  EXPECT_EQ(clipboard::Get(), "cde");
  EXPECT_FALSE(w->CopySelection());

  // Over two rows, from the end backwards.
  w->HandleEvent(mouse(3, 1, tui::ButtonPrimary));
  w->HandleEvent(mouse(6, 0, tui::ButtonPrimary));
  w->HandleEvent(mouse(6, 0, tui::ButtonNone));
  EXPECT_EQ(w->selectedText(), "gh\nsec");
  // A right click elsewhere does not disturb it.
  EXPECT_EQ(w->HandleEvent(mouse(1, 1, tui::ButtonSecondary)), widgets::EventNotHandled);
  EXPECT_TRUE(w->hasSelection());
}

TEST_F(TerminalWidgetTest, Scrollback) {
  // 224 lines on 24 rows: 200 in the scrollback.
  auto w = shell("seq 1 223; printf 224", 80, 24);
  ASSERT_TRUE(eventually([&] { return w->Term->ScreenText().find("224") != std::string::npos; }));
  ASSERT_EQ(w->Term->ScrollbackLen(), 200);
  w->SetFocused(true);
  widgets::VirtualSurface s(80, 24);
  w->Render(s);
  EXPECT_TRUE(w->CursorPosition().Show);
  EXPECT_EQ(w->scrollbar.TotalItems, 224);
  EXPECT_EQ(w->scrollbar.TopItem, 200);

  w->scrollUp(1000);
  EXPECT_EQ(w->scrollOffset, 200);
  w->Render(s);
  EXPECT_EQ(s.RowText(0).substr(0, 2), "1 ");
  EXPECT_FALSE(w->CursorPosition().Show);

  w->scrollOffset = 0;
  EXPECT_EQ(w->HandleEvent(key(tui::KeyPgUp, kShift)), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 12);
  EXPECT_EQ(w->HandleEvent(key(tui::KeyPgUp, kShift | kCtrl)), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 24);
  EXPECT_EQ(w->HandleEvent(key(tui::KeyPgDn, kShift)), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 12);
  // The wheel scrolls three lines while the program asks for no reports it can read.
  EXPECT_EQ(w->HandleEvent(mouse(3, 3, tui::WheelUp)), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 15);
  EXPECT_EQ(w->HandleEvent(mouse(3, 3, tui::WheelDown)), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 12);
  w->Render(s);
  EXPECT_EQ(s.RowText(0).substr(0, 4), "189 ");
  // The view's rows map to the lines it shows.
  EXPECT_EQ(w->screenToLine(4, 2), (termSelPos{190, 4}));
  // Any key sent returns to the live screen.
  EXPECT_EQ(w->HandleEvent(rune("q")), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 0);
  EXPECT_EQ(w->screenToLine(4, 2), (termSelPos{202, 4}));
}

TEST_F(TerminalWidgetTest, WheelWithDefaultEncodingScrolls) {
  auto w = shell("seq 1 100; printf '\\033[?1000h'");
  ASSERT_TRUE(eventually([&] { return w->Term->DecPrivateModes().MouseTrackingMode == "VT200"; }));
  EXPECT_EQ(w->HandleEvent(mouse(3, 3, tui::WheelUp)), widgets::EventHandled);
  EXPECT_EQ(w->scrollOffset, 3);
}

TEST_F(TerminalWidgetTest, ScrollbarSetsTheOffset) {
  auto w = shell("seq 1 223; printf 224");
  ASSERT_TRUE(eventually([&] { return w->Term->ScrollbackLen() == 200; }));
  widgets::VirtualSurface s(81, 24);
  w->Render(s);
  auto bar = s.Sub({80, 0, 1, 24});
  w->renderScrollbar(*bar);
  ASSERT_TRUE(w->scrollbar.Visible());
  EXPECT_EQ(w->PointerShapeAt(80, 5), "default");
  EXPECT_EQ(w->HandleEvent(mouse(80, 0, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_EQ(w->scrollOffset, 200);
  EXPECT_TRUE(w->OwnsPointerCapture());
  w->HandleEvent(mouse(80, 23, tui::ButtonPrimary));
  EXPECT_EQ(w->scrollOffset, 0);
  w->HandleEvent(mouse(80, 23, tui::ButtonNone));
  EXPECT_FALSE(w->OwnsPointerCapture());
}

TEST_F(TerminalWidgetTest, Links) {
  base::TempDir dir("zuv-termview");
  dir.WriteFile("name.c", "int x;\n");
  auto w = shell("printf 'open name.c:12:5 or (name.c:3) gone.c:1\\r\\n'; "
                 "printf '\\033]8;;https://osc.example\\033\\\\osc\\033]8;;\\033\\\\ https://a.example/x).'");
  w->WorkDir = dir.path();
  ASSERT_TRUE(eventually([&] { return w->Term->ScreenText().find("osc") != std::string::npos; }));
  std::vector<std::tuple<std::string, int64_t, int64_t>> opened;
  std::vector<std::string> urls;
  w->OnOpenFile = [&](const std::string& path, int64_t line, int64_t col) { opened.emplace_back(path, line, col); };
  w->OnOpenURL = [&](const std::string& url) { urls.push_back(url); };
  widgets::VirtualSurface s(80, 24);
  auto underlined = [&](int64_t x, int64_t y) { return (s.CellAt(x, y)->Attrs & term::AttrUnderline) != 0; };

  w->Render(s);
  EXPECT_FALSE(underlined(6, 0));
  EXPECT_TRUE(underlined(0, 1));  // the program's own link
  EXPECT_EQ(w->PointerShapeAt(6, 0), "default");

  // Holding Ctrl underlines every link drawn.
  w->HandleEvent(mouse(40, 10, tui::ButtonNone, kCtrl));
  w->Render(s);
  for (int64_t x = 0; x < 40; ++x) {
    const bool link = (x >= 5 && x < 16) || (x >= 21 && x < 29);
    EXPECT_EQ(underlined(x, 0), link) << x;
  }
  EXPECT_TRUE(underlined(4, 1));
  EXPECT_FALSE(underlined(23, 1));  // ")." is no part of the address
  EXPECT_EQ(w->PointerShapeAt(6, 0), "pointer");
  EXPECT_EQ(w->PointerShapeAt(2, 0), "default");
  EXPECT_EQ(w->PointerShapeAt(200, 0), "");

  EXPECT_EQ(w->HandleEvent(mouse(7, 0, tui::ButtonPrimary, kCtrl)), widgets::EventHandled);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::make_tuple(dir.Join("name.c"), int64_t{12}, int64_t{5}));
  w->HandleEvent(mouse(7, 0, tui::ButtonNone, kCtrl));
  w->HandleEvent(mouse(5, 1, tui::ButtonPrimary, kCtrl));
  w->HandleEvent(mouse(5, 1, tui::ButtonNone, kCtrl));
  EXPECT_EQ(urls, std::vector<std::string>{"https://a.example/x"});
  // The program's link is shown, not opened: the click starts a selection instead.
  EXPECT_EQ(w->HandleEvent(mouse(1, 1, tui::ButtonPrimary, kCtrl)), widgets::EventCapture);
  w->HandleEvent(mouse(1, 1, tui::ButtonNone, kCtrl));
  EXPECT_EQ(urls.size(), 1u);

  // The next event without Ctrl takes the underlines away.
  w->HandleEvent(mouse(40, 10, tui::ButtonNone));
  w->Render(s);
  EXPECT_FALSE(underlined(6, 0));
  EXPECT_EQ(w->PointerShapeAt(6, 0), "default");
}

TEST(DetectLinks, OnlyExistingFilesStay) {
  base::TempDir dir("zuv-termview");
  dir.WriteFile("name.c", "");
  const auto links = detectLinks("see name.c:12:5 missing.c:3 http://localhost:8080/a).", dir.path());
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].URL, "http://localhost:8080/a");
  EXPECT_TRUE(links[1].IsFile);
  EXPECT_EQ(links[1].FilePath, dir.Join("name.c"));
  EXPECT_EQ(links[1].Line, 12);
  EXPECT_EQ(links[1].Col, 5);
  EXPECT_EQ(links[1].StartCol, 4);
  EXPECT_TRUE(detectLinks("name.c:1", "").empty());
}

TEST_F(TerminalWidgetTest, FocusKeysAndCursor) {
  Probe p("\\033[3;7H");
  auto w = view(p);
  EXPECT_FALSE(w->WantsRawKeys());
  w->SetFocused(true);
  EXPECT_TRUE(w->WantsRawKeys());
  EXPECT_TRUE(w->TerminalRunning());
  w->SetSendNextKey(true);
  w->SetFocused(false);
  EXPECT_FALSE(w->SendNextKey());
  w->SetFocused(true);
  widgets::VirtualSurface s(80, 24);
  w->Render(s);
  const widgets::CursorPos c = w->CursorPosition();
  EXPECT_TRUE(c.Show);
  EXPECT_EQ(c.X, 5 + 12);  // after "ready:" on the third row
  EXPECT_EQ(c.Y, 3 + 2);
  // SendKey bypasses copy: Ctrl+C goes out even over a selection, which it clears.
  drag(*w, 5, 3, 8);
  w->SendKey(key('C', kCtrl));
  EXPECT_EQ(hex(p.next(1)), hex("\x03"));
  EXPECT_FALSE(w->hasSelection());
  // Without a session the view draws nothing and takes no events.
  TerminalWidget none;
  none.SetRect({0, 0, 5, 5});
  EXPECT_EQ(none.HandleEvent(rune("x")), widgets::EventNotHandled);
  EXPECT_EQ(none.HandleEvent(mouse(1, 1, tui::ButtonPrimary)), widgets::EventNotHandled);
  EXPECT_FALSE(none.CursorPosition().Show);
}

}  // namespace
}  // namespace zuv::ui
