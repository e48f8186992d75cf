// The highlighter: one view of text (an editor tab, a side of a diff, a code block)
// turned into styled runs. It keeps the rule state at the start of every line in a
// line document, caches runs per tokenized line, catches up with buffer edits from the
// change ring, and never makes the user wait: a line whose state is far off gets
// provisional colours (provisional.h) and the exact work is queued for Step on the UI
// loop, which starts once edits have paused (SetExactPassDelay). While the pattern
// compiler runs, the UI loop's highlighters never compile: a line whose patterns are
// not ready keeps its last runs (or none), and Step resumes once they are.
//
// Highlighters, their caches and the queue belong to the UI loop. A synchronous
// highlighter (Markdown code blocks) may be used on another thread: it never queues,
// and the module-wide tokenize options and token theme it reads are locked or atomic.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/lineviews.h"
#include "highlight/line_doc.h"
#include "highlight/provisional.h"
#include "highlight/shared_doc.h"
#include "highlight/span_cache.h"
#include "highlight/token_theme.h"
#include "term/span.h"
#include "textmate/grammar.h"

namespace zuv::buffer {
class Buffer;
}

namespace zuv::highlight {

using Span = term::Span;
using SpanList = term::SpanList;

// The per-cache entry bound of the span caches: the style and text caches are emptied
// when they reach it, the result cache lets its oldest entry go.
inline constexpr size_t kSpanCacheEntries = 4096;
inline constexpr int64_t kDefaultSyncLines = 200;

struct textHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct singleLineCache {
  std::unordered_map<std::string, SpanList, textHash, std::equal_to<>> m;
  size_t bytes = 0;  // text bytes of the keys
  size_t byteLimit = kCacheTextBytes;
};

class Highlighter {
 public:
  Highlighter(std::shared_ptr<textmate::Grammar> grammar, std::string language, std::string languageID);
  ~Highlighter();  // leaves the queue
  Highlighter(const Highlighter&) = delete;
  Highlighter& operator=(const Highlighter&) = delete;

  // The display name ("Shell Script") and the id ("shellscript").
  const std::string& Language() const { return language_; }
  const std::string& LanguageID() const { return languageID_; }

  // One line on its own, from the grammar's initial state. The list is shared: read it,
  // never change it. Absent: no runs.
  SpanList HighlightLine(std::string_view text);
  // Line i of a document from the state the lines before it leave.
  SpanList HighlightLineAt(base::LinesRef lines, int64_t i);
  void SyncBuffer(const buffer::Buffer& b);
  // (inside a string token, decided) for a code-point column of a buffer line.
  std::pair<bool, bool> StringAt(const buffer::Buffer& b, int64_t line, int64_t col);

  void Close();
  void Synchronous();
  void SetSyncLines(int64_t n) { syncLines_ = n; }
  void ClearCache() { dirty_ = true; }
  // With a peer of the same grammar, both use one single-line cache.
  void ShareSingleLines(const Highlighter* peer);
  // A fresh shared token document, with peer's cache when peer has the same grammar
  // and a shared document, else a cache of its own; reloads at the next request.
  void ShareTokens(const Highlighter* peer);

  const std::shared_ptr<textmate::Grammar>& grammar() const { return grammar_; }
  lineDoc& document() { return *doc_; }
  provisionalDoc& provisional() { return prov_; }
  bool stepping() const { return stepping_; }
  size_t lastSpansBytesForTesting() const { return lastBytes_; }
  size_t lastSpansForTesting() const { return lastSpans_.size(); }
  const singleLineCache& singleLinesForTesting() const { return *isolated_; }
  void setCacheTextBytesForTesting(size_t n) { isolated_->byteLimit = lastByteLimit_ = n; }

 private:
  friend bool Step(std::chrono::nanoseconds budget);
  struct lastLine {
    std::string text;
    SpanList spans;
  };

  void themeCheck();
  bool materialize(int64_t i, int64_t allowance);
  void deferTo(int64_t i);
  // The last exact runs of line i while its text is unchanged, else (with guess)
  // provisional ones, else the line on its own.
  SpanList deferred(int64_t i, base::LinesRef lines, bool guess);
  SpanList spansOf(const textmate::LineResultPtr& r);
  void remember(int64_t i, std::string_view text, const SpanList& spans);
  SpanList toSpans(const textmate::LineResult& r);
  term::Style styleFor(const textmate::Token& t);
  void reload(const buffer::Buffer& b);
  textmate::TokenizeOptions options() const;
  void useCompiler();
  void remakeDoc();

