#include "textmate/document.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace zuv::textmate {

namespace {

bool SameState(const StatePtr& a, const StatePtr& b) { return a == b || Equal(a, b); }

// Makes room for insert entries at pos in place of remove entries, shifting what follows
// once; the entries in the new room are left as they are or empty. Returns how many
// entries moved.
template <class T>
int64_t SpliceSlots(std::vector<T>& v, size_t pos, size_t remove, size_t insert) {
  if (insert == remove) return 0;
  if (insert < remove)
    v.erase(v.begin() + std::ptrdiff_t(pos + insert), v.begin() + std::ptrdiff_t(pos + remove));
  else
    v.insert(v.begin() + std::ptrdiff_t(pos + remove), insert - remove, T{});
  return int64_t(v.size() - pos - insert);
}

template <class L>
std::vector<buffer::Line> Handles(const L& lines) {
  std::vector<buffer::Line> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.emplace_back(std::string_view(l));
  return out;
}

}  // namespace

namespace {

size_t CacheHash(const buffer::Line& text, const StatePtr& state) {
  return std::hash<std::string_view>()(text.view()) * 31 + std::hash<const StateStack*>()(state.get());
}

}  // namespace

Document::Document(std::shared_ptr<Grammar> grammar, TokenizeOptions options)
    : grammar_(std::move(grammar)), options_(options) {}

size_t Document::Len() {
  std::lock_guard lock(mu_);
  return lines_.size();
}

int64_t Document::tokenizationsForTesting() {
  std::lock_guard lock(mu_);
  return tokenizations_;
}

int64_t Document::stateCopiesForTesting() {
  std::lock_guard lock(mu_);
  return stateCopies_;
}

int64_t Document::cachedResultsForTesting() {
  std::lock_guard lock(mu_);
  return int64_t(cache_.Size());
}

void Document::setCacheCapacityForTesting(int64_t n) {
  std::lock_guard lock(mu_);
  cacheCapacity_ = n;
}

LineResultPtr Document::tokenizeLocked(int64_t i, const StatePtr& state) {
  const buffer::Line& text = lines_.text(size_t(i));
  const int64_t kept = lines_.runes(size_t(i));
  if (const int64_t runes = kept >= 0 ? kept : PastLineLimit(text, options_); runes >= 0) {
    // Never cached: the key would hash the whole line and keep each version of it.
    TokenizeOptions o = options_;
    o.LineRunes = runes;
    auto r = std::make_shared<LineResult>();
    if (grammar_) *r = grammar_->TokenizeLineWithOptions(text.view(), state, o);
    tokenizations_++;
    return r;
  }
  const size_t hash = CacheHash(text, state);
  const int64_t at = cache_.Find(hash, [&](const cacheEntry& e) { return e.state == state && e.line == text; });
  if (at >= 0) return cache_.At(at).result;
  auto r = std::make_shared<LineResult>();
  if (grammar_) *r = grammar_->TokenizeLineWithOptions(text.view(), state, options_);
  tokenizations_++;
  if (cacheCapacity_ <= 0 || r->StoppedReason == StopTimeLimit || r->StoppedReason == StopCompiling) return r;
  // A typed line's version not cached yet takes the place of the version it replaced.
  auto t = std::find_if(typed_.begin(), typed_.end(), [&](const typedLine& e) { return e.line == i; });
  if (t != typed_.end() && t->made.at >= 0) t = typed_.end();
  if (t != typed_.end() && t->replaced.at >= 0 && t->replaced.at < int64_t(cache_.Size())) {
    const cacheEntry& e = cache_.At(t->replaced.at);
    if (e.line.Same(t->replaced.text) && e.state == t->replaced.state) {
      cache_.Replace(t->replaced.at, hash, {text, state, r});
      t->made = {t->replaced.at, text, state};
      t->replaced = {};
      return r;
    }
  }
  const int64_t place = cache_.Insert(hash, {text, state, r}, size_t(cacheCapacity_));
  if (t != typed_.end()) t->made = {place, text, state};
  return r;
}

void Document::noteTypedLocked(int64_t i) {
  auto it = std::find_if(typed_.begin(), typed_.end(), [&](const typedLine& e) { return e.line == i; });
  typedLine t{i, {}, {}};
  if (it != typed_.end()) {
    t = std::move(*it);
    typed_.erase(it);
    // A version never tokenized (two keys before a frame) leaves the one before it to
    // be replaced.
    if (t.made.at >= 0)
      t.replaced = t.made.text.Same(lines_.text(size_t(i))) ? std::move(t.made) : typedVersion{};
    t.made = {};
  } else if (typed_.size() >= kTypedLines) {
    typed_.erase(typed_.begin());
  }
  typed_.push_back(std::move(t));
}

