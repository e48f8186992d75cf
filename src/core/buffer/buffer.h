// One open document: its lines, line ending, save-time cleaning options, dirty flag,
// what was last seen on disk, and a log of the last 64 line-level changes.
//
// Consumers that keep per-line state catch up edit by edit: they remember the buffer's
// Id() and the Version() they synchronised to, and call ChangesSince; when it returns
// false (or the Id differs) they rebuild from Lines(). For each visited change, lines at
// and after Start + Removed move by Added − Removed, and lines Start to
// Start + Added − 1 are new.
#pragma once

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "core/buffer/line.h"

namespace zuv::buffer {

// The Removed lines that began at Start before the change were replaced by the Added
// lines that begin at Start after it.
struct Change {
  int64_t Start = 0;
  int64_t Removed = 0;
  int64_t Added = 0;
  friend bool operator==(const Change&, const Change&) = default;
};

inline constexpr int kRingSize = 64;

class Buffer {
 public:
  Buffer();  // one empty line
  Buffer(const Buffer& o);
  Buffer& operator=(const Buffer& o);
  Buffer(Buffer&& o) noexcept;
  Buffer& operator=(Buffer&& o) noexcept;

  // Unique per buffer object for the whole run (a copy gets a new one); consumers use it
  // to tell which buffer they mirror.
  uint64_t Id() const { return id_; }

  // The lines, without line-end characters: byte strings, UTF-8 expected, never validated.
  const LineList& Lines() const { return lines_; }
  int64_t LineCount() const { return static_cast<int64_t>(lines_.size()); }

  bool Dirty = false;
  bool InsertFinalNewline = false;      // saving makes the text end with a line ending
  bool ShowTrailingNewline = false;     // the end of the text is shown as a final empty line
  bool TrimTrailingWhitespace = false;  // saving strips spaces and tabs at line ends
  std::string LineEnding;               // "\n" or "\r\n"; empty counts as "\n"
  // The file has no write permission bit, or this process may not write it.
  bool ReadOnlyOnDisk = false;
  // The file belongs to another user, whom a file this process creates cannot be
  // given: replacing it would change its owner.
  bool ForeignOwnerOnDisk = false;

  uint64_t Version() const { return version_; }

  // Visits, oldest first, the changes after version since. False (nothing visited) when
  // since is above the version or more than 64 changes behind: the reader must rebuild.
  template <class Visit>
  bool ChangesSince(uint64_t since, Visit&& visit) const {
    uint64_t v = version_;
    if (since > v || v - since > kRingSize) return false;
    for (uint64_t k = since + 1; k <= v; ++k) visit(static_cast<const Change&>(ring_[(k - 1) % kRingSize]));
    return true;
  }

  // Replace one line; out of range does nothing. Dirty is left alone.
  void SetLine(int64_t index, Line text);
  void SetLine(int64_t index, std::string_view text) { SetLine(index, Line(text)); }
  // Replaces `removed` bytes at byte `at` of one line by `insert`, recorded as SetLine
  // records; out of range does nothing. A line no one else holds is changed where it
  // lies (Line::EditInPlace). Dirty is left alone.
  void EditLine(int64_t index, size_t at, size_t removed, std::string_view insert);
  // The list becomes the lines (a new storage generation). Dirty is left alone.
  void SetLines(LineList lines);
  // Replaces removeCount lines at start by newLines (which may share storage with
  // Lines()). start outside 0 … count does nothing. Dirty is left alone.
  void Splice(int64_t start, int64_t removeCount, std::span<const Line> newLines);
  void InsertLine(int64_t index, Line text);  // index = count appends; sets Dirty
  void InsertLine(int64_t index, std::string_view text) { InsertLine(index, Line(text)); }
  void DeleteLine(int64_t index);  // sets Dirty
  // Inserts before column col (0 … length); sets Dirty.
  void InsertRune(int64_t line, int64_t col, char32_t r);
  // Removes the code point at col (0 … length − 1); sets Dirty.
  void DeleteRune(int64_t line, int64_t col);
  // Below 0 gives 0, count or more gives count − 1 (−1 on an empty list).
  int64_t ClampLine(int64_t line) const;
  bool LineEndingChanged() const;
  // Replaces the document: line ending detected, lines split, Dirty cleared.
  void SetText(std::string_view text);
  // The lines a save writes, after the cleaning options.
  LineList CleanedLines() const;

