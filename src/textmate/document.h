// A tokenized document: the lines of one text with the rule state at the start of each
// line, materialized lazily from the top. Line results are cached by (text, start
// state); an edit re-tokenizes only until the states below it agree with the saved
// ones again; lines cut by the time budget are retried (at most three times in a row).
// A line stopped for patterns not compiled yet (options with a compiler) gives no state:
// the lines below it wait until a later call finds the patterns ready.
//
// The lines are shared handles (no text is copied in; a long line past the rune limit
// is kept by its length alone, KeptLines), and the start states live in one
// list whose entries past an edit are the saved states of the lines there: an edit
// splices only its own range, and re-tokenizing adopts the saved entries in place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fifo_cache.h"
#include "core/buffer/line.h"
#include "textmate/grammar.h"

namespace zuv::textmate {

inline constexpr int64_t kDocumentCacheCapacity = 20000;

// A line's result as the document keeps it: one shared record per tokenization, so a
// caller can key its own per-line data by the record's identity.
using LineResultPtr = std::shared_ptr<const LineResult>;

class Document {
 public:
  // A null grammar gives every line an empty result.
  Document(std::shared_ptr<Grammar> grammar, TokenizeOptions options);

  size_t Len();
  void SetLines(std::vector<buffer::Line> lines);
  void SetLines(const std::vector<std::string>& lines);
  void SetLines(std::initializer_list<std::string_view> lines);
  // Replaces [start, end) by the new lines; "textmate: invalid document line range".
  base::Error ReplaceLines(int64_t start, int64_t end, std::vector<buffer::Line> lines);
  base::Error ReplaceLines(int64_t start, int64_t end, const std::vector<std::string>& lines);
  base::Error ReplaceLines(int64_t start, int64_t end, std::initializer_list<std::string_view> lines);
  // Not ok either when a line above waits for its patterns.
  std::pair<LineResult, bool> Line(int64_t index);
  // The same line as the shared record (never null when ok): a cached line answers
  // with the very record it answered before.
  std::pair<LineResultPtr, bool> SharedLine(int64_t index);
  // line may equal Len() (the state after the last line); line 0 is an absent state.
  std::pair<StatePtr, bool> StateAt(int64_t line);
  int64_t MaterializedLines();
  // Whether the last call stopped at a line whose patterns are not compiled yet.
  bool WaitingForPatterns();

  // Line tokenizations that reached the grammar (cache misses).
  int64_t tokenizationsForTesting();
  // Saved start states copied or moved by edits and by adopting saved states.
  int64_t stateCopiesForTesting();
  void setCacheCapacityForTesting(int64_t n);
  int64_t cachedResultsForTesting();

 private:
  struct cacheEntry {
    buffer::Line line;
    StatePtr state;  // compared by identity; held so the identity stays unique
    LineResultPtr result;
  };

  // Line i of lines_ from state.
  LineResultPtr tokenizeLocked(int64_t i, const StatePtr& state);
  // Line i takes a new version in an edit that keeps the line count.
  void noteTypedLocked(int64_t i);
  // Materializes the states up to line; false when a line above waits for patterns.
  bool reachLocked(int64_t line);
  void appendStateLocked(int64_t i, const LineResult& r);
  void setLinesLocked(std::vector<buffer::Line> lines);
  base::Error replaceLinesLocked(int64_t start, int64_t end, std::vector<buffer::Line> lines);
  void replaceMaterializedResultLocked(int64_t i, const LineResult& r);
  void noteResultLocked(int64_t i, const LineResult& r);
  void retryPartialStateLocked();
  void cutLocked(int64_t known);
  void dropTailLocked() { cutLocked(known_); }

  std::mutex mu_;
  std::shared_ptr<Grammar> grammar_;
  TokenizeOptions options_;
  KeptLines lines_;
  // Entries [0, known_) are start states; with a tail, entries [tail_, states_.size())
  // are the saved states of those lines from before the last edit, still to be
  // confirmed, and entries between are placeholders. Without a tail the list ends at
  // known_. known_ is the number of materialized states, at least 1.
  std::vector<StatePtr> states_{nullptr};
  int64_t known_ = 1;
  int64_t tail_ = -1;  // -1: no tail
  int64_t stateCopies_ = 0;
  int64_t cacheCapacity_ = kDocumentCacheCapacity;
  // The cached results by line text and start state, first in, first out.
  base::FifoCache<cacheEntry> cache_;
  // Lines typed into: each key's version of a line is asked for again only if undo
  // brings it back, so the result cached for one version is put in the place of the
  // previous version's. Edits that keep the line count (a key, or a key at several
  // cursors) type into the lines whose handles they change; any other edit forgets
  // them. Per line, `made` is its last version and, once tokenized, the place of its
  // result; `replaced` is that place for the version the edit replaced. The most
  // recently typed lines come last; at most kTypedLines are followed.
  struct typedVersion {
    int64_t at = -1;
    buffer::Line text;  // held, so that the entry at `at` is known by its handle
    StatePtr state;
  };
  struct typedLine {
    int64_t line = -1;
    typedVersion made, replaced;
  };
  static constexpr size_t kTypedLines = 64;
  std::vector<typedLine> typed_;
  int64_t partialState_ = 0;
  int64_t partialRetries_ = 0;
  int64_t retryLine_ = -1;
  int64_t tokenizations_ = 0;
  bool waiting_ = false;
};

}  // namespace zuv::textmate
