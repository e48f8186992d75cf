/*
 * Edits a Buffer through commands whose Apply makes a change and whose Undo takes it back. An
 * Apply notes in applied_ whether it acted and, where Undo needs them, keeps a byte offset or the
 * old text before it touches the buffer, because the edit replaces the lines they are read from.
 * Undo does nothing after an Apply that changed nothing; several commands fall back to code-point
 * columns when the kept offset cannot be used. BatchCommand only passes both calls on to its
 * commands, and ResolveBackToFront turns column edits into byte ranges that can be applied one
 * after another.
 */
#include "core/undo/commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/buffer/utf8.h"
#include "unicode/unicode.h"

namespace zuv::undo {

using buffer::Buffer;
using buffer::ByteOffset;
using buffer::RuneCount;

namespace {

bool HasLine(const Buffer& buf, int64_t line) { return line >= 0 && line < buf.LineCount(); }
// Checks nothing: the cast turns a negative line into a huge index, so the line has to be in range
// before the call. The reference points into the buffer, so read what you need from it before an
// edit.
const buffer::Line& At(const Buffer& buf, int64_t line) { return buf.Lines()[static_cast<size_t>(line)]; }

buffer::Line Concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  return buffer::Line::Concat(a, b, c);
}

void Rewrite(Buffer& buf, int64_t line, buffer::Line text) {
  buf.SetLine(line, std::move(text));
  buf.Dirty = true;
}

// Where an insertion goes: the byte it names (clamped into the line), else its column.
size_t placeIn(const buffer::Line& l, int64_t col, const std::optional<size_t>& atByte) {
  return atByte ? std::min(*atByte, l.size()) : ByteOffset(l, col);
}

// The line with `removed` bytes at `at` replaced: the line's column marks, if any, go
// along, so a long line is not walked again after every key.
void Replace(Buffer& buf, int64_t line, size_t at, size_t removed, std::string_view insert) {
  buf.EditLine(line, at, removed, insert);
  buf.Dirty = true;
}

// The span borrows the array of the braced list, which is good for this call only. Commands that
// learn the number of new lines at run time call Splice with a vector and set Dirty themselves.
void SpliceDirty(Buffer& buf, int64_t start, int64_t remove, std::initializer_list<buffer::Line> lines) {
  buf.Splice(start, remove, std::span<const buffer::Line>(lines.begin(), lines.size()));
  buf.Dirty = true;
}

}  // namespace

// The pieces are views into text, so the string behind it has to outlive them unchanged. A text
// with n line feeds gives n + 1 pieces; the result is never empty, and callers use its first and
// last piece without a check.
std::vector<std::string_view> SplitPieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(pos));
      return out;
    }
    out.push_back(text.substr(pos, nl - pos));
    // For "c\n" pos becomes 2, the size of the text. The next find fails, and substr(2) is still
    // valid and gives the empty last piece.
    pos = nl + 1;
  }
}

// Does nothing when the byte or column lies past the line end, unlike the string, split and paste
// commands, which clamp their place: column 2 of "ab" appends, column 3 leaves the line alone.
void InsertRuneCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Line)) return;
  const buffer::Line& l = At(buf, Line);
  if (AtByte) {
    if (*AtByte > l.size()) return;
    at_ = *AtByte;
  } else {
    if (Col < 0) return;
    const auto at = buffer::ByteOffsetWithin(l, Col);
    if (!at) return;
    at_ = *at;
  }
  Replace(buf, Line, at_, 0, buffer::EncodeRune(Rune));
  applied_ = Applied::kActed;
}

void InsertRuneCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing) return;
  if (applied_ == Applied::kActed && HasLine(buf, Line)) {
    std::string_view s = At(buf, Line);
    std::string enc = buffer::EncodeRune(Rune);
    // The bytes at at_ must still be the ones Apply wrote, or the removal goes by column below.
    // The size test comes first because substr throws when at_ is past the end.
    if (at_ + enc.size() <= s.size() && s.substr(at_, enc.size()) == enc) {
      Replace(buf, Line, at_, enc.size(), {});
      return;
    }
  }
  buf.DeleteRune(Line, Col);
}

void DeleteRuneCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Line) || Col < 0) return;
  const buffer::Line& l = At(buf, Line);
  size_t at = ByteOffset(l, Col);
  if (at >= l.size()) return;
  int len;
  // Read before the bytes go, since Undo has only Rune to put back. A stray byte gets a code of
  // its own, such as 0xDCE9 for E9, which EncodeRune turns back into that single byte.
  Rune = buffer::DecodeAt(l.view(), at, &len);
  at_ = at;
  Replace(buf, Line, at, static_cast<size_t>(len), {});
  applied_ = Applied::kActed;
}

void DeleteRuneCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing) return;
  if (applied_ == Applied::kActed && HasLine(buf, Line)) {
    if (at_ <= At(buf, Line).size()) {
      // Deleting the x from E2 78 82 AC leaves E2 82 AC, one character, so column 1 now lies
      // behind all three bytes. at_ is 1 and puts the x back between E2 and 82.
      Replace(buf, Line, at_, 0, buffer::EncodeRune(Rune));
      return;
    }
  }
  buf.InsertRune(Line, Col, Rune);
}

void SplitLineCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Line)) return;
  std::string_view s = At(buf, Line);
  const size_t at = placeIn(At(buf, Line), Col, AtByte);
  SpliceDirty(buf, Line, 1, {buffer::Line(s.substr(0, at)), buffer::Line(s.substr(at))});
  applied_ = Applied::kActed;
}

void SplitLineCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing || !HasLine(buf, Line + 1)) return;
  // No offset is kept, because the border between the two lines is itself the place of the split.
  SpliceDirty(buf, Line, 2, {Concat(At(buf, Line), At(buf, Line + 1))});
}

void JoinLineCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (Line <= 0 || Line >= buf.LineCount()) return;
  std::string_view prev = At(buf, Line - 1);
  PrevLen = RuneCount(prev);
  // If 78 E2 is joined with 82 AC 79, PrevLen and prevBytes_ are both 2, but column 2 of the
  // joined line is at byte 4. Only the byte count finds the old border.
  prevBytes_ = prev.size();
  SpliceDirty(buf, Line - 1, 2, {Concat(prev, At(buf, Line))});
  applied_ = Applied::kActed;
}

void JoinLineCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing || !HasLine(buf, Line - 1)) return;
  std::string_view s = At(buf, Line - 1);
  // The column serves when this object has not been applied, or when the line is now shorter than
  // the kept byte count.
  size_t at = applied_ == Applied::kActed && prevBytes_ <= s.size() ? prevBytes_ : ByteOffset(s, PrevLen);
  SpliceDirty(buf, Line - 1, 1, {buffer::Line(s.substr(0, at)), buffer::Line(s.substr(at))});
}

void JoinNextLineCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (Line < 0 || Line >= buf.LineCount() - 1) return;
  // Keeps the whole line, because the join drops its leading white space and Undo could not
  // rebuild it from the joined text.
  NextText = buf.Lines()[static_cast<size_t>(Line + 1)];
  std::string_view next = NextText.view();
  size_t skip = 0;
  // Decodes characters instead of testing bytes, so spaces of several bytes are skipped too, while
  // a stray A0 byte ends the loop. On a line of white space only, skip reaches its size and tail
  // is empty.
  while (skip < next.size()) {
    int len;
    char32_t r = buffer::DecodeAt(next, skip, &len);
    if (!unicode::IsSpace(r)) break;
    skip += len;
  }
  std::string_view tail = next.substr(skip);
  std::string_view cur = At(buf, Line);
  JoinCol = RuneCount(cur);
  joinBytes_ = cur.size();
  // A space goes in only between two non-empty parts, and only a blank at the end of cur makes it
  // needless: "foo " and "bar" give "foo bar", but a "foo" ending in a tab still gets one.
  std::string_view sep = !cur.empty() && !tail.empty() && cur.back() != ' ' ? " " : "";
  SpliceDirty(buf, Line, 2, {Concat(cur, sep, tail)});
  applied_ = Applied::kActed;
}

void JoinNextLineCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing || !HasLine(buf, Line)) return;
  std::string_view s = At(buf, Line);
  size_t at = applied_ == Applied::kActed && joinBytes_ <= s.size() ? joinBytes_ : ByteOffset(s, JoinCol);
  SpliceDirty(buf, Line, 1, {buffer::Line(s.substr(0, at)), NextText});
}

void InsertLineCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (Idx < 0 || Idx > buf.LineCount()) return;
  buf.InsertLine(Idx, Text);
  applied_ = Applied::kActed;
}

void InsertLineCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing) return;
  buf.DeleteLine(Idx);
}

void DeleteLineCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Idx)) return;
  Text = buf.Lines()[static_cast<size_t>(Idx)];
  buf.DeleteLine(Idx);
  applied_ = Applied::kActed;
}

void DeleteLineCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing) return;
  buf.InsertLine(Idx, Text);
}

void SwapLineCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Line1) || !HasLine(buf, Line2)) return;
  // Both lines are copied first, because after the first SetLine Line1 no longer holds what Line2
  // has to receive.
  buffer::Line a = buf.Lines()[static_cast<size_t>(Line1)];
  buffer::Line b = buf.Lines()[static_cast<size_t>(Line2)];
  buf.SetLine(Line1, b);
  buf.SetLine(Line2, a);
  buf.Dirty = true;
  applied_ = Applied::kActed;
}

void SwapLineCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing) return;
  // Exchanging again restores the order. Apply also sets applied_ anew, so if one of the lines is
  // gone by now, a further Undo does nothing.
  Apply(buf);
}

void InsertStringCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Line)) return;
  // Undo needs the clamped place, as Col can lie far behind it: column 7 of "ab" inserts at byte
  // 2.
  at_ = placeIn(At(buf, Line), Col, AtByte);
  Replace(buf, Line, at_, 0, Text);
  applied_ = Applied::kActed;
}

void InsertStringCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing || !HasLine(buf, Line)) return;
  std::string_view s = At(buf, Line);
  if (applied_ == Applied::kActed && at_ + Text.size() <= s.size() && s.substr(at_, Text.size()) == Text) {
    Replace(buf, Line, at_, Text.size(), {});
    return;
  }
  int64_t n = RuneCount(Text);
  if (Col < 0 || RuneCount(s) < Col + n) return;
  size_t a = ByteOffset(s, Col);
  // n counts code points, so the end is found by walking on from a. For "cd" at column 2 of
  // "abcd", a is 2 and b is 4, which leaves "ab".
  size_t b = a + ByteOffset(s.substr(a), n);
  Rewrite(buf, Line, Concat(s.substr(0, a), s.substr(b)));
}

// Writes the settled range back into the public fields, so the later steps use it without bounds
// checks. A range reversed across lines is refused; one reversed within a line becomes empty, as
// columns 4 to 2 turn into 2 to 2.
bool DeleteSelectionCommand::Normalize(const Buffer& buf) {
  if (StartLine < 0 || StartLine >= buf.LineCount() || EndLine < StartLine) return false;
  if (EndLine >= buf.LineCount()) {
    EndLine = buf.LineCount() - 1;
    EndCol = RuneCount(At(buf, EndLine));
  }
  StartCol = std::clamp<int64_t>(StartCol, 0, RuneCount(At(buf, StartLine)));
  EndCol = std::clamp<int64_t>(EndCol, 0, RuneCount(At(buf, EndLine)));
  if (StartLine == EndLine && StartCol > EndCol) StartCol = EndCol;
  return true;
}

std::string DeleteSelectionCommand::ComputeDeleted(const Buffer& buf) {
  Deleted.clear();
  if (!Normalize(buf)) return Deleted;
  const buffer::Line& first = At(buf, StartLine);
  if (StartLine == EndLine) {
    const size_t a = ByteOffset(first, StartCol);
    Deleted = first.view().substr(a, ByteOffset(first, EndCol) - a);
    return Deleted;
  }
  // Takes the rest of the first line, the whole lines between and the head of the last. From (0,
  // 2) to (2, 1) in "abcd", "ef", "ghi" that is "cd\nef\ng", which Undo cuts at the line feeds
  // again.
  Deleted.append(first.view().substr(ByteOffset(first, StartCol))).push_back('\n');
  for (int64_t l = StartLine + 1; l < EndLine; ++l) Deleted.append(At(buf, l)).push_back('\n');
  const buffer::Line& last = At(buf, EndLine);
  Deleted.append(last.view().substr(0, ByteOffset(last, EndCol)));
  return Deleted;
}

void DeleteSelectionCommand::Apply(Buffer& buf) {
  applied_ = false;
  if (!Normalize(buf)) return;
  // A range over several lines holds at least one line feed, so empty text means an empty range on
  // one line. applied_ then stays false, which Noop reports.
  if (ComputeDeleted(buf).empty()) return;
  applied_ = true;
  const buffer::Line& first = At(buf, StartLine);
  const buffer::Line& last = At(buf, EndLine);
  headBytes_ = ByteOffset(first, StartCol);
  if (StartLine == EndLine) {
    Replace(buf, StartLine, headBytes_, ByteOffset(first, EndCol) - headBytes_, {});
    return;
  }
  // Built while first and last still refer to lines in the buffer; the splice replaces both.
  buffer::Line joined = Concat(first.view().substr(0, headBytes_), last.view().substr(ByteOffset(last, EndCol)));
  SpliceDirty(buf, StartLine, EndLine - StartLine + 1, {joined});
}

