#include "tui/row_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tui/frame_diff.h"
#include "tui/scroll_region.h"

namespace zuv::tui {
namespace {

// Writes text from column x, one cell a byte.
void PutBytes(CellBuffer& b, int x, int y, std::string_view text, const Style& st = Style{}) {
  for (char c : text) b.Put(x++, y, std::string_view(&c, 1), st);
}

// Runs of the same looks hash the same wherever they are; a run that looks different
// hashes differently, also after its row was hashed while it looked the same.
TEST(RowHashesTest, RunsThatLookTheSameHashTheSame) {
  CellBuffer b(12, 3);
  PutBytes(b, 0, 0, "abcabc  x");
  PutBytes(b, 2, 1, "abc");
  Style bold;
  bold.attrs = AttrBold;
  PutBytes(b, 0, 2, "abc", bold);
  RowHashes hashes;
  struct Case {
    int y0, x0, y1, x1, n;
    bool same;
  } cases[] = {
      {0, 0, 0, 3, 3, true},   // abc, abc
      {0, 0, 1, 2, 3, true},   // on another row
      {0, 6, 1, 0, 2, true},   // blanks
      {0, 0, 0, 1, 3, false},  // abc, bca
      {0, 0, 2, 0, 3, false},  // bold
      {0, 5, 0, 6, 3, false},  // c + blanks, blanks + x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.y0 << "," << c.x0 << " against " << c.y1 << "," << c.x1);
    EXPECT_EQ(hashes.Range(b, c.y0, c.x0, c.x0 + c.n - 1) == hashes.Range(b, c.y1, c.x1, c.x1 + c.n - 1),
              c.same);
  }
  const uint64_t before = hashes.Range(b, 1, 2, 4);
  PutBytes(b, 3, 1, "x");
  EXPECT_NE(hashes.Range(b, 1, 2, 4), before);
  EXPECT_EQ(hashes.hashed, 4u);
}

// Hashes moved with the rows a shift moved are those of the rows as they are now: the
// row written after it was hashed (row 3) is hashed again where it went, as are the rows
// the shift uncovered; the others are not.
TEST(RowHashesTest, MovedRowsKeepTheirHashes) {
  constexpr int w = 10, h = 8;
  const struct {
    RowShift s;
    size_t rehashed;
  } cases[] = {
      {{0, 7, 1}, 2},   // row 3 to 2; 7
      {{1, 6, 2}, 3},   // row 3 to 1; 5, 6
      {{0, 7, -1}, 2},  // row 3 to 4; 0
      {{2, 7, -3}, 4},  // row 3 to 6; 2, 3, 4
      {{3, 4, 1}, 1},   // row 3 overwritten; 4
  };
  for (const auto& [s, rehashed] : cases) {
    SCOPED_TRACE(::testing::Message() << s.top << ".." << s.bottom << " by " << s.k);
    CellBuffer b(w, h);
    for (int y = 0; y < h; ++y) PutBytes(b, 0, y, std::string(1, char('a' + y)) + "bc");
    RowHashes hashes;
    for (int y = 0; y < h; ++y) hashes.Range(b, y, 0, w - 1);
    PutBytes(b, 1, 3, "x");
    const std::vector<uint8_t> known = hashes.Known(b);
    std::string out;
    TermState t;
    ApplyRowShift(out, b, CellBuffer(w, h), s, Style{}, t);
    hashes.MoveRows(b, s.top, s.bottom, s.k, known);
    RowHashes fresh;
    const size_t before = hashes.hashed;
    for (int y = 0; y < h; ++y) EXPECT_EQ(hashes.Range(b, y, 0, w - 1), fresh.Range(b, y, 0, w - 1)) << y;
    EXPECT_EQ(hashes.hashed - before, rehashed);
  }
}

}  // namespace
}  // namespace zuv::tui
