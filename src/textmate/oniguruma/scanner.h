// The pattern scanner: of a list of grammar patterns, which matches earliest in a line
// at or after a position. Patterns are translated, compiled into their anchor variants
// once per grammar (the pattern cache) and searched with per-pattern result caches
// keyed by the scanner text's id. Problems never fail a scanner: the pattern stops
// matching (or misses one search) and a diagnostic is reported.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "matchwork/memo.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/required.h"

namespace zuv::textmate::oniguruma {

// One group of a match in code points, end exclusive; (-1, -1) when it took no part.
struct Capture {
  int64_t Start = -1;
  int64_t End = -1;
  friend bool operator==(const Capture&, const Capture&) = default;
};

// A line as the scanner searches it: its code points, decoded once as the buffer
// decodes lines (one code point per invalid byte), and a process-unique id.
class String {
  std::vector<int32_t> decoded_;  // empty for a prefix

 public:
  explicit String(std::string_view text);
  // The first `runes` code points of line, as a capture's nested scan searches them: a
  // view of line's code points with a summary derived from line's. line must outlive it.
  String(const String& line, int64_t runes);
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  ~String();

  int64_t Len() const { return int64_t(runes.size()); }

  std::span<const int32_t> runes;
  uint64_t id = 0;
  // The text searched before this one that ends as this one does: from rune `from` on,
  // this text's runes are that one's from `from - shift` on (id 0: none). A search here
  // takes what the scanners learned there about starts that far from the change.
  struct Earlier {
    uint64_t id = 0;
    int64_t from = 0;
    int64_t shift = 0;
  };
  Earlier earlier;
  // Marks this text as following the text with id `before` and those runes when they
  // share an ending of at least kMinSharedEnding runes, as a line does its version
  // before a key.
  void Follow(uint64_t before, std::span<const int32_t> runes);
  static constexpr int64_t kMinSharedEnding = 16;
  // Where each rune last occurs: every pattern's required-rune check reads it.
  matchwork::syntax::RuneSummary summary;

  // A search result over this text that any scanner holding the same compiled pattern
  // may use: from start, the first match (none: failed, nothing from start to the end).
  // A line is scanned by one scanner per rule on its way, and most of them hold the
  // comment, string and number patterns, each of which would otherwise search the line
  // again from each token.
  // Whether a result for key holds for a search from start; if so, out is set to it.
  bool sharedResult(uint64_t key, int64_t start, std::vector<Capture>& out) const;
  void shareResult(uint64_t key, int64_t start, const std::vector<Capture>& captures) const;
  // A search that ran up to a scanner's best match so far and found nothing there: no
  // match for key starts from start up to end. Another scanner holding the pattern
  // starts its own search from end, or passes over it when its best match starts first
  // (a call lookahead tried at every word of a line by each rule's list, else).
  bool sharedMiss(uint64_t key, int64_t start, int64_t& from, int64_t& end) const;
  void shareMiss(uint64_t key, int64_t start, int64_t end) const;
  // Searches answered, in whole or in part, by a result or a miss shared.
  uint64_t sharedHitsForTesting() const { return sharedHits_; }
  // Searches the earlier text answered for (see Earlier).
  uint64_t earlierAnswersForTesting() const { return earlierAnswers_; }

