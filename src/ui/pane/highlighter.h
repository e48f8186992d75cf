// What the pane needs of a document's syntax highlighter. The highlighting module
// plugs in behind this contract through an adapter; tests use a recording double.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zuv::buffer {
class Buffer;
class LineList;
}  // namespace zuv::buffer

namespace zuv::ui {

class PaneHighlighter {
 public:
  virtual ~PaneHighlighter() = default;
  // Brings the line states in step with the buffer's recorded changes.
  virtual void SyncBuffer(const buffer::Buffer& buf) = 0;
  // The grammar's language id ("python", "shellscript"); empty when unknown.
  virtual std::string LanguageID() const { return {}; }
  // Whether the column of the line lies inside a string (first), and whether that
  // could be decided at all (second).
  virtual std::pair<bool, bool> StringAt(const buffer::Buffer& /*buf*/, int64_t /*line*/, int64_t /*col*/) {
    return {false, false};
  }
  // Leaves the queue of deferred highlighting work; called when the pane drops a
  // highlighter it made for itself.
  virtual void Close() {}
};

// Makes a highlighter for a document from its path, else from a "#!" first line;
// none when nothing matches. The application installs it; without one nothing is made.
using HighlighterFactory =
    std::function<std::shared_ptr<PaneHighlighter>(const std::string& path, const buffer::LineList& lines)>;
void SetHighlighterFactory(HighlighterFactory f);
std::shared_ptr<PaneHighlighter> NewHighlighterForLines(const std::string& path, const buffer::LineList& lines);

}  // namespace zuv::ui
