// What the pane needs of a document's syntax highlighter. The highlighting module
// plugs in behind this contract through an adapter (`ui_syntax`); tests use a
// recording double.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/style.h"

namespace zuv::buffer {
class Buffer;
class LineList;
}  // namespace zuv::buffer

namespace zuv::ui {

// Character columns, end exclusive. Where spans overlap the first one listed wins.
struct SyntaxSpan {
  int64_t Start = 0;
  int64_t End = 0;
  term::Style Style = 0;
  friend bool operator==(const SyntaxSpan&, const SyntaxSpan&) = default;
};

class PaneHighlighter {
 public:
  virtual ~PaneHighlighter() = default;
  // Brings the line states in step with the buffer's recorded changes.
  virtual void SyncBuffer(const buffer::Buffer& buf) = 0;
  // The spans of one line of these lines; a line not yet tokenized may get a quick
  // one-line answer while the rest catches up in the background. No spans draws the
  // line in the default style.
  virtual std::vector<SyntaxSpan> HighlightLineAt(const buffer::LineList& /*lines*/, int64_t /*line*/) {
    return {};
  }
  // The spans of one line on its own, from the grammar's initial state.
  virtual std::vector<SyntaxSpan> HighlightLine(std::string_view /*text*/) { return {}; }
  // The grammar's display name ("Shell Script"); empty when unknown.
  virtual std::string Language() const { return {}; }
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
  // Forgets the line states, as after a change of the whole text.
  virtual void ClearCache() {}
};

// Makes a highlighter for a document from its path, else from a "#!" first line;
// none when nothing matches. The application installs it; without one nothing is made.
using HighlighterFactory =
    std::function<std::shared_ptr<PaneHighlighter>(const std::string& path, const buffer::LineList& lines)>;
void SetHighlighterFactory(HighlighterFactory f);
std::shared_ptr<PaneHighlighter> NewHighlighterForLines(const std::string& path, const buffer::LineList& lines);

// Makes the highlighter of one side of a diff for a file name (none when no grammar
// fits): its token cache shared with peer's and its single-line cache with peer's,
// else anchor's, when the grammar is the same; no line computed synchronously.
using DiffSideFactory = std::function<std::shared_ptr<PaneHighlighter>(
    const std::string& path, PaneHighlighter* peer, PaneHighlighter* anchor)>;
// Whether the factory would wait for a grammar still being made for that file name:
// the side is then drawn plain and asked again when it draws next.
using DiffSideWaits = std::function<bool(const std::string& path)>;

}  // namespace zuv::ui