 private:
  struct sharedSearch {
    uint64_t key = 0;  // the pattern's id and variant
    uint64_t gen = 0;  // the text's generation; another one: the slot is empty
    int64_t start = 0;
    uint32_t at = 0, count = 0;  // the groups in sharedGroups_; none: failed
    int64_t end = 0;             // of a miss (see shareMiss)
  };
  // Misses are kept under their pattern's key with this bit set: pattern ids are counted
  // up from 1, and never reach it.
  static constexpr uint64_t kMissKey = uint64_t(1) << 63;
  sharedSearch& slotToFill(uint64_t key) const;
  // Storage a text leaves to the next one on its thread (see scanner.cpp).
  struct spareShared;
  void takeSpareShared();
  size_t sharedSlot(uint64_t key) const;
  mutable std::vector<sharedSearch> shared_;
  // Every shared result's groups, appended: one buffer per text instead of one each.
  mutable std::vector<Capture> sharedGroups_;
  uint64_t sharedGen_ = 0;
  mutable size_t sharedCount_ = 0;
  mutable uint64_t sharedHits_ = 0;
  mutable uint64_t earlierAnswers_ = 0;
  friend class OnigScanner;
};

namespace DiagnosticKind {
inline constexpr const char* UnsupportedSyntax = "unsupported_syntax";
inline constexpr const char* CompileError = "compile_error";
inline constexpr const char* RegexPanic = "regex_panic";
inline constexpr const char* MatchTimeout = "match_timeout";
inline constexpr const char* MatchError = "match_error";
}  // namespace DiagnosticKind

struct Diagnostic {
  std::string Kind;
  int64_t PatternIndex = 0;
  std::string Pattern;
  std::string Translated;
  std::string Message;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Search flags; the tokenizer passes 0.
inline constexpr uint8_t FindNoStartAnchor = 1;
inline constexpr uint8_t FindNoEndAnchor = 2;
inline constexpr uint8_t FindNoSearchStartAnchor = 4;

inline constexpr std::chrono::milliseconds kMatchTimeout{20};
inline constexpr int64_t kPatternCacheLimit = 8192;

// One translated pattern with its compiled anchor variants; immutable and shared.
struct compiledPattern {
  uint64_t id = 0;  // process-unique: shared search results are keyed by it
  std::string source;
  std::string translated;
  std::chrono::nanoseconds timeout{0};
  bool hasA = false, hasG = false, hasZ = false;
  bool broken = false;
  // Indexed by variant mask: 1 "\A", 2 "\G", 4 "\z"/"\Z" can match.
  std::array<std::shared_ptr<matchwork::Regexp>, 8> variants;
  std::vector<Diagnostic> compileDiagnostics;

  int variantKey(int mask) const;
};

std::shared_ptr<const compiledPattern> newCompiledPattern(std::string_view source, std::chrono::nanoseconds timeout);
bool containsAnchor(std::u32string_view text, char32_t letter);
std::u32string neutralizeAnchors(std::u32string_view text, std::u32string_view letters);

// The compiled patterns of one grammar, by text; emptied whole when full.
class PatternCache {
 public:
  explicit PatternCache(int64_t limit = kPatternCacheLimit) : limit_(limit) {}
  std::shared_ptr<const compiledPattern> get(std::string_view source, std::chrono::nanoseconds timeout);
  // The sources the cache does not hold for this timeout, in order.
  std::vector<std::string> missing(const std::vector<std::string>& sources, std::chrono::nanoseconds timeout) const;
  size_t size() const;
  // Patterns compiled through this cache (misses).
  uint64_t compilesForTesting() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, int64_t>, std::shared_ptr<const compiledPattern>> patterns_;
  int64_t limit_;
  uint64_t compiles_ = 0;
};
std::shared_ptr<PatternCache> NewPatternCache();

struct scannerConfig {
  std::chrono::nanoseconds matchTimeout = kMatchTimeout;
  std::function<void(const Diagnostic&)> diagnosticHandler;
  std::shared_ptr<PatternCache> patternCache;
};
using ScannerOption = std::function<void(scannerConfig&)>;
ScannerOption WithDiagnosticHandler(std::function<void(const Diagnostic&)> fn);
ScannerOption WithPatternCache(std::shared_ptr<PatternCache> cache);

struct FindResult {
  int64_t index = 0;
  bool found = false;
};

class OnigScanner {
 public:
  OnigScanner(const std::vector<std::string>& patterns, const std::vector<ScannerOption>& options = {});
  ~OnigScanner();
  OnigScanner(const OnigScanner&) = delete;
  OnigScanner& operator=(const OnigScanner&) = delete;

  size_t Len() const { return patterns_.size(); }
  // Runes before a search's start that any of its patterns may read; -1: no bound.
  int64_t LookBack() const { return lookBack_; }

  // The earliest match at or after start (ties: the lower pattern index). The groups
  // are written into out (replaced); empty when nothing matches.
  FindResult FindNextMatchInto(const String* text, int64_t start, uint8_t flags, std::vector<Capture>& out);

  std::vector<Diagnostic> Diagnostics() const;
  const compiledPattern& patternForTesting(size_t i) const { return *patterns_[i]; }
  // Start limits worked out from a text's runes (not moved from the text before).
  uint64_t boundsMadeForTesting() const { return boundsMade_; }
  // Makes the searches of chosen patterns fail with the returned error (none: search).
  std::function<base::Error(size_t index)> searchErrorForTesting;

