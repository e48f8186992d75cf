// The welcome page: its rows (start actions, favourite and recent folders), the view
// that draws them in an editor tab, and the texts fixed when the window is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"

namespace zuv::app {

// One row of the page.
struct welcomeItem {
  std::string label;
  std::string detail;   // drawn after the label: a shortcut or a folder path
  std::string section;  // when set, a heading above this row
  bool tight = false;   // follows the previous row without the usual spacing
  std::function<void()> run;
  std::function<void()> copy;  // copies the folder path; absent for start actions
};

// A favourite as stored in the settings and the folder it stands for.
struct favoriteDir {
  std::string path;
  std::string abs;
};

// "~/" + the path relative to the home folder when it lies strictly inside it; the
// path unchanged otherwise (or when there is no home folder).
std::string tildePath(const std::string& path);

// The page's texts in the language of the window.
struct welcomeText {
  bool ready = false;
  struct action {
    std::string label, command;
  };
  std::vector<action> actions;
  std::string favoritesHint;
  // Banners, largest first; the last is the one-line title.
  std::vector<std::vector<std::string>> banners;
  std::string tagline;
};
welcomeText initWelcomeText();

struct welcomeLayoutResult {
  int bannerLines = 0;  // 0: no banner
  int banner = -1;      // index into the banners; -1 for none
  bool multiLine = false;
  int gap = 0;
  bool hint = false;
  int64_t top = 0;
  int64_t total = 0;
  bool sameShape(const welcomeLayoutResult& o) const {
    return bannerLines == o.bannerLines && gap == o.gap && hint == o.hint;
  }
};

// The largest banner and roomiest spacing that fit width × height with n rows, t of
// them tight, and s headings.
welcomeLayoutResult layoutWelcome(int64_t width, int64_t height, int64_t n, int64_t t, int64_t s,
                                  const std::vector<std::vector<std::string>>& banners);

// "↑↓ select   enter open", with "   c copy path" when a row can copy.
std::string welcomeNavigationHint(bool anyCopy);

// Draws the page and handles its keys and mouse.
class welcomeView : public widgets::BaseWidget {
 public:
  std::vector<welcomeItem> items;
  std::string note;
  int64_t selected = 0;
  std::vector<std::vector<std::string>> banners;
  std::string tagline;

  int64_t Width() override { return 0; }
  int64_t Height() override { return 0; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;

  // The heading of row i's section for the visible folder rows [lo, hi).
  std::string sectionHeading(int64_t i, int64_t lo, int64_t hi) const;
  void renderRow(widgets::Surface& s, int64_t y, bool isSelected, const welcomeItem& it);

  // As last drawn.
  bool wasPressed = false;
  int64_t rowX = 0, rowW = 0;
  std::vector<int64_t> rowY;
  int64_t copyX = 0;
  int64_t secOff = 0;

 private:
  void runItem(const std::function<void()>& f);
  int64_t originX_ = 0;
};

}  // namespace zuv::app
