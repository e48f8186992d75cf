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
          text += "\xe3\x81\x82";  // a wide character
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
