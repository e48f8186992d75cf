/*
 * Tracks where the current shell prompt begins and blanks it on request. Payloads arrive through
 * an OSC 133 handler: A places a buffer marker and notes the column, C and D drop it.
 * clearPromptForRedraw uses the marker up, so a second call does nothing until another A arrives.
 */
#include "terminal/prompt_marks.h"

#include <algorithm>
#include <string>

namespace zuv::terminal {

PromptMarks::PromptMarks(xterm::Terminal& term) : term_(term) {
  // The handler holds a weak pointer because the emulator may outlive this object; once it has
  // expired, payloads are ignored.
  std::weak_ptr<bool> alive = alive_;
  term_.RegisterOscHandler(133, xterm::NewOscStringHandler([this, alive](std::string_view data) {
    if (alive.lock()) notePromptMark(data);
    return false;  // leave the sequence to handlers registered before this one
  }));
}

PromptMarks::~PromptMarks() {
  *alive_ = false;
  alive_.reset();
  forget();
}

void PromptMarks::forget() {
  if (promptMarker_) promptMarker_->Dispose();
  promptMarker_.reset();
}

void PromptMarks::notePromptMark(std::string_view payload) {
  size_t semi = payload.find(';');
  std::string_view kind = payload.substr(0, semi);
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : payload.substr(semi + 1);
  if (kind.size() != 1) return;
  switch (kind[0]) {
    case 'A': {
      forget();
      if (term_.IsAltBufferActive()) return;
      // The added semicolons make the search match whole options: "redraw=0" is found, "redraw=01"
      // is not.
      std::string padded = ";" + std::string(rest) + ";";
      if (padded.find(";redraw=0;") != std::string::npos) return;
      xterm::Buffer* b = term_.NormalBuffer();
      promptMarker_ = b->AddMarker(b->YBase + b->Y);
      promptCol_ = b->X;
      break;
    }
    case 'C':
    case 'D':
      forget();
      break;
    default:
      break;
  }
}

void PromptMarks::clearPromptForRedraw(int rows) {
  xterm::MarkerPtr m = std::move(promptMarker_);
  promptMarker_.reset();
  if (!m || m->IsDisposed) return;
  if (term_.IsAltBufferActive()) return;
  struct DisposeAtEnd {
    xterm::MarkerPtr& m;
    ~DisposeAtEnd() { m->Dispose(); }
  } atEnd{m};
  xterm::Buffer* b = term_.NormalBuffer();
  int top = m->Line, bottom = b->YBase + b->Y;
  if (top < 0 || top > bottom || bottom - top >= rows) return;
  xterm::AttributeData def;
  const xterm::CellData& fill = b->GetNullCell(&def);
  for (int y = top; y <= bottom; ++y) {
    xterm::BufferLine* line = b->Lines->Get(y);
    if (!line) continue;
    int start = y == top ? std::clamp(promptCol_, 0, line->Len) : 0;
    line->ReplaceCells(start, line->Len, fill, false);
    // Otherwise a reflow would join the blanked row to the one above.
    if (start == 0) line->IsWrapped = false;
  }
}

}  // namespace zuv::terminal
