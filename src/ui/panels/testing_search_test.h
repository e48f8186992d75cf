// A search panel for tests: timers on a hand-moved clock, searches run at once on the
// thread that moves it, batches collected instead of posted.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asynctask/manual_clock_testing.h"
#include "ui/panels/search_widget.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {

struct SearchPanel {
  std::shared_ptr<SearchWidget> w = NewSearchWidget();
  std::shared_ptr<asynctask::testing::ManualClock> clock =
      std::make_shared<asynctask::testing::ManualClock>();

  explicit SearchPanel(const std::string& dir) {
    w->Debounce.Clock = clock;
    w->Debounce.DelayMs = 350;
    if (!dir.empty()) w->SetWorkDirs({dir});
    w->RunWorker = [](std::function<void()> job) { job(); };
    auto state = posted_;
    w->PostBatch = [state](SearchBatch b) {
      std::lock_guard<std::mutex> lock(state->mu);
      state->batches.push_back(std::move(b));
    };
    w->SetFocused(true);
  }

  std::vector<SearchBatch> batches() {
    std::lock_guard<std::mutex> lock(posted_->mu);
    return posted_->batches;
  }
  // Hands every batch posted so far to the panel, as the UI loop would.
  void applyAll() {
    for (const auto& b : batches()) w->ApplyBatch(b);
    std::lock_guard<std::mutex> lock(posted_->mu);
    posted_->batches.clear();
  }
  void type(const std::string& text) {
    for (char c : text) w->HandleEvent(widgets::testing::Char(std::string(1, c)));
  }
  // The panel drawn at (0, 0) on a w × h grid, one string per row.
  std::vector<std::string> screen(int64_t width, int64_t height) {
    surface = std::make_unique<widgets::VirtualSurface>(width, height);
    w->SetRect({0, 0, width, height});
    w->Render(*surface);
    std::vector<std::string> rows;
    for (int64_t y = 0; y < height; ++y) rows.push_back(surface->RowText(y));
    return rows;
  }
  std::unique_ptr<widgets::VirtualSurface> surface;

 private:
  struct Posted {
    std::mutex mu;
    std::vector<SearchBatch> batches;
  };
  std::shared_ptr<Posted> posted_ = std::make_shared<Posted>();
};

}  // namespace zuv::ui
