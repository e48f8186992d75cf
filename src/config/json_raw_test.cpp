/*
 * Checks that raw JSON handling keeps tokens as written, refuses malformed text, and lays values
 * out as the library's writer does. The layout test uses Dump as its reference, and the literal
 * inputs include numbers that conversion to a double would change.
 */
#include "config/json_raw.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/json_bind.h"

namespace zuv::config::json {
namespace {

TEST(SplitObject, MembersAsWritten) {
  std::vector<RawMember> m;
  ASSERT_TRUE(SplitObject(
      " {\"a\": 1e400 , \"b\":12345678901234567890123,\"c\\u0041\": {\"x\": [1, {}]},\"a\": -0.5E+3, \"s\": \"}\\\"\"}\n", m));
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].key, "a");
  EXPECT_EQ(m[0].value, "1e400");
  EXPECT_EQ(m[1].value, "12345678901234567890123");
  EXPECT_EQ(m[2].key, "cA");
  EXPECT_EQ(m[2].value, "{\"x\": [1, {}]}");
  EXPECT_EQ(m[3].key, "a") << "duplicates stay, in order";
  EXPECT_EQ(m[3].value, "-0.5E+3");
  EXPECT_EQ(m[4].value, "\"}\\\"\"");
  // The vector still holds five members, so this also shows that a call clears earlier results.
  ASSERT_TRUE(SplitObject("{}", m));
  EXPECT_TRUE(m.empty());
}

TEST(SplitObject, RefusesWhatIsNotOneObject) {
  std::vector<RawMember> m;
  for (const char* text : {"", "[]", "null", "{", "{\"a\"}", "{\"a\": }", "{\"a\": 1,}", "{\"a\": 1} x",
                           "{\"a\": 01}", "{\"a\": 1.}", "{\"a\": .5}", "{\"a\": tru}", "{\"a\": [1,]}",
                           "{\"a\": \"\\x\"}", "{\"a\": \"\\u12\"}", "{\"a\": \"tab\there\"}", "{a: 1}",
                           "{\"a\": {\"b\": 1]}", "{\"a\": 1}}"})
    EXPECT_FALSE(SplitObject(text, m)) << text;
  // The object is one level and the 511 arrays inside make 512, the limit; the next case adds one
  // more array.
  std::string deep = "{\"a\": " + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "}";
  EXPECT_TRUE(SplitObject(deep, m)) << "as deep as the parser allows";
  deep = "{\"a\": " + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}";
  EXPECT_FALSE(SplitObject(deep, m));
  // Far deeper than any stack would take by recursion.
  EXPECT_FALSE(SplitObject("{\"a\": " + std::string(1 << 20, '['), m));
}

// The layout matches the library's two-space writer, token for token.
TEST(AppendIndented, LaysOutAsTheWriterDoes) {
  for (const char* text : {R"({"nested": [1, 2.5, "x", null]})", R"([])", R"({})", R"({"a": {}, "b": [], "c": [{}]})",
                           R"("a, b: {c} [d]")", R"(true)", R"([[1, [2]], {"k": {"l": "m"}}])"}) {
    Value v = Value::parse(text);
    // AppendIndented does not indent the first line, so the caller's two spaces are put in
    // beforehand.
    std::string got = "  ";
    ASSERT_TRUE(AppendIndented(Dump(v, -1), 1, got)) << text;
    std::string want = Dump(v, 2);
    std::string shifted = "  ";
    // Builds what the writer would give one level down by adding two spaces after every line
    // break.
    for (char c : want) {
      shifted += c;
      if (c == '\n') shifted += "  ";
    }
    EXPECT_EQ(got, shifted) << text;
  }
  std::string out;
  // Blanks and line breaks between tokens go, while 1e400 and the 23-digit integer stay digit for
  // digit.
  ASSERT_TRUE(AppendIndented(" [ 1e400 ,\n12345678901234567890123 ] ", 0, out));
  EXPECT_EQ(out, "[\n  1e400,\n  12345678901234567890123\n]");
  EXPECT_FALSE(AppendIndented("[1,", 0, out));
  EXPECT_FALSE(AppendIndented("1 2", 0, out));
}

}  // namespace
}  // namespace zuv::config::json
