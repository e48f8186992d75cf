// Where the shell's current prompt starts, learned from OSC 133 marks, so that the
// prompt can be blanked before a resize and redrawn by the shell instead of reflowed.
// Usable without a pseudo-terminal; the session calls it under its lock.
#pragma once

#include <memory>
#include <string_view>

#include "xterm/terminal.h"

namespace zuv::terminal {

class PromptMarks {
 public:
  // Registers the OSC 133 handler on the emulator.
  explicit PromptMarks(xterm::Terminal& term);
  ~PromptMarks();
  PromptMarks(const PromptMarks&) = delete;
  PromptMarks& operator=(const PromptMarks&) = delete;

  void notePromptMark(std::string_view payload);
  // Blanks the prompt and what follows it up to the cursor; call before a resize that
  // really changes the size. `rows` is the session's current row count.
  void clearPromptForRedraw(int rows);

  const xterm::MarkerPtr& promptMarker() const { return promptMarker_; }
  int promptCol() const { return promptCol_; }

 private:
  void forget();

  xterm::Terminal& term_;
  xterm::MarkerPtr promptMarker_;
  int promptCol_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zuv::terminal
