#include "ui/surface/surface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "image/image.h"
#include "image/layer.h"
#include "ui/surface/base.h"
#include "ui/surface/counting_test.h"
#include "ui/surface/runs.h"

// Counts heap allocations while a test asks for it.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gAllocs{0};
}  // namespace

// The replacement pair allocates with malloc and frees with free; the compiler cannot
// see that both halves were replaced.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace zuv::ui {
namespace {

std::string RowText(const CellGrid& g, size_t y) {
  std::string out;
  for (const auto& c : g[y]) out += c.Ch == 0 ? "." : std::string(1, c.Ch < 0x80 ? static_cast<char>(c.Ch) : '?');
  return out;
}

TEST(RenderSurface, DrawTextStopsAtTheLimitColumn) {
  CellGrid g = NewCellGrid(20, 1);
  RenderSurface s(&g, {0, 0, 20, 1});
  EXPECT_EQ(s.DrawText(5, 0, "abcdefghijklmnop", 10, 7), 10);
  EXPECT_EQ(RowText(g, 0), "     abcde          ");
  EXPECT_EQ(g[0][5].Style, 7);
  // A limit of 0 or past the width means the width.
  EXPECT_EQ(s.DrawText(15, 0, "0123456789", 0, 0), 20);
  EXPECT_EQ(s.DrawText(15, 0, "0123456789", 99, 0), 20);
}

TEST(RenderSurface, WideCharacterAtTheLimitLeavesOneSpace) {
  CellGrid g = NewCellGrid(6, 1);
  RenderSurface s(&g, {0, 0, 6, 1});
  s.Fill(widgets::StyledCell(U'#', 0));
  EXPECT_EQ(s.DrawText(0, 0, "ab\u4e2d\u4e2dx", 5, 3), 5);
  EXPECT_EQ(g[0][2].Ch, U'\u4e2d');
  EXPECT_EQ(g[0][4].Ch, U' ');
  EXPECT_EQ(g[0][4].Style, 3);
  EXPECT_EQ(g[0][5].Ch, U'#');  // past the limit: untouched
  // An invalid byte is one replacement character.
  EXPECT_EQ(s.DrawText(0, 0, "\xE9", 0, 0), 1);
  EXPECT_EQ(g[0][0].Ch, U'\uFFFD');
}

TEST(RenderSurface, SubClipsAndMovesTheOrigin) {
  CellGrid g = NewCellGrid(20, 5);
  RenderSurface root(&g, {0, 0, 20, 5});
  auto sub = root.Sub({-3, 1, 10, 2});
  EXPECT_EQ(sub->Size().W, 7);
  EXPECT_EQ(sub->Size().H, 2);
  EXPECT_EQ(sub->Origin().X, 0);
  EXPECT_EQ(sub->Origin().Y, 1);
  sub->SetCell(0, 0, widgets::StyledCell(U'x', 0));
  EXPECT_EQ(g[1][0].Ch, U'x');

  // Nested: a child of a child is cut to both, never writing outside the parent.
  auto inner = root.Sub({15, 3, 10, 10});
  EXPECT_EQ(inner->Size().W, 5);
  EXPECT_EQ(inner->Size().H, 2);
  auto empty = inner->Sub({7, 0, 3, 1});
  EXPECT_EQ(empty->Size().W, 0);
  empty->SetCell(0, 0, widgets::StyledCell(U'!', 0));
  for (auto& row : g)
    for (auto& c : row) EXPECT_NE(c.Ch, U'!');
}

TEST(RenderSurface, OutsideTheClipOrGridNothingHappens) {
  CellGrid g = NewCellGrid(4, 2);
  // The clip reaches past the grid: writes there are dropped.
  RenderSurface s(&g, {2, 1, 5, 5});
  s.SetCell(1, 0, widgets::StyledCell(U'a', 0));
  s.SetCell(2, 0, widgets::StyledCell(U'b', 0));
  s.SetCell(0, 1, widgets::StyledCell(U'c', 0));
  s.SetCell(-1, 0, widgets::StyledCell(U'd', 0));
  EXPECT_EQ(g[1][3].Ch, U'a');
  EXPECT_EQ(RowText(g, 0), "    ");
  EXPECT_EQ(RowText(g, 1), "   a");
  ASSERT_NE(s.CellAt(1, 0), nullptr);
  EXPECT_EQ(s.CellAt(1, 0)->Ch, U'a');
  EXPECT_EQ(s.CellAt(2, 0), nullptr);
  EXPECT_EQ(s.CellAt(-1, 0), nullptr);
  EXPECT_EQ(s.CellAt(0, 5), nullptr);
}

TEST(RenderSurface, BorderOfWidthOneShowsTheRightCorners) {
  CellGrid g = NewCellGrid(5, 4);
  RenderSurface s(&g, {0, 0, 5, 4});
  s.DrawBorder(1, 0, 1, 3, term::SingleBorderSet, 4);
  EXPECT_EQ(g[0][1].Ch, U'┐');
  EXPECT_EQ(g[1][1].Ch, U'│');
  EXPECT_EQ(g[2][1].Ch, U'┘');
  EXPECT_EQ(g[0][1].Style, 4);
  s.DrawBorder(0, 0, 5, 4, term::SingleBorderSet, 0);
  EXPECT_EQ(g[0][0].Ch, U'┌');
  EXPECT_EQ(g[0][2].Ch, U'─');
  EXPECT_EQ(g[3][4].Ch, U'┘');
  EXPECT_EQ(g[2][4].Ch, U'│');
}

TEST(RenderSurface, ClearRectIsClampedToTheSurface) {
  CellGrid g = NewCellGrid(6, 3);
  RenderSurface root(&g, {0, 0, 6, 3});
  root.Fill(widgets::StyledCell(U'#', 0));
  auto sub = root.Sub({1, 1, 3, 2});
  sub->ClearRect(-5, -5, 100, 100, 9);
  EXPECT_EQ(RowText(g, 0), "######");
  EXPECT_EQ(RowText(g, 1), "#   ##");
  EXPECT_EQ(RowText(g, 2), "#   ##");
  EXPECT_EQ(g[1][1].Style, 9);
}

// Runs (SetCells, ClearRect, Fill) land exactly where a SetCell per cell would: cut to
// the clip and the grid on every side, clips reaching past the grid or left of it too.
TEST(RenderSurface, RunsWriteWhatCellByCellWritesWould) {
  const std::vector<widgets::Rect> clips = {
      {0, 0, 6, 3}, {2, 1, 3, 2}, {3, 0, 9, 9}, {-2, 1, 5, 1}, {0, 0, 0, 3}, {1, -1, 4, 3},
  };
  std::vector<term::Cell> run;
  for (int i = 0; i < 12; ++i) run.push_back(widgets::StyledCell(static_cast<char32_t>(U'a' + i), i));
  int cases = 0;
  for (const widgets::Rect& clip : clips) {
    for (int64_t y = -1; y <= 3; ++y) {
      for (int64_t x = -8; x <= 8; ++x) {
        for (int64_t n = 0; n <= 12; ++n) {
          CellGrid want = NewCellGrid(6, 3), got = NewCellGrid(6, 3);
          RenderSurface one(&want, clip), many(&got, clip);
          for (int64_t i = 0; i < n; ++i) one.SetCell(x + i, y, run[static_cast<size_t>(i)]);
          many.SetCells(x, y, run.data(), n);
          ASSERT_EQ(got, want) << "SetCells clip " << clip.X << "," << clip.Y << " x " << x << " y " << y << " n " << n;
          for (int64_t j = y; j < y + 2; ++j)
            for (int64_t i = x; i < x + n; ++i) one.SetCell(i, j, widgets::StyledCell(U' ', 5));
          many.ClearRect(x, y, n, 2, 5);
          ASSERT_EQ(got, want) << "ClearRect clip " << clip.X << "," << clip.Y << " x " << x << " y " << y << " n " << n;
          ++cases;
        }
      }
    }
    CellGrid want = NewCellGrid(6, 3), got = NewCellGrid(6, 3);
    RenderSurface one(&want, clip), many(&got, clip);
    for (int64_t j = 0; j < clip.H; ++j)
      for (int64_t i = 0; i < clip.W; ++i) one.SetCell(i, j, run[3]);
    many.Fill(run[3]);
    EXPECT_EQ(got, want) << "Fill clip " << clip.X << "," << clip.Y;
  }
  EXPECT_EQ(cases, 6 * 5 * 17 * 13);
}

// A row of one cell repeated lands where a SetCell per cell would, in runs of 16.
TEST(RenderSurface, FilledCellsLandWhereCellByCellWritesWould) {
  const std::vector<widgets::Rect> clips = {{0, 0, 40, 2}, {3, 0, 30, 2}, {-5, 1, 50, 1}, {0, 0, 0, 2}};
  const term::Cell c = widgets::StyledCell(U'\u2500', 11);
  for (const widgets::Rect& clip : clips) {
    for (int64_t y = -1; y <= 2; ++y) {
      for (int64_t x = -20; x <= 42; x += 3) {
        for (int64_t n = -1; n <= 50; ++n) {
          CellGrid want = NewCellGrid(40, 2), got = NewCellGrid(40, 2);
          RenderSurface one(&want, clip), many(&got, clip);
          for (int64_t i = 0; i < n; ++i) one.SetCell(x + i, y, c);
          testing::CountingSurface counted(many);
          FillCells(counted, x, y, n, c);
          ASSERT_EQ(got, want) << "clip " << clip.X << "," << clip.Y << " x " << x << " y " << y << " n "
                               << n;
          EXPECT_EQ(counted.runs, n > 0 ? (n + 15) / 16 : 0) << n;
          EXPECT_EQ(counted.singles, 0);
        }
      }
    }
  }
}

// What the layer sends for its frame.
std::string Committed(image::Layer& layer) {
  std::string out;
  image::Sink sink = [&](std::string_view b) {
    out.append(b);
    return base::Error();
  };
  EXPECT_FALSE(layer.Commit(sink));
  return out;
}

std::shared_ptr<image::Source> TestSource(uint64_t id, int w, int h) {
  auto src = std::make_shared<image::Source>();
  src->ID = id;
  src->W = w;
  src->H = h;
  src->Pix.assign(static_cast<size_t>(w) * h * 4, 0);
  return src;
}

TEST(RenderSurface, PlaceImageCropsInProportion) {
  struct Case {
    widgets::Rect clip;
    int64_t x, y, w, h;
    const char* cursor;     // visible top-left, 1-based
    const char* placement;  // crop x, y, width, height; cells wide, high
  } cases[] = {
      // Fully visible: the whole source.
      {{0, 0, 20, 10}, 2, 1, 4, 2, "\x1b[2;3H", "x=0,y=0,w=100,h=50,c=4,r=2"},
      // Cut on the left by 1 of 4 columns and at the bottom by 1 of 2 rows.
      {{0, 0, 20, 10}, -1, 9, 4, 2, "\x1b[10;1H", "x=25,y=0,w=75,h=25,c=3,r=1"},
      // Odd sizes truncate: of 3 columns the first is cut away, 100/3 = 33.
      {{5, 0, 10, 10}, -1, 0, 3, 1, "\x1b[1;6H", "x=33,y=0,w=67,h=50,c=2,r=1"},
  };
  for (const auto& c : cases) {
    CellGrid g = NewCellGrid(20, 10);
    image::Layer layer;
    layer.Begin();
    RenderSurface s(&g, c.clip, &layer);
    s.PlaceImage(c.x, c.y, c.w, c.h, TestSource(42, 100, 50));
    std::string out = Committed(layer);
    EXPECT_NE(out.find(c.cursor), std::string::npos) << c.placement;
    EXPECT_NE(out.find(std::string("i=42,p=1,C=1,") + c.placement + ",z=0"), std::string::npos) << out.size();
  }
}

TEST(RenderSurface, PlaceImageSkipsWhatCannotBeShown) {
  CellGrid g = NewCellGrid(4, 4);
  RenderSurface none(&g, {0, 0, 4, 4});
  none.PlaceImage(0, 0, 2, 2, TestSource(1, 10, 10));  // no layer: nothing, no crash
  EXPECT_FALSE(static_cast<bool>(none.ImageReleaser()));
  image::Layer layer;
  layer.Begin();
  RenderSurface s(&g, {0, 0, 4, 4}, &layer);
  s.PlaceImage(10, 10, 2, 2, TestSource(1, 10, 10));  // outside the clip
  s.PlaceImage(0, 0, 0, 2, TestSource(1, 10, 10));
  s.PlaceImage(0, 0, 2, 2, nullptr);
  s.PlaceImage(0, 0, 2, 2, TestSource(1, 0, 10));
  EXPECT_EQ(Committed(layer).find("a=p"), std::string::npos);
  EXPECT_TRUE(static_cast<bool>(s.ImageReleaser()));
}

TEST(RenderSurface, DrawingTextAllocatesNothing) {
  CellGrid g = NewCellGrid(80, 2);
  RenderSurface s(&g, {0, 0, 80, 2});
  s.DrawText(0, 0, "warm up \u4e2d", 0, 1);
  gAllocs = 0;
  gCounting = true;
  s.DrawText(0, 0, "some text with \u00e9 and \u4e2d wide letters", 0, 1);
  s.DrawText(3, 1, "\xff\xfe invalid", 20, 2);
  gCounting = false;
  EXPECT_EQ(gAllocs.load(), 0);
  // The counter sees allocations at all.
  gCounting = true;
  auto probe = std::make_unique<std::string>(100, 'x');
  gCounting = false;
  EXPECT_GE(gAllocs.load(), 1);
}

TEST(BaseWidget, DefaultsAnswerNothing) {
  BaseWidget w;
  w.SetRect({1, 2, 3, 4});
  EXPECT_EQ(w.GetRect(), (widgets::Rect{1, 2, 3, 4}));
  EXPECT_EQ(w.Width(), 0);
  EXPECT_EQ(w.Height(), 0);
  EXPECT_EQ(w.HandleEvent(tui::Event{}), widgets::EventNotHandled);
}

}  // namespace
}  // namespace zuv::ui
