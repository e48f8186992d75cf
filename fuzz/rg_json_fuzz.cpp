// rg's JSON output on arbitrary bytes: the line reader never fails on any input, and
// every hit it yields names a file and spans forward from a non-negative offset.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "search/rg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  zuv::search::LineSplitter lines;
  std::vector<zuv::search::Match> matches;
  auto read = [&](std::string_view line) {
    auto m = zuv::search::ParseRgMessage(line);
    if (!m) return;
    matches.clear();
    zuv::search::AppendMatches(m->Data, m->Data.Path.Text, matches);
    for (const auto& hit : matches)
      if (hit.FilePath.empty() || hit.ColStart < 0 || hit.ColStart > hit.ColEnd) std::abort();
  };
  // In two pieces, so lines that straddle a read are put together too.
  lines.Feed(in.substr(0, size / 2), read);
  lines.Feed(in.substr(size / 2), read);
  lines.Finish(read);
  return 0;
}
