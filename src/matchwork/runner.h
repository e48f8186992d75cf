// A matcher: the mutable state of one search of one text with one compiled expression.
// It owns the backtracking, group and crawl stacks and a capture record, and is reused
// from search to search through the expression's pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "matchwork/capture.h"
#include "matchwork/deadline.h"
#include "matchwork/syntax/code.h"

namespace zuv::matchwork {

class Regexp;
class SearchMemo;

inline constexpr const char* kStackExceeded = "matchwork: maximum backtracking stack size exceeded";
// The error of a search whose backtracking stack hit its bound.
const base::Error& ErrMaxBacktrackingStack();

class Runner {
 public:
  Runner(const Regexp* re, const syntax::Code* code) : re(re), code(code) {}

  // The scan loop in capture-index mode: tries start positions from `start` in the
  // program's direction; limit -1 means none. `matched` tells whether slot 0 of the
  // record holds the match.
  base::Error scan(std::span<const int32_t> text, int textstart, int start, int limit,
                   std::chrono::nanoseconds timeout, bool& matched);

  // Forgets the text (the matcher goes back to its pool).
  void release();

  base::Error CheckTimeout() const;
  bool IsBoundary(int index) const;
  bool IsECMABoundary(int index) const;
  bool TryMatchGrapheme(bool rightToLeft);

  const Regexp* re;
  const syntax::Code* code;
  bool ignoreTimeout = false;
  bool rightToLeft = false;
  bool caseInsensitive = false;
  int Runtextstart = 0;
  std::span<const int32_t> Runtext;
  int Runtextpos = 0;
  int Runtextend = 0;
  std::vector<int> runtrack;
  int Runtrackpos = 0;
  std::vector<int> runstack;
  int Runstackpos = 0;
  std::vector<int> runcrawl;
  int runcrawlpos = 0;
  int runtrackcount = 0;
  std::unique_ptr<Match> runmatch;
  std::chrono::nanoseconds timeout{};
  fasttime deadline = 0;
  int codepos = 0;
  const int* codes = nullptr;
  int codesLen = 0;
  int storageLimit = 0;
  SearchMemo* memo = nullptr;
  std::span<const int32_t> memoSlots;
  // Tries every start the leading filter allows, without the start-position aids (see
  // Regexp::FindRunesCaptureIndicesWithMemo).
  bool tryEveryStart = false;
  int noMatchBefore = 0;
  // The program position of a leading lookahead whose failure lets the scan skip a run
  // (-1: none), and whether the current attempt failed there.
  int runSkipLook = -1;
  bool lookFailed = false;
  // Runes read to step over such runs, over the runner's life.
  uint64_t runSkipReads = 0;

  // The last maximal run [from, to) a text-bounded loop instruction read in the scan
  // numbered epoch: tries from later starts inside it end there without reading it again.
  struct loopRun {
    uint64_t epoch = 0;
    int from = 0;
    int to = 0;
  };
  uint64_t scanEpoch = 0;
  std::vector<loopRun> loopRuns;
  // Program positions whose loop read a long run in this scan (SearchMemo::kLongRun),
  // for the memo to keep; and runes the loops read, over the runner's life.
  std::vector<int> longRuns;
  uint64_t loopReads = 0;
  loopRun& loopRunAt(int pos) {
    if (static_cast<size_t>(pos) >= loopRuns.size()) loopRuns.resize(static_cast<size_t>(codesLen) + 1);
    return loopRuns[static_cast<size_t>(pos)];
  }

 private:
  friend struct Interpreter;

  void initMatch();
  // Grows the stacks whose room fell under storageLimit; false when the backtracking
  // stack has reached its bound.
  bool ensureStorage();
  base::Error execute();
  void tidyMatch();
  // The memo's runs of its text become this scan's, and this scan's long ones the memo's.
  void takeMemoRuns();
  void keepLongRuns();
  void resetStacks() {
    Runtrackpos = static_cast<int>(runtrack.size());
    Runstackpos = static_cast<int>(runstack.size());
    runcrawlpos = static_cast<int>(runcrawl.size());
  }

  // Whether the last run stopped on a frame or value that no program of the writer can
  // produce (an engine fault).
  bool fault_ = false;
};

}  // namespace zuv::matchwork