void DeleteSelectionCommand::Undo(Buffer& buf) {
  if (!applied_ || StartLine < 0 || StartLine >= buf.LineCount()) return;
  std::string_view s = At(buf, StartLine);
  size_t cut = headBytes_ <= s.size() ? headBytes_ : ByteOffset(s, StartCol);
  std::vector<std::string_view> pieces = SplitPieces(Deleted);
  if (pieces.size() == 1) {
    Replace(buf, StartLine, cut, 0, Deleted);
    return;
  }
  std::vector<buffer::Line> lines;
  lines.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The first piece follows the part before the cut and the last one precedes the rest: "abhi"
    // cut at 2 with "cd", "ef" and "g" gives "abcd", "ef", "ghi".
    std::string_view head = i == 0 ? s.substr(0, cut) : std::string_view();
    std::string_view tail = i + 1 == pieces.size() ? s.substr(cut) : std::string_view();
    lines.emplace_back(Concat(head, pieces[i], tail));
  }
  buf.Splice(StartLine, 1, lines);
  buf.Dirty = true;
}

void PasteCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  if (!HasLine(buf, Line)) return;
  std::string_view s = At(buf, Line);
  headBytes_ = placeIn(At(buf, Line), Col, AtByte);
  std::vector<std::string_view> pieces = SplitPieces(Text);
  std::vector<buffer::Line> lines;
  lines.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view head = i == 0 ? s.substr(0, headBytes_) : std::string_view();
    // The end comes from Suffix and not from the line, so text behind the insertion place is lost
    // unless Suffix holds it.
    std::string_view tail = i + 1 == pieces.size() ? std::string_view(Suffix) : std::string_view();
    lines.emplace_back(Concat(head, pieces[i], tail));
  }
  buf.Splice(Line, 1, lines);
  buf.Dirty = true;
  applied_ = Applied::kActed;
}

void PasteCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing || !HasLine(buf, Line)) return;
  std::vector<std::string_view> pieces = SplitPieces(Text);
  std::string_view s = At(buf, Line);
  bool exact = applied_ == Applied::kActed && headBytes_ <= s.size();
  if (pieces.size() == 1) {
    std::string_view p = pieces[0];
    if (exact && headBytes_ + p.size() <= s.size() && s.substr(headBytes_, p.size()) == p) {
      Rewrite(buf, Line, Concat(s.substr(0, headBytes_), s.substr(headBytes_ + p.size())));
      return;
    }
    int64_t n = RuneCount(p);
    if (Col < 0 || RuneCount(s) < Col + n) return;
    size_t a = ByteOffset(s, Col);
    size_t b = a + ByteOffset(s.substr(a), n);
    Rewrite(buf, Line, Concat(s.substr(0, a), s.substr(b)));
    return;
  }
  size_t head = exact ? headBytes_ : ByteOffset(s, Col);
  int64_t last = std::min<int64_t>(Line + static_cast<int64_t>(pieces.size()) - 1, buf.LineCount() - 1);
  SpliceDirty(buf, Line, last - Line + 1, {Concat(s.substr(0, head), Suffix)});
}

void BatchCommand::Apply(Buffer& buf) {
  for (auto& c : Commands) c->Apply(buf);
}

void BatchCommand::Undo(Buffer& buf) {
  // Places in a later command refer to the text left by the earlier ones, so the last change has
  // to go first.
  for (auto it = Commands.rbegin(); it != Commands.rend(); ++it) (*it)->Undo(buf);
}

void ReplaceLinesCommand::Apply(Buffer& buf) {
  applied_ = Applied::kNothing;
  int64_t count = buf.LineCount();
  if (Start < 0 || Start >= count) return;
  // Only the number of OldLines counts here, not their text. With 3 lines in the buffer, Start 1
  // and 3 OldLines, min(4, 3) − 1 removes 2.
  int64_t remove = std::min<int64_t>(Start + static_cast<int64_t>(OldLines.size()), count) - Start;
  buf.Splice(Start, remove, NewLines);
  buf.Dirty = true;
  applied_ = Applied::kActed;
}

void ReplaceLinesCommand::Undo(Buffer& buf) {
  if (applied_ == Applied::kNothing) return;
  int64_t count = buf.LineCount();
  // After an Apply that removed the last lines, Start may equal the count.
  if (Start < 0 || Start > count || (Start == count && applied_ != Applied::kActed)) return;
  int64_t remove = std::min<int64_t>(Start + static_cast<int64_t>(NewLines.size()), count) - Start;
  buf.Splice(Start, remove, OldLines);
  buf.Dirty = true;
}

