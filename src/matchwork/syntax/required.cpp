#include "matchwork/syntax/required.h"

#include <algorithm>

namespace zuv::matchwork::syntax {

int RequiredRunes::LastIndex(std::span<const int32_t> text, int from) const {
  const int n = static_cast<int>(text.size());
  from = std::max(from, 0);
  if (!literal.empty()) {
    const int k = static_cast<int>(literal.size());
    for (int i = n - k; i >= from; --i) {
      bool eq = true;
      for (int j = 0; j < k && eq; ++j) eq = text[i + j] == literal[j];
      if (eq) return i;
    }
    return -1;
  }
  for (int i = n - 1; i >= from; --i) {
    const auto r = static_cast<int64_t>(text[i]);
    if (r < 128) {
      if (r >= 0 && (ascii[r >> 6] >> (r & 63) & 1)) return i;
    } else if (std::find(other.begin(), other.end(), r) != other.end()) {
      return i;
    }
  }
  return -1;
}

int RequiredBranches::LastIndex(std::span<const int32_t> text, int from) const {
  if (content) return content->LastIndex(text, from);
  if (any) {
    int best = -1;
    for (const auto& c : children) best = std::max(best, c->LastIndex(text, from));
    return best;
  }
  int r = static_cast<int>(text.size());
  for (const auto& c : children) {
    r = std::min(r, c->LastIndex(text, from));
    if (r < 0) return -1;
  }
  return r;
}

}  // namespace zuv::matchwork::syntax
