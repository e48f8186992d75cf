// Fixtures for the diff view tests: numbered files and diffs between them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/buffer/line.h"
#include "core/diff/unified.h"

namespace zuv::ui::testing {

// "line 1" … "line n".
inline std::shared_ptr<buffer::LineList> Numbered(int n) {
  auto l = std::make_shared<buffer::LineList>();
  for (int i = 1; i <= n; ++i) l->push_back("line " + std::to_string(i));
  return l;
}

struct Sides {
  std::shared_ptr<buffer::LineList> oldLines, newLines;
  diff::FileDiff fd;
};

inline Sides Diff(std::shared_ptr<buffer::LineList> a, std::shared_ptr<buffer::LineList> b) {
  Sides s{std::move(a), std::move(b), {}};
  s.fd = diff::Parse(diff::Generate(*s.oldLines, *s.newLines, "f.txt"));
  return s;
}

// 40 lines with lines 10, 20 and 35 changed: hunks 7–13, 17–23 and 32–38, gaps of 6
// before, 3 and 8 between and 2 after.
inline Sides ThreeHunks(int n = 40) {
  auto a = Numbered(n), b = Numbered(n);
  for (int k : {10, 20, 35}) b->set(static_cast<size_t>(k - 1), buffer::Line("line " + std::to_string(k) + " changed"));
  return Diff(a, b);
}

}  // namespace zuv::ui::testing