std::unique_ptr<ReplaceBytesCommand> ReplaceBytesCommand::AtColumns(const Buffer& buf, int64_t startLine,
                                                                    int64_t startCol, int64_t endLine,
                                                                    int64_t endCol, std::string text) {
  auto at = [&buf](int64_t line, int64_t col) {
    return BytePos{line, HasLine(buf, line) ? ByteOffset(At(buf, line), col) : 0};
  };
  return std::make_unique<ReplaceBytesCommand>(at(startLine, startCol), at(endLine, endCol), std::move(text));
}

bool ReplaceBytesCommand::Normalize(const Buffer& buf) {
  if (!HasLine(buf, Start.Line)) return false;
  Start.Byte = std::min(Start.Byte, At(buf, Start.Line).size());
  if (End.Line >= buf.LineCount()) {
    End.Line = buf.LineCount() - 1;
    End.Byte = At(buf, End.Line).size();
  }
  // End.Line can still be negative here and must not index the buffer. Such an end compares as
  // before the start, so the next step moves it there.
  if (End.Line >= 0) End.Byte = std::min(End.Byte, At(buf, End.Line).size());
  if (End < Start) End = Start;
  return true;
}

void ReplaceBytesCommand::Apply(Buffer& buf) {
  applied_ = false;
  if (!Normalize(buf)) return;
  const int64_t count = End.Line - Start.Line + 1;
  // head and tail are views into lines that the splice replaces, so the cursor columns further
  // down are worked out before it.
  std::string_view head = At(buf, Start.Line).view().substr(0, Start.Byte);
  std::string_view tail = At(buf, End.Line).view().substr(End.Byte);
  std::vector<std::string_view> pieces = SplitPieces(Text);
  std::vector<buffer::Line> lines;
  lines.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    lines.push_back(Concat(i == 0 ? head : std::string_view(), pieces[i],
                           i + 1 == pieces.size() ? tail : std::string_view()));
  }
  // Text equal to what stands there is no edit: nothing to record, nothing dirty.
  bool same = static_cast<int64_t>(lines.size()) == count;
  for (size_t i = 0; same && i < lines.size(); ++i)
    same = lines[i].view() == At(buf, Start.Line + static_cast<int64_t>(i));
  if (same) return;
  Old.clear();
  for (int64_t i = 0; i < count; ++i) Old.push_back(buf.Lines()[static_cast<size_t>(Start.Line + i)]);
  undoAt_ = {Start.Line, RuneCount(head)};
  // The redo cursor stands between the new text and tail. If the last line is "é2rld" and tail is
  // "rld", 6 − 3 bytes remain, which is "é2", so the column is 2.
  const std::string_view last = lines.back().view();
  redoAt_ = {Start.Line + static_cast<int64_t>(lines.size()) - 1,
             RuneCount(last.substr(0, last.size() - tail.size()))};
  newLines_ = static_cast<int64_t>(lines.size());
  buf.Splice(Start.Line, count, lines);
  buf.Dirty = true;
  applied_ = true;
}

void ReplaceBytesCommand::Undo(Buffer& buf) {
  if (!applied_ || Start.Line < 0 || Start.Line >= buf.LineCount()) return;
  const int64_t remove = std::min(Start.Line + newLines_, buf.LineCount()) - Start.Line;
  buf.Splice(Start.Line, remove, Old);
  buf.Dirty = true;
}

std::vector<std::unique_ptr<ReplaceBytesCommand>> ResolveBackToFront(const Buffer& buf,
                                                                     const std::vector<ColumnEdit>& edits) {
  std::vector<std::unique_ptr<ReplaceBytesCommand>> out;
  out.reserve(edits.size());
  std::optional<BytePos> limit;  // the start of the edit applied just before
  for (const ColumnEdit& e : edits) {
    auto cmd = ReplaceBytesCommand::AtColumns(buf, e.StartLine, e.StartCol, e.EndLine, e.EndCol, e.Text);
    // Normalised first, so that limit compares places inside the text. A command on a missing line
    // sets no limit but is still returned, which keeps one command for each edit, in the same
    // order.
    if (cmd->Normalize(buf)) {
      // For "abcdef" with columns 2 to 4 becoming "X" and then 1 to 3 becoming "Y", the second end
      // moves from 3 to 2. The first Apply gives "abXef", where an uncut end would take the X as
      // well; the result is "aYXef".
      if (limit && cmd->Start <= *limit && *limit < cmd->End) cmd->End = *limit;
      if (!limit || cmd->Start < *limit) limit = cmd->Start;
    }
    out.push_back(std::move(cmd));
  }
  return out;
}

}  // namespace zuv::undo
