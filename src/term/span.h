// A styled run of one line: what highlighting produces and renderers write into
// cells. Columns are code points of the line, end exclusive.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "term/style.h"

namespace zuv::term {

struct Span {
  int64_t Start = 0;
  int64_t End = 0;
  term::Style Style = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A line's runs, ascending and not overlapping. Producers hand out their cached lists
// shared and never change them afterwards; absent means no runs.
using SpanList = std::shared_ptr<const std::vector<Span>>;

}  // namespace zuv::term
