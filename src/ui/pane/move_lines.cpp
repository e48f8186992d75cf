/*
 * Carries out and reverses a line-block move: the stored replacement changes the text, then the
 * collapsed fold headers are renumbered to match.
 */
#include "ui/pane/move_lines.h"

namespace zuv::ui {

void moveLinesCommand::Apply(buffer::Buffer& buf) {
  replace.Apply(buf);
  remapFolds(start, end, 1);
}

void moveLinesCommand::Undo(buffer::Buffer& buf) {
  replace.Undo(buf);
  // After Apply the block sits blockShift lines away, so it is looked up there.
  remapFolds(start + blockShift, end + blockShift, -1);
}

void moveLinesCommand::remapFolds(int64_t bs, int64_t be, int sign) {
  if (!folds) return;
  const int64_t lo = replace.Start;
  folds->RemapCollapsed([&](int l) {
    if (bs <= l && l <= be) return static_cast<int>(l + sign * blockShift);
    if (lo <= l && l <= hi) return static_cast<int>(l + sign * neighborShift);
    return l;
  });
}

}  // namespace zuv::ui
