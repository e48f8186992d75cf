// The line tokenizer's records: tokens with their interned scope stacks, options
// (time budget, line limits) and the result of one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/buffer/line.h"
#include "textmate/scope_stack.h"
#include "textmate/state_stack.h"

namespace zuv::textmate {

struct Token {
  int64_t Start = 0;
  int64_t End = 0;  // exclusive
  // Root first; shared with every token of the same stack, read-only.
  std::shared_ptr<const std::vector<std::string>> Scopes;
  ScopeStackPtr ScopeStack;

  TokenCategory Category() const;
};

class PatternCompiler;

struct TokenizeOptions {
  std::chrono::nanoseconds TimeLimit{0};  // 0 or less: no budget
  int64_t MaxLineBytes = 0;              // 0 or less: no limit
  int64_t MaxLineRunes = 0;              // 0 or less: no limit
  // With a compiler, a line that reaches patterns not compiled yet asks it for them and
  // stops there (StopCompiling). Without, they are compiled on the calling thread, and
  // never under the grammar's lock.
  std::shared_ptr<PatternCompiler> Compiler;
  // The line's code points when the caller knows them (a long line's column marks):
  // a line past the rune limit is then not counted again, nor read, so its text may be
  // left out. Below 0: unknown.
  int64_t LineRunes = -1;
};

// A line the tokenizer leaves whole (one token) for its length: its code points, else
// −1. Such a line's result costs nothing to make again, and caches keyed by its text
// would hash (and some copy) all of it on every key typed into it.
int64_t PastLineLimit(const buffer::Line& line, const TokenizeOptions& o);
bool PastLineLimit(std::string_view line, const TokenizeOptions& o);

// The lines a document keeps, a handle and a bit each. A long line past the rune limit
// is kept as its code points alone: that is all its one token is made of, and a handle
// held here would make every key typed into it copy the whole line (a document line is
// changed in place only when nothing else holds it).
class KeptLines {
 public:
  KeptLines() = default;
  KeptLines(std::vector<buffer::Line> lines, const TokenizeOptions& o);
  size_t size() const { return lines_.size(); }
  // The line; empty for one kept by its length.
  const buffer::Line& text(size_t i) const;
  // The code points of a line kept by its length; −1 for one kept whole.
  int64_t runes(size_t i) const;
  // Line i here and line j of o tokenize alike: the same text, or lines past the limit
  // of as many code points.
  bool same(size_t i, const KeptLines& o, size_t j) const {
    return byLength_[i] == o.byLength_[j] && lines_[i] == o.lines_[j];
  }
  friend bool operator==(const KeptLines& a, const KeptLines& b) {
    return a.byLength_ == b.byLength_ && a.lines_ == b.lines_;
  }
  // Lines [pos, pos + remove) become those of with; what follows shifts once.
  void splice(size_t pos, size_t remove, KeptLines with);

 private:
  std::vector<buffer::Line> lines_;  // one kept by its length holds its code points, 8 bytes
  std::vector<bool> byLength_;
};

enum StopReason : uint8_t { StopNone = 0, StopTimeLimit = 1, StopLineLimit = 2, StopCompiling = 3 };
const char* String(StopReason r);

struct LineResult {
  std::vector<Token> Tokens;
  StatePtr RuleStack;
  bool Stopped = false;
  StopReason StoppedReason = StopNone;
  int64_t StoppedAt = 0;
};

// Compile-and-retry rounds of one line without a compiler; past them the rest is
// compiled under the lock.
inline constexpr int kMaxCompileRounds = 64;

// Nested re-scans of captures that carry patterns stop at this depth.
inline constexpr int kMaxCaptureScanDepth = 32;

// The clock the time budget reads; tests install a fake one (nullptr: the real clock).
using TokenizerClock = std::function<std::chrono::steady_clock::time_point()>;
void SetTokenizerClockForTesting(TokenizerClock clock);

}  // namespace zuv::textmate
