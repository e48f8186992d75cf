// Snippet text as completion items carry it: tab stops, placeholders and choices with
// backslash escapes. Variables and transformations stay as written; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::lsp {

// One tab stop in the expanded text; offsets and lengths in code points.
struct SnippetStop {
  int64_t Index = 0;   // the number after the dollar sign; 0 is the final position
  int64_t Offset = 0;  // from the start of the expanded text
  int64_t Length = 0;  // 0 for a bare stop, else the placeholder's or choice's text
  friend bool operator==(const SnippetStop&, const SnippetStop&) = default;
};

struct ExpandedSnippet {
  std::string Text;
  std::vector<SnippetStop> Stops;  // in order of appearance, outer before nested

  // The stop that receives the cursor: the lowest index above 0 (the lowest offset,
  // then the first, among equals), else the first final stop; none without stops.
  std::optional<SnippetStop> FirstStop() const;
};

// Braced placeholders nest at most this deep; a deeper one stays literal text.
inline constexpr int kMaxSnippetNesting = 64;

ExpandedSnippet ExpandSnippet(std::string_view snippet);

}  // namespace zuv::lsp