  // Reads a regular file into the buffer (SetText, then the disk information); on
  // error the buffer is unchanged. Anything but a regular file is refused, and so is a
  // file larger than LoadLimit() or than the memory it turns out to need (the error
  // carries a TooLargeToLoad).
  base::Error LoadFile(const std::string& path);
  // Writes the cleaned lines atomically: a temporary file in the target's folder is
  // written, synced, given the target's permission bits and owner, and renamed over it.
  // A file with several hard links, or one whose owner a new file could not keep, is
  // written in place instead, so every name and the owner stay: a synced copy of the
  // old bytes is made beside it first (".<name>.zuv-<n>.bak", readable by the file's
  // group and others as the file is) and removed once the write succeeded; a failed
  // write puts the old bytes back (when that fails too, the error names the copy), and
  // one cut off by the end of the process leaves the copy for InterruptedSaveCopies.
  // When the process may not write such a file, its own gets the owner's write bit for
  // the write; another user's is replaced by the rename and so changes owner (the
  // caller asks first: ReadOnlyOnDisk, ForeignOwnerOnDisk).
  // Symbolic links on the path are followed; anything but a regular file or a missing
  // path is refused (base::IsNotRegularFile). SIGTERM and SIGHUP wait for the save.
  // On error nothing changes, except that old bytes put back are recorded as the disk
  // state when the disk held what was last recorded.
  base::Error SaveFile(const std::string& path);
  // True when the file's modification time or size differs from the last load or save;
  // false when nothing was recorded or the file cannot be examined.
  bool DiskChanged(const std::string& path) const;
  bool DiskInfoSet() const { return diskInfoSet_; }
  std::chrono::nanoseconds DiskModTime() const { return diskModTime_; }  // since the epoch
  int64_t DiskSize() const { return diskSize_; }

 private:
  // The document becomes the lines split from a text (LineEnding already set).
  void adoptLines(LineList lines, bool endsWithNewline);
  base::Error loadPacked(int fd, const std::string& path, int64_t limit);
  void Record(Change c);
  void RecordDiskInfo(const std::string& path, const struct stat& st);
  // A save to target succeeded: clean, with the disk information of the new file.
  void savedTo(const std::string& target);

  uint64_t id_;
  LineList lines_;
  std::string savedLineEnding_;
  std::chrono::nanoseconds diskModTime_{0};  // since the epoch
  int64_t diskSize_ = 0;
  bool diskInfoSet_ = false;
  uint64_t version_ = 0;
  std::array<Change, kRingSize> ring_{};
};

// How the process stands to files on disk; tests act as another user through it.
struct DiskAccess {
  bool (*Writable)(const char* path) = nullptr;   // access(path, W_OK) succeeds
  bool (*MayOwn)(unsigned uid, unsigned gid) = nullptr;  // a new file can be given them
  bool (*Mine)(unsigned uid) = nullptr;  // the process runs as that user
};
// Null members use the real checks.
void SetDiskAccessForTesting(DiskAccess access);

// Points of a save where a test may stop it, or make it fail.
enum class SaveStep {
  TempWriting,  // the new file beside the target holds part of the text
  TempWritten,  // it holds all of it, synced; the rename comes next
  CopyWriting,  // in place: part of the copy of the old bytes is written
  CopyMade,     // in place: the copy is complete, synced and named for the file
  Writing,      // in place: part of the new text (or of a restored copy) is over the old
  Written,      // in place: the new text is complete and synced; the copy goes next
};
// Called at each step on the saving thread; a nonzero errno fails the step as a system
// call would. Null: no hook.
using SaveStepHook = int (*)(SaveStep step);
void SetSaveStepHookForTesting(SaveStepHook hook);

// Splits text at line feeds, dropping one carriage return before each; a final line
// feed starts no further line; the empty text gives an empty list.
LineList SplitLines(std::string_view text);

// Why a file was not loaded: its size, and the limit it passed (0 when the memory ran
// out while reading it).
struct TooLargeToLoad : base::ErrorDetail {
  int64_t Size = 0;
  int64_t Limit = 0;
  TooLargeToLoad(int64_t size, int64_t limit) : Size(size), Limit(limit) {}
};
inline const TooLargeToLoad* AsTooLargeToLoad(const base::Error& err) { return err.As<TooLargeToLoad>(); }

// The largest file LoadFile reads: a fixed ceiling, lowered to a share of the memory
// the process may still take (what the system has available and what its address
// space and data limits leave).
int64_t LoadLimit();
// Tests: the limit LoadLimit gives (0: the real one again).
void SetLoadLimitForTesting(int64_t bytes);
// The bytes of a regular file, refused as LoadFile refuses a file too large.
base::Result<std::string> ReadWithinLoadLimit(const std::string& path);

// "\r\n" when the first 65536 bytes hold a CR LF pair, else "\n".
std::string DetectLineEnding(std::string_view text);

// Guesses the indentation from the first 200 lines: {use tabs, width}. Width 0
// without tabs means no decision.
struct Indent {
  bool UseTabs = false;
  int Width = 0;
  friend bool operator==(const Indent&, const Indent&) = default;
};
Indent DetectIndent(const LineList& lines);

}  // namespace zuv::buffer
