#include "app/lspfeatures/navigation.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "lsp/uri.h"

namespace zuv::app {
namespace {

TEST(ReferenceRows, TrimmedTextAndRuneColumnsReadingEachFileOnce) {
  const std::map<std::string, std::vector<std::string>> files = {
      {"/w/a.c", {"int x;", "  \t😀x = y😀z;  "}},
      {"/w/b.c", {"x"}},
  };
  std::map<std::string, int> reads;
  auto linesOf = [&](const std::string& path) {
    ++reads[path];
    auto it = files.find(path);
    return it == files.end() ? std::vector<std::string>{} : it->second;
  };
  auto loc = [](const std::string& path, int64_t line, int64_t ch) {
    return lsp::Location{lsp::FileURI(path), {{line, ch}, {line, ch + 1}}};
  };
  const auto rows = referenceItems(
      {loc("/w/a.c", 1, 5), loc("/w/b.c", 0, 0), loc("/w/a.c", 1, 4), loc("/w/a.c", 9, 2), loc("/w/a.c", 1, 11),
       loc("/w/a.c", std::numeric_limits<int64_t>::max(), 0)},
      linesOf);
  const std::vector<ui::ReferenceItem> want = {
      {"/w/a.c", 1, 4, "😀x = y😀z;"},  // after the emoji's two units
      {"/w/b.c", 0, 0, "x"},
      {"/w/a.c", 1, 3, "😀x = y😀z;"},  // between its two units: on the emoji
      {"/w/a.c", 9, 0, ""},              // a line the file does not have
      {"/w/a.c", 1, 9, "😀x = y😀z;"},
      {"/w/a.c", 2147483647, 0, ""},  // beyond the protocol's lines: its largest, shown as 1-based
  };
  EXPECT_EQ(rows, want);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"/w/a.c", 1}, {"/w/b.c", 1}}));
}

}  // namespace
}  // namespace zuv::app
