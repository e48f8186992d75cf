// The edit commands of the text model. Fields marked "kept" are filled by Apply for
// Undo. Every Apply and Undo that changes the buffer sets its Dirty flag.
//
// Undo restores bytes exactly, also around bytes that are not valid UTF-8: removing or
// inserting text next to stray bytes can join them into one valid character, which
// shifts code-point columns, so each command also keeps the byte offset of its edit and
// undoes at that offset. For the same reason an insertion that follows a deletion in one
// step may name its place as a byte (AtByte, which wins over Col): after the deletion,
// Col can name other bytes than the ones the caller meant.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/buffer/buffer.h"
#include "core/undo/command.h"

namespace zuv::undo {

// What the last Apply did; Undo of an Apply that changed nothing changes nothing.
enum class Applied : uint8_t { kNever, kNothing, kActed };

class InsertRuneCommand final : public EditCommand {
 public:
  InsertRuneCommand() = default;
  InsertRuneCommand(int64_t line, int64_t col, char32_t r) : Line(line), Col(col), Rune(r) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t Col = 0;
  char32_t Rune = 0;
  std::optional<size_t> AtByte;  // the place as a byte of the line; wins over Col

 private:
  Applied applied_ = Applied::kNever;
  size_t at_ = 0;
};

class DeleteRuneCommand final : public EditCommand {
 public:
  DeleteRuneCommand() = default;
  DeleteRuneCommand(int64_t line, int64_t col) : Line(line), Col(col) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t Col = 0;
  char32_t Rune = 0;  // kept

 private:
  Applied applied_ = Applied::kNever;
  size_t at_ = 0;
};

// Splits line Line at Col (clamped to the line) into two lines.
class SplitLineCommand final : public EditCommand {
 public:
  SplitLineCommand() = default;
  SplitLineCommand(int64_t line, int64_t col) : Line(line), Col(col) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t Col = 0;
  std::optional<size_t> AtByte;  // the place as a byte of the line; wins over Col

 private:
  Applied applied_ = Applied::kNever;
};

// Joins line Line onto line Line − 1 (Backspace at a line start).
class JoinLineCommand final : public EditCommand {
 public:
  JoinLineCommand() = default;
  explicit JoinLineCommand(int64_t line) : Line(line) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t PrevLen = 0;  // kept: code points of line Line − 1 before the join

 private:
  Applied applied_ = Applied::kNever;
  size_t prevBytes_ = 0;
};

// Joins line Line + 1 onto line Line with one separating space, dropping the next
// line's leading white space.
class JoinNextLineCommand final : public EditCommand {
 public:
  JoinNextLineCommand() = default;
  explicit JoinNextLineCommand(int64_t line) : Line(line) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t JoinCol = 0;    // kept: code points of line Line before the join
  buffer::Line NextText;  // kept: line Line + 1 before the join

 private:
  Applied applied_ = Applied::kNever;
  size_t joinBytes_ = 0;
};

class InsertLineCommand final : public EditCommand {
 public:
  InsertLineCommand() = default;
  InsertLineCommand(int64_t idx, std::string text, bool above)
      : Idx(idx), Text(std::move(text)), Above(above) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Idx = 0;
  std::string Text;
  bool Above = false;  // only says where the cursor goes after undo

 private:
  Applied applied_ = Applied::kNever;
};

class DeleteLineCommand final : public EditCommand {
 public:
  DeleteLineCommand() = default;
  explicit DeleteLineCommand(int64_t idx) : Idx(idx) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Idx = 0;
  buffer::Line Text;  // kept

 private:
  Applied applied_ = Applied::kNever;
};

// Exchanges two lines; its own inverse.
class SwapLineCommand final : public EditCommand {
 public:
  SwapLineCommand() = default;
  SwapLineCommand(int64_t a, int64_t b) : Line1(a), Line2(b) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line1 = 0;
  int64_t Line2 = 0;

 private:
  Applied applied_ = Applied::kNever;
};

// Inserts text without line breaks (multi-line text goes through PasteCommand).
class InsertStringCommand final : public EditCommand {
 public:
  InsertStringCommand() = default;
  InsertStringCommand(int64_t line, int64_t col, std::string text)
      : Line(line), Col(col), Text(std::move(text)) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t Col = 0;
  std::string Text;
  std::optional<size_t> AtByte;  // the place as a byte of the line; wins over Col

 private:
  Applied applied_ = Applied::kNever;
  size_t at_ = 0;
};

// Deletes the range from (StartLine, StartCol) to (EndLine, EndCol), end exclusive.
class DeleteSelectionCommand final : public EditCommand {
 public:
  DeleteSelectionCommand() = default;
  DeleteSelectionCommand(int64_t sl, int64_t sc, int64_t el, int64_t ec)
      : StartLine(sl), StartCol(sc), EndLine(el), EndCol(ec) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;
  bool Noop() const override { return !applied_; }
  // Normalises the range, stores the text it covers (lines joined by "\n") in Deleted
  // and returns it; the empty text when the range is unusable.
  std::string ComputeDeleted(const buffer::Buffer& buf);
  bool applied() const { return applied_; }

