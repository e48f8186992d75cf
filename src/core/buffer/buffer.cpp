/*
 * Applies edits to a document's lines and logs them for readers that mirror it. An edit changes
 * lines_ and then calls Record, which stores one Change and raises version_ by one; a refused edit
 * does neither. SetLine, EditLine, SetLines and Splice leave Dirty alone, while the line and rune
 * calls built on them set it. SetText splits new text, and adoptLines installs it and clears
 * Dirty. CleanedLines works on a copy of the list.
 */
#include "core/buffer/buffer.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "core/buffer/utf8.h"

namespace zuv::buffer {

Buffer::Buffer() : id_(NewGeneration()) { lines_.push_back(Line()); }

// A copy takes the version and the change log along but gets its own id, so a reader of the
// original does not mistake the copy for the buffer it mirrors.
Buffer::Buffer(const Buffer& o)
    : Dirty(o.Dirty),
      InsertFinalNewline(o.InsertFinalNewline),
      ShowTrailingNewline(o.ShowTrailingNewline),
      TrimTrailingWhitespace(o.TrimTrailingWhitespace),
      LineEnding(o.LineEnding),
      ReadOnlyOnDisk(o.ReadOnlyOnDisk),
      ForeignOwnerOnDisk(o.ForeignOwnerOnDisk),
      id_(NewGeneration()),
      lines_(o.lines_),
      savedLineEnding_(o.savedLineEnding_),
      diskModTime_(o.diskModTime_),
      diskSize_(o.diskSize_),
      diskInfoSet_(o.diskInfoSet_),
      version_(o.version_),
      ring_(o.ring_) {}

Buffer& Buffer::operator=(const Buffer& o) {
  if (this != &o) {
    // The copy is built before this buffer is touched, so an allocation that throws leaves it as
    // it was.
    Buffer copy(o);
    *this = std::move(copy);
    id_ = NewGeneration();
  }
  return *this;
}

Buffer::Buffer(Buffer&& o) noexcept
    : Dirty(o.Dirty),
      InsertFinalNewline(o.InsertFinalNewline),
      ShowTrailingNewline(o.ShowTrailingNewline),
      TrimTrailingWhitespace(o.TrimTrailingWhitespace),
      LineEnding(std::move(o.LineEnding)),
      ReadOnlyOnDisk(o.ReadOnlyOnDisk),
      ForeignOwnerOnDisk(o.ForeignOwnerOnDisk),
      id_(o.id_),
      lines_(std::move(o.lines_)),
      savedLineEnding_(std::move(o.savedLineEnding_)),
      diskModTime_(o.diskModTime_),
      diskSize_(o.diskSize_),
      diskInfoSet_(o.diskInfoSet_),
      version_(o.version_),
      ring_(o.ring_) {
  // The id moves with the lines, so a reader keyed to it can go on with the new object; the source
  // needs another, or two buffers would share one.
  o.id_ = NewGeneration();
}

Buffer& Buffer::operator=(Buffer&& o) noexcept {
  if (this != &o) {
    Dirty = o.Dirty;
    InsertFinalNewline = o.InsertFinalNewline;
    ShowTrailingNewline = o.ShowTrailingNewline;
    TrimTrailingWhitespace = o.TrimTrailingWhitespace;
    LineEnding = std::move(o.LineEnding);
    ReadOnlyOnDisk = o.ReadOnlyOnDisk;
    ForeignOwnerOnDisk = o.ForeignOwnerOnDisk;
    id_ = o.id_;
    o.id_ = NewGeneration();
    lines_ = std::move(o.lines_);
    savedLineEnding_ = std::move(o.savedLineEnding_);
    diskModTime_ = o.diskModTime_;
    diskSize_ = o.diskSize_;
    diskInfoSet_ = o.diskInfoSet_;
    version_ = o.version_;
    ring_ = o.ring_;
  }
  return *this;
}

void Buffer::Record(Change c) {
  // The slot comes from the version before the change: the change that leads from 64 to 65
  // overwrites slot 0. ChangesSince relies on this when it reads (k - 1) % kRingSize.
  ring_[version_ % kRingSize] = c;
  ++version_;
}

void Buffer::SetLine(int64_t index, Line text) {
  if (index < 0 || index >= LineCount()) return;
  lines_.set(static_cast<size_t>(index), std::move(text));
  Record({index, 1, 1});
}

void Buffer::EditLine(int64_t index, size_t at, size_t removed, std::string_view insert) {
  if (index < 0 || index >= LineCount()) return;
  // The storage first: a list that shares it holds the line too.
  Line& l = lines_.mut()[static_cast<size_t>(index)];
  // When the line cannot be changed where it lies, a new one is built and put in its place, and
  // other holders keep the old text.
  if (!Line::EditInPlace(l, at, removed, insert)) l = Line::Edit(l, at, removed, insert);
  Record({index, 1, 1});
}

void Buffer::SetLines(LineList lines) {
  int64_t old = LineCount();
  lines_ = std::move(lines);
  lines_.gen_ = NewGeneration();
  Record({0, old, LineCount()});
}

void Buffer::Splice(int64_t start, int64_t removeCount, std::span<const Line> newLines) {
  int64_t count = LineCount();
  if (start < 0 || start > count) return;
  int64_t removed = std::clamp<int64_t>(removeCount, 0, count - start);
  // Copied first: newLines may point into our own storage.
  std::vector<Line> fresh(newLines.begin(), newLines.end());
  int64_t added = static_cast<int64_t>(fresh.size());
  const size_t newCount = static_cast<size_t>(count - removed + added);
  if (added == removed) {
    std::move(fresh.begin(), fresh.end(), lines_.mut().begin() + start);
  } else if (!lines_.shared() && newCount <= lines_.capacity()) {
    auto& v = lines_.mut();
    // Erasing first makes room: the size then grows to newCount, which fits the capacity, so the
    // insert does not reallocate.
    v.erase(v.begin() + start, v.begin() + start + removed);
    v.insert(v.begin() + start, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  } else {
    // New storage with room to grow; lines still shared with a copy are copied, not moved.
    std::vector<Line> grown;
    grown.reserve(newCount + newCount / 4);
    auto build = [&](auto first, auto last) {
      grown.insert(grown.end(), first, first + start);
      grown.insert(grown.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
      grown.insert(grown.end(), first + start + removed, last);
    };
    if (lines_.shared()) {
      const auto& v = lines_.vec();
      build(v.begin(), v.end());
    } else {
      auto& v = lines_.mut();
      build(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    }
    lines_.adopt(std::move(grown));
  }
  Record({start, removed, added});
}

void Buffer::InsertLine(int64_t index, Line text) {
  // Checked here although Splice checks too: Splice refuses silently, and Dirty must not be set
  // when nothing was inserted.
  if (index < 0 || index > LineCount()) return;
  Splice(index, 0, std::span<const Line>(&text, 1));
  Dirty = true;
}

void Buffer::DeleteLine(int64_t index) {
  if (index < 0 || index >= LineCount()) return;
  Splice(index, 1, {});
  Dirty = true;
}

void Buffer::InsertRune(int64_t line, int64_t col, char32_t r) {
  if (line < 0 || line >= LineCount() || col < 0) return;
  const Line& l = lines_[line];
  const auto at = ByteOffsetWithin(l, col);
  if (!at) return;
  EditLine(line, *at, 0, EncodeRune(r));
  Dirty = true;
}

void Buffer::DeleteRune(int64_t line, int64_t col) {
  if (line < 0 || line >= LineCount() || col < 0) return;
  const Line& l = lines_[line];
  size_t at = ByteOffset(l, col);
  if (at >= l.size()) return;
  int len;
  // len receives the bytes to remove: 3 for a euro sign, 1 for an invalid byte, so one column goes
  // as a whole.
  DecodeAt(l.view(), at, &len);
  EditLine(line, at, static_cast<size_t>(len), {});
  Dirty = true;
}

int64_t Buffer::ClampLine(int64_t line) const {
  if (line < 0) line = 0;
  // Tested after the lower bound, so an empty list ends at -1 and not at 0.
  if (line >= LineCount()) line = LineCount() - 1;
  return line;
}

static std::string_view EffectiveEnding(std::string_view e) { return e.empty() ? "\n" : e; }

bool Buffer::LineEndingChanged() const {
  return EffectiveEnding(LineEnding) != EffectiveEnding(savedLineEnding_);
}

std::string DetectLineEnding(std::string_view text) {
  return text.substr(0, 65536).find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

LineList SplitLines(std::string_view text) {
  LineList out;
  if (text.empty()) return out;
  out.reserve(base::CountByte(text, '\n') + 1);
  size_t pos = 0;
  // A final line feed leaves pos at the end of the text, which stops the loop before an empty
  // piece is added.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view piece = text.substr(pos, end - pos);
    if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.push_back(Line(piece));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

void Buffer::SetText(std::string_view text) {
  // LineEnding must be set first, because adoptLines copies it to savedLineEnding_. SplitLines
  // gives the same list for "a" and "a\n", so the final line feed is reported separately.
  LineEnding = DetectLineEnding(text);
  adoptLines(SplitLines(text), text.ends_with('\n'));
}

void Buffer::adoptLines(LineList lines, bool endsWithNewline) {
  if (lines.empty()) lines.push_back(Line());
  // The empty text already is one empty line and gets no second.
  if (ShowTrailingNewline && (endsWithNewline || !lines.back().empty())) lines.push_back(Line());
  int64_t old = LineCount();
  lines_ = std::move(lines);
  lines_.gen_ = NewGeneration();
  Record({0, old, LineCount()});
  Dirty = false;
  savedLineEnding_ = LineEnding;
}

LineList Buffer::CleanedLines() const {
  LineList out(lines_);
  if (TrimTrailingWhitespace) {
    // Only a trimmed line unshares the copy from our storage.
    for (size_t i = 0; i < out.size(); ++i) {
      std::string_view s = out[i].view();
      size_t end = s.find_last_not_of(" \t");
      size_t keep = end == std::string_view::npos ? 0 : end + 1;
      if (keep != s.size()) out.set(i, Line(s.substr(0, keep)));
    }
  }
  // Trimming comes first, so a last line of blanks counts as empty here. A last empty line stands
  // for the final line ending, and an existing one is not doubled.
  if (InsertFinalNewline) {
    if (out.empty() || !out.back().empty()) out.push_back(Line());
  } else if (ShowTrailingNewline && out.size() > 1 && out.back().empty()) {
    out.pop_back();
  }
  return out;
}

}  // namespace zuv::buffer
