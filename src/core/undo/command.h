// The edit-command contract: a small record that applies itself to a buffer and takes
// itself back. The undo stack keeps them; the editor pane and other subsystems create
// them, apply them, then push them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/buffer/buffer.h"

namespace zuv::undo {

// A 0-based line and a 0-based column in code points.
struct CursorPos {
  int64_t Line = 0;
  int64_t Col = 0;
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

class EditCommand {
 public:
  virtual ~EditCommand() = default;
  virtual void Apply(buffer::Buffer& buf) = 0;
  // Reverts an edit that Apply performed on the same text.
  virtual void Undo(buffer::Buffer& buf) = 0;
  // True when the last Apply changed nothing; such a command is not recorded.
  virtual bool Noop() const { return false; }
};

using CommandPtr = std::unique_ptr<EditCommand>;

// Offered by commands defined outside the text model (found by dynamic_cast): where the
// cursor belongs after a redo or an undo of the command.
class LineCursor {
 public:
  virtual ~LineCursor() = default;
  virtual CursorPos RedoCursor() const = 0;
  virtual CursorPos UndoCursor() const = 0;
};

inline bool IsNoop(const EditCommand& cmd) { return cmd.Noop(); }

}  // namespace zuv::undo
