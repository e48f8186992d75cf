/*
 * Checks that Put and Resize never leave half of a wide cell, by comparing whole rows rendered as
 * text, and that Put consumes one cluster at a time.
 */
#include "tui/cell_buffer.h"

#include <gtest/gtest.h>

namespace zuv::tui {
namespace {

// Continuation cells print as "|", so a stray half shows up in the compared string.
std::string Row(const CellBuffer& b, int y) {
  std::string s;
  for (int x = 0; x < b.Width(); ++x) {
    const Cell* c = b.At(x, y);
    s += c->width == 0 ? "|" : c->text;
  }
  return s;
}

TEST(CellBuffer, WideCellsNeverLeaveHalves) {
  const std::string wide = "\xE4\xB8\xAD";
  struct Step {
    int x;
    std::string text;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::string want;
  };
  const Case cases[] = {
      {"wide takes two cells", {{1, wide}}, " " + wide + "|  "},
      {"narrow over left half", {{1, wide}, {1, "a"}}, " a   "},
      {"narrow over right half", {{1, wide}, {2, "a"}}, "  a  "},
      {"wide over right half of wide", {{0, wide}, {1, wide}}, " " + wide + "|  "},
      {"wide at the right edge is blank", {{4, wide}}, "     "},
      {"wide over a wide's left half", {{1, wide}, {0, wide}}, wide + "|   "},
  };
  for (const Case& c : cases) {
    CellBuffer b(5, 1);
    // In "wide over right half of wide", the second Put finds width 0 at column 1, blanks column
    // 0, then takes columns 1 and 2.
    for (const Step& s : c.steps) b.Put(s.x, 0, s.text, Style{});
    EXPECT_EQ(Row(b, 0), c.want) << c.name;
  }
}

TEST(CellBuffer, PutTakesOneClusterAndReturnsTheRest) {
  CellBuffer b(4, 2);
  auto [rest, w] = b.Put(0, 0, "e\xCC\x81x", Style{});
  EXPECT_EQ(rest, "x");
  EXPECT_EQ(w, 1);
  EXPECT_EQ(b.At(0, 0)->text, "e\xCC\x81");
  auto [rest2, w2] = b.Put(9, 9, "\xE4\xB8\xAD", Style{});  // outside: nothing drawn
  EXPECT_EQ(rest2, "");
  EXPECT_EQ(w2, 2);
  EXPECT_EQ(b.At(9, 9), nullptr);
}

TEST(CellBuffer, ResizeKeepsContentAndCutsWideCellsAtTheEdge) {
  CellBuffer b(4, 1);
  b.Put(0, 0, "a", Style{});
  b.Put(2, 0, "\xE4\xB8\xAD", Style{});
  // The wide cell covers columns 2 and 3; at width 3 its continuation is gone, so column 2 must
  // become a space.
  b.Resize(3, 2);
  EXPECT_EQ(Row(b, 0), "a  ");
  EXPECT_EQ(Row(b, 1), "   ");
}

}  // namespace
}  // namespace zuv::tui
