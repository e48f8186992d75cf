/*
 * Fills the starting style table, plain but for two reversed slots, and turns cursor names into
 * numbers, where an even number blinks and the odd one after it is its steady twin.
 */
#include "term/style.h"

namespace zuv::term {

StyleMap DefaultStyleMap() {
  StyleMap m{};
  m[StyleSelection].Set(tui::AttrReverse);
  m[StyleCursorCell].Set(tui::AttrReverse);
  return m;
}

CursorStyle ParseCursorStyle(std::string_view name) {
  if (name == "bar" || name == "blinkingBar") return 0;
  if (name == "steadyBar") return 1;
  if (name == "block" || name == "blinkingBlock") return 2;
  if (name == "steadyBlock") return 3;
  if (name == "underline" || name == "blinkingUnderline") return 4;
  if (name == "steadyUnderline") return 5;
  return 0;
}

}  // namespace zuv::term
