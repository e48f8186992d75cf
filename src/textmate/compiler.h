// Grammar patterns compiled on a worker thread of their own into their pattern cache. A
// tokenizer given a compiler stops a line at patterns that are not compiled yet and asks
// for them here, so the thread that draws never waits for a compile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "textmate/oniguruma/scanner.h"

namespace zuv::textmate {

// Texts queued at most; a request past it is dropped, and asked again by the next try.
inline constexpr size_t kMaxQueuedPatterns = 4 * size_t(oniguruma::kPatternCacheLimit);

class PatternCompiler {
 public:
  // onReady runs on the worker once asked-for patterns are in their cache: when the
  // texts a request queued are all compiled, or the queue has drained. It should only
  // post.
  explicit PatternCompiler(std::function<void()> onReady);
  // Stops; from the worker itself (onReady dropped the last owner) it only detaches.
  ~PatternCompiler();
  PatternCompiler(const PatternCompiler&) = delete;
  PatternCompiler& operator=(const PatternCompiler&) = delete;

  // Queues the texts the cache lacks that are not queued yet; nothing once stopped.
  void Request(const std::shared_ptr<oniguruma::PatternCache>& cache, const std::vector<std::string>& texts,
               std::chrono::nanoseconds timeout);
  // Drops the queue, lets a compile under way finish and joins the worker.
  void Stop();
  // Texts queued or being compiled.
  size_t pending() const;
  // Runs on the worker before each compile (tests hold or slow the worker with it).
  void setBeforeCompileForTesting(std::function<void(const std::string& text)> fn);

 private:
  struct shared;
  static void work(const std::shared_ptr<shared>& s);
  std::shared_ptr<shared> s_;
};

}  // namespace zuv::textmate