bool Document::reachLocked(int64_t line) {
  waiting_ = false;
  while (known_ <= line) {
    const int64_t i = known_ - 1;
    LineResultPtr r = tokenizeLocked(i, states_[size_t(i)]);
    if (r->StoppedReason == StopCompiling) {
      waiting_ = true;
      return false;
    }
    appendStateLocked(i, *r);
  }
  return true;
}

void Document::cutLocked(int64_t known) {
  known_ = known;
  tail_ = -1;
  states_.resize(size_t(known));
}

void Document::appendStateLocked(int64_t i, const LineResult& r) {
  const size_t at = size_t(i + 1);  // == known_
  if (tail_ >= 0 && int64_t(at) >= tail_) {
    const bool same = SameState(states_[at], r.RuleStack);
    // An equal state keeps the saved object, so the results cached for the lines below,
    // keyed by their start state's identity, still answer.
    if (!same) states_[at] = r.RuleStack;
    known_++;
    noteResultLocked(i, r);
    if (same) {
      // Every saved state behind agrees again: adopt them where they stand.
      known_ = int64_t(states_.size());
      tail_ = -1;
    } else if (known_ >= int64_t(states_.size())) {
      tail_ = -1;
    }
    return;
  }
  if (at < states_.size())
    states_[at] = r.RuleStack;
  else
    states_.push_back(r.RuleStack);
  known_++;
  noteResultLocked(i, r);
}

void Document::SetLines(std::vector<buffer::Line> lines) {
  std::lock_guard lock(mu_);
  setLinesLocked(std::move(lines));
}

void Document::SetLines(const std::vector<std::string>& lines) { SetLines(Handles(lines)); }
void Document::SetLines(std::initializer_list<std::string_view> lines) { SetLines(Handles(lines)); }

void Document::setLinesLocked(std::vector<buffer::Line> given) {
  KeptLines lines(std::move(given), options_);
  if (lines == lines_) return;
  typed_.clear();
  const size_t oldCount = lines_.size(), newCount = lines.size();
  const size_t shorter = std::min(oldCount, newCount);
  size_t prefix = 0;
  while (prefix < shorter && lines_.same(prefix, lines, prefix)) prefix++;
  size_t suffix = 0;
  while (suffix < shorter - prefix && lines_.same(oldCount - 1 - suffix, lines, newCount - 1 - suffix))
    suffix++;

  lines_ = std::move(lines);
  if (tail_ >= 0) dropTailLocked();
  const int64_t keep = std::min(int64_t(prefix), known_ - 1);
  partialRetries_ = 0;
  if (partialState_ > keep) {
    partialState_ = 0;
    cutLocked(keep + 1);
    return;
  }
  const int64_t oldStart = int64_t(oldCount - suffix), newStart = int64_t(newCount - suffix);
  if (suffix == 0 || known_ - 1 < oldStart) {
    cutLocked(keep + 1);
    return;
  }
  // The known states of the unchanged trailing lines become the saved states of their
  // new places; the first one compared is the line after the kept ones.
  const bool adopt = newStart <= keep && SameState(states_[size_t(keep)], states_[size_t(oldStart + keep - newStart)]);
  const int64_t first = std::max(newStart, keep + 1);
  const int64_t from = oldStart + (first - newStart);
  if (from >= known_) {
    cutLocked(keep + 1);
    return;
  }
  std::vector<StatePtr> next(states_.begin(), states_.begin() + keep + 1);
  next.resize(size_t(first));
  next.insert(next.end(), states_.begin() + from, states_.begin() + known_);
  stateCopies_ += int64_t(next.size());
  states_ = std::move(next);
  known_ = adopt ? int64_t(states_.size()) : keep + 1;
  tail_ = adopt ? -1 : first;
}

base::Error Document::ReplaceLines(int64_t start, int64_t end, std::vector<buffer::Line> lines) {
  std::lock_guard lock(mu_);
  return replaceLinesLocked(start, end, std::move(lines));
}

base::Error Document::ReplaceLines(int64_t start, int64_t end, const std::vector<std::string>& lines) {
  return ReplaceLines(start, end, Handles(lines));
}

base::Error Document::ReplaceLines(int64_t start, int64_t end, std::initializer_list<std::string_view> lines) {
  return ReplaceLines(start, end, Handles(lines));
}

