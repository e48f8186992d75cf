// Moving a block of lines past its neighbour as one undo step that carries the
// collapsed-fold marks along with the lines they belong to.
#pragma once

#include <memory>

#include "core/fold/fold.h"
#include "core/undo/command.h"
#include "core/undo/commands.h"

namespace zuv::ui {

class moveLinesCommand final : public undo::EditCommand, public undo::LineCursor {
 public:
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;
  undo::CursorPos UndoCursor() const override { return {start, 0}; }
  undo::CursorPos RedoCursor() const override { return {start + blockShift, 0}; }
  // Moves each collapsed header: in the block [bs, be] by sign × blockShift, else in
  // the affected range by sign × neighborShift.
  void remapFolds(int64_t bs, int64_t be, int sign);

  undo::ReplaceLinesCommand replace;  // Start is the first line of the affected range
  std::shared_ptr<fold::State> folds;  // may be absent
  int64_t start = 0;                   // block before the move
  int64_t end = 0;
  int64_t hi = 0;  // last line of the affected range
  int64_t blockShift = 0;
  int64_t neighborShift = 0;
};

}  // namespace zuv::ui
