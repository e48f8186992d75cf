/*
 * Tests the picture tab on copies of fixture files, with a fake screen that records what is placed
 * and released and a replaced ReadFile that counts whole-file reads. A test sets the protocol and
 * cell size, renders, then looks at the card's lines or at the recorded placements. State builds
 * up in one view from call to call, so the order of Render, Refresh and Close is itself part of
 * what is tested.
 */
#include "ui/panels/image_view_widget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tempdir.h"
#include "base/timer.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::PlacerScreen;

// Returns the fixture's bytes, not its path. Binary mode keeps line-ending bytes inside the
// picture unchanged on platforms that translate them.
std::string FixturePath(const char* name) {
  std::ifstream f(std::string(ZUV_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const char* const kUnsupported = "Graphics preview is not supported in this terminal yet.";

// A view over a copy of a fixture, counting whole-file reads.
struct View {
  base::TempDir dir;
  std::string path;
  std::shared_ptr<ImageViewWidget> w;
  int reads = 0;

  // The ReadFile lambda keeps this View's address for its counter, so a View has to stay where it
  // was built.
  explicit View(const char* fixture, const char* name = "pic.png") {
    path = dir.WriteFile(name, FixturePath(fixture));
    w = NewImageViewWidget(path);
    w->ReadFile = [this](const std::string& p) {
      ++reads;
      return image::ReadFile(p);
    };
  }
  void Kitty() {
    w->Protocol = "kitty";
    w->CellW = 10;
    w->CellH = 20;
  }
};

TEST(ImageView, CardShowsFormatSizeAndWhyNoPicture) {
  PlacerScreen s(80, 6);  // outlives the view, which releases into it
  View v("640x480.png");
  v.w->Protocol = "none";
  v.w->Render(s);
  EXPECT_EQ(v.w->cardLines(),
            (std::vector<std::string>{"pic.png", "PNG image 640x480", "1.5 KB on disk", kUnsupported}));
  EXPECT_EQ(s.RowText(1).substr(0, 19), "  PNG image 640x480");
  EXPECT_EQ(s.CellAt(2, 1)->Style, 58);
  EXPECT_EQ(s.CellAt(2, 0)->Style, 0);
  EXPECT_TRUE(s.placed.empty());

  // The protocol alone is not enough: while CellW and CellH are 0 the card stays and the file is
  // not read.
  v.w->Protocol = "kitty";  // no cell size yet
  v.w->Render(s);
  EXPECT_TRUE(s.placed.empty());
  EXPECT_EQ(v.w->cardLines().back(), kUnsupported);
  EXPECT_EQ(v.reads, 0) << "the card needs the header only";
}

TEST(ImageView, BrokenOrMissingFilesSayWhy) {
  base::TempDir dir;
  // The PNG signature is intact but plain text follows it, so the reason has to come from reading
  // the header.
  const std::string bad = dir.WriteFile("bad.png", "\x89PNG\r\n\x1a\nthis is not a picture at all");
  auto w = NewImageViewWidget(bad);
  ASSERT_EQ(w->cardLines().size(), 2u);
  EXPECT_EQ(w->cardLines()[0], "bad.png");
  EXPECT_EQ(w->cardLines()[1].rfind("Not a readable image: ", 0), 0u) << w->cardLines()[1];
  EXPECT_GT(w->cardLines()[1].size(), std::string("Not a readable image: ").size()) << "with the decoder's reason";

  std::filesystem::remove(bad);
  w->Refresh();
  EXPECT_EQ(w->cardLines(), (std::vector<std::string>{"bad.png", "File not found."}));
}

TEST(ImageView, PlacesThePictureFittedAndReleasesItOnClose) {
  PlacerScreen s(40, 10);
  View v("640x480.png");
  v.Kitty();
  v.w->Render(s);
  ASSERT_EQ(s.placed.size(), 1u);
  // 640x480 px into 40x10 cells of 10x20 px: the full height, centred across.
  EXPECT_EQ(s.placed[0].h, 10);
  // The scale is 200/480, smaller than 400/640, so the width is about 267 px, or 27 of the 40
  // columns.
  EXPECT_LT(s.placed[0].w, 40);
  EXPECT_EQ(s.placed[0].x, (40 - s.placed[0].w) / 2);
  EXPECT_EQ(s.RowText(0), std::string(40, ' ')) << "no card under the picture";
  v.w->Render(s);
  EXPECT_EQ(v.reads, 1) << "the bytes are read once";
  v.w->Close();
  EXPECT_EQ(s.released, (std::vector<uint64_t>{s.placed[0].id}));
}

TEST(ImageView, RefreshRereadsOnlyAChangedFile) {
  PlacerScreen s(40, 10);
  View v("640x480.png");
  v.Kitty();
  v.w->Render(s);
  v.w->Refresh();
  v.w->Render(s);
  EXPECT_EQ(v.reads, 1) << "unchanged: nothing read again";

  // The temporary stream closes at the end of this statement, so the new bytes are written out
  // before Refresh looks at the file.
  std::ofstream(v.path, std::ios::binary | std::ios::trunc) << FixturePath("320x200.png");
  v.w->Refresh();
  EXPECT_EQ(v.w->WidthPx, 320);
  EXPECT_EQ(v.w->HeightPx, 200);
  v.w->Render(s);
  EXPECT_EQ(v.reads, 2);
  // Two placements of the first picture, then one of the second at index 2.
  ASSERT_EQ(s.placed.size(), 3u);
  EXPECT_NE(s.placed[2].id, s.placed[0].id) << "the new picture";
}

TEST(ImageView, LoadingShowsUntilTheBackgroundDecodeIsDone) {
  PlacerScreen s(60, 10);
  base::WorkerGroup workers;
  View v("640x480.png");
  v.Kitty();
  // Atomic because Redraw may run on a worker thread while the test thread reads the count.
  std::atomic<int> redraws{0};
  v.w->Redraw = [&redraws] { ++redraws; };
  v.w->SetWorkers(&workers);
  v.w->Render(s);
  EXPECT_TRUE(s.placed.empty());
  EXPECT_EQ(s.RowText(3).substr(0, 20), "  Loading preview...");
  workers.Wait();
  EXPECT_EQ(redraws.load(), 1);
  v.w->Render(s);
  EXPECT_EQ(s.placed.size(), 1u);
  EXPECT_FALSE(v.w->Loading());
}

TEST(ImageView, AHugeDeclaredPictureIsRefusedBeforeDecoding) {
  PlacerScreen s(40, 10);
  View v("65535x65535.png");
  EXPECT_EQ(v.w->cardLines()[1], "PNG image 65535x65535");
  // 65535 x 65535 is 4,294,836,225 pixels, about 17 GB at four bytes each. The header still fills
  // a normal card; the refusal comes with this render and leaves just the name and the reason.
  v.Kitty();
  v.w->Render(s);
  EXPECT_TRUE(s.placed.empty());
  ASSERT_EQ(v.w->cardLines().size(), 2u);
  EXPECT_EQ(v.w->cardLines()[1].rfind("Not a readable image: ", 0), 0u) << v.w->cardLines()[1];
}

}  // namespace
}  // namespace zuv::ui