base::Error Document::replaceLinesLocked(int64_t start, int64_t end, std::vector<buffer::Line> given) {
  if (start < 0 || end < start || end > int64_t(lines_.size()))
    return base::Error::New("textmate: invalid document line range");
  KeptLines lines(std::move(given), options_);
  const int64_t n = int64_t(lines.size());
  const auto same = [&](int64_t k) { return lines_.same(size_t(start + k), lines, size_t(k)); };
  if (n == end - start) {
    int64_t k = 0;
    while (k < n && same(k)) k++;
    if (k == n) return {};
    for (; k < n; k++)
      if (!same(k)) noteTypedLocked(start + k);
  } else {
    typed_.clear();
  }
  // States saved by an earlier edit and not yet confirmed are given up; the known ones
  // below this edit become the saved ones.
  if (tail_ >= 0) dropTailLocked();
  lines_.splice(size_t(start), size_t(end - start), std::move(lines));
  partialRetries_ = 0;
  const int64_t m = known_ - 1;  // lines with a known end state
  const int64_t keep = std::min(start, m);
  bool inside = end <= m;
  if (partialState_ > keep) {
    partialState_ = 0;
    inside = false;
  }
  if (!inside) {
    cutLocked(keep + 1);
    return {};
  }
  if (n == 0) {
    const bool equal = SameState(states_[size_t(start)], states_[size_t(end)]);
    stateCopies_ += SpliceSlots(states_, size_t(start + 1), size_t(end - start), 0);
    known_ -= end - start;
    if (equal) return {};
    if (int64_t(states_.size()) <= start + 1) {
      cutLocked(start + 1);
      return {};
    }
    known_ = start + 1;
    tail_ = start + 1;
    return {};
  }
  // The start state of the line after the range moves to start + n; the new lines in
  // between get placeholders that re-tokenizing fills.
  StatePtr after = states_[size_t(end)];  // also line start's own state when end == start
  stateCopies_ += SpliceSlots(states_, size_t(start + 1), size_t(end - start), size_t(n));
  for (int64_t k = start + 1; k < start + n; ++k) states_[size_t(k)] = nullptr;
  states_[size_t(start + n)] = std::move(after);
  known_ = start + 1;
  tail_ = start + n;
  return {};
}

void Document::noteResultLocked(int64_t i, const LineResult& r) {
  if (r.StoppedReason == StopTimeLimit) {
    if (partialState_ == 0 || partialState_ > i + 1) partialState_ = i + 1;
  } else if (i == retryLine_) {
    partialRetries_ = 0;
  }
}

void Document::retryPartialStateLocked() {
  if (partialState_ == 0 || partialRetries_ >= 3) return;
  const int64_t p = partialState_;
  partialState_ = 0;
  partialRetries_++;
  retryLine_ = p - 1;
  cutLocked(std::min(p - 1, known_ - 1) + 1);
}

void Document::replaceMaterializedResultLocked(int64_t i, const LineResult& r) {
  // The states behind line i become saved states, compared line by line as the new
  // end state spreads down.
  if (tail_ >= 0) dropTailLocked();
  known_ = i + 1;
  tail_ = i + 1;
  appendStateLocked(i, r);
}

std::pair<LineResult, bool> Document::Line(int64_t index) {
  auto [r, ok] = SharedLine(index);
  if (!ok) return {LineResult{}, false};
  return {*r, true};
}

std::pair<LineResultPtr, bool> Document::SharedLine(int64_t index) {
  std::lock_guard lock(mu_);
  retryPartialStateLocked();
  if (index < 0 || index >= int64_t(lines_.size())) return {nullptr, false};
  if (!reachLocked(index)) return {nullptr, false};
  LineResultPtr r = tokenizeLocked(index, states_[size_t(index)]);
  if (r->StoppedReason == StopCompiling) {
    waiting_ = true;
    return {std::move(r), true};
  }
  if (known_ == index + 1)
    appendStateLocked(index, *r);
  else if (!SameState(states_[size_t(index + 1)], r->RuleStack))
    replaceMaterializedResultLocked(index, *r);
  return {std::move(r), true};
}

std::pair<StatePtr, bool> Document::StateAt(int64_t line) {
  std::lock_guard lock(mu_);
  retryPartialStateLocked();
  if (line < 0 || line > int64_t(lines_.size())) return {nullptr, false};
  if (!reachLocked(line)) return {nullptr, false};
  return {states_[size_t(line)], true};
}

bool Document::WaitingForPatterns() {
  std::lock_guard lock(mu_);
  return waiting_;
}

int64_t Document::MaterializedLines() {
  std::lock_guard lock(mu_);
  retryPartialStateLocked();
  return std::min(known_, int64_t(lines_.size()));
}

}  // namespace zuv::textmate
