// Wide characters through the whole window: what the document, a tab label, the
// explorer's list and a dialog draw is what the screen holds, and what a terminal shows
// from the bytes written, on the first frame and after a resize.
#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "tui/emulator_test.h"
#include "ui/workbench/root.h"

namespace zuv::app {
namespace {

using testing::LoopSteps;
using testing::Sandbox;
using testing::Window;

// The in-memory screen, with every cell also put on a terminal screen that writes to a
// recording device.
class TeeScreen : public term::SimScreen {
 public:
  TeeScreen(std::shared_ptr<tui::EventQueue> events, std::shared_ptr<tui::TerminalScreen> term)
      : SimScreen(std::move(events)), term_(std::move(term)) {}
  std::pair<std::string_view, int> Put(int x, int y, std::string_view text, const tui::Style& st) override {
    (void)term_->Put(x, y, text, st);
    return SimScreen::Put(x, y, text, st);
  }
  void Show() override { term_->Show(); }

 private:
  std::shared_ptr<tui::TerminalScreen> term_;
};

// A recording terminal device whose size can change, as a window's does.
class ResizableTty : public tui::testing::StubTty {
 public:
  ResizableTty(int w, int h) : size_{w, h} {}
  base::Result<size_t> Write(std::string_view d) override {
    std::lock_guard lock(mu_);
    written_.append(d);
    return d.size();
  }
  base::Result<tui::WinSize> WindowSize() override {
    std::lock_guard lock(mu_);
    return size_;
  }
  void NotifyResize(std::function<void()> cb) override { onResize_ = std::move(cb); }
  void Resize(int w, int h) {
    {
      std::lock_guard lock(mu_);
      size_ = {w, h};
    }
    if (onResize_) onResize_();
  }
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::exchange(written_, "");
  }

 private:
  std::mutex mu_;
  tui::WinSize size_;
  std::string written_;
  std::function<void()> onResize_;
};

struct WideWindow {
  static constexpr int kW = 80, kH = 25;
  Sandbox sb;
  std::shared_ptr<ResizableTty> tty = std::make_shared<ResizableTty>(kW, kH);
  std::shared_ptr<tui::TerminalScreen> term =
      std::make_shared<tui::TerminalScreen>(tty, tui::ScreenOptions{.true_color = true, .bce = false});
  std::shared_ptr<TeeScreen> tee;
  tui::testing::Emulator shown{kW, kH};
  std::unique_ptr<Window> w;

  WideWindow() {
    sb.Write("c.txt", "plain\n");
    sb.Write("\xE4\xB8\xAD\xE6\x96\x87.txt", "line1\n\xE4\xB8\xAD\xE6\x96\x87 cjk \xF0\x9F\x98\x80 emoji\n");
    w = std::make_unique<Window>(std::vector<std::string>{".", "c.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt"},
                                 config::AppConfig{}, kW, kH);
    EXPECT_FALSE(term->Init());
    tee = std::make_shared<TeeScreen>(w->events, term);
    (void)tee->Init();
    tee->SetSize(kW, kH);
    while (w->events->Poll()) {
    }
    w->screen = term::TcellScreen::NewTcellScreenFrom(tee);
    w->Init();
  }
  ~WideWindow() { term->Fini(); }

  // Row y as the screen holds it: a wide character's text once, for both its cells.
  std::string Row(int y) {
    std::string out;
    for (int x = 0; x < tee->Size().first;) {
      tui::CellContent c = tee->Get(x, y);
      out += c.text;
      x += std::max(1, c.width);
    }
    return out;
  }
  // The rows the screen holds and those a terminal shows from the bytes agree.
  void ExpectTerminalAgrees() {
    shown.Feed(tty->Take());
    for (int y = 0; y < tee->Size().second; ++y) {
      std::string held = Row(y), seen = shown.Row(y);
      while (!held.empty() && held.back() == ' ') held.pop_back();
      while (!seen.empty() && seen.back() == ' ') seen.pop_back();
      EXPECT_EQ(seen, held) << "row " << y;
    }
  }
  bool Has(const std::string& text) { return w->app->Screenshot().find(text) != std::string::npos; }
};

TEST(WideText, DrawnWholeOnTheFirstFrameAndAfterAResize) {
  WideWindow ww;
  Window& w = *ww.w;
  const std::string line = "\xE4\xB8\xAD\xE6\x96\x87 cjk \xF0\x9F\x98\x80 emoji";
  const std::string name = "\xE4\xB8\xAD\xE6\x96\x87.txt";
  LoopSteps steps(w);
  steps.Do([&] { w.app->showSidebar(); })
      .Until([&] { return ww.Has("line1") && ww.Has("emoji") && ww.Has(".txt"); })
      .Do([&] {
        EXPECT_TRUE(ww.Has(line)) << w.app->Screenshot();
        // The tab label and the explorer's row.
        int rows = 0;
        for (int y = 0; y < WideWindow::kH; ++y) rows += ww.Row(y).find(name) != std::string::npos;
        EXPECT_EQ(rows, 2) << w.app->Screenshot();
        ww.ExpectTerminalAgrees();
        w.app->ShowConfirmDialogEx("\xE5\xAD\x97 title", "\xE7\xA2\xBA\xE8\xAA\x8D message \xF0\x9F\x98\x80",
                                   {"OK"}, {[] {}});
      })
      .Until([&] { return ww.Has("message"); })
      .Do([&] {
        EXPECT_TRUE(ww.Has("\xE7\xA2\xBA\xE8\xAA\x8D message \xF0\x9F\x98\x80")) << w.app->Screenshot();
        EXPECT_TRUE(ww.Has("\xE5\xAD\x97 title")) << w.app->Screenshot();
        ww.ExpectTerminalAgrees();
        w.app->DismissDialog();
        // A resize redraws every cell.
        ww.tty->Resize(60, 20);
        ww.shown.Term().Resize(60, 20);
        ww.tee->SetSize(60, 20);
      })
      .Until([&] { return w.app->Root->Width == 60 && ww.Has("emoji"); })
      .Do([&] {
        EXPECT_TRUE(ww.Has(line)) << w.app->Screenshot();
        ww.ExpectTerminalAgrees();
      });
  steps.Run();
}

}  // namespace
}  // namespace zuv::app
