// How buffer lines become screen rows: wrapped segments, hidden lines, and phantom rows
// (deleted lines, fillers, notes) above a line. Built lazily, and after edits caught up
// from the buffer's change ring instead of rebuilt. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer/buffer.h"
#include "core/diff/diff.h"

namespace zuv::ui {

// One screen row. Rows after the end carry bufLine n, n+1, ...; nextCol is 0 on a
// line's last segment; phantom is −1 for text rows and rows after the end.
struct editorRow {
  int64_t bufLine = 0;
  int64_t startCol = 0;
  int64_t nextCol = 0;
  int64_t phantom = -1;
  friend bool operator==(const editorRow&, const editorRow&) = default;
};

// What a layout was built for: identities (ids and generations, never addresses).
struct rowLayoutKey {
  uint64_t buf = 0;      // buffer::Buffer::Id
  uint64_t lines = 0;    // the line list's storage generation
  int64_t n = 0;
  uint64_t version = 0;
  uint64_t overlay = 0;  // 0: none
  uint64_t visible = 0;  // generation of the visible-line list; 0: every line visible
  int64_t visN = 0;
  uint64_t phantomGen = 0;
  bool wrap = false;
  bool words = false;    // zero unless wrapping
  int64_t width = 0;     // zero unless wrapping
  int64_t tabW = 4;
  friend bool operator==(const rowLayoutKey&, const rowLayoutKey&) = default;
};

// A wrapped row count and the very line it was measured for.
struct lineRowsMemo {
  buffer::Line text;
  int64_t rows = 0;
};

// Phantom rows keyed by line (the key n: after the last line).
using PhantomMap = std::map<int64_t, int64_t>;

class rowLayout {
 public:
  // lines must stay alive while the layout answers for them (the pane asks only for
  // the layout whose key matches its current document).
  const buffer::LineList* lines = nullptr;
  bool wrap = false;
  bool words = false;
  int64_t width = 1;
  int64_t tabW = 4;
  std::shared_ptr<const std::vector<int>> visible;  // ascending; null: all lines
  PhantomMap phantoms;
  PhantomMap notes;
  std::map<int64_t, std::string> labels;
  std::map<int64_t, std::vector<diff::SideLine>> deleted;
  rowLayoutKey key;

  // Row starts per visible line plus one; built on first need.
  bool built() const { return starts_.has_value(); }
  void ensure();
  // Catches up with the buffer's changes; false (and stripped) when it must be rebuilt.
  bool advance(const buffer::Buffer& buf, const rowLayoutKey& next);
  // Re-measures lines [lo, hi) and shifts the starts after them.
  void restart(int64_t lo, int64_t hi);
  // Takes over another layout's memo (same wrap parameters).
  void adoptMemo(rowLayout& other) { memo_ = std::move(other.memo_); }
  const std::vector<lineRowsMemo>& memo() const { return memo_; }
  // Lines measured by wrapLineVisualRows since creation (memo misses).
  int64_t measured() const { return measured_; }

  int64_t n() const { return key.n; }
  int64_t count() const { return visible ? static_cast<int64_t>(visible->size()) : key.n; }
  int64_t visLine(int64_t i) const;

  int64_t textRows(int64_t line);
  std::vector<int64_t> segments(int64_t line) const;
  std::vector<int64_t> phantomSegments(int64_t line, int64_t k) const;
  int64_t phantomRows(int64_t line) const;
  std::pair<editorRow, bool> phantomAt(int64_t line, int64_t k) const;
  int64_t blockRows(int64_t line);
  int64_t maxOffset(int64_t line);
  int64_t visIndex(int64_t line) const;
  int64_t visibleLine(int64_t line) const;
  int64_t startRow(int64_t line);
  int64_t total();
  std::pair<int64_t, int64_t> rowOf(int64_t line, int64_t col);
  std::pair<int64_t, int64_t> rowToTop(int64_t row);
  editorRow rowInBlock(int64_t line, int64_t k);
  std::vector<editorRow> appendRows(std::vector<editorRow> out, int64_t top, int64_t offset, int64_t count);

  // Vertical moves under wrap: the nearest text row delta rows away (phantom rows and
  // rows after the end are skipped); found only when it differs from row.
  std::pair<int64_t, bool> textRowToward(int64_t row, int64_t delta);
  // The row, and whether it shows document text.
  std::pair<int64_t, bool> textRowAt(int64_t row);
  // The column under display column x of a row; past its end the row's last column.
  int64_t colAtX(int64_t row, int64_t x);

 private:
  bool shortcut() const { return !wrap && phantoms.empty(); }
  std::string_view text(int64_t line) const { return (*lines)[static_cast<size_t>(line)].view(); }
  int64_t lineRows(int64_t line, const std::vector<lineRowsMemo>& old, int64_t shift);
  void spliceStarts(int64_t start, int64_t removed, int64_t added);
  void strip() {
    starts_.reset();
    memo_.clear();
  }

  std::optional<std::vector<int64_t>> starts_;
  std::vector<lineRowsMemo> memo_;
  int64_t endRow_ = 0;
  int64_t measured_ = 0;
};

// Widens the dirty line range [lo, hi) by one change, in the newest numbering.
std::pair<int64_t, int64_t> spliceRange(int64_t lo, int64_t hi, int64_t start, int64_t removed, int64_t added);

// Notes keyed k show after line k − 1; under folds they move to the next visible line
// (n after the last); notes after a hidden line are dropped. Returns the phantom counts
// of the surviving notes, empty when none survived.
PhantomMap foldedNotes(const PhantomMap& notes, const std::vector<int>& visible, int64_t n);

}  // namespace zuv::ui
