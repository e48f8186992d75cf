// The engine's front door: option bits, compile options, the compiled expression with
// its pool of matchers, and the capture-index search the highlighter runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "matchwork/deadline.h"
#include "matchwork/memo.h"
#include "matchwork/syntax/code.h"

namespace zuv::matchwork {

class Runner;
struct StartSearchData;
namespace syntax {
struct RuneSummary;
}

// Option bits; the inline option letters are given beside each.
enum RegexOptions : int32_t {
  RegexOptionNone = 0,
  IgnoreCase = 1,               // i
  Multiline = 2,                // m
  ExplicitCapture = 4,          // n
  Singleline = 16,              // s
  IgnorePatternWhitespace = 32, // x
  RightToLeft = 64,             // r
  ECMAScript = 256,             // e
  RE2 = 512,
  Unicode = 1024,               // u
};

struct OptimizationOptions {
  int MaxBacktrackingStackSize = 100000;  // entries; negative means no bound
  int MaxCachedRuneBufferLength = 262144;
  int MaxCachedReplaceBufferLength = 262144;
  int MaxCachedReplacerDataEntries = 16;
  int MaxCachedReplacerDataBytes = 4096;
  bool DisableCharClassASCIIBitmap = false;
};

struct compileConfig {
  int32_t regexOptions = 0;
  OptimizationOptions optimizations;
  bool codeGen = false;
  bool debug = false;
  bool maintainCaptureOrder = false;
};

// Anything Compile accepts after the pattern.
class CompileOption {
 public:
  CompileOption(RegexOptions bits)  // NOLINT: option bits are options
      : apply_([bits](compileConfig& c) { c.regexOptions |= bits; }) {}
  explicit CompileOption(std::function<void(compileConfig&)> fn) : apply_(std::move(fn)) {}
  void applyCompileOption(compileConfig& c) const {
    if (apply_) apply_(c);
  }

 private:
  std::function<void(compileConfig&)> apply_;
};

CompileOption OptionMaintainCaptureOrder();
CompileOption OptionMaxBacktrackingStackSize(int n);

// One group of a search result.
struct CaptureIndex {
  int64_t GroupNumber = 0;
  int64_t RuneIndex = -1;  // -1 when the group took no part
  int64_t RuneLength = 0;
  friend bool operator==(const CaptureIndex&, const CaptureIndex&) = default;
};

inline constexpr const char* kRightToLeftBounds =
    "matchwork: match-start bounds are not supported for right-to-left regexps";

// A compiled expression. Read-only after compilation except MatchTimeout, which the
// caller sets before searching; any number of threads may search it at once.
class Regexp {
 public:
  Regexp() = default;
  Regexp(const Regexp&) = delete;
  Regexp& operator=(const Regexp&) = delete;
  ~Regexp();

  // The time-out of each search; the maximum means never.
  std::chrono::nanoseconds MatchTimeout = kMaxTimeout;

  // The first match at or after `start` (-1: the start in the expression's direction)
  // that starts before `limit` (-1: no limit), as one entry per capture slot written
  // into `out`; `out` is left empty when nothing matches. A memo made by another
  // expression is ignored. A memo keeps what it learned while it sees the same text:
  // the same storage, length and generation. A caller that refills or reallocates its
  // rune buffer must pass a new generation.
  // A summary, when given, must be that of text: it spares the search a scan of the
  // text for the runes every match needs. With tryEveryStart the search tries each
  // start the first runes allow without the start-position aids, which look for the
  // next candidate as far as the text's end: for a few starts under a near limit.
  base::Error FindRunesCaptureIndicesWithMemo(std::span<const int32_t> text, uint64_t generation, int start,
                                              int limit, SearchMemo* memo, std::vector<CaptureIndex>& out,
                                              const syntax::RuneSummary* summary = nullptr,
                                              bool tryEveryStart = false) const;

  // The last rune index at which a match can start; -1 when none can.
  int LastPossibleStart(std::span<const int32_t> text, const syntax::RuneSummary* summary = nullptr) const;
  // LastPossibleStart over summarised texts for a caller that bounds many expressions
  // over each: what the bound needs, written once into the caller's buffer, is all that
  // LastPossibleStartFrom reads of it, instead of the expression's scattered records.
  void AppendStartBound(std::vector<int32_t>& out) const;
  static int LastPossibleStartFrom(const int32_t* record, std::span<const int32_t> text,
                                   const syntax::RuneSummary& summary);
  // Whether anything the record requires occurs in text at a start before `before`
  // (syntax::FlatOccursBefore); true for a record that requires nothing.
  static bool RequiredStartsBefore(const int32_t* record, std::span<const int32_t> text, int before);
  // A fresh memo for this expression; none for right-to-left or program-less ones.
  std::unique_ptr<SearchMemo> NewSearchMemo() const;
  // Runes the searches read to step over a run after a failed leading lookahead; with
  // no search running.
  uint64_t RunSkipReadsForTesting() const;
  // Runes the text-bounded loops read (a run known to the search is stepped over).
  uint64_t LoopReadsForTesting() const;

  const std::string& String() const { return pattern; }
  std::string MarshalText() const { return pattern; }
  // Compiles the text with no option bits and, on success, becomes that expression;
  // on failure the expression stays as it was. Not for use while searches run.
  base::Error UnmarshalText(std::string_view text);

  std::string pattern;
  int32_t options = 0;
  bool debug = false;
  std::map<int, int> caps;
  std::map<std::string, int> capnames;
  std::vector<std::string> capslist;
  int capsize = 0;
  std::shared_ptr<const syntax::Code> code;
  std::shared_ptr<const syntax::Code> quickCode;
  OptimizationOptions optimizations;
  bool noOptimizations = false;  // compiled under the test switch
  // What the start-position searches need, decoded once; null without an analysis.
  std::shared_ptr<const StartSearchData> startSearch;
  // The opcode (One, Notone or Set) when the whole program tests one rune, else -1:
  // such a search is a plain scan, without a matcher.
  int singleRuneOp = -1;
  int singleRuneArg = 0;
  // Runes before a search's start that a match may read (syntax::LookBackReach); -1
  // when unbounded or unknown (a program compiled without its tree).
  int64_t lookBack = -1;

 private:
  friend class Runner;
  base::Error findSingleRune(std::span<const int32_t> text, int start, int limit, SearchMemo* memo,
                             std::vector<CaptureIndex>& out) const;
  Runner* getRunner() const;
  void putRunner(Runner* r) const;

  mutable std::atomic<Runner*> lastRunner{nullptr};
  mutable std::mutex poolMu;
  mutable std::vector<std::unique_ptr<Runner>> pool;
};

base::Result<std::shared_ptr<Regexp>> compile(std::string_view pattern, const std::vector<CompileOption>& opts);

// Compiles a pattern of the engine's dialect with any number of compile options (option
// bits, OptionMaintainCaptureOrder(), OptionMaxBacktrackingStackSize(n)). A rejected
// pattern gives the parser's "error parsing regexp: ..." error.
template <class... Opts>
base::Result<std::shared_ptr<Regexp>> Compile(std::string_view pattern, const Opts&... opts) {
  return compile(pattern, std::vector<CompileOption>{CompileOption(opts)...});
}

// The back half of compile: from a written program to a searchable expression. The
// program is checked first; a program the interpreter cannot run safely is refused
// with an engine fault.
base::Result<std::shared_ptr<Regexp>> CompileProgram(std::string pattern, syntax::Code code,
                                                     const std::vector<CompileOption>& opts);

}  // namespace zuv::matchwork
