// What part of a document a pane shows.
#pragma once

#include <cstdint>

namespace zuv::view {

// TopLine is the first document line drawn; LeftCol the first display column when
// lines do not wrap. Width and Height are the text area in cells.
struct Viewport {
  int64_t TopLine = 0;
  int64_t LeftCol = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

}  // namespace zuv::view
