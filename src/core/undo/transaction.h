// Keeps an undo transaction open for as long as it lives, so every path out of a
// multi-command edit closes it.
#pragma once

#include <memory>
#include <utility>

#include "core/undo/undo_stack.h"

namespace zuv::undo {

class Transaction {
 public:
  explicit Transaction(std::shared_ptr<UndoStack> u) : undo_(std::move(u)) {
    if (undo_) undo_->BeginTransaction();
  }
  ~Transaction() {
    if (undo_) undo_->EndTransaction();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  std::shared_ptr<UndoStack> undo_;
};

}  // namespace zuv::undo
