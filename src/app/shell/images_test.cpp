/*
 * Covers the image layer's link to the terminal without a real one. A stub device reports a chosen
 * window size, records what is written and can refuse writes, while a headless screen stands for a
 * run with no device at all. The plugin tests pass in their own environment lookup and count its
 * calls, which tells a cached answer from a fresh detection.
 */
#include "app/shell/images.h"

#include <gtest/gtest.h>

#include <map>

#include "app/shell/app.h"
#include "base/log.h"
#include "image/layer.h"
#include "term/tcell_screen.h"
#include "tui/testing_tty_test.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"

namespace zuv::app {
namespace {

// A terminal device reporting a window size and recording or refusing writes.
struct ImageTty : tui::testing::StubTty {
  tui::WinSize size;
  std::string written;
  bool fail = false;
  base::Result<tui::WinSize> WindowSize() override { return size; }
  base::Result<size_t> Write(std::string_view d) override {
    if (fail) return base::Error::New("gone");
    written += d;
    return d.size();
  }
};

std::shared_ptr<const image::Source> picture(uint64_t id) {
  auto s = std::make_shared<image::Source>();
  s->ID = id;
  s->W = 2;
  s->H = 2;
  // 2 by 2 pixels at four bytes each make 16 bytes.
  s->Pix.assign(16, 0xff);
  return s;
}

// Builds one complete frame. The placement refers to its picture by the ID 7, and its source
// rectangle covers the full 2 by 2 pixels.
void placeOne(image::Layer& layer) {
  layer.Begin();
  layer.AddSource(picture(7));
  layer.Place(image::Placement{.SourceID = 7, .Cell = {1, 1, 4, 2}, .Src = {0, 0, 2, 2}});
}

TEST(ImageLayer, HeadlessRunsWriteNothing) {
  App a;
  image::Layer layer;
  EXPECT_FALSE(commitImageLayer(a)) << "no layer, no screen";
  a.ImageLayer = &layer;
  auto headless = term::NewHeadlessScreen(40, 10);
  a.Screen = headless.screen.get();
  placeOne(layer);
  // Now both layer and screen exist, so the missing device alone accounts for the false.
  EXPECT_FALSE(commitImageLayer(a)) << "no terminal device";
  RefreshImageCellSize(a);
  EXPECT_EQ(a.imageCellW, 0);
  EXPECT_EQ(a.imageCellH, 0);
  // Has nothing to check afterwards: it must simply return when there is no device to write to.
  CloseImageLayer(a);
}

TEST(ImageLayer, CommitWritesAndLogsAFailure) {
  App a;
  image::Layer layer;
  a.ImageLayer = &layer;
  ImageTty tty;
  placeOne(layer);
  EXPECT_TRUE(commitImageLayerTo(a, &tty));
  // This is the start of the put command in the kitty graphics protocol.
  EXPECT_NE(tty.written.find("\x1b_Ga=p,"), std::string::npos) << "the picture is placed";

  base::ScopedLogCapture logs;
  tty.fail = true;
  // The same picture is placed again, so the layer is told to forget what it has shown; the frame
  // then has something to write and reaches the refusing device.
  layer.Invalidate();
  placeOne(layer);
  EXPECT_TRUE(commitImageLayerTo(a, &tty)) << "the frame still counts as written";
  auto recs = logs.sink().Find("image commit failed");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, base::LogLevel::kWarn);
}

TEST(ImageLayer, CellSizeReachesTheEditorGroup) {
  App a;
  a.EditorGroup = ui::testing::NewGroup();
  ImageTty tty;
  // 900 pixels over 100 columns give a width of 9, and 540 over 30 rows a height of 18.
  tty.size = {100, 30, 900, 540};
  refreshImageCellSizeFrom(a, &tty);
  EXPECT_EQ(a.imageCellW, 9);
  EXPECT_EQ(a.imageCellH, 18);
  EXPECT_EQ(a.EditorGroup->ImageCellW, 9);
  EXPECT_EQ(a.EditorGroup->ImageCellH, 18);
  tty.size = {100, 30, 0, 0};  // the terminal stopped saying
  refreshImageCellSizeFrom(a, &tty);
  EXPECT_EQ(a.EditorGroup->ImageCellW, 0);
  EXPECT_EQ(a.imageCellH, 0);
}

TEST(PluginGraphics, AnswerFollowsTheSettingAndCellSizeAndIsCached) {
  App a;
  a.EditorGroup = ui::testing::NewGroup();
  std::map<std::string, std::string, std::less<>> env{{"TERM", "xterm-kitty"}};
  // Counts environment lookups; a call that leaves it unchanged was answered from the cache.
  int reads = 0;
  image::Getenv getenv = [&](std::string_view name) {
    ++reads;
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  cachedGraphics cache;
  auto ask = [&](const char* setting, int w, int h) {
    a.EditorGroup->ImageProtocol = setting;
    a.imageCellW = w;
    a.imageCellH = h;
    return pluginGraphics(a, cache, getenv);
  };
  using P = image::Protocol;
  struct Case {
    const char* setting;
    int w, h;
    GraphicsAnswer want;
  } cases[] = {
      {"kitty", 0, 0, {P::kNone, 0, 0}},  // the terminal reports no pixel size
      {"kitty", 8, 16, {P::kKitty, 8, 16}}, {"none", 8, 16, {P::kNone, 8, 16}},
      {"auto", 8, 16, {P::kKitty, 8, 16}},  {"auto", 9, 18, {P::kKitty, 9, 18}},
  };
  // The cases share one cache, and each differs from the one before in setting or cell size, so
  // none is answered by its predecessor's entry.
  for (const auto& c : cases) {
    auto got = ask(c.setting, c.w, c.h);
    EXPECT_EQ(got, c.want) << c.setting << " " << c.w << "x" << c.h;
  }
  // Unchanged: the cached answer, without detecting again.
  int before = reads;
  EXPECT_EQ(ask("auto", 9, 18), (GraphicsAnswer{P::kKitty, 9, 18}));
  EXPECT_EQ(reads, before);
  // With this variable set, detection would no longer choose kitty, so getting kitty next proves
  // that the stored answer was used.
  env["TMUX"] = "1";
  EXPECT_EQ(ask("auto", 9, 18).Protocol, P::kKitty) << "still cached";
  // 8 by 16 was asked before, but the cache keeps only the latest answer, which was for 9 by 18.
  // Detection therefore runs again and now sees TMUX.
  EXPECT_EQ(ask("auto", 8, 16).Protocol, P::kNone) << "a new cell size detects again";
}

}  // namespace
}  // namespace zuv::app
