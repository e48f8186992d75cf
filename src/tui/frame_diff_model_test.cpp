// The frame writer with changes kept from frame to frame checked against the same
// writer comparing the whole frames afresh: random frame pairs (text, wide characters,
// styles, blanks of several backgrounds, locked and unknown cells, rows shifted in a
// region, background erase and repeating on and off) must give the same bytes, the same terminal
// state and the same shown frame from both.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tui/emulator_test.h"
#include "tui/frame_diff.h"
#include "tui/scroll_region.h"

namespace zuv::tui {
namespace {

using testing::St;

// Equal in every field the writer keeps, not only in look.
bool SameCell(const Cell& a, const Cell& b) {
  return a.text == b.text && a.style == b.style && a.width == b.width && a.locked == b.locked;
}

std::string Differences(const CellBuffer& got, const CellBuffer& want) {
  std::string out;
  for (int y = 0; y < want.Height(); ++y)
    for (int x = 0; x < want.Width(); ++x)
      if (!SameCell(*got.At(x, y), *want.At(x, y)))
        out += fmt::format("({},{}) \"{}\" w{} l{} against \"{}\" w{} l{}\n", x, y, got.At(x, y)->text,
                           got.At(x, y)->width, got.At(x, y)->locked, want.At(x, y)->text, want.At(x, y)->width,
                           want.At(x, y)->locked);
  return out;
}

// Two fronts and terminal states fed the same wanted frames: one writer keeps its
// changes, as the screen does, the other compares the two frames whole every time.
struct Pair {
  Pair(int w, int h) : front(w, h), refFront(w, h) {}
  CellBuffer front, refFront;
  TermState t, refT;
  RowChanges changes;

