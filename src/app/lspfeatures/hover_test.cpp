/*
 * Checks the two pure text helpers of the hover popup with fixed inputs; readHover, which needs a
 * language server, is not exercised here.
 */
#include "app/lspfeatures/hover.h"

#include <gtest/gtest.h>

namespace zuv::app {
namespace {

TEST(HoverText, EscapeMarkdown) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"my_file_name.go", "my\\_file\\_name\\.go"},
      {"a b 7", "a b 7"},
      {"\\*`#[]", "\\\\\\*\\`\\#\\[\\]"},
      {"~!", "\\~\\!"},
      {"é_ü", "é\\_ü"},
      {"tab\there", "tab\there"},
      {std::string("\xff_", 2), std::string("\xff\\_", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeMarkdown(c.in), c.want) << c.in;
  // Every ASCII punctuation or symbol character, and nothing else of ASCII.
  int escaped = 0;
  // A result of two bytes means a backslash was added. The count and character constructor lets
  // NUL be tested as well.
  for (int ch = 0; ch < 128; ++ch) escaped += escapeMarkdown(std::string(1, static_cast<char>(ch))).size() == 2;
  // The 94 characters from 0x21 to 0x7e less 62 letters and digits.
  EXPECT_EQ(escaped, 32);
}

TEST(HoverText, DiagnosticRuleThenServerText) {
  EXPECT_EQ(joinHoverText("missing return", "int f()"), "missing return\n\n---\n\nint f()");
  EXPECT_EQ(joinHoverText("missing return", ""), "missing return");
  EXPECT_EQ(joinHoverText("", "int f()"), "int f()");
  EXPECT_EQ(joinHoverText("", ""), "");
}

}  // namespace
}  // namespace zuv::app