  int64_t StartLine = 0;
  int64_t StartCol = 0;
  int64_t EndLine = 0;
  int64_t EndCol = 0;
  std::string Deleted;  // kept

 private:
  bool Normalize(const buffer::Buffer& buf);
  bool applied_ = false;
  size_t headBytes_ = 0;
};

// Pastes text holding line breaks at (Line, Col). The caller fills Suffix with the
// part of the line from Col on before applying.
class PasteCommand final : public EditCommand {
 public:
  PasteCommand() = default;
  PasteCommand(int64_t line, int64_t col, std::string text, std::string suffix)
      : Line(line), Col(col), Text(std::move(text)), Suffix(std::move(suffix)) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Line = 0;
  int64_t Col = 0;
  std::string Text;
  std::string Suffix;
  std::optional<size_t> AtByte;  // the place as a byte of the line; wins over Col

 private:
  Applied applied_ = Applied::kNever;
  size_t headBytes_ = 0;
};

// Applies its commands first to last and undoes them last to first.
class BatchCommand final : public EditCommand {
 public:
  BatchCommand() = default;
  explicit BatchCommand(std::vector<CommandPtr> cmds) : Commands(std::move(cmds)) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  std::vector<CommandPtr> Commands;
};

// Replaces the lines from Start on that OldLines held by NewLines.
class ReplaceLinesCommand final : public EditCommand {
 public:
  ReplaceLinesCommand() = default;
  ReplaceLinesCommand(int64_t start, std::vector<buffer::Line> oldLines, std::vector<buffer::Line> newLines)
      : Start(start), OldLines(std::move(oldLines)), NewLines(std::move(newLines)) {}
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;

  int64_t Start = 0;
  std::vector<buffer::Line> OldLines;
  std::vector<buffer::Line> NewLines;

 private:
  Applied applied_ = Applied::kNever;
};

// A place in the text as a line and a byte offset in it.
struct BytePos {
  int64_t Line = 0;
  size_t Byte = 0;
  friend auto operator<=>(const BytePos&, const BytePos&) = default;
};

// Replaces the text from Start to End (exclusive) by Text, which may hold line breaks.
// The ends are byte offsets, resolved before anything changes: removing text next to
// stray bytes can join them into one character, which moves the code-point columns
// after it, so a column looked up after a deletion can name other bytes.
class ReplaceBytesCommand final : public EditCommand, public LineCursor {
 public:
  ReplaceBytesCommand() = default;
  ReplaceBytesCommand(BytePos start, BytePos end, std::string text)
      : Start(start), End(end), Text(std::move(text)) {}
  // Resolves code-point columns against the text as it stands now.
  static std::unique_ptr<ReplaceBytesCommand> AtColumns(const buffer::Buffer& buf, int64_t startLine,
                                                        int64_t startCol, int64_t endLine, int64_t endCol,
                                                        std::string text);
  void Apply(buffer::Buffer& buf) override;
  void Undo(buffer::Buffer& buf) override;
  // Also true when the text already held exactly Text there.
  bool Noop() const override { return !applied_; }
  CursorPos RedoCursor() const override { return redoAt_; }
  CursorPos UndoCursor() const override { return undoAt_; }
  // Brings the range into the document: a start line outside it makes the command
  // change nothing (false); an end before the start makes it an insertion at the start;
  // an end past the document ends at the end of its last line.
  bool Normalize(const buffer::Buffer& buf);

  BytePos Start;
  BytePos End;
  std::string Text;
  std::vector<buffer::Line> Old;  // kept: the lines Start.Line to End.Line

 private:
  bool applied_ = false;
  int64_t newLines_ = 0;
  CursorPos undoAt_;
  CursorPos redoAt_;
};

// A replacement given in code-point columns.
struct ColumnEdit {
  int64_t StartLine = 0;
  int64_t StartCol = 0;
  int64_t EndLine = 0;
  int64_t EndCol = 0;
  std::string Text;
};

// Byte-exact commands for edits ordered from the end of the document to its start, all
// resolved against the text as it stands. Applied in the order returned, no command
// moves a place another still has to use: a range that reaches into the edit after it
// is cut at that edit's start.
std::vector<std::unique_ptr<ReplaceBytesCommand>> ResolveBackToFront(const buffer::Buffer& buf,
                                                                     const std::vector<ColumnEdit>& edits);

// Cuts text at every "\n" (nothing else): the empty text is one empty piece and a text
// ending in "\n" ends with an empty piece.
std::vector<std::string_view> SplitPieces(std::string_view text);

}  // namespace zuv::undo
