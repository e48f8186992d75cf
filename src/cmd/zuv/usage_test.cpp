/*
 * Checks the help text by line position and column, and the version line by exact match. The help
 * text is split into lines first, and the indexes used on them count from 0, so adding or removing
 * a help line shifts the expected numbers here.
 */
#include "cmd/zuv/usage.h"

#include <gtest/gtest.h>

#include <vector>


namespace zuv::cmd::zuv {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Text after the last line feed would stay in line and never reach out, so it is reported here.
  EXPECT_TRUE(line.empty()) << "every line ends with a line feed";
  return out;
}

TEST(Usage, LayoutOfTheHelpText) {
  auto lines = Lines(usageText("1.2.3"));
  // Stops the test on a wrong count, since the indexes below reach up to 44.
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines[0], "zuv 1.2.3 - ZUV Editor, Zonal Utility Vault, an IDE for your terminal");
  EXPECT_EQ(lines[2], "Usage: zuv [options] [files/folders/URLs...]");
  EXPECT_EQ(lines[22], "  --exec \"commands\"   Execute semicolon-separated commands after startup");
  EXPECT_EQ(lines[25], "  --exec-split-on <s> Split --exec on <s> instead of \";\" (for scripts that");
  EXPECT_EQ(lines[44], "");
  // rfind with position 0 looks only at the start, so this is a prefix test that leaves the rest
  // of the address open.
  EXPECT_EQ(lines[43].rfind("Docs: https://", 0), 0u) << lines[43];
  for (int i : {1, 5, 14, 34, 42}) EXPECT_EQ(lines[i], "") << i;
  // Arguments (lines 8-14) and Options (17-34): descriptions start at column 22.
  for (int i = 7; i <= 33; ++i) {
    if (lines[i].empty() || lines[i] == "Options:") continue;
    ASSERT_GT(lines[i].size(), 22u) << i;
    EXPECT_NE(lines[i][22], ' ') << i << ": " << lines[i];
    EXPECT_EQ(lines[i][21], ' ') << i << ": " << lines[i];
  }
  // Examples (37-42): at column 48, every command after "  zuv" or "  git".
  for (int i = 36; i <= 41; ++i) {
    ASSERT_GT(lines[i].size(), 48u) << i;
    EXPECT_NE(lines[i][48], ' ') << i << ": " << lines[i];
    EXPECT_EQ(lines[i][47], ' ') << i << ": " << lines[i];
  }
  EXPECT_EQ(lines[36], "  zuv                                           Open current directory");
  EXPECT_NE(lines[38].find(":42:8 "), std::string::npos) << lines[38];
  EXPECT_EQ(lines[39], "  zuv ~/projectA ~/projectB                     Multi-root workspace");
  EXPECT_EQ(lines[40].rfind("  zuv . https://", 0), 0u) << lines[40];
}

TEST(Usage, VersionLine) { EXPECT_EQ(versionLine("0.1.0"), "zuv 0.1.0\n"); }

}  // namespace
}  // namespace zuv::cmd::zuv
