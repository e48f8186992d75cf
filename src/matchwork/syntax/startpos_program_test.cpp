// The writer stores the start-position aids in the program.
#include <gtest/gtest.h>

#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/startpos_testutil.h"
#include "matchwork/syntax/writer.h"

namespace zuv::matchwork::syntax {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot appear in a
// function that returns Code.
Code WriteReduced(std::string_view pattern) {
  auto tree = testing::ParseReduced(pattern);
  EXPECT_TRUE(tree) << pattern;
  auto code = Write(*tree);
  EXPECT_TRUE(code.ok()) << pattern;
  return std::move(code.value());
}

TEST(StartPositionProgramTest, WriterStoresTheAids) {
  Code code = WriteReduced("\\Aab(?:c|d)");
  EXPECT_EQ(code.Anchors, anchor::Beginning);
  ASSERT_TRUE(code.FindOptimizations);
  EXPECT_EQ(code.FindOptimizations->FindMode,
            FindNextStartingPositionMode::LeadingAnchor_LeftToRight_Beginning);
  ASSERT_TRUE(code.FcPrefix);
  EXPECT_EQ(code.FcPrefix->PrefixSet.String(), "[a]");

  // The capture does not hide the literal: the prefix is read from inside the group and stops at
  // its end, leaving out the x. With no anchor in the pattern, Anchors stays 0.
  Code lit = WriteReduced("(hello)x");
  ASSERT_TRUE(lit.BmPrefix);
  EXPECT_EQ(lit.BmPrefix->String(), "hello");
  ASSERT_TRUE(lit.FcPrefix);
  EXPECT_EQ(lit.FcPrefix->PrefixSet.String(), "[h]");
  EXPECT_EQ(lit.Anchors, 0);

  // Must be alive before the pattern is written and lasts to the end of the test, so the cases
  // that expect aids come first. The pattern has both an anchor and a literal, so the empty fields
  // come from the switch.
  NoOptimizations off;
  Code none = WriteReduced("\\Aabc");
  EXPECT_EQ(none.Anchors, 0);
  EXPECT_FALSE(none.FcPrefix);
  EXPECT_FALSE(none.BmPrefix);
  EXPECT_FALSE(none.FindOptimizations);
}

}  // namespace
}  // namespace zuv::matchwork::syntax
