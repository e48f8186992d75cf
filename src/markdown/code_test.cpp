#include <gtest/gtest.h>

#include <chrono>

#include "highlight/highlighter.h"

#include "markdown/markdown.h"
#include "markdown/testing_test.h"

namespace zuv::markdown {
namespace {

// Fenced code is coloured by the grammar its info string names; unknown languages and
// untagged blocks stay in the code style.
TEST(MarkdownCode, FencedCodeIsColouredByItsGrammar) {
  // A loaded machine must not cut the first line, which also compiles the grammar.
  highlight::SetTimeLimit(std::chrono::hours(1));
  std::vector<std::string> got;
  for (const auto& l : Render("```c\ntypedef int T; // note\n```\n\n```nosuchlanguage\nint x;\n```\n"))
    if (l.Kind == LineCode) got.push_back(FormatLine(l));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "code 26\"typedef\" 77\" \" 45\"int\" 77\" T\" 33\";\" 24\" // note\"",
                     "code 77\"int x;\"",
                 }));
  highlight::SetTimeLimit(std::chrono::nanoseconds(0));
}

}  // namespace
}  // namespace zuv::markdown
