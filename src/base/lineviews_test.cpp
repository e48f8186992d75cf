/*
 * Checks that one non-template function can read vectors, arrays and deques of differing string
 * types through LinesRef, and that the views point at the caller's own characters.
 */
#include "base/lineviews.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::base {
namespace {

std::vector<std::string> Read(LinesRef r) {
  std::vector<std::string> out;
  for (size_t i = 0; i < r.size(); ++i) out.emplace_back(r[i]);
  return out;
}

TEST(LinesRefTest, ReadsAnyListOfLinesWithoutCopying) {
  std::vector<std::string> strings{"a", "", "c\xE9"};
  std::array<std::string_view, 2> views{"x", "y"};
  // A deque is not contiguous, so this passes only because LinesRef indexes through the list's own
  // iterators.
  std::deque<const char*> texts{"p", "q", "r"};
  EXPECT_EQ(Read(strings), strings);
  EXPECT_EQ(Read(views), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Read(texts), (std::vector<std::string>{"p", "q", "r"}));
  LinesRef r = strings;
  EXPECT_EQ(r[0].data(), strings[0].data());  // the caller's text, not a copy
  EXPECT_EQ(r.Strings(), strings);
  EXPECT_TRUE(LinesRef().empty());
  // The temporary vector lives until the end of the full expression, so the borrowed reference is
  // still valid here.
  EXPECT_TRUE(LinesRef(std::vector<std::string>{}).empty());
}

}  // namespace
}  // namespace zuv::base
