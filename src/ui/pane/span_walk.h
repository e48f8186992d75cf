// Looking up a row's styled ranges by column while the row is drawn left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "ui/pane/highlighter.h"

namespace zuv::ui {

// The first of a list of ranges that holds each column, for columns asked in
// non-decreasing order. When the non-empty ranges are in order and apart (what the
// highlighter and the search give) a cursor moves forward once over the row; otherwise
// every question scans from the first range, which is what "first listed wins" means.
class spanWalk {
 public:
  spanWalk() = default;
  explicit spanWalk(std::span<const SyntaxSpan> spans) : spans_(spans) {
    int64_t end = std::numeric_limits<int64_t>::min();
    for (const SyntaxSpan& s : spans_) {
      if (s.Start >= s.End) continue;  // holds nothing
      if (s.Start < end) {
        ordered_ = false;
        break;
      }
      end = s.End;
    }
  }
  const SyntaxSpan* at(int64_t col) {
    if (!ordered_) {
      for (const SyntaxSpan& s : spans_)
        if (s.Start <= col && col < s.End) return &s;
      return nullptr;
    }
    // Ranges passed over end at or before an earlier column, or hold nothing.
    while (i_ < spans_.size() && (spans_[i_].End <= col || spans_[i_].Start >= spans_[i_].End)) ++i_;
    return i_ < spans_.size() && spans_[i_].Start <= col ? &spans_[i_] : nullptr;
  }
  bool empty() const { return spans_.empty(); }

 private:
  std::span<const SyntaxSpan> spans_;
  size_t i_ = 0;
  bool ordered_ = true;
};

}  // namespace zuv::ui
