// Every file testdata/render/NAME.md renders to the lines of NAME.golden: one line per
// rendered line, its kind, then each span as style"text", then "|" and the hang. A name
// ending in ".wN" (list.w8.md) has its wrappable lines wrapped at N cells first.
// ZUV_UPDATE_GOLDEN=1 rewrites the golden files from what renders now.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "highlight/highlighter.h"
#include "markdown/internal.h"
#include "markdown/markdown.h"
#include "markdown/testing_test.h"

namespace zuv::markdown {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(MarkdownGolden, EveryExampleRendersAsItsGoldenFile) {
  const fs::path dir = fs::path(ZUV_TESTDATA_DIR) / "render";
  const bool update = std::getenv("ZUV_UPDATE_GOLDEN") != nullptr;
  ScopedFakeHighlighter fake;
  // Compiling a grammar on a loaded machine must not cut the first line of a block.
  highlight::SetTimeLimit(std::chrono::hours(1));
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".md") continue;
    ++count;
    const auto golden = fs::path(entry.path()).replace_extension(".golden");
    int64_t width = 0;
    const std::string stem = entry.path().stem().string();
    if (const auto dot = stem.rfind(".w"); dot != std::string::npos) width = std::stoll(stem.substr(dot + 2));
    std::string got;
    for (const auto& l : Render(readFile(entry.path()))) {
      if (width > 0 && Wrappable(l.Kind)) {
        for (const auto& row : WrapLine(l, width)) got += FormatLine(row) + "\n";
      } else {
        got += FormatLine(l) + "\n";
      }
    }
    if (update) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(got, readFile(golden)) << entry.path().filename();
  }
  highlight::SetTimeLimit(std::chrono::nanoseconds(0));
  EXPECT_GT(count, 10);
}

}  // namespace
}  // namespace zuv::markdown
