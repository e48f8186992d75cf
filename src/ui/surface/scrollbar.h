// The editor's scrollbars: plain values their owner keeps, fills before each frame,
// feeds mouse events and asks for the resulting position. The vertical bar can show
// marks (git changes) at eighth-of-a-row resolution; a press on one jumps there.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "term/style.h"
#include "tui/event.h"
#include "widgets/surface.h"

namespace zuv::ui {

struct ScrollMark {
  int64_t Item = 0;   // first marked item
  int64_t Count = 0;  // items covered; below 1 counts as 1
  term::Style Style = 0;
  int Rank = 0;  // where marks overlap the higher rank wins
  friend bool operator==(const ScrollMark&, const ScrollMark&) = default;
};

class Scrollbar {
 public:
  // Screen cell of the bar's top, for hit tests.
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Height = 0;
  int64_t TotalItems = 0;
  int64_t TopItem = 0;
  std::vector<ScrollMark> Marks;
  bool LegacyGlyphs = false;

  bool dragging = false;
  int64_t dragOffset = 0;  // rows between the pointer and the thumb's top
  bool onMark = false;     // the current press jumped to a mark

  // One cell per row in column x of the surface from row y; nothing when all fits.
  void Render(widgets::Surface& s, int64_t x, int64_t y) const;
  // The new top item and whether the event was the bar's.
  std::pair<int64_t, bool> HandleEvent(const tui::Event& ev);
  bool Visible() const { return Height > 0 && Height < TotalItems; }
  bool IsDragging() const { return dragging; }

  // Thumb (position, size) in rows; the whole bar while the content fits.
  std::pair<int64_t, int64_t> thumb() const;
  int64_t posToTopItem(int64_t pos) const;
  // The mark owning each eighth-row slot (index into Marks, −1 none).
  std::vector<int> slotOwners() const;
  // The owner with the highest rank among row r's slots; −1 none.
  int rowMark(const std::vector<int>& owners, int64_t r) const;
  // The drawn cell of a track row carrying marks.
  term::Cell markCell(const std::vector<int>& owners, int64_t r) const;
};

class HScrollbar {
 public:
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Width = 0;
  int64_t TotalCols = 0;
  int64_t LeftCol = 0;
  bool dragging = false;
  int64_t dragOffset = 0;

  void Render(widgets::Surface& s, int64_t x, int64_t y) const;
  std::pair<int64_t, bool> HandleEvent(const tui::Event& ev);
  bool Visible() const { return Width > 0 && Width < TotalCols; }
  bool IsDragging() const { return dragging; }

  std::pair<int64_t, int64_t> thumb() const;
  int64_t posToLeftCol(int64_t pos) const;
};

}  // namespace zuv::ui
