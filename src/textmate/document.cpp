#include "textmate/document.h"

#include <algorithm>
#include <functional>

namespace zuv::textmate {

namespace {

bool SameState(const StatePtr& a, const StatePtr& b) { return a == b || Equal(a, b); }

}  // namespace

size_t Document::cacheKeyHash::operator()(const cacheKey& k) const {
  return std::hash<std::string>()(k.line) * 31 + std::hash<const StateStack*>()(k.state.get());
}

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

void Document::setCacheCapacityForTesting(int64_t n) {
  std::lock_guard lock(mu_);
  cacheCapacity_ = n;
}

LineResultPtr Document::tokenizeLocked(const std::string& text, const StatePtr& state) {
  cacheKey key{text, state};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto r = std::make_shared<LineResult>();
  if (grammar_) *r = grammar_->TokenizeLineWithOptions(text, state, options_);
  tokenizations_++;
  if (cacheCapacity_ <= 0 || r->StoppedReason == StopTimeLimit) return r;
  if (int64_t(cacheOrder_.size()) < cacheCapacity_) {
    cacheOrder_.push_back(key);
  } else {
    // First in, first out.
    cache_.erase(cacheOrder_[size_t(cacheNext_)]);
    cacheOrder_[size_t(cacheNext_)] = key;
    cacheNext_ = (cacheNext_ + 1) % cacheCapacity_;
  }
  cache_[std::move(key)] = r;
  return r;
}

const StatePtr& Document::stateAtLocked(int64_t line) {
  while (int64_t(states_.size()) <= line) {
    int64_t i = int64_t(states_.size()) - 1;
    LineResultPtr r = tokenizeLocked(lines_[size_t(i)], states_[size_t(i)]);
    appendStateLocked(i, *r);
  }
  return states_[size_t(line)];
}

void Document::appendStateLocked(int64_t i, const LineResult& r) {
  std::optional<StatePtr> saved;
  const bool inPlace = tail_ && tail_->inPlace;
  if (inPlace && tail_->newStart <= i + 1 && i + 1 < int64_t(tail_->states.size())) saved = tail_->states[size_t(i + 1)];
  states_.push_back(r.RuleStack);
  stateSrc_.push_back(lines_[size_t(i)]);
  if (inPlace) {
    // The saved lists share their storage with the live ones.
    if (i + 1 < int64_t(tail_->states.size())) tail_->states[size_t(i + 1)] = r.RuleStack;
    if (i < int64_t(tail_->stateSrc.size())) tail_->stateSrc[size_t(i)] = lines_[size_t(i)];
  }
  noteResultLocked(i, r);
  if (!tail_) return;
  if (!inPlace) {
    spliceTailLocked(i + 1);
    return;
  }
  if (saved && SameState(*saved, r.RuleStack)) {
    states_ = std::move(tail_->states);
    stateSrc_ = std::move(tail_->stateSrc);
    tail_.reset();
  } else if (int64_t(tail_->states.size()) <= i + 2) {
    tail_.reset();
  }
}

void Document::spliceTailLocked(int64_t line) {
  if (!tail_ || line < tail_->newStart) return;
  const int64_t old = tail_->oldStart + (line - tail_->newStart);
  if (old < 0 || old >= int64_t(tail_->states.size())) {
    tail_.reset();
    return;
  }
  if (!SameState(states_[size_t(line)], tail_->states[size_t(old)])) return;
  states_.insert(states_.end(), tail_->states.begin() + old + 1, tail_->states.end());
  stateSrc_.insert(stateSrc_.end(), tail_->stateSrc.begin() + old, tail_->stateSrc.end());
  tail_.reset();
}

void Document::SetLines(std::vector<std::string> lines) {
  std::lock_guard lock(mu_);
  setLinesLocked(std::move(lines));
}

void Document::setLinesLocked(std::vector<std::string> lines) {
  if (lines == lines_) return;
  const size_t oldCount = lines_.size(), newCount = lines.size();
  const size_t shorter = std::min(oldCount, newCount);
  size_t prefix = 0;
  while (prefix < shorter && lines_[prefix] == lines[prefix]) prefix++;
  size_t suffix = 0;
  while (suffix < shorter - prefix && lines_[oldCount - 1 - suffix] == lines[newCount - 1 - suffix]) suffix++;

  std::vector<StatePtr> oldStates = states_;
  std::vector<std::string> oldSrc = stateSrc_;
  lines_ = std::move(lines);
  const size_t keep = std::min(prefix, stateSrc_.size());
  states_.resize(keep + 1);
  stateSrc_.resize(keep);
  tail_.reset();
  partialRetries_ = 0;
  if (partialState_ > int64_t(keep)) {
    partialState_ = 0;
    return;
  }
  if (suffix > 0 && oldSrc.size() >= oldCount - suffix) {
    tail_ = documentTail{std::move(oldStates), std::move(oldSrc), int64_t(oldCount - suffix),
                         int64_t(newCount - suffix), false};
    spliceTailLocked(int64_t(keep));
  }
}

base::Error Document::ReplaceLines(int64_t start, int64_t end, std::vector<std::string> lines) {
  std::lock_guard lock(mu_);
  if (start < 0 || end < start || end > int64_t(lines_.size()))
    return base::Error::New("textmate: invalid document line range");
  const int64_t n = int64_t(lines.size());
  if (end - start == n && std::equal(lines.begin(), lines.end(), lines_.begin() + start)) return {};
  if (tail_) {
    std::vector<std::string> whole(lines_.begin(), lines_.begin() + start);
    whole.insert(whole.end(), lines.begin(), lines.end());
    whole.insert(whole.end(), lines_.begin() + end, lines_.end());
    setLinesLocked(std::move(whole));
    return {};
  }
  lines_.erase(lines_.begin() + start, lines_.begin() + end);
  lines_.insert(lines_.begin() + start, lines.begin(), lines.end());
  partialRetries_ = 0;
  const int64_t m = int64_t(stateSrc_.size());
  const int64_t keep = std::min(start, m);
  bool inside = end <= m;
  if (partialState_ > keep) {
    partialState_ = 0;
    inside = false;
  }
  if (!inside) {
    states_.resize(size_t(keep + 1));
    stateSrc_.resize(size_t(keep));
    return {};
  }
  int64_t anchor;
  if (n == 0) {
    const bool equal = SameState(states_[size_t(start)], states_[size_t(end)]);
    states_.erase(states_.begin() + start + 1, states_.begin() + end + 1);
    stateSrc_.erase(stateSrc_.begin() + start, stateSrc_.begin() + end);
    if (equal) return {};
    if (int64_t(states_.size()) <= start + 1) {
      states_.resize(size_t(start + 1));
      stateSrc_.resize(size_t(start));
      return {};
    }
    anchor = start + 1;
  } else {
    StatePtr after = states_[size_t(end)];
    states_.erase(states_.begin() + start + 1, states_.begin() + end + 1);
    states_.insert(states_.begin() + start + 1, size_t(n), nullptr);
    states_[size_t(start + n)] = std::move(after);
    stateSrc_.erase(stateSrc_.begin() + start, stateSrc_.begin() + end);
    stateSrc_.insert(stateSrc_.begin() + start, size_t(n), std::string());
    anchor = start + n;
  }
  tail_ = documentTail{states_, stateSrc_, anchor, anchor, true};
  states_.resize(size_t(start + 1));
  stateSrc_.resize(size_t(start));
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
  const size_t cut = std::min(size_t(p - 1), stateSrc_.size());
  states_.resize(cut + 1);
  stateSrc_.resize(cut);
  tail_.reset();
}

void Document::replaceMaterializedResultLocked(int64_t i, const LineResult& r) {
  documentTail t{states_, stateSrc_, i + 1, i + 1, false};
  states_.resize(size_t(i + 1));
  stateSrc_.resize(size_t(i));
  tail_ = std::move(t);
  states_.push_back(r.RuleStack);
  stateSrc_.push_back(lines_[size_t(i)]);
  spliceTailLocked(i + 1);
  noteResultLocked(i, r);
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
  stateAtLocked(index);
  LineResultPtr r = tokenizeLocked(lines_[size_t(index)], states_[size_t(index)]);
  if (int64_t(states_.size()) == index + 1)
    appendStateLocked(index, *r);
  else if (!SameState(states_[size_t(index + 1)], r->RuleStack))
    replaceMaterializedResultLocked(index, *r);
  return {std::move(r), true};
}

std::pair<StatePtr, bool> Document::StateAt(int64_t line) {
  std::lock_guard lock(mu_);
  retryPartialStateLocked();
  if (line < 0 || line > int64_t(lines_.size())) return {nullptr, false};
  return {stateAtLocked(line), true};
}

int64_t Document::MaterializedLines() {
  std::lock_guard lock(mu_);
  retryPartialStateLocked();
  return std::min(int64_t(states_.size()), int64_t(lines_.size()));
}

}  // namespace zuv::textmate
