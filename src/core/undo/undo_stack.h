// The undo and redo history of one document. Runs of typed and of deleted characters
// merge into one step, everything pushed inside a transaction folds into one step, and
// the save point remembers the depth at which the document equals the file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/buffer/buffer.h"
#include "core/undo/command.h"

namespace zuv::undo {

class UndoStack {
 public:
  // After undoing a range deletion, put the cursor at its start instead of its end.
  bool DeleteCursorStart = false;

  // Records a command the caller has already applied; a no-op command is dropped and
  // leaves the redo list alone.
  void Push(CommandPtr cmd);
  // Undoes the top step; returns where the cursor belongs, if anywhere.
  std::optional<CursorPos> Undo(buffer::Buffer& buf);
  std::optional<CursorPos> Redo(buffer::Buffer& buf);

  void BeginTransaction();
  // The outermost end folds what was pushed since its begin into one step.
  void EndTransaction();
  void BreakGroup() { grouping_ = false; }
  void ContinueGroup() { grouping_ = true; }
  void MarkSaved();
  bool AtSavePoint() const { return static_cast<int64_t>(undo_.size()) == savePoint_; }

  size_t UndoDepth() const { return undo_.size(); }
  size_t RedoDepth() const { return redo_.size(); }
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // −1 when the saved state can no longer be reached.
  int64_t SavePoint() const { return savePoint_; }
  bool InTransaction() const { return inTransaction_; }
  const EditCommand* Top() const { return undo_.empty() ? nullptr : undo_.back().get(); }

 private:
  std::optional<CursorPos> Clamp(std::optional<CursorPos> pos, const buffer::Buffer& buf) const;

  std::vector<CommandPtr> undo_;
  std::vector<CommandPtr> redo_;
  bool grouping_ = false;
  int64_t savePoint_ = 0;
  bool inTransaction_ = false;
  int transactionDepth_ = 0;
  int64_t transactionIdx_ = 0;
};

// Where the cursor belongs after undoing (undo = true) or redoing the command.
std::optional<CursorPos> CursorAfter(const EditCommand& cmd, bool undo, bool deleteCursorStart);

}  // namespace zuv::undo