  // The last result of one pattern and variant for one scanner text.
  struct cachedSearch {
    uint64_t inputID = 0;
    int64_t start = 0;
    bool failed = false;
    bool valid = false;
    std::vector<Capture> captures;
    uint64_t missInputID = 0;
    int64_t missStart = 0, missEnd = 0;
    std::unique_ptr<matchwork::SearchMemo> memo;
    bool memoMade = false;
  };

 private:

  base::Error match(const matchwork::Regexp& re, const String& text, int64_t start, int64_t limit,
                    matchwork::SearchMemo* memo, std::vector<Capture>& out, bool tryEveryStart = false);
  // Fewer starts than this before a change are tried one by one (tryEveryStart).
  static constexpr int64_t kFewStarts = 16;
  void addDiagnostic(const Diagnostic& d);

  // Where a pattern can last start in one scanner text, for the variant last searched,
  // and what searching it needs: the loop reads these side by side, not the patterns.
  struct startLimit {
    uint64_t inputID = 0;
    int64_t limit = 0;
    uint32_t record = 0;     // the variant's bound record in boundRecords_
    uint8_t variant = 0xff;  // none yet
    // The last start the variant's requirements allow in the text (-1: unmet), which a
    // failed search may have lowered limit under.
    int64_t required = -1;
    const matchwork::Regexp* re = nullptr;  // the variant, owned by patterns_
    uint64_t id = 0;                        // the pattern's
  };
  enum : uint8_t { kHasA = 1, kHasG = 2, kHasZ = 4, kSkip = 8 };
  static constexpr uint32_t kNoRecord = UINT32_MAX;
  uint32_t boundRecord(size_t i, int variant);
  // What a pattern's searches of text.earlier say about a search of text from start:
  // from (-1: nothing) is the first start they answer for; with missTo, no match starts
  // before it; else earlier_ holds the first match from there on, moved (empty: none).
  struct earlierAnswer {
    int64_t from = -1;
    int64_t missTo = -1;
  };
  earlierAnswer fromEarlier(const matchwork::Regexp& e, const cachedSearch& c, const String& text, int64_t start);
  // A pattern's last result for a variant mask: all anchors allowed, as the tokenizer
  // searches, side by side; the other masks made when first searched.
  cachedSearch& searchFor(size_t i, int mask);

  std::vector<std::shared_ptr<const compiledPattern>> patterns_;
  int64_t lookBack_ = 0;
  std::mutex mu_;
  // Kept apart from the searches: most patterns are passed over on these alone.
  std::vector<uint8_t> flags_;
  std::vector<startLimit> limits_;
  // What bounding each pattern variant over a text reads (Regexp::AppendStartBound),
  // side by side in the order first asked: a new text's bounds read this one stretch,
  // not every pattern's records scattered on the heap. By pattern and variant, where.
  std::vector<int32_t> boundRecords_;
  std::vector<std::array<uint32_t, 8>> boundAt_;
  uint64_t prefetchedFor_ = 0;  // the text last searched
  uint64_t boundsMade_ = 0;
  // The patterns of the text last searched that a search from liveFrom_ or later with
  // liveFlags_ may still need, in order: one whose start limit fell below a search's
  // start (its required runes end before it, or it failed from there) stays below it
  // for every later start in that text, so later searches do not look at it again.
  std::vector<uint32_t> live_;
  uint8_t liveFlags_ = 0;
  int64_t liveFrom_ = 0;
  std::vector<cachedSearch> searches_;
  std::vector<std::unique_ptr<std::array<cachedSearch, 7>>> otherSearches_;
  std::vector<matchwork::CaptureIndex> scratch_;
  std::vector<Capture> captures_;
  std::vector<Capture> winner_;
  std::vector<Capture> earlier_;

  mutable std::mutex diagnosticsMu_;
  std::vector<Diagnostic> diagnostics_;
  std::set<std::pair<std::string, int64_t>> diagnosticSet_;
  std::function<void(const Diagnostic&)> diagnosticFn_;
};

}  // namespace zuv::textmate::oniguruma
