#include "render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "render/random_frames_test.h"
#include "tui/emulator_test.h"

namespace zuv::render {
namespace {

// Records every cell written and every Show.
class RecordingScreen : public term::Screen {
 public:
  std::map<std::pair<int, int>, term::Cell> writes;
  int setCalls = 0;
  int shows = 0;
  void Clear() override {}
  void HideCursor() override {}
  void SetCell(int x, int y, const term::Cell& c) override {
    writes[{x, y}] = c;
    setCalls++;
  }
  void SetCursorStyle(term::CursorStyle) override {}
  void Show() override { shows++; }
  void ShowCursor(int, int) override {}
  std::pair<int, int> Size() override { return {0, 0}; }
  void Reset() {
    writes.clear();
    setCalls = 0;
    shows = 0;
  }
};

void drawText(Grid& g, int y, const char32_t* text) {
  for (int x = 0; text[x] && x < static_cast<int>(g[y].size()); x++) g[y][x].Ch = text[x];
}

TEST(RendererTest, FirstFrameWholeThenOnlyChanges) {
  Renderer r;
  RecordingScreen s;
  Grid& g1 = r.Prepare(4, 2);
  drawText(g1, 0, U"ab");
  r.Render(s);
  EXPECT_EQ(s.setCalls, 8);
  EXPECT_EQ(s.shows, 1);

  s.Reset();
  Grid& g2 = r.Prepare(4, 2);
  drawText(g2, 0, U"ab");
  r.Render(s);
  EXPECT_EQ(s.setCalls, 0) << "an identical frame writes nothing";
  EXPECT_EQ(s.shows, 1);

  s.Reset();
  Grid& g3 = r.Prepare(4, 2);
  drawText(g3, 0, U"ab");
  g3[1][3].Style = 7;
  r.Render(s);
  ASSERT_EQ(s.setCalls, 1);
  EXPECT_EQ(s.writes.begin()->first, std::make_pair(3, 1));
  EXPECT_EQ(s.writes.begin()->second.Style, 7);
  EXPECT_EQ(r.GridsAllocated(), 2u) << "two grids alternate";
}

TEST(RendererTest, PreparedGridIsCleared) {
  Renderer r;
  RecordingScreen s;
  r.Prepare(3, 1)[0][0].Ch = U'x';
  r.Render(s);
  r.Prepare(3, 1)[0][1].Ch = U'y';
  r.Render(s);
  Grid& g = r.Prepare(3, 1);
  for (const auto& c : g[0]) EXPECT_EQ(c, term::Cell{});
}

// Render clears the last frame as it compares it, so steady frames reach Prepare with a
// clear grid; whatever the order of calls and sizes, a prepared grid is all zero.
TEST(RendererTest, TheLastFrameIsClearedAsItIsCompared) {
  Renderer r;
  RecordingScreen s;
  auto allZero = [](const Grid& g) {
    for (const auto& row : g)
      for (const auto& c : row)
        if (!(c == term::Cell{})) return false;
    return true;
  };
  auto fill = [](Grid& g, char32_t ch) {
    for (auto& row : g)
      for (auto& c : row) c.Ch = ch;
  };
  struct step {
    const char* what;
    int64_t w, h;
    bool render;     // render the prepared grid
    bool again;      // render it a second time
    bool selfClear;  // Prepare must clear the grid itself
  };
  const step steps[] = {
      {"the first frame", 6, 3, true, false, false},  {"a second grid", 6, 3, true, false, false},
      {"steady", 6, 3, true, false, false},           {"steady again", 6, 3, true, false, false},
      {"prepared, not rendered", 6, 3, false, false, false},
      {"prepared again", 6, 3, true, false, true},    {"fewer rows", 6, 2, true, false, false},
      {"more rows", 6, 4, true, false, false},        {"steady at the new size", 6, 4, true, false, false},
      {"rendered twice", 6, 4, true, true, false},    {"after a double render", 6, 4, true, false, false},
      {"steady after it", 6, 4, true, false, false},
  };
  char32_t ch = U'a';
  for (const auto& st : steps) {
    const uint64_t clears = r.PreparedClears();
    Grid& g = r.Prepare(st.w, st.h);
    EXPECT_TRUE(allZero(g)) << st.what;
    EXPECT_EQ(r.PreparedClears() - clears, st.selfClear ? 1u : 0u) << st.what;
    fill(g, ch++);
    if (st.render) r.Render(s);
    if (st.again) r.Render(s);
  }
  s.Reset();
  r.Prepare(6, 4);
  r.Render(s);
  EXPECT_EQ(s.setCalls, 24) << "a blank frame after a full one writes every cell";
}

TEST(RendererTest, ResetAndGrowthWriteEverything) {
  Renderer r;
  RecordingScreen s;
  r.Prepare(2, 2);
  r.Render(s);
  s.Reset();
  r.Reset();
  r.Prepare(2, 2);
  r.Render(s);
  EXPECT_EQ(s.setCalls, 4) << "after emptying the grids every cell is written";

  // A larger frame: the cells outside the old rows and row lengths are written even
  // though they hold the same zero cell.
  s.Reset();
  r.Prepare(3, 3);
  r.Render(s);
  EXPECT_EQ(s.setCalls, 5);
  EXPECT_TRUE(s.writes.count({2, 0}));
  EXPECT_TRUE(s.writes.count({0, 2}));
}

TEST(RendererTest, CellEqualityCoversEveryField) {
  term::Cell base;
  base.Ch = U'a';
  std::vector<term::Cell> variants(6, base);
  variants[0].Text = "a\u0301";
  variants[1].BgStyle = 2;
  variants[2].UlStyle = 3;
  variants[3].Bold = true;
  variants[4].Direct = true;
  variants[5].Attrs = 1;
  for (size_t i = 0; i < variants.size(); i++) {
    Renderer r;
    RecordingScreen s;
    r.Prepare(1, 1)[0][0] = base;
    r.Render(s);
    s.Reset();
    r.Prepare(1, 1)[0][0] = variants[i];
    r.Render(s);
    EXPECT_EQ(s.setCalls, 1) << i;
  }
}

// Only the changed cell of a changed row is written, whichever row it is in, and the
// rows around it are skipped whole; clusters count as changes like any field.
TEST(RendererTest, WritesOnlyTheChangedCellOfEachRow) {
  Renderer r;
  RecordingScreen s;
  auto draw = [&](int y, int x, std::string_view cluster) {
    Grid& g = r.Prepare(5, 4);
    for (int row = 0; row < 4; row++) drawText(g, row, U"abcde");
    if (y >= 0) g[size_t(y)][size_t(x)].Text = cluster;
    r.Render(s);
  };
  draw(-1, 0, "");
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  for (int y = 0; y < 4; y++) {
    s.Reset();
    draw(y, 4 - y, family);
    EXPECT_EQ(s.setCalls, y == 0 ? 1 : 2) << "the new cluster and the one it replaced, row " << y;
    const std::pair<int, int> at{4 - y, y};
    EXPECT_EQ(s.writes[at].Text, family);
  }
  s.Reset();
  draw(3, 1, family);
  EXPECT_EQ(s.setCalls, 0) << "an equal frame";
}

// Frames of one row drawn through the adapter onto a terminal screen and played into a
// terminal: a wide character covers the cell right of it when that cell holds no
// character ("_" below), whatever the frames before held, and is written whole again
// where a frame needs it.
TEST(RendererWideTest, TheTerminalShowsEveryWideCharacterWhole) {
  struct Case {
    const char* name;
    std::vector<std::u32string> frames;
    std::vector<std::string> shown;  // the row after each frame, trailing blanks dropped
  };
  const Case cases[] = {
      {"the first frame", {U"中_文_ab"}, {"中文ab"}},
      {"a character over the second half, then gone again", {U"中_x", U"中bx", U"中_x"}, {"中x", " bx", "中x"}},
      {"wide to narrow", {U"中_x", U"a_x"}, {"中x", "a x"}},
      {"narrow to wide", {U"ab中_", U"中_中_"}, {"ab中", "中中"}},
      {"moved one column", {U"a中_b", U"中_b_", U"a中_b"}, {"a中b", "中b", "a中b"}},
      {"an emoji, then a letter in its first half", {U"\U0001F600_z", U"q_z"}, {"\U0001F600z", "q z"}},
      {"no character without a wide one left of it", {U"_a_b"}, {" a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kW = 6;
    auto tty = std::make_shared<tui::testing::RecordingTty>(kW, 1);
    auto lib = std::make_shared<tui::TerminalScreen>(tty, tui::ScreenOptions{.true_color = true, .bce = false});
    ASSERT_FALSE(lib->Init());
    auto screen = term::TcellScreen::NewTcellScreenFrom(lib);
    tui::testing::Emulator term(kW, 1);
    Renderer r;
    auto show = [&](const std::u32string& row) {
      Grid& g = r.Prepare(kW, 1);
      for (size_t x = 0; x < row.size(); x++) g[0][x].Ch = row[x] == U'_' ? 0 : row[x];
      r.Render(*screen);
      term.Feed(tty->Take());
      std::string got = term.Row(0);
      while (!got.empty() && got.back() == ' ') got.pop_back();
      return got;
    };
    for (size_t i = 0; i < c.frames.size(); i++) EXPECT_EQ(show(c.frames[i]), c.shown[i]) << "frame " << i;
    // After a resize every cell is written again.
    r.Reset();
    EXPECT_EQ(show(c.frames.back()), c.shown.back()) << "after a reset";
    lib->Fini();
  }
}

// The renderer's output for a run of random frames is the bytes recorded in
// testdata/random_frames.bytes.
TEST(RendererFramesTest, RandomFramesWriteTheRecordedBytes) {
  std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/random_frames.bytes", std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  ASSERT_FALSE(want.str().empty());
  const std::string got = testing::RandomFramesOutput();
  EXPECT_EQ(got.size(), want.str().size());
  EXPECT_TRUE(got == want.str()) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.str().begin(), want.str().end()).first -
                                        got.begin();
}

}  // namespace
}  // namespace zuv::render
