// The scrollbar model shared by the scroll view, tree, table and select box: a range
// (track, content, offset) with its thumb, and the press-and-drag interaction.
#pragma once

#include <cstdint>

#include "tui/event.h"
#include "widgets/surface.h"
#include "widgets/widget.h"

namespace zuv::widgets {

struct Thumb {
  int64_t Start = 0;
  int64_t Size = 0;
};

struct scrollRange {
  int64_t trackLength = 0;
  int64_t contentLength = 0;
  int64_t offset = 0;

  bool visible() const { return trackLength > 0 && trackLength < contentLength; }
  int64_t maxOffset() const;
  int64_t clampOffset(int64_t o) const;
  Thumb thumb() const;
  int64_t offsetForThumb(int64_t thumbStart) const;
  int64_t offsetForPointer(int64_t pos, int64_t grab) const { return offsetForThumb(pos - grab); }
};
scrollRange newScrollRange(int64_t track, int64_t content, int64_t offset);

struct scrollbarGeometry {
  Rect localTrack;  // in the drawing surface's coordinates
  Rect hitTrack;    // in absolute screen cells
};

// The offset a bar's event leaves and the result to give.
struct ScrollbarResult {
  int64_t Offset = 0;
  EventResult Result = EventNotHandled;
};

struct scrollbarInteraction {
  scrollRange rangeModel;
  scrollbarGeometry geometry;
  bool dragging = false;
  int64_t grabOffset = 0;

  // Stores the range; a bar that is not visible ends its drag and forgets its place.
  // Gives whether a drag was ended.
  bool configure(scrollRange r, scrollbarGeometry g);
  // Ends a drag; gives whether there was one.
  bool endDrag();
  // pos is the pointer's position along the track; inside whether it is on the track.
  ScrollbarResult handlePointer(const tui::MouseEvent& m, int64_t pos, bool inside);
};

// A bar drawn down a column (vertical) or along a row (horizontal).
class scrollbar {
 public:
  explicit scrollbar(bool vertical = true) : vertical_(vertical) {}
  scrollbarInteraction interaction;
  // Configures and draws; gives whether drawing ended a drag.
  bool Draw(Surface& s, scrollRange r, scrollbarGeometry g);
  ScrollbarResult HandleEvent(const tui::Event& ev);
  bool Dragging() const { return interaction.dragging; }

 private:
  bool vertical_;
};

class horizontalScrollbar : public scrollbar {
 public:
  horizontalScrollbar() : scrollbar(false) {}
};

inline constexpr term::Style StyleScrollTrack = 21;
inline constexpr term::Style StyleScrollThumb = 22;

// Viewport size for an available area, leaving a column and a row for the bars only
// when the content needs them.
Extent fitScrollViewport(int64_t availW, int64_t availH, int64_t contentW, int64_t contentH);

// Shift or Alt turns a vertical wheel step sideways.
bool HorizontalWheelMod(uint16_t mods);

}  // namespace zuv::widgets
