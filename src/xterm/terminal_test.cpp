/*
 * Checks the terminal from the outside: escape sequences go in through Write, and the tests read
 * back the screen text, options, modes, replies and events. Results can be checked straight after
 * Write, because events fire inside the call. Terminals come from New with option functions, or
 * from a TerminalOptions value where a field has no such function. The \e escape is a compiler
 * extension for ESC; unlike \x1b it cannot swallow a following letter such as the c in \ec as
 * another hex digit.
 */
#include "xterm/terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;

TEST(TerminalTest, ResizeClampsAndSkipsSameSize) {
  auto t = New(WithCols(10), WithRows(5));
  std::vector<std::pair<int, int>> sizes;
  auto sub = t->OnResizeEmitter.Event([&](BufferResizeEvent e) { sizes.emplace_back(e.Cols, e.Rows); });
  t->Resize(10, 5);
  EXPECT_TRUE(sizes.empty());
  // Both values are below the minimum and are raised to 2 columns and 1 row, in the event as well
  // as in the options.
  t->Resize(0, 0);
  EXPECT_EQ(t->Cols(), 2);
  EXPECT_EQ(t->Rows(), 1);
  EXPECT_THAT(sizes, ElementsAre(std::pair(2, 1)));
  EXPECT_EQ(t->Options().Cols, 2);
}

TEST(TerminalTest, WriteAfterDisposeChangesNothing) {
  auto t = New(WithCols(10), WithRows(3));
  t->Write("ab");
  t->Dispose();
  // A second Dispose must be harmless, and the screen must stay readable afterwards.
  t->Dispose();
  EXPECT_EQ(t->Write("cd"), 2u);
  EXPECT_EQ(t->String(), "ab");
}

TEST(TerminalTest, StringDropsTrailingEmptyRows) {
  auto t = New(WithCols(10), WithRows(5));
  t->Write("one\r\n\r\nthree");
  EXPECT_EQ(t->String(), "one\n\nthree");
  EXPECT_EQ(t->GetLine(-1), "");
  EXPECT_EQ(t->GetLine(5), "");
}

TEST(TerminalTest, FullReset) {
  auto t = New(WithCols(10), WithRows(5));
  int resets = 0;
  auto sub = t->inputHandler().OnRequestResetEmitter.Event([&] { ++resets; });
  // Moves each checked state away from its default: cursor keys, origin, wraparound, mouse
  // tracking, charset and insert mode, and last the alternate buffer.
  t->Write("\e[?1h\e[?6h\e[?7l\e[?1000h\e(0\e[4hab\e[?1049h");
  t->Write("\ec");
  EXPECT_EQ(resets, 1);
  DecPrivateModes m = t->DecPrivateModes();
  EXPECT_FALSE(m.ApplicationCursorKeys);
  EXPECT_FALSE(m.Origin);
  EXPECT_TRUE(m.Wraparound);
  EXPECT_TRUE(m.MouseTrackingMode.empty());
  EXPECT_FALSE(t->Modes().InsertMode);
  EXPECT_EQ(t->charsetService().Charset, nullptr);
  EXPECT_FALSE(t->IsAltBufferActive());
  EXPECT_EQ(t->String(), "");
  // The size belongs to the host and survives the reset.
  EXPECT_EQ(t->Options().Cols, 10);
  EXPECT_EQ(t->Options().Rows, 5);
}

TEST(TerminalTest, DisableStdinSilencesReplies) {
  TerminalOptions o;
  o.DisableStdin = true;
  Terminal t(o);
  int replies = 0;
  auto sub = t.OnData([&](std::string_view) { ++replies; });
  // Cursor position, device attributes and status: three requests that would normally be answered.
  t.Write("\e[6n\e[c\e[5n");
  EXPECT_EQ(replies, 0);
}

TEST(TerminalTest, OneCursorMoveEventPerWrite) {
  auto t = New(WithCols(10), WithRows(5));
  int moves = 0;
  auto sub = t->OnCursorMoveEmitter.Event([&] { ++moves; });
  // The event compares the cursor before and after the whole write, so movement in between does
  // not count.
  t->Write("abc\r\ndef\e[H");
  EXPECT_EQ(moves, 0);  // back where it started
  t->Write("abc\r\ndef");
  EXPECT_EQ(moves, 1);
}

