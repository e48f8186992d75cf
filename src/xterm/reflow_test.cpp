#include <gtest/gtest.h>

#include <random>

#include "xterm/terminal.h"

namespace zuv::xterm {
namespace {

// All rows of the ring as text, wrapped rows joined to their logical line.
std::vector<std::string> logicalLines(const Buffer& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.Lines->Length(); ++i) {
    const BufferLine* l = b.Lines->Get(i);
    std::string t = l->TranslateToString(true);
    if (l->IsWrapped && !out.empty()) {
      out.back() += t;
    } else {
      out.push_back(t);
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

TEST(ReflowTest, WideningJoinsAndDropsTheRow) {
  auto t = New(WithCols(10), WithRows(4), WithScrollback(10));
  t->Write("\r\n\r\n\r\n\r\n");  // scrollback present
  t->Write(std::string(10, 'a') + std::string(5, 'b') + "\r\nend");
  Buffer& b = *t->Buffer();
  int yb = b.YBase;
  ASSERT_TRUE(b.Lines->Get(b.YBase + 2)->IsWrapped);
  auto m = b.AddMarker(b.YBase + 2);  // the wrapped row
  t->Resize(20, 4);
  EXPECT_TRUE(m->IsDisposed);
  EXPECT_EQ(b.YBase, yb - 1);
  EXPECT_EQ(t->GetLine(2), std::string(10, 'a') + std::string(5, 'b'));
  EXPECT_EQ(t->GetLine(3), "end");
  EXPECT_EQ(t->CursorY(), 3);
}

TEST(ReflowTest, NarrowingSplitsAndMovesMarkers) {
  auto t = New(WithCols(20), WithRows(5), WithScrollback(10));
  t->Write(std::string(15, 'x') + "\r\nbelow\r\n\r\nprompt");
  Buffer& b = *t->Buffer();
  auto m = b.AddMarker(1);
  t->Resize(10, 5);
  std::vector<std::string> lines = logicalLines(b);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(15, 'x'));
  EXPECT_EQ(m->Line, 2);
}

TEST(ReflowTest, CursorGroupUntouched) {
  auto t = New(WithCols(10), WithRows(4), WithScrollback(10));
  t->Write(std::string(15, 'c'));  // cursor in the wrapped group
  t->Resize(20, 4);
  EXPECT_EQ(t->GetLine(0), std::string(10, 'c'));
  EXPECT_EQ(t->GetLine(1), std::string(5, 'c'));
  EXPECT_TRUE(t->Buffer()->Lines->Get(t->Buffer()->YBase + 1)->IsWrapped);
}

TEST(ReflowTest, WideCharacterNeverStraddlesTheNewMargin) {
  auto t = New(WithCols(10), WithRows(4), WithScrollback(10));
  t->Write(std::string(8, 'a') + "\xe4\xb8\xad" + "bb\r\nend");  // the wide one in columns 8-9
  t->Resize(9, 4);
  const Buffer& b = *t->Buffer();
  const BufferLine* first = b.Lines->Get(b.YBase);
  const BufferLine* second = b.Lines->Get(b.YBase + 1);
  EXPECT_EQ(first->TranslateToString(true), std::string(8, 'a'));
  // The column it left is a null cell: no content, width 1.
  EXPECT_EQ(first->HasContent(8), 0u);
  EXPECT_EQ(first->GetWidth(8), 1);
  EXPECT_TRUE(second->IsWrapped);
  EXPECT_EQ(second->TranslateToString(true),
            "\xe4\xb8\xad"
            "bb");
  EXPECT_EQ(second->GetWidth(0), 2);
}

TEST(ReflowTest, WideningAnExactlyFullGroupRemovesItsSecondRow) {
  auto t = New(WithCols(10), WithRows(4), WithScrollback(10));
  t->Write(std::string(20, 'f') + "\r\nend");
  t->Resize(20, 4);
  EXPECT_EQ(t->GetLine(0), std::string(20, 'f'));
  EXPECT_EQ(t->GetLine(1), "end");
  EXPECT_FALSE(t->Buffer()->Lines->Get(t->Buffer()->YBase + 1)->IsWrapped);
}

TEST(ReflowTest, AlternateBufferOnlyCuts) {
  auto t = New(WithCols(10), WithRows(3));
  t->Write("\e[?1049h" + std::string(15, 'z'));
  t->Resize(5, 3);
  EXPECT_EQ(t->GetLine(0), "zzzzz");
  EXPECT_EQ(t->GetLine(1), "zzzzz");
}

TEST(ReflowTest, PropertyRoundTripKeepsLogicalLines) {
  const uint32_t seed = 424242;
  std::mt19937 rng(seed);
  for (int round = 0; round < 60; ++round) {
    int w = 5 + static_cast<int>(rng() % 30), w2 = 5 + static_cast<int>(rng() % 30);
    auto t = New(WithCols(w), WithRows(6), WithScrollback(200));
    std::string text;
    int lines = 3 + static_cast<int>(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      int len = 1 + static_cast<int>(rng() % 70);
      for (int k = 0; k < len; ++k) {
        if (rng() % 8 == 0) {
          text += rng() % 2 ? "\xe3\x81\x82" : "\xf0\x9f\x98\x80";  // a wide character
        } else {
          text += static_cast<char>('a' + rng() % 26);
        }
      }
      text += "\r\n";
    }
    t->Write(text);
    std::vector<std::string> before = logicalLines(*t->Buffer());
    t->Resize(w2, 6);
    t->Resize(w, 6);
    std::vector<std::string> after = logicalLines(*t->Buffer());
    // The cursor sits on an empty last line, so every text line is outside its group.
    EXPECT_EQ(after, before) << "seed " << seed << " round " << round << " widths " << w << " " << w2;
  }
}

}  // namespace
}  // namespace zuv::xterm

namespace zuv::xterm {
namespace {

TEST(ReflowTest, NarrowingAFullRingTrimsOnceAndLowersSavedRow) {
  auto t = New(WithCols(20), WithRows(3), WithScrollback(2));  // capacity 5
  t->Write(std::string(15, 'a') + "\r\n" + std::string(15, 'b') + "\r\n" + std::string(15, 'c') +
           "\r\nd\r\ne");
  Buffer& b = *t->Buffer();
  ASSERT_TRUE(b.Lines->IsFull());
  b.SavedState.Y = 1;
  std::vector<int> trims;
  auto sub = b.Lines->OnTrimEmitter.Event([&](int n) { trims.push_back(n); });
  t->Resize(10, 3);
  ASSERT_EQ(trims.size(), 1u);
  EXPECT_GT(trims[0], 0);
  EXPECT_EQ(b.Lines->Length(), 5);
  EXPECT_GE(b.SavedState.Y, 0);
  EXPECT_LE(b.SavedState.Y, b.Lines->Length() - 1);
  EXPECT_EQ(t->GetLine(2), "e");
}

TEST(ReflowTest, SavedRowFollowsGroupsAboveIt) {
  auto t = New(WithCols(20), WithRows(8), WithScrollback(20));
  t->Write(std::string(25, 'a') + "\r\nsaved\r\n" + std::string(25, 'b') + "\r\nx");
  Buffer& b = *t->Buffer();
  // rows: a(0) a(1, wrapped) saved(2) b(3) b(4, wrapped) x(5)
  ASSERT_EQ(b.Lines->Get(2)->TranslateToString(true), "saved");
  b.SavedState.Y = 2;
  t->Resize(10, 8);  // the a group gains one row above; the b group below does not count
  EXPECT_EQ(b.Lines->Get(b.SavedState.Y)->TranslateToString(true), "saved");
  EXPECT_EQ(b.SavedState.Y, 3);
}

// Narrowing with the cursor above the bottom pops the blank rows below it to make room
// for the rows a split group gains; a marker on a popped row goes with it, like one on
// a trimmed row, instead of pointing past the ring.
TEST(ReflowTest, NarrowingDisposesTheMarkersOfPoppedRows) {
  struct Case {
    const char* name;
    int cols, rows, scrollback;
    std::string output;
    int markerRow;  // -1: only the markers the output made (its hyperlink)
    int newCols, newRows;
  };
  const Case cases[] = {
      {"blank row below the cursor", 10, 4, 10, std::string(12, 'a') + "\r\n", 3, 5, 4},
      // Found by fuzzing: an unclosed hyperlink marks rows that a region scroll and an
      // index move below the cursor before the window narrows.
      {"fuzz: hyperlink rows below the cursor", 11, 7, 1,
       std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x18\xa3\x92\x01``\0\0\x05\x02", 25) +
           "\x1b]8;;\xacttp://a\x07link\x1b:8;;\x07P$qr\x1b\\\x1b#8\x1b[2;3r\x1bM\x1b"
           "DA[S\x1b[T",
       -1, 5, 8},
  };
  for (const Case& c : cases) {
    auto t = New(WithCols(c.cols), WithRows(c.rows), WithScrollback(c.scrollback));
    t->Write(c.output);
    Buffer& b = *t->Buffer();
    MarkerPtr m = c.markerRow >= 0 ? b.AddMarker(c.markerRow) : nullptr;
    ASSERT_FALSE(b.Markers.empty()) << c.name;
    t->Resize(c.newCols, c.newRows);
    if (m) {
      EXPECT_TRUE(m->IsDisposed) << c.name;
    }
    for (const MarkerPtr& k : b.Markers) {
      EXPECT_FALSE(k->IsDisposed) << c.name;
      EXPECT_GE(k->Line, 0) << c.name;
      EXPECT_LT(k->Line, b.Lines->Length()) << c.name;
    }
  }
}

}  // namespace
}  // namespace zuv::xterm
