// Every file testdata/render/NAME.md renders to the lines of NAME.golden: one line per
// rendered line, its kind, then each span as style"text", then "|" and the hang.
// ZUV_UPDATE_GOLDEN=1 rewrites the golden files from what renders now.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".md") continue;
    ++count;
    const auto golden = fs::path(entry.path()).replace_extension(".golden");
    std::string got;
    for (const auto& l : Render(readFile(entry.path()))) got += FormatLine(l) + "\n";
    if (update) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(got, readFile(golden)) << entry.path().filename();
  }
  EXPECT_GT(count, 10);
}

}  // namespace
}  // namespace zuv::markdown
