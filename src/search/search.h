// Records of the workspace search and the command line it gives rg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// One workspace search. Include and Exclude are comma-separated globs.
struct Options {
  bool CaseSensitive = false;
  bool UseRegex = false;
  std::string Include;
  std::string Exclude;
  std::string Query;
  friend bool operator==(const Options&, const Options&) = default;
};

// The arguments for rg up to and including the query; the caller appends the folders
// or files. With limit, at most 100 matching lines per file and 1000-byte lines. The
// query always follows "--", so it is never read as an option.
std::vector<std::string> BaseArgs(const Options& o, bool limit);

}  // namespace zuv::search
