// A line document whose tokenization results live in a cache that several documents
// share: the two sides of a diff tokenize an equal line in an equal (interned) start
// state once. UI thread only; no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "highlight/line_doc.h"
#include "textmate/grammar.h"

namespace zuv::highlight {

inline constexpr int64_t kTokenCacheEntries = 20000;
// Lines may hold 20,000 code points, so entry counts alone do not bound the memory of
// caches keyed by line text; each is also held to this many bytes of text.
inline constexpr size_t kCacheTextBytes = size_t(32) << 20;

struct tokenKey {
  std::string line;
  textmate::StatePtr state;  // compared by identity; held so the identity stays unique
  friend bool operator==(const tokenKey& a, const tokenKey& b) { return a.state == b.state && a.line == b.line; }
};

// Results by (line text, start state), evicted in insertion order.
class tokenCache {
 public:
  textmate::LineResultPtr find(std::string_view line, const textmate::StatePtr& state) const;
  // Present keys are left alone.
  void store(tokenKey key, textmate::LineResultPtr r);
  // Room for a document of n lines: the limit grows to 2n, never shrinks.
  void reserve(int64_t n);

  int64_t limit = kTokenCacheEntries;
  size_t textLimit = kCacheTextBytes;
  size_t size() const { return m_.size(); }
  size_t textBytes() const { return bytes_; }

 private:
  struct keyView {
    std::string_view line;
    const textmate::StateStack* state;
  };
  struct keyHash {
    using is_transparent = void;
    size_t operator()(const tokenKey& k) const { return (*this)(keyView{k.line, k.state.get()}); }
    size_t operator()(const keyView& k) const;
  };
  struct keyEq {
    using is_transparent = void;
    static keyView view(const tokenKey& k) { return {k.line, k.state.get()}; }
    static keyView view(const keyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return view(a).state == view(b).state && view(a).line == view(b).line;
    }
  };
  void evictOldest();

  std::unordered_map<tokenKey, textmate::LineResultPtr, keyHash, keyEq> m_;
  std::deque<const tokenKey*> order_;  // map nodes never move
  size_t bytes_ = 0;
};

class sharedDoc final : public lineDoc {
 public:
  sharedDoc(std::shared_ptr<textmate::Grammar> g, textmate::TokenizeOptions o, std::shared_ptr<tokenCache> cache);

  int64_t Len() override { return int64_t(lines_.size()); }
  std::pair<textmate::LineResultPtr, bool> Line(int64_t index) override;
  int64_t MaterializedLines() override;
  using lineDoc::ReplaceLines;
  using lineDoc::SetLines;
  base::Error ReplaceLines(int64_t start, int64_t end, std::vector<buffer::Line> lines) override;
  void SetLines(std::vector<buffer::Line> lines) override;
  std::pair<textmate::StatePtr, bool> StateAt(int64_t index) override;
  int64_t tokenizations() override { return tokenizations_; }
  bool waitingForPatterns() override { return waiting_; }

  const std::shared_ptr<tokenCache>& cache() const { return cache_; }
  const std::shared_ptr<textmate::Grammar>& grammar() const { return grammar_; }
  int64_t cacheHits() const { return hits_; }

 private:
  void retry();
  // False when a line above i waits for its patterns.
  bool reach(int64_t i);
  textmate::LineResultPtr tokenize(size_t line, const textmate::StatePtr& state);
  void noteState(int64_t k, const textmate::LineResult& r);

  std::shared_ptr<textmate::Grammar> grammar_;
  textmate::TokenizeOptions options_;
  textmate::KeptLines lines_;
  std::vector<textmate::StatePtr> states_{nullptr};
  std::shared_ptr<tokenCache> cache_;
  int64_t partial_ = 0;
  int64_t retries_ = 0;
  int64_t retryLine_ = -1;
  int64_t tokenizations_ = 0;
  int64_t hits_ = 0;
  bool waiting_ = false;
};

}  // namespace zuv::highlight
