// The one fuzzy scorer of the palette, quick open, the help topics and the key-binding
// editor, and the ranked rows quick open shows for the workspace files. Both run on
// every keystroke, so they keep no state and allocate little.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::ui {

// One file offered to quick open: Rel is shown and matched, Abs is opened.
struct PaletteFile {
  std::string Rel;
  std::string Abs;
  friend bool operator==(const PaletteFile&, const PaletteFile&) = default;
};

// One row of the palette (files, commands and help alike).
struct PaletteItem {
  std::string Label{};
  std::string Detail{};       // drawn at the right end: a shortcut or a file's folder
  std::string ID{};           // a command id, an absolute path, or "help:" and a topic id
  std::string Description{};  // the help footer
  uint8_t kind = 0;           // 0 command or file, 1 help topic
  std::string topicID{};
  std::vector<std::string> searchText{};  // what a help query is also matched against
  friend bool operator==(const PaletteItem&, const PaletteItem&) = default;
};

// A row and its score while ranking.
struct scored {
  PaletteItem item;
  int64_t score = 0;
};

struct fuzzyResult {
  bool matched = false;
  int64_t score = 0;  // larger is better; 0 when not matched
  friend bool operator==(const fuzzyResult&, const fuzzyResult&) = default;
};

// A query lower-cased once, for scoring many texts against it.
class FuzzyQuery {
 public:
  explicit FuzzyQuery(std::string_view query);
  // A substring scores 1100 at the start, else 1000, plus 50 after a separator; a
  // subsequence scores 100 plus its bonuses minus a quarter of the text's length.
  fuzzyResult Match(std::string_view text) const;
  bool Empty() const { return low_.empty(); }

 private:
  std::u32string low_;
  std::string ascii_;  // low_ as bytes when every character is ASCII
  bool isASCII_ = true;
};

// Matches query against text, case-insensitively by simple lower case; an empty query
// matches everything with score 0.
fuzzyResult fuzzyMatch(std::string_view query, std::string_view text);

// The rows of the best `limit` files for the query (white space removed) matched against
// each whole Rel, best first; equal scores keep the given order. An empty query gives the
// first `limit` files as they come.
std::vector<PaletteItem> fuzzyFilterFiles(const std::vector<PaletteFile>& files, std::string_view query,
                                          int64_t limit);

// The row of one file: its base name, its folder ("" for none) and its absolute path.
PaletteItem paletteFileItem(const PaletteFile& f);

}  // namespace zuv::ui