  std::shared_ptr<textmate::Grammar> grammar_;
  std::string language_;
  std::string languageID_;
  std::unique_ptr<lineDoc> doc_;
  provisionalDoc prov_;  // lines far below doc_'s known states, until Step reaches them
  bool dirty_ = true;
  bool synced_ = false;  // buf_ names a buffer
  uint64_t buf_ = 0;     // the buffer's Id()
  uint64_t version_ = 0;
  uint64_t lines_ = 0;  // the generation of the buffer's line storage
  std::shared_ptr<singleLineCache> isolated_;
  spanCache lineSpans_{kSpanCacheEntries};
  std::unordered_map<textmate::ScopeStackPtr, term::Style> styles_;
  std::shared_ptr<const TokenTheme> tokenTheme_;
  std::unordered_map<int64_t, lastLine> lastSpans_;
  std::vector<Span> runs_;  // toSpans' working list
  size_t lastBytes_ = 0;
  size_t lastByteLimit_ = kCacheTextBytes;
  int64_t wantLine_ = 0;
  bool stepping_ = false;
  bool parked_ = false;  // stepping, waiting for patterns
  bool sync_ = false;
  std::shared_ptr<textmate::PatternCompiler> compiler_;
  int64_t syncLines_ = kDefaultSyncLines;
};

// A highlighter for a file name, a language (id, name or scope) or a file whose
// first line may name its interpreter ("#!"); none when no grammar fits.
std::shared_ptr<Highlighter> New(std::string_view path);
std::shared_ptr<Highlighter> NewForLanguage(std::string_view language);
std::shared_ptr<Highlighter> NewForLines(std::string_view path, base::LinesRef lines);

// Advances queued work for about budget (at least one line when work remains); true
// while work remains that may run now. While edits have not paused for the exact-pass
// delay it does nothing, arms a timer that calls the scheduler when the delay ends,
// and returns false.
bool Step(std::chrono::nanoseconds budget);
// The callback that asks the UI loop to run Step soon. It only posts an event: the
// step timer calls it from its own thread.
void SetStepScheduler(std::function<void()> schedule);
// How long Step waits after the last edit a highlighter saw, or after a highlighter
// joined the queue, before it tokenizes; zero or less: no wait (the default here). The
// application waits kExactPassDelay: while typing, lines far down a file keep their
// provisional colours and no keystroke pays for the pass.
inline constexpr std::chrono::milliseconds kExactPassDelay{300};
void SetExactPassDelay(std::chrono::nanoseconds delay);
// Runs fn after delay on some thread; nullptr restores base's default timers.
void SetStepTimerForTesting(std::function<void(std::chrono::nanoseconds, std::function<void()>)> timer);
// The per-line time limit of tokenizing; zero or negative means 100 ms.
void SetTimeLimit(std::chrono::nanoseconds limit);
// The module-wide tokenize options (any thread).
textmate::TokenizeOptions tokenizeOptions();
// From now on the highlighters of the UI loop (not synchronous, with a step scheduler)
// leave pattern compiles to a worker, which calls the step scheduler once patterns are
// ready. UI loop only; set the scheduler first.
void StartPatternCompiler();
// Drops queued compiles and joins the worker (a compile under way ends first).
void StopPatternCompiler();
const std::shared_ptr<textmate::PatternCompiler>& patternCompilerForTesting();

// Loads the grammar a file of that name takes, makes its rules and tokenizes the lines
// with it, on the calling thread (any): a view about to show such text then finds all
// that made instead of making it while it draws.
void Warm(std::string_view path, const std::vector<std::string_view>& lines);
// Whether a Warm of the grammar a file of that name takes is under way (any thread): a
// view that would wait for it draws its text plain meanwhile.
bool Warming(std::string_view path);

// Counts as a Warm of path's grammar under way while it lives: a warm that is due but
// waits for other work leaves views drawing plain instead of making the grammar while
// they draw.
class WarmingHold {
 public:
  explicit WarmingHold(std::string_view path);
  ~WarmingHold();
  WarmingHold(const WarmingHold&) = delete;
  WarmingHold& operator=(const WarmingHold&) = delete;

 private:
  std::string scope_;  // empty: no grammar takes such a file
};

// (start, removed, added): every change since version v folded into one replaced line
// range of a document that had n lines; none when the ring does not explain them.
std::optional<std::tuple<int64_t, int64_t, int64_t>> mergedEdit(const buffer::Buffer& b, uint64_t v, int64_t n);

// The clock Step reads; nullptr restores the real one.
void SetStepClockForTesting(std::function<std::chrono::steady_clock::time_point()> clock);
// Highlighters queued for Step, and those parked until patterns are compiled.
size_t waitingForTesting();
size_t parkedForTesting();

}  // namespace zuv::highlight