TEST(TerminalTest, RefreshRangeShiftedByScrolledView) {
  auto t = New(WithCols(10), WithRows(5));
  for (int i = 0; i < 8; ++i) t->Write("x\r\n");
  std::vector<std::pair<int, int>> ranges;
  auto sub = t->OnRenderEmitter.Event([&](RowRange r) { ranges.emplace_back(r.Start, r.End); });
  t->bufferService().IsUserScrolling = true;
  t->Buffer()->YDisp = t->Buffer()->YBase - 2;
  t->Write("\e[2;1Hy");
  // The letter lands on screen row 1, which the view shows two rows lower, at 3. The range ends at
  // 4, the last row of the view.
  EXPECT_THAT(ranges, ElementsAre(std::pair(3, 4)));
  ranges.clear();
  // Gives a shift of 10, which puts screen row 1 at 11, past the last row of the view.
  t->Buffer()->YDisp = t->Buffer()->YBase - 10;
  t->Write("z");
  EXPECT_TRUE(ranges.empty());  // the dirty rows are below the view
}

TEST(TerminalTest, WindowOptionGatesHostCsiT) {
  auto t = New();
  int runs = 0;
  auto d = t->RegisterCsiHandler({.Final = 't'}, [&](const Params&) {
    ++runs;
    return true;
  });
  t->Write("\e[22;0t");
  EXPECT_EQ(runs, 0);
  TerminalOptions o;
  o.WindowOptions.PushTitle = true;
  Terminal u(o);
  auto e = u.RegisterCsiHandler({.Final = 't'}, [&](const Params&) {
    ++runs;
    return true;
  });
  // Operation 22 is allowed by PushTitle, but 12 has no permission of its own and is refused, so
  // the handler runs once.
  u.Write("\e[22;0t\e[12t");
  EXPECT_EQ(runs, 1);
}

TEST(TerminalTest, LargeWriteIsSlicedAndSplitSequenceDecodesOnce) {
  auto t = New(WithCols(80), WithRows(5), WithScrollback(100000));
  std::string data(131071, 'a');
  data += "\xe2\x82\xac";  // the euro sign across the slice boundary
  data.resize(200000, 'b');
  int chars = 0;
  t->inputHandler().parser().SetPrintHandler([&](const uint32_t* d, int s, int e) {
    // The euro sign weighs a million, so one number shows both that it was decoded exactly once
    // and that the 199997 other letters arrived.
    for (int i = s; i < e; ++i) chars += d[i] == 0x20AC ? 1000000 : 1;
  });
  EXPECT_EQ(t->Write(data), 200000u);
  EXPECT_EQ(chars, 1000000 + 200000 - 3);
}

TEST(TerminalTest, TitleStackKeepsTen) {
  auto t = New();
  for (int i = 0; i < 12; ++i) {
    // The push works under default options: the gate applies to handlers registered through
    // Terminal, not to the built-in one.
    t->Write("\e]2;t" + std::to_string(i) + "\a\e[22;0t");
  }
  EXPECT_EQ(t->inputHandler().WindowTitleStack().size(), 10u);
  // Twelve pushes, t0 to t11, with room for ten: the two oldest are dropped, and the newest is the
  // one restored below.
  EXPECT_EQ(t->inputHandler().WindowTitleStack().front(), "t2");
  std::vector<std::string> titles;
  auto sub = t->OnTitleChangeEmitter.Event([&](std::string_view s) { titles.emplace_back(s); });
  t->Write("\e]2;other\a\e[23;0t");
  EXPECT_THAT(titles, ElementsAre("other", "t11"));
}

