/*
 * Draws image widgets on a fake screen that records what is placed and released, and checks the
 * text shown when no picture is up. Decoding happens on the spot, or in a worker group when a test
 * sets Workers before the first Render. In the background case a test draws once to start the
 * decoding, waits for the group and draws again, since a later Render picks up the result.
 */
#include "widgets/image_widget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "base/timer.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

std::string ReadTestdata(const char* name) {
  std::ifstream f(std::string(ZUV_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using testing::PlacerScreen;

// Cells of 10 by 20 pixels keep the sums easy: at natural size an 800x600 picture covers 800/10 =
// 80 columns and 600/20 = 30 rows.
ImageConfig Kitty(std::string data, std::string fit = "") {
  ImageConfig c;
  c.Data = std::move(data);
  c.Fit = std::move(fit);
  c.Protocol = image::Protocol::kKitty;
  c.CellW = 10;
  c.CellH = 20;
  return c;
}

TEST(ImageWidget, BackgroundDecodeShowsDescriptionThenPlaces) {
  base::WorkerGroup workers;
  std::atomic<int> redraws{0};
  ImageConfig c = Kitty(ReadTestdata("800x600.png"));
  c.Redraw = [&redraws] { ++redraws; };
  PlacerScreen s(40, 10);  // the image layer outlives the widgets that place on it
  ImageWidget w(c);
  w.Workers = &workers;
  w.Render(s);
  EXPECT_EQ(s.RowText(0).substr(0, 17), "PNG image 800x600");
  EXPECT_EQ(testing::CellOf(s, 0, 0).Style, 58);
  EXPECT_TRUE(w.Decoding());
  workers.Wait();
  EXPECT_EQ(redraws.load(), 1);
  w.Render(s);
  ASSERT_EQ(s.placed.size(), 1u);
  // The box is 40x10 cells, or 400x200 pixels, so the height limits the picture and spare columns
  // are left to centre in.
  image::CellFit fit = image::FitCells(800, 600, 40, 10, 10, 20);
  EXPECT_EQ(s.placed[0].w, fit.cols);
  EXPECT_EQ(s.placed[0].h, fit.rows);
  EXPECT_EQ(s.placed[0].x, (40 - fit.cols) / 2);
  EXPECT_FALSE(w.Decoding());
}

TEST(ImageWidget, NaturalSizeAtTopLeft) {
  PlacerScreen s(20, 5);
  ImageWidget w(Kitty(ReadTestdata("800x600.png"), "none"));
  w.Render(s);
  ASSERT_EQ(s.placed.size(), 1u);
  EXPECT_EQ(s.placed[0].x, 0);
  EXPECT_EQ(s.placed[0].y, 0);
  // The size stays 80x30 although the surface is 20x5: natural size is not cut down to the box.
  EXPECT_EQ(s.placed[0].w, 80);
  EXPECT_EQ(s.placed[0].h, 30);
}

TEST(ImageWidget, BadDataAltAndNoPlacer) {
  PlacerScreen s(60, 2);
  ImageWidget w(Kitty("not an image"));
  w.Render(s);
  EXPECT_TRUE(s.placed.empty());
  // rfind with position 0 can match at the start alone, so this is a prefix test that ignores what
  // follows the message.
  EXPECT_EQ(s.RowText(0).rfind("image: decode config data: unknown format", 0), 0u) << s.RowText(0);
  ImageConfig c = Kitty("not an image");
  c.Alt = "a cat";
  ImageWidget alt(c);
  alt.Render(s);
  EXPECT_EQ(s.RowText(0).substr(0, 5), "a cat");
  // Without an image-capable surface nothing is decoded; the description shows.
  ImageWidget plain(Kitty("not an image"));
  VirtualSurface v(60, 1);
  plain.Render(v);
  EXPECT_EQ(v.RowText(0).rfind("Image: unknown format", 0), 0u) << v.RowText(0);
}

TEST(ImageWidget, NewDataReleasesAndStaleResultsAreDropped) {
  std::string png = ReadTestdata("800x600.png");
  PlacerScreen s(40, 10);
  ImageWidget w(Kitty(png));
  w.Render(s);
  ASSERT_EQ(s.placed.size(), 1u);
  uint64_t first = s.placed[0].id;
  // Fit differs but the bytes do not, so the placed picture is kept; new bytes are what release
  // it.
  ImageConfig same = Kitty(png, "none");
  w.SetConfig(same);
  EXPECT_TRUE(s.released.empty());
  w.SetConfig(Kitty("other"));
  EXPECT_EQ(s.released, (std::vector<uint64_t>{first}));
  // A decoding started for old data is discarded when it arrives.
  base::WorkerGroup workers;
  ImageConfig c = Kitty(png);
  c.Redraw = [] {};
  ImageWidget late(c);
  late.Workers = &workers;
  late.Render(s);
  ASSERT_TRUE(late.Decoding());
  ImageConfig changed = Kitty("garbage");
  changed.Redraw = [] {};
  late.SetConfig(changed);
  workers.Wait();
  size_t before = s.placed.size();
  late.Render(s);  // takes the stale result, drops it, starts the new decoding
  EXPECT_EQ(s.placed.size(), before);
  workers.Wait();
  late.Render(s);
  EXPECT_FALSE(late.Err().empty());
}

TEST(ImageWidget, DestroyedWhileDecoding) {
  base::WorkerGroup workers;
  std::atomic<int> redraws{0};
  PlacerScreen s(40, 10);
  {
    ImageConfig c = Kitty(ReadTestdata("800x600.png"));
    c.Redraw = [&redraws] { ++redraws; };
    auto w = std::make_unique<ImageWidget>(c);
    w->Workers = &workers;
    w->Render(s);
  }
  // The worker shares the slot and still calls Redraw, so the decoding ends normally without the
  // widget. Waiting here also keeps redraws alive for that call.
  workers.Wait();
  EXPECT_EQ(redraws.load(), 1);
}

}  // namespace
}  // namespace zuv::widgets
