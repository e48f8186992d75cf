/*
 * Checks color, hyperlink and mouse handling, mostly by writing escape sequences to a whole
 * terminal and looking at the events, replies, cells and registry that result. The helper
 * colorEvents gathers what one write emits, and linkAt reads the link id of a cell. The encoding
 * test drives a MouseStateService alone, and its later expectations depend on the protocol and
 * encoding set before them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xterm/terminal.h"

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;

// Each inner vector is one emission. The subscription ends before the return because its lambda
// refers to the local got.
std::vector<std::vector<ColorEvent>> colorEvents(Terminal& t, std::string_view input) {
  std::vector<std::vector<ColorEvent>> got;
  auto sub = t.inputHandler().OnColorEmitter.Event([&](const std::vector<ColorEvent>& e) { got.push_back(e); });
  t.Write(input);
  sub->Dispose();
  return got;
}

TEST(OscTest, ColorSpecs) {
  struct Row {
    const char* spec;
    std::optional<ColorRGB> want;
  };
  // The rgb: form scales by width, so f becomes 255 and 8 becomes 136. The # form keeps the high
  // bits, so #f80 gives 240, 128, 0, and with three digits a channel 123 is cut to 0x12.
  const Row rows[] = {
      {"rgb:f/8/0", ColorRGB{255, 136, 0}},  {"rgb:ffff/8000/0000", ColorRGB{255, 128, 0}},
      {"#f80", ColorRGB{240, 128, 0}},       {"#ff8800", ColorRGB{255, 136, 0}},
      {"#12345", std::nullopt},              {"RGB:FF/00/00", ColorRGB{255, 0, 0}},
      {"#123456789", ColorRGB{0x12, 0x45, 0x78}}, {"rgb:1/2", std::nullopt},
      {"rgb:12345/0/0", std::nullopt},       {"red", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parseColor(r.spec), r.want) << r.spec;
}

TEST(OscTest, PaletteAndSpecialColors) {
  auto t = New();
  auto got = colorEvents(*t, "\e]4;1;rgb:ff/00/00;2;?\a");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0], ElementsAre(ColorEvent{COLOR_SET, 1, ColorRGB{255, 0, 0}}, ColorEvent{COLOR_REPORT, 2, std::nullopt}));
  EXPECT_TRUE(colorEvents(*t, "\e]4;300;#fff\a\e]4;x;#fff\a").empty());
  // Each further field moves on to the next special color. OSC 12 is index 258, the last, so its
  // second ? is dropped, while OSC 11 starts at 257 and its second field reports 258.
  got = colorEvents(*t, "\e]12;?;?\a");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0], ElementsAre(ColorEvent{COLOR_REPORT, 258, std::nullopt}));
  got = colorEvents(*t, "\e]11;#000000;?\a");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1][0], (ColorEvent{COLOR_REPORT, 258, std::nullopt}));
  got = colorEvents(*t, "\e]104\a\e]104;3;x;4\a\e]111\a");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_THAT(got[0], ElementsAre(ColorEvent{COLOR_RESTORE, 0, std::nullopt}));
  EXPECT_EQ(got[1].size(), 2u);
  EXPECT_THAT(got[2], ElementsAre(ColorEvent{COLOR_RESTORE, 257, std::nullopt}));
}

TEST(OscTest, QueriesSendNoReply) {
  auto t = New();
  std::string replies;
  auto sub = t->OnData([&](std::string_view d) { replies += d; });
  t->Write("\e]4;1;?\a\e]10;?\a\e]52;c;?\a\e]99;x\a\e[20t\e[21t\ePqx\e\\\e_Gq\e\\");
  EXPECT_EQ(replies, "");
  EXPECT_EQ(t->String(), "");
}

// Returns 0 for a cell without a link. The row counts from YBase, so it is a row of the screen,
// not of the scrollback.
int linkAt(Terminal& t, int row, int col) {
  const BufferLine* l = t.Buffer()->Lines->Get(t.Buffer()->YBase + row);
  auto e = l->GetExtended(col);
  return (l->GetBg(col) & bgflags::HAS_EXTENDED) && e ? e->URLID() : 0;
}

TEST(OscTest, HyperlinksWithAndWithoutIds) {
  auto t = New(WithCols(20), WithRows(5));
  t->Write("\e]8;;http://a\aab\e]8;;\acd");
  int id = linkAt(*t, 0, 0);
  EXPECT_NE(id, 0);
  EXPECT_EQ(linkAt(*t, 0, 1), id);
  EXPECT_EQ(linkAt(*t, 0, 2), 0);
  ASSERT_NE(t->oscLinkService().GetLinkData(id), nullptr);
  EXPECT_EQ(t->oscLinkService().GetLinkData(id)->URI, "http://a");

  // Rows 1 and 2 repeat the same id and URI and share one link; z has that id with another URI and
  // gets its own.
  t->Write("\r\n\e]8;id=a;http://b\ax\e]8;;\a\r\n\e]8;id=a;http://b\ay\e]8;id=a;http://c\az\e]8;;\a");
  EXPECT_EQ(linkAt(*t, 1, 0), linkAt(*t, 2, 0));
  EXPECT_NE(linkAt(*t, 2, 1), linkAt(*t, 2, 0));

  // SGR 0 inside a link keeps the link.
  t->Write("\r\n\e]8;;http://d\a\e[1mq\e[0mr\e]8;;\a");
  EXPECT_NE(linkAt(*t, 3, 1), 0);
  EXPECT_EQ(linkAt(*t, 3, 0), linkAt(*t, 3, 1));
}

TEST(OscTest, MalformedCloseFallsThrough) {
  auto t = New();
  std::vector<int64_t> fallbacks;
  t->inputHandler().parser().SetOscHandlerFallback(
      [&](int64_t id, std::string_view a, const StringPayload&) {
        if (a == "END") fallbacks.push_back(id);
      });
  t->Write("\e]8;id=a;\a");
  EXPECT_TRUE(fallbacks.empty());  // the handler refused it; no fallback for a registered number
  EXPECT_EQ(t->inputHandler().CurAttrData().Extended ? t->inputHandler().CurAttrData().Extended->URLID() : 0, 0);
}

TEST(OscTest, LinkLeavesWithItsLastLine) {
  auto t = New(WithCols(10), WithRows(2), WithScrollback(1));
  t->Write("\e]8;;http://x\alink\e]8;;\a");
  int id = linkAt(*t, 0, 0);
  ASSERT_NE(t->oscLinkService().GetLinkData(id), nullptr);
  // From row 0, the third line feed needs a fourth line, which pushes out the first along with its
  // marker.
  t->Write("\r\n\r\n\r\n");  // capacity 3: the linked line is trimmed
  EXPECT_EQ(t->oscLinkService().GetLinkData(id), nullptr);
  EXPECT_EQ(t->oscLinkService().Size(), 0u);
}

TEST(OscTest, RegistryAndSizesAreBounded) {
  auto t = New(WithCols(80), WithRows(24));
  t->Write("\e[?1049h");
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "\e]8;;http://x/" + std::to_string(i) + "\ax";
  t->Write(s);
  EXPECT_LE(t->oscLinkService().Size(), kMaxLinks);
  EXPECT_LE(t->Buffer()->Markers.size(), kMaxLinks);

  // An oversized URI closes the current link and opens none.
  t->Write("\e]8;;http://ok\aa");
  int before = t->oscLinkService().Size();
  // 2084 is one above kMaxLinkURI, as 251 below is one above kMaxLinkID. The 20000 cells before
  // fill whole rows of 80, so a, b and c share a new row and x - 1 stays within it.
  t->Write("\e]8;;" + std::string(2084, 'u') + "\ab");
  int x = t->CursorX(), y = t->CursorY();
  EXPECT_EQ(linkAt(*t, y, x - 1), 0);
  EXPECT_EQ(static_cast<int>(t->oscLinkService().Size()), before);
  t->Write("\e]8;id=" + std::string(251, 'i') + ";http://y\ac");
  EXPECT_EQ(linkAt(*t, t->CursorY(), t->CursorX() - 1), 0);
}

TEST(MouseTest, Encodings) {
  MouseStateService m;
  auto press = CoreMouseEvent{.Col = 1, .Row = 1, .Button = MB_LEFT, .Action = MA_DOWN};
  auto release = press;
  release.Action = MA_UP;
  EXPECT_FALSE(m.EncodeMouseEvent(press));  // NONE
  m.SetActiveProtocol("VT200");
  // The default encoding adds 32 to the code, column and row: code 0 is a space, position 1 is !,
  // and a release sends code 3, which is #.
  EXPECT_EQ(m.EncodeMouseEvent(press), std::string("\e[M !!"));
  EXPECT_EQ(m.EncodeMouseEvent(release), std::string("\e[M#!!"));
  m.SetActiveEncoding("SGR");
  // SGR writes plain decimals and keeps the button on release, which the final m marks.
  EXPECT_EQ(m.EncodeMouseEvent(press), std::string("\e[<0;1;1M"));
  EXPECT_EQ(m.EncodeMouseEvent(release), std::string("\e[<0;1;1m"));
  auto ctrlRight = CoreMouseEvent{.Col = 1, .Row = 1, .Button = MB_RIGHT, .Action = MA_DOWN, .Ctrl = true};
  // 2 for the right button plus 16 for Ctrl.
  EXPECT_EQ(mouseEventCode(ctrlRight, true), 18);
  auto wheel = CoreMouseEvent{.Col = 1, .Row = 1, .Button = MB_WHEEL, .Action = MA_DOWN};
  EXPECT_EQ(m.EncodeMouseEvent(wheel), std::string("\e[<65;1;1M"));
  m.SetActiveEncoding("BOGUS");
  EXPECT_EQ(m.ActiveEncoding(), "SGR");
  m.SetActiveEncoding("DEFAULT");
  auto far = press;
  // 224 + 32 is 256, one more than a byte holds, so the event is dropped.
  far.Col = 224;
  EXPECT_FALSE(m.EncodeMouseEvent(far));
  int changes = 0;
  auto sub = m.OnProtocolChangeEmitter.Event([&](int) { ++changes; });
  m.SetActiveProtocol("NOPE");
  EXPECT_EQ(m.ActiveProtocol(), "VT200");
  EXPECT_EQ(changes, 0);
  m.SetActiveProtocol("X10");
  auto ctrlPress = press;
  ctrlPress.Ctrl = true;
  // X10 reports no modifiers, so Ctrl leaves the code at 0.
  EXPECT_EQ(m.EncodeMouseEvent(ctrlPress), std::string("\e[M !!"));
  m.SetActiveProtocol("DRAG");
  auto move = CoreMouseEvent{.Col = 1, .Row = 1, .Button = MB_NONE, .Action = MA_MOVE};
  EXPECT_FALSE(m.EncodeMouseEvent(move));
  move.Button = MB_LEFT;
  // A move adds 32 to button 0 and the encoding another 32, giving 64, the character @. Without a
  // button, DRAG reports no move.
  EXPECT_EQ(m.EncodeMouseEvent(move), std::string("\e[M@!!"));
  EXPECT_TRUE(m.AreMouseEventsActive());
}

TEST(MouseTest, ResetByFullReset) {
  auto t = New();
  t->mouseStateService().SetActiveProtocol("ANY");
  t->Write("\ec");
  EXPECT_EQ(t->mouseStateService().ActiveProtocol(), "NONE");
  EXPECT_EQ(t->mouseStateService().ActiveEncoding(), "DEFAULT");
}

}  // namespace
}  // namespace zuv::xterm
