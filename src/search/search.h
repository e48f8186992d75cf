// Records of the workspace search.
#pragma once

#include <cstdint>
#include <string>

namespace zuv::search {

// One hit: a 1-based line and the byte span [ColStart, ColEnd) in that line as it was
// when the search ran.
struct Match {
  std::string FilePath;
  int64_t LineNum = 0;
  int64_t ColStart = 0;
  int64_t ColEnd = 0;
  std::string LineText;
  friend bool operator==(const Match&, const Match&) = default;
};

}  // namespace zuv::search
