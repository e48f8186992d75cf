/*
 * Serves line tokens and start states, tokenizing from the top only as far as a request needs.
 * states_[k] is the state line k starts in; Line and StateAt call retry and then reach, which
 * appends states until the wanted one exists. tokenize asks the cache first, by text and start
 * state, so documents given the same cache can reuse each other's results. SetLines and
 * ReplaceLines cut states_ back to the first changed line, since the states above it still hold.
 */
#include "highlight/shared_doc.h"

#include <algorithm>
#include <functional>

namespace zuv::highlight {

// The state is hashed by its address, not its content.
size_t tokenCache::keyHash::operator()(const keyView& k) const {
  return std::hash<std::string_view>()(k.line) * 31 + std::hash<const textmate::StateStack*>()(k.state);
}

textmate::LineResultPtr tokenCache::find(std::string_view line, const textmate::StatePtr& state) const {
  auto it = m_.find(keyView{line, state.get()});
  return it == m_.end() ? nullptr : it->second;
}

void tokenCache::evictOldest() {
  // order_ points at keys stored in m_, so the key's size must be read before erase destroys it.
  // The caller makes sure that order_ is not empty.
  const tokenKey* k = order_.front();
  order_.pop_front();
  bytes_ -= k->line.size();
  m_.erase(*k);
}

// Entries leave in the order they came, however often find returned them. A line longer than
// textLimit is refused at once, as even an empty cache has no room for it.
void tokenCache::store(tokenKey key, textmate::LineResultPtr r) {
  if (m_.count(key)) return;
  const size_t n = key.line.size();
  if (limit <= 0 || n > textLimit) return;
  while (!order_.empty() && (int64_t(order_.size()) >= limit || bytes_ + n > textLimit)) evictOldest();
  auto [it, inserted] = m_.emplace(std::move(key), std::move(r));
  order_.push_back(&it->first);
  bytes_ += n;
}

void tokenCache::reserve(int64_t n) { limit = std::max({limit, kTokenCacheEntries, 2 * n}); }

sharedDoc::sharedDoc(std::shared_ptr<textmate::Grammar> g, textmate::TokenizeOptions o,
                     std::shared_ptr<tokenCache> cache)
    : grammar_(std::move(g)), options_(o), cache_(std::move(cache)) {
  if (!cache_) cache_ = std::make_shared<tokenCache>();
}

void sharedDoc::retry() {
  if (partial_ == 0 || retries_ >= 3) return;
  retries_++;
  retryLine_ = partial_ - 1;
  states_.resize(size_t(std::min<int64_t>(partial_, int64_t(states_.size()))));
  partial_ = 0;
}

textmate::LineResultPtr sharedDoc::tokenize(size_t i, const textmate::StatePtr& state) {
  // A line past the length limit is one token, made without reading the line: keying
  // the cache with it would hash and copy the whole line on every key typed into it.
  const buffer::Line& line = lines_.text(i);
  const int64_t kept = lines_.runes(i);
  const int64_t runes = kept >= 0 ? kept : textmate::PastLineLimit(line, options_);
  if (runes < 0)
    if (auto hit = cache_->find(line, state)) {
      hits_++;
      return hit;
    }
  auto r = std::make_shared<textmate::LineResult>();
  textmate::TokenizeOptions o = options_;
  o.LineRunes = runes;
  if (grammar_) *r = grammar_->TokenizeLineWithOptions(line, state, o);
  tokenizations_++;
  // A result cut short is never kept, so a retry really tokenizes again.
  if (runes < 0 && r->StoppedReason != textmate::StopTimeLimit && r->StoppedReason != textmate::StopCompiling)
    cache_->store(tokenKey{line.str(), state}, r);
  return r;
}

void sharedDoc::noteState(int64_t k, const textmate::LineResult& r) {
  if (r.StoppedReason == textmate::StopTimeLimit) {
    if (partial_ == 0 || partial_ > k + 1) partial_ = k + 1;
  } else if (retryLine_ == k) {
    retries_ = 0;
  }
}

bool sharedDoc::reach(int64_t i) {
  waiting_ = false;
  while (int64_t(states_.size()) <= i) {
    const int64_t k = int64_t(states_.size()) - 1;
    auto r = tokenize(size_t(k), states_[size_t(k)]);
    if (r->StoppedReason == textmate::StopCompiling) {
      // No state is added for this line, so the next call resumes at it.
      waiting_ = true;
      return false;
    }
    states_.push_back(r->RuleStack);
    noteState(k, *r);
  }
  return true;
}

std::pair<textmate::StatePtr, bool> sharedDoc::StateAt(int64_t i) {
  if (i < 0 || i > Len()) return {nullptr, false};
  retry();
  if (!reach(i)) return {nullptr, false};
  return {states_[size_t(i)], true};
}

std::pair<textmate::LineResultPtr, bool> sharedDoc::Line(int64_t i) {
  if (i < 0 || i >= Len()) return {nullptr, false};
  retry();
  if (!reach(i)) return {nullptr, false};
  auto r = tokenize(size_t(i), states_[size_t(i)]);
  if (r->StoppedReason == textmate::StopCompiling) {
    waiting_ = true;
    return {std::move(r), true};
  }
  // True only for the first line whose end state is unknown; lines further up already have theirs.
  if (int64_t(states_.size()) == i + 1) {
    states_.push_back(r->RuleStack);
    noteState(i, *r);
  }
  return {std::move(r), true};
}

int64_t sharedDoc::MaterializedLines() {
  retry();
  // states_ can hold Len() + 1 entries, the last being the state after the final line.
  return std::min(int64_t(states_.size()), Len());
}

void sharedDoc::SetLines(std::vector<buffer::Line> given) {
  textmate::KeptLines lines(std::move(given), options_);
  cache_->reserve(int64_t(lines.size()));
  int64_t i = 0;
  const int64_t known = int64_t(states_.size()) - 1;
  const int64_t bound = std::min({known, int64_t(lines.size()), Len()});
  while (i < bound && lines_.same(size_t(i), lines, size_t(i))) i++;
  states_.resize(size_t(i + 1));
  lines_ = std::move(lines);
  if (partial_ > i) partial_ = 0;
  retries_ = 0;
}

base::Error sharedDoc::ReplaceLines(int64_t start, int64_t end, std::vector<buffer::Line> given) {
  if (start < 0 || end < start || end > Len()) return base::Error::New("textmate: invalid document line range");
  lines_.splice(size_t(start), size_t(end - start), textmate::KeptLines(std::move(given), options_));
  cache_->reserve(Len());
  // The state at start depends only on the lines above it, so it survives the edit if it was
  // known.
  const int64_t k = std::min(start, int64_t(states_.size()) - 1);
  states_.resize(size_t(k + 1));
  if (partial_ > k) partial_ = 0;
  retries_ = 0;
  return {};
}

}  // namespace zuv::highlight