  void Show(const CellBuffer& back, const FrameDiffOptions& o) {
    std::string out, refOut;
    AppendFrameDiff(out, front, back, o, t, changes);
    AppendFrameDiff(refOut, refFront, back, o, refT);
    ASSERT_EQ(testing::Escaped(out), testing::Escaped(refOut));
    ASSERT_EQ(t.style.has_value(), refT.style.has_value());
    if (t.style) {
      ASSERT_TRUE(*t.style == *refT.style);
    }
    ASSERT_EQ(t.x, refT.x);
    ASSERT_EQ(t.y, refT.y);
    ASSERT_EQ(Differences(front, refFront), "");
  }
  template <typename F>
  void OnBothFronts(F f) {
    f(front);
    f(refFront);
  }
};

TEST(FrameDiffModelTest, KeptChangesWriteWhatAFreshComparisonWrites) {
  const Color p234 = Color::Palette(234), p235 = Color::Palette(235);
  const std::vector<Style> styles = {
      Style{},
      St(Color(), p234),
      St(Color::Palette(74), p234),
      St(Color::Palette(231), p235),
      St(Color::Palette(231), p235, AttrBold),
      St(Color::RGB(200, 10, 10), p234, AttrBold),
      St(Color(), p234, AttrReverse),
      St(Color(), p234, AttrNone, Underline::Curly),
      St(Color::Palette(3), Color(), AttrStrikeThrough),
      St(Color::Palette(2), Color()).Url("https://example.test/x"),
      St(Color::Palette(9), Color::RGB(20, 20, 30), AttrItalic),
  };
  const std::vector<std::string> texts = {" ", " ", " ", " ", " ", "a", "b", "=", "\xe4\xb8\xad", "e\xcc\x81"};
  struct Size {
    int w, h;
  };
  int seed = 0;
  for (Size size : {Size{24, 10}, Size{40, 16}, Size{9, 3}, Size{5, 2}}) {
    for (bool bce : {true, false}) {
      for (bool trueColor : {true, false}) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(fmt::format("{}x{}, bce {}, true colour {}", w, h, bce, trueColor));
        std::mt19937 rng(unsigned(++seed));
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        auto rows = [&] { return std::vector<std::vector<std::pair<size_t, size_t>>>(size_t(h), std::vector<std::pair<size_t, size_t>>(size_t(w), {0, 1})); };
        auto grid = rows();
        decltype(grid) drawn = grid;  // the rows last written to back
        for (auto& row : drawn) row.clear();
        CellBuffer back(w, h);
        Pair pair(w, h);
        for (int step = 0; step < 250; ++step) {
          SCOPED_TRACE(step);
          if (pick(3) == 0) {
            // Rows top..bottom move by k, as a scrolled pane's.
            const int top = int(pick(size_t(h))), bottom = top + int(pick(size_t(h - top)));
            const int k = int(pick(7)) - 3;
            auto moved = grid;
            for (int y = top; y <= bottom; ++y)
              if (int from = y + k; from >= top && from <= bottom) moved[size_t(y)] = grid[size_t(from)];
            grid = moved;
          }
          // Some frames change little: the first difference of a row is then alone.
          for (int n = pick(3) == 0 ? 0 : int(pick(size_t(w))); n > 0; --n) grid[pick(size_t(h))][pick(size_t(w))] = {pick(texts.size()), pick(styles.size())};
          if (pick(3) == 0) {  // a run of one style, as a highlighted line
            auto& row = grid[pick(size_t(h))];
            const size_t from = pick(size_t(w)), st = pick(styles.size());
            for (size_t x = from; x < row.size() && x < from + 1 + pick(size_t(w)); ++x) row[x].second = st;
          }
          if (pick(4) == 0) {  // a run of blanks, as the end of a line
            auto& row = grid[pick(size_t(h))];
            const size_t from = pick(size_t(w)), st = pick(3) + 1;
            for (size_t x = from; x < row.size(); ++x) row[x] = {0, st};
          }
          if (pick(12) == 0) grid = rows();
          if (pick(10) == 0) {
            // An image comes or goes; where it went the terminal's cells are unknown.
            const int x = int(pick(size_t(w))), y = int(pick(size_t(h))), cw = 1 + int(pick(4)), ch = 1 + int(pick(3));
            const bool lock = pick(2) == 0;
            back.Lock(x, y, cw, ch, lock);
            if (!lock)
              pair.OnBothFronts([&](CellBuffer& f) {
                for (int yy = y; yy < y + ch; ++yy)
                  for (int xx = x; xx < x + cw; ++xx)
                    if (Cell* c = f.At(xx, yy)) c->width = 255;
              });
          }
          if (pick(4) == 0) {
            // The terminal lost one cell, often a wide character's right half.
            int x = int(pick(size_t(w))), y = int(pick(size_t(h)));
            for (int tries = 0; tries < 40 && back.At(x, y)->width != 0; ++tries)
              x = int(pick(size_t(w))), y = int(pick(size_t(h)));
            pair.OnBothFronts([&](CellBuffer& f) { f.At(x, y)->width = 255; });
          }
          if (pick(40) == 0) {
            const int x = int(pick(size_t(w))), y = int(pick(size_t(h)));
            const bool lock = pick(2) == 0;
            pair.OnBothFronts([&](CellBuffer& f) { f.Lock(x, y, 3, 2, lock); });
          }
          // Something else wrote to the terminal, or left it in a known state.
          if (pick(8) == 0) pair.t = pair.refT = {};
          if (pick(10) == 0) {
            pair.t = pair.refT = {styles[pick(styles.size())], int(pick(size_t(w) + 1)) - 1, int(pick(size_t(h) + 1)) - 1};
          }
          // Only rows the frame changed are written, as the screen copies them; a wide
          // character covers the next cell of the grid.
          for (int y = 0; y < h; ++y) {
            if (grid[size_t(y)] == drawn[size_t(y)]) continue;
            for (int x = 0; x < w;) {
              auto [t, st] = grid[size_t(y)][size_t(x)];
              x += std::max(1, back.Put(x, y, texts[t], styles[st]).second);
            }
          }
          drawn = grid;
          const FrameDiffOptions o{.full = pick(20) == 0, .true_color = trueColor, .bce = bce,
                                   .rep = pick(2) == 0, .cursor_y = int(pick(size_t(h) + 2)) - 2};
          pair.Show(back, o);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// Kept changes compare again only the rows either buffer wrote since: the row a
// frame changed, that row once more after it was drawn, and every row of a buffer
// that is new or copied.
TEST(FrameDiffModelTest, OnlyWrittenRowsAreComparedAgain) {
  constexpr int w = 30, h = 8;
  CellBuffer front(w, h), back(w, h);
  TermState t;
  RowChanges changes;
  auto show = [&](CellBuffer& b) {
    std::string out;
    const size_t before = changes.compared;
    AppendFrameDiff(out, front, b, {}, t, changes);
    return changes.compared - before;
  };
  EXPECT_EQ(show(back), size_t(h));
  EXPECT_EQ(show(back), 0u);
  back.Put(3, 5, "x", Style{});
  EXPECT_EQ(show(back), 1u);
  EXPECT_EQ(show(back), 1u);  // drawing row 5 wrote it in front
  EXPECT_EQ(show(back), 0u);
  back.Lock(0, 2, 4, 2, true);
  EXPECT_EQ(show(back), 2u);
  CellBuffer copy = back;
  EXPECT_EQ(show(copy), size_t(h));
  EXPECT_EQ(show(copy), 0u);
  copy.Put(0, 7, "y", Style{});
  EXPECT_EQ(show(back), size_t(h));  // back again: its id is no longer the one seen
  back.Resize(w, h);
  EXPECT_EQ(show(back), size_t(h));
  front.Fill(Style{});
  EXPECT_EQ(show(back), size_t(h));
}

// The shift search hashes again only the rows written since it last ran: in back the
// rows a frame changed (also those changed while no search ran), in front the changed
// rows it never hashed or drew without knowing back's hashes; a row drawn after a
// search takes back's.
TEST(FrameDiffModelTest, OnlyWrittenRowsAreHashedAgain) {
  constexpr int w = 30, h = 8;
  CellBuffer front(w, h), back(w, h);
  TermState t;
  RowChanges changes;
  struct Step {
    std::vector<int> rows;  // written in back with the text
    std::string_view text;
    size_t back, front;     // rows hashed by the frame
  };
  const Step steps[] = {
      {{0, 1, 2, 3}, "a", h, 4},  // the first search: all of back
      {{5, 6, 7}, "b", 3, 3},
      {{5, 6, 7}, "c", 3, 0},     // front's rows 5 … 7 took back's hashes when drawn
      {{1}, "d", 0, 0},           // too few changed rows to search
      {{2, 3, 4}, "e", 4, 1},     // row 1 of back too; row 4 of front
      {{1, 2, 3}, "g", 3, 1},     // front's row 1 was drawn without a search
      {{}, "", 0, 0},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    for (int y : s.rows)
      for (int x = 0; x < w; x += 3) back.Put(x, y, s.text, Style{});
    const size_t backBefore = changes.back_hashes.hashed, frontBefore = changes.front_hashes.hashed;
    std::string out;
    AppendFrameDiff(out, front, back, {}, t, changes);
    EXPECT_EQ(changes.back_hashes.hashed - backBefore, s.back);
    EXPECT_EQ(changes.front_hashes.hashed - frontBefore, s.front);
  }
  // A copy is another buffer: all of it is hashed again.
  CellBuffer copy = back;
  for (int y : {0, 1, 2}) copy.Put(0, y, "f", Style{});
  const size_t before = changes.back_hashes.hashed;
  std::string out;
  AppendFrameDiff(out, front, copy, {}, t, changes);
  EXPECT_EQ(changes.back_hashes.hashed - before, size_t(h));
}

// Rows the terminal moved keep their hashes: a view scrolled a line a frame hashes no
// row of the shown frame again, as every row was moved or drawn.
TEST(FrameDiffModelTest, RowsMovedByAShiftKeepTheirHashes) {
  constexpr int w = 40, h = 8;
  CellBuffer front(w, h), back(w, h);
  TermState t;
  RowChanges changes;
  for (int first = 0; first < 4; ++first) {
    SCOPED_TRACE(first);
    for (int y = 0; y < h; ++y) {
      const std::string line = fmt::format("line {} of a long text, in words", first + y);
      for (int x = 0; x < w; ++x) back.Put(x, y, x < int(line.size()) ? line.substr(size_t(x), 1) : " ", Style{});
    }
    const size_t before = changes.front_hashes.hashed;
    std::string out;
    AppendFrameDiff(out, front, back, {}, t, changes);
    EXPECT_EQ(changes.front_hashes.hashed - before, first == 0 ? size_t(h) : 0u);
    EXPECT_EQ(out.find("\x1b[M") != std::string::npos, first > 0) << testing::Escaped(out);
  }
}

}  // namespace
}  // namespace zuv::tui