TEST(TerminalTest, OscTitlesAndHostileSizes) {
  auto t = New();
  std::vector<std::string> events;
  auto a = t->OnTitleChangeEmitter.Event([&](std::string_view s) { events.push_back("title " + std::string(s)); });
  auto b = t->OnIconNameChangeEmitter.Event([&](std::string_view s) { events.push_back("icon " + std::string(s)); });
  t->Write("\e]0;both\a");
  EXPECT_THAT(events, ElementsAre("title both", "icon both"));
  // One byte over kPayloadLimit, so the string is discarded whole and the earlier title stays.
  std::string huge = "\e]2;" + std::string(10000001, 'x') + "\a";
  t->Write(huge);
  EXPECT_EQ(t->Title(), "both");
  // Within the payload limit, so it is delivered, but the title is then cut to its own limit.
  std::string mib = "\e]2;" + std::string(1 << 20, 'y') + "\a";
  t->Write(mib);
  EXPECT_EQ(t->Title().size(), kMaxTitleBytes);
  // The cut would fall inside the three-byte euro sign, so the whole character goes and only the
  // 4095 letters remain.
  EXPECT_EQ(limitTitle(std::string(4095, 'a') + "\xe2\x82\xac").size(), 4095u);
}

TEST(TerminalTest, KittyKeyboardQueryWithOptionOn) {
  TerminalOptions o;
  o.VtExtensions.KittyKeyboard = true;
  Terminal t(o);
  std::string replies;
  auto sub = t.OnData([&](std::string_view d) { replies += d; });
  // Pushes flags 1, then 3, and asks for the current ones. Each pop below uncovers the older
  // value, and popping more than is left ends at 0.
  t.Write("\e[>1u\e[>3u\e[?u");
  EXPECT_EQ(replies, "\e[?3u");
  t.Write("\e[<u\e[?u");
  EXPECT_EQ(replies, "\e[?3u\e[?1u");
  t.Write("\e[<5u\e[?u");
  EXPECT_EQ(replies, "\e[?3u\e[?1u\e[?0u");
}

TEST(TerminalTest, EraseInLineUnwrapsOnlyFromColumnZero) {
  auto t = New(WithCols(5), WithRows(3));
  t->Write("abcdefg");
  BufferLine* row1 = t->Buffer()->Lines->Get(1);
  ASSERT_TRUE(row1->IsWrapped);
  // Column 2 is the second cell, so the first one survives and the row still continues the one
  // above.
  t->Write("\e[2G\e[K");
  EXPECT_TRUE(row1->IsWrapped);
  t->Write("\r\e[K");
  EXPECT_FALSE(row1->IsWrapped);
}

TEST(TerminalTest, EraseScrollbackOnly) {
  auto t = New(WithCols(5), WithRows(2), WithScrollback(10));
  t->Write("1\r\n2\r\n3\r\n4");
  // Four lines on two rows: two have moved into the scrollback, and only those may go.
  ASSERT_EQ(t->Buffer()->YBase, 2);
  t->Write("\e[3J");
  EXPECT_EQ(t->Buffer()->Lines->Length(), 2);
  EXPECT_EQ(t->Buffer()->YBase, 0);
  EXPECT_EQ(t->String(), "3\n4");
}

TEST(TerminalTest, SgrUnderlineIsCopyOnWrite) {
  auto t = New(WithCols(5), WithRows(1));
  t->Write("\e[4:3ma\e[4:2mb");
  const BufferLine* l = t->Buffer()->Lines->Get(0);
  ASSERT_TRUE(l->GetExtended(0) && l->GetExtended(1));
  // If both cells shared one attribute object, the later change to double would show here too.
  EXPECT_EQ(l->GetExtended(0)->UnderlineStyle(), UL_CURLY);
  EXPECT_EQ(l->GetExtended(1)->UnderlineStyle(), UL_DOUBLE);
  t->Write("\e[58;2;255;0;0m\e[59mc");
  // The colour is set and cleared before the letter is printed; clearing it must not touch the
  // underline style.
  EXPECT_EQ(l->GetExtended(2)->UnderlineColor(), 0u);
  EXPECT_EQ(l->GetExtended(2)->UnderlineStyle(), UL_DOUBLE);
}

TEST(TerminalTest, RepeatIsBounded) {
  auto t = New(WithCols(10), WithRows(3));
  t->Write("x\e[2147483647b");  // 2^31 letters in all: 8 on the last row
  // 2147483648 leaves a remainder of 8 at width 10, so a shortened repeat has to keep that
  // remainder to end in the same column.
  EXPECT_EQ(t->String(), "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxx");
  EXPECT_EQ(t->CursorX(), 8);
}

}  // namespace
}  // namespace zuv::xterm
