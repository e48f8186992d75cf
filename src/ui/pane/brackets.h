// Bracket matching, bracket-pair colours and git scroll marks: the pane's caches and
// the free helpers behind them. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer/buffer.h"
#include "core/buffer/line.h"
#include "core/diff/diff.h"
#include "term/style.h"
#include "ui/surface/scrollbar.h"

namespace zuv::ui {

class rowLayout;

// The cached partner of the bracket at (keyLine, keyCol) for document generation keyGen.
struct bracketMatch {
  bool valid = false;
  int64_t keyLine = 0;
  int64_t keyCol = 0;
  uint64_t keyGen = 0;
  uint64_t keyBuf = 0;  // the document's Id: a re-pointed pane never reuses an answer
  int64_t line = 0;
  int64_t col = 0;
  bool ok = false;
};

struct bracketColorEntry {
  int64_t col = 0;  // character column
  term::Style style = 0;
  friend bool operator==(const bracketColorEntry&, const bracketColorEntry&) = default;
};
// One list per line, in column order; empty when colouring is off.
using bracketColorMap = std::vector<std::vector<bracketColorEntry>>;

// Bracket colours of the whole text by nesting depth, cycling through styles; brackets
// inside strings and //, /* */ comments are skipped. Empty for no styles or no lines.
bracketColorMap computeBracketColorsOf(const buffer::LineList& lines, const std::vector<term::Style>& styles);

// Where the colouring scan stands at the start of a line.
struct bracketScanState {
  int64_t depth = 0;
  char32_t quote = 0;  // the open string's quote; 0 outside strings
  bool block = false;  // inside a /* */ comment
  friend bool operator==(const bracketScanState&, const bracketScanState&) = default;
};

// The colours of one document kept across edits: a line's colours follow from its text
// and the scan state at its start, so an edit rescans from the line before it until an
// unchanged line starts in the state it started in before.
struct bracketColoring {
  bracketColorMap colors;                // one list per line
  std::vector<bracketScanState> starts;  // one per line, then the state after the last
  uint64_t buf = 0;                      // document id; 0: nothing computed
  uint64_t ver = 0;
  std::vector<term::Style> styles;
  uint64_t linesScanned = 0;  // for tests
};

// Brings the colouring up to the document and styles: by its changes since the version
// coloured when the change log still has them, else from the top.
void updateBracketColors(bracketColoring& c, const buffer::Buffer& doc, const std::vector<term::Style>& styles);

struct gitChangeRun {
  int64_t start = 0;
  int64_t end = 0;  // exclusive
  diff::LineChangeKind kind = diff::LineChangeKind::None;
  friend bool operator==(const gitChangeRun&, const gitChangeRun&) = default;
};

// What a change index was built from: identities and counts, never addresses.
struct gitChangeIndexKey {
  uint64_t buf = 0;      // the document's Id
  uint64_t changes = 0;  // generation of the pane's LineChanges
  uint64_t overlay = 0;  // the overlay's id when it is the source
  uint64_t kinds = 0;    // generation of the overlay's kind list
  int64_t n = 0;
  uint64_t version = 0;  // the buffer's version when the overlay is the source
  friend bool operator==(const gitChangeIndexKey&, const gitChangeIndexKey&) = default;
};

struct gitChangeIndex {
  bool valid = false;
  gitChangeIndexKey key;
  std::vector<gitChangeRun> runs;
  std::vector<int64_t> deleted;  // lines with deleted lines shown above, ascending
};

// Runs of equal non-zero kinds.
std::vector<gitChangeRun> changeRuns(const std::vector<diff::LineChangeKind>& kinds);

// Appends a mark of the kind's style and rank, keeping the list ascending and without
// overlaps: the higher rank keeps shared rows, equal styles that touch merge.
void appendGitScrollMark(std::vector<ScrollMark>& marks, int64_t row, int64_t count, diff::LineChangeKind kind);
// A deletion mark over the deleted rows shown above the line.
void appendDeletedScrollMark(std::vector<ScrollMark>& marks, rowLayout& layout, int64_t line);
// The marks of an index in layout rows.
std::vector<ScrollMark> scrollMarksOf(const gitChangeIndex& idx, rowLayout& layout);

}  // namespace zuv::ui
