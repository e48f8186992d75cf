/*
 * Keeps the history as two lists of commands and moves a command between them as it is undone or
 * redone. Push decides whether a new command extends the top step or begins another, using the
 * grouping flag and the line and column of the last character edit. The save point is a depth in
 * the undo list, so whatever changes what a depth stands for, such as a push after undoing or the
 * fold that ends a transaction, has to adjust it too. CursorAfter derives the cursor from the
 * command's own fields.
 */
#include "core/undo/undo_stack.h"

#include "core/buffer/utf8.h"
#include "core/undo/commands.h"

namespace zuv::undo {

namespace {

bool IsBlank(char32_t r) { return r == ' ' || r == '\t'; }

// Decides whether cmd continues the run that ends the batch. A blank joins just when the run
// already ends in a blank, while other characters join regardless, so "foo bar" splits into "foo"
// and " bar".
bool CanGroup(const BatchCommand& batch, const EditCommand& cmd) {
  if (batch.Commands.empty()) return false;
  const EditCommand* last = batch.Commands.back().get();
  if (auto* l = dynamic_cast<const InsertRuneCommand*>(last)) {
    auto* c = dynamic_cast<const InsertRuneCommand*>(&cmd);
    if (!c || c->Line != l->Line || c->Col != l->Col + 1) return false;
    return !IsBlank(c->Rune) || IsBlank(l->Rune);
  }
  if (auto* l = dynamic_cast<const DeleteRuneCommand*>(last)) {
    auto* c = dynamic_cast<const DeleteRuneCommand*>(&cmd);
    // Backspace moves one column left each time, forward delete stays on its column; both continue
    // the run.
    return c && c->Line == l->Line && (c->Col == l->Col - 1 || c->Col == l->Col);
  }
  return false;
}

}  // namespace

void UndoStack::Push(CommandPtr cmd) {
  if (!cmd || IsNoop(*cmd)) return;
  // A save point deeper than the list lies among the redo steps about to be cleared. This must run
  // before the push: saved at 1 and undone to 0, the new step would bring the depth back to 1 and
  // look saved.
  if (savePoint_ > static_cast<int64_t>(undo_.size())) savePoint_ = -1;
  redo_.clear();
  if (grouping_) {
    auto* batch = undo_.empty() ? nullptr : dynamic_cast<BatchCommand*>(undo_.back().get());
    if (batch && CanGroup(*batch, *cmd)) {
      batch->Commands.push_back(std::move(cmd));
      return;
    }
    grouping_ = false;
  }
  if (dynamic_cast<InsertRuneCommand*>(cmd.get()) || dynamic_cast<DeleteRuneCommand*>(cmd.get())) {
    std::vector<CommandPtr> one;
    one.push_back(std::move(cmd));
    undo_.push_back(std::make_unique<BatchCommand>(std::move(one)));
    grouping_ = true;
    return;
  }
  undo_.push_back(std::move(cmd));
}

void UndoStack::BeginTransaction() {
  // Without this the next character could join a step below transactionIdx_ and escape the fold.
  grouping_ = false;
  if (transactionDepth_ == 0) transactionIdx_ = static_cast<int64_t>(undo_.size());
  ++transactionDepth_;
  inTransaction_ = true;
}

void UndoStack::EndTransaction() {
  if (transactionDepth_ == 0) return;
  --transactionDepth_;
  grouping_ = false;
  if (transactionDepth_ > 0) return;
  inTransaction_ = false;
  int64_t start = transactionIdx_;
  int64_t n = static_cast<int64_t>(undo_.size());
  // Undo past the start of the transaction would have shrunk the list below it.
  if (n <= start) return;
  // With start 4 and 7 steps, a save point of 7 becomes 5, while 5 or 6 vanishes inside the folded
  // step.
  if (savePoint_ > start) savePoint_ = savePoint_ < n ? -1 : savePoint_ - (n - start) + 1;
  std::vector<CommandPtr> folded(std::make_move_iterator(undo_.begin() + start),
                                 std::make_move_iterator(undo_.end()));
  undo_.resize(static_cast<size_t>(start));
  undo_.push_back(std::make_unique<BatchCommand>(std::move(folded)));
}

void UndoStack::MarkSaved() {
  // A character that joined the top step would leave the depth unchanged and still look saved.
  grouping_ = false;
  savePoint_ = static_cast<int64_t>(undo_.size());
}

std::optional<CursorPos> UndoStack::Clamp(std::optional<CursorPos> pos, const buffer::Buffer& buf) const {
  if (pos && buf.LineCount() > 0) {
    if (pos->Line < 0) pos->Line = 0;
    if (pos->Line >= buf.LineCount()) pos->Line = buf.LineCount() - 1;
  }
  return pos;
}

std::optional<CursorPos> UndoStack::Undo(buffer::Buffer& buf) {
  if (undo_.empty()) return std::nullopt;
  grouping_ = false;
  CommandPtr cmd = std::move(undo_.back());
  undo_.pop_back();
  cmd->Undo(buf);
  auto pos = CursorAfter(*cmd, true, DeleteCursorStart);
  redo_.push_back(std::move(cmd));
  return Clamp(pos, buf);
}

std::optional<CursorPos> UndoStack::Redo(buffer::Buffer& buf) {
  if (redo_.empty()) return std::nullopt;
  grouping_ = false;
  CommandPtr cmd = std::move(redo_.back());
  redo_.pop_back();
  cmd->Apply(buf);
  auto pos = CursorAfter(*cmd, false, DeleteCursorStart);
  undo_.push_back(std::move(cmd));
  return Clamp(pos, buf);
}

std::optional<CursorPos> CursorAfter(const EditCommand& cmd, bool undo, bool deleteCursorStart) {
  using P = CursorPos;
  if (auto* c = dynamic_cast<const InsertRuneCommand*>(&cmd))
    return undo ? P{c->Line, c->Col} : P{c->Line, c->Col + 1};
  if (auto* c = dynamic_cast<const DeleteRuneCommand*>(&cmd))
    return undo ? P{c->Line, c->Col + 1} : P{c->Line, c->Col};
  if (auto* c = dynamic_cast<const SplitLineCommand*>(&cmd))
    return undo ? P{c->Line, c->Col} : P{c->Line + 1, 0};
  if (auto* c = dynamic_cast<const JoinLineCommand*>(&cmd)) return P{c->Line - 1, c->PrevLen};
  if (auto* c = dynamic_cast<const JoinNextLineCommand*>(&cmd)) return P{c->Line, c->JoinCol};
  if (auto* c = dynamic_cast<const InsertLineCommand*>(&cmd)) {
    if (!undo || c->Above || c->Idx <= 0) return P{c->Idx, 0};
    return P{c->Idx - 1, 0};
  }
  if (auto* c = dynamic_cast<const DeleteLineCommand*>(&cmd)) return P{c->Idx, 0};
  if (auto* c = dynamic_cast<const SwapLineCommand*>(&cmd)) return undo ? P{c->Line1, 0} : P{c->Line2, 0};
  if (auto* c = dynamic_cast<const DeleteSelectionCommand*>(&cmd)) {
    if (undo && !deleteCursorStart) return P{c->EndLine, c->EndCol};
    return P{c->StartLine, c->StartCol};
  }
  if (auto* c = dynamic_cast<const InsertStringCommand*>(&cmd)) {
    return undo ? P{c->Line, c->Col} : P{c->Line, c->Col + buffer::RuneCount(c->Text)};
  }
  if (auto* c = dynamic_cast<const ReplaceLinesCommand*>(&cmd)) return P{c->Start, 0};
  if (auto* c = dynamic_cast<const PasteCommand*>(&cmd)) {
    if (undo) return P{c->Line, c->Col};
    auto pieces = SplitPieces(c->Text);
    if (pieces.size() == 1) return P{c->Line, c->Col + buffer::RuneCount(pieces[0])};
    // The last piece begins at column 0 of its own line, so Col plays no part.
    return P{c->Line + static_cast<int64_t>(pieces.size()) - 1, buffer::RuneCount(pieces.back())};
  }
  if (auto* c = dynamic_cast<const BatchCommand*>(&cmd)) {
    if (c->Commands.empty()) return std::nullopt;
    // A batch is undone from its last command to its first, so the first one settles the cursor.
    return CursorAfter(undo ? *c->Commands.front() : *c->Commands.back(), undo, deleteCursorStart);
  }
  if (auto* c = dynamic_cast<const LineCursor*>(&cmd)) return undo ? c->UndoCursor() : c->RedoCursor();
  return std::nullopt;
}

}  // namespace zuv::undo
