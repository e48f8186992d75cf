// Finding web addresses and file positions in a piece of text, and checking a file
// position against the disk. Shared by the editor pane and the terminal view, so it
// holds no widget or terminal state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::ui {

// One link found in a text. Columns are character columns, the end exclusive.
struct linkSpan {
  int64_t StartCol = 0;
  int64_t EndCol = 0;
  std::string URL;  // web addresses
  bool IsFile = false;
  std::string FilePath;  // as written; the resolved path once drawn
  int64_t Line = 0;
  int64_t Col = 0;  // 0 when absent
  friend bool operator==(const linkSpan&, const linkSpan&) = default;
};

// Web addresses first, then file positions ("path:line" or "path:line:col") that do
// not overlap an earlier span, each in text order.
std::vector<linkSpan> detectLinkCandidates(std::string_view text);

// The existing path a written file path names, or "" for none: "~/" stands for the
// home folder, an absolute path counts as written, a relative one only under a
// non-empty folder. Folders count like files.
std::string ResolveFilePath(const std::string& path, const std::string& folder);

// A drawn piece [start, end) of a line widened to whole tokens (at most 2048
// characters each way), so a link partly scrolled off is still seen whole. An open
// side means the limit cut a token there.
struct linkWindowText {
  std::string text;
  int64_t col = 0;  // the character column where text starts
  bool leftOpen = false;
  bool rightOpen = false;
};
linkWindowText visibleLinkWindow(std::string_view line, size_t start, size_t end, int64_t col);

// Characters the link patterns treat as white space.
inline bool isLinkSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Punctuation a web address never ends with: it closes the sentence around it.
inline bool isLinkTrailingPunct(char c) { return c == '.' || c == ',' || c == ';' || c == ':'; }

}  // namespace zuv::ui
