#include "ui/pane/link_detect.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/tempdir.h"

namespace zuv::ui {
namespace {

linkSpan Url(int64_t s, int64_t e, std::string url) {
  linkSpan l;
  l.StartCol = s;
  l.EndCol = e;
  l.URL = std::move(url);
  return l;
}

linkSpan File(int64_t s, int64_t e, std::string path, int64_t line, int64_t col) {
  linkSpan l;
  l.StartCol = s;
  l.EndCol = e;
  l.IsFile = true;
  l.FilePath = std::move(path);
  l.Line = line;
  l.Col = col;
  return l;
}

TEST(DetectLinkCandidates, Table) {
  struct Case {
    std::string text;
    std::vector<linkSpan> want;
  };
  const std::vector<Case> cases = {
      {"see sub/a.txt:3:2 and https://example.com/x",
       {Url(22, 43, "https://example.com/x"), File(4, 17, "sub/a.txt", 3, 2)}},
      // The address ends before ")" and loses the trailing dot.
      {"(https://a.b/c).", {Url(1, 14, "https://a.b/c")}},
      {"x https://a.b/c.,;: y", {Url(2, 15, "https://a.b/c")}},
      {"(src/a.go:12:5)", {File(1, 14, "src/a.go", 12, 5)}},
      {"see (src/a.go:12)", {File(5, 16, "src/a.go", 12, 0)}},
      {"x:f(a.go:3)", {File(4, 10, "a.go", 3, 0)}},
      {"a.go:7", {File(0, 6, "a.go", 7, 0)}},
      // A column that is not a number leaves the span at the line.
      {"a.go:7:x", {File(0, 6, "a.go", 7, 0)}},
      {"path:abc", {}},
      {"no links here: none", {}},
      // A line number too large to read is no link.
      {"f.go:99999999999999999999", {}},
      {"at C:\\x\\y.go:3:9", {File(3, 16, "C:\\x\\y.go", 3, 9)}},
      // Columns count characters, not bytes.
      {"é/ü.go:2 ok", {File(0, 8, "é/ü.go", 2, 0)}},
      {"a:1 b:2", {File(0, 3, "a", 1, 0), File(4, 7, "b", 2, 0)}},
      // A file reference inside an address is part of the address.
      {"https://x.io/(a.go:3)", {Url(0, 20, "https://x.io/(a.go:3")}},
      // Not preceded by white space or "(": no reference.
      {"see:a.go:3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(detectLinkCandidates(c.text), c.want) << c.text;
}

TEST(DetectLinkCandidates, InvalidBytesKeepColumnsInStep) {
  // A stray byte counts as one column, as the editor counts it.
  const std::string text = std::string("\xff\xfe ") + "b.go:4";
  EXPECT_EQ(detectLinkCandidates(text), std::vector<linkSpan>{File(3, 9, "b.go", 4, 0)});
}

TEST(ResolveFilePath, Table) {
  base::TempDir dir("zuv-links");
  const std::string root = dir.path();
  dir.WriteFile("sub/a.txt", "x");
  dir.WriteFile("home/name", "x");
  const char* old = getenv("HOME");
  const std::string oldHome = old ? old : "";
  setenv("HOME", dir.Join("home").c_str(), 1);
  struct Case {
    std::string path, folder, want;
  };
  const std::vector<Case> cases = {
      {"", root, ""},
      {"sub/a.txt", root, root + "/sub/a.txt"},
      {"sub/a.txt", "", ""},  // relative without a folder never resolves
      {root + "/sub/a.txt", "", root + "/sub/a.txt"},
      {root + "/sub/gone.txt", root, ""},
      {"sub", root, root + "/sub"},  // a folder resolves like a file
      {"./sub/../sub/a.txt", root, root + "/sub/a.txt"},
      {"~/name", "", dir.Join("home") + "/name"},
      {"~/missing", root, ""},
      {"missing.txt", root, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveFilePath(c.path, c.folder), c.want) << c.path << " in " << c.folder;
  if (old) setenv("HOME", oldHome.c_str(), 1);
}

TEST(VisibleLinkWindow, WidensToWholeTokens) {
  const std::string line = "see https://example.com/x now";
  // Only "example" drawn: the window grows to the whole address.
  auto w = visibleLinkWindow(line, 12, 19, 12);
  EXPECT_EQ(w.text, "https://example.com/x");
  EXPECT_EQ(w.col, 4);
  EXPECT_FALSE(w.leftOpen);
  EXPECT_FALSE(w.rightOpen);

  // A token longer than the reach is cut, and the cut sides are open.
  const std::string longTok = "a " + std::string(5000, 'x') + " b";
  w = visibleLinkWindow(longTok, 2502, 2503, 2502);
  EXPECT_EQ(w.text.size(), 2048u * 2 + 1);
  EXPECT_EQ(w.col, 2502 - 2048);
  EXPECT_TRUE(w.leftOpen);
  EXPECT_TRUE(w.rightOpen);

  // Characters, not bytes, are counted on the way left.
  w = visibleLinkWindow("é https://ü.de", 8, 10, 7);
  EXPECT_EQ(w.text, "https://ü.de");
  EXPECT_EQ(w.col, 2);
}

}  // namespace
}  // namespace zuv::ui
