// What the pane needs of a document's syntax highlighter. The highlighting module
// plugs in behind this contract through an adapter; tests use a recording double.
#pragma once

namespace zuv::buffer {
class Buffer;
}

namespace zuv::ui {

class PaneHighlighter {
 public:
  virtual ~PaneHighlighter() = default;
  // Brings the line states in step with the buffer's recorded changes.
  virtual void SyncBuffer(const buffer::Buffer& buf) = 0;
};

}  // namespace zuv::ui
