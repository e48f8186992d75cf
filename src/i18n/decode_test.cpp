/*
 * Pins down what DecodeMessages accepts and the message it gives for each refusal. The table of
 * refusals covers faults before the object, inside it and after its end. Accepted input shows that
 * escapes are decoded and that surrounding blanks do no harm. The last test uses very deep nesting
 * to show that the first bracket already ends the parse.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zuv::i18n {
namespace {

TEST(DecodeMessages, Rejects) {
  struct Case {
    std::string in;
    // The prefix form is for syntax errors, whose remaining wording belongs to the JSON library
    // and may change with it.
    std::string want;  // error message, or a prefix ending in '*'
  } cases[] = {
      {"", "catalog must be a JSON object"},
      {"   ", "catalog must be a JSON object"},
      {"[]", "catalog must be a JSON object"},
      {R"("text")", "catalog must be a JSON object"},
      {"42", "catalog must be a JSON object"},
      {"nul", "catalog must be a JSON object"},
      {R"({"k": 1})", R"(message "k" must be a string)"},
      {R"({"a": "x", "k": null})", R"(message "k" must be a string)"},
      {R"({"k": true})", R"(message "k" must be a string)"},
      {R"({"k": ["x"]})", R"(message "k" must be a string)"},
      {R"({"k": {"x": "y"}})", R"(message "k" must be a string)"},
      {R"({"k\"q": 2.5})", R"(message "k\"q" must be a string)"},
      {R"({"k": "a", "k": "b"})", R"(duplicate message "k")"},
      {R"({"k": "a"} {"j": "b"})", "unexpected data after catalog"},
      {R"({} x)", "unexpected data after catalog"},
      {R"({"k": "a"})"
       "\n]",
       "unexpected data after catalog"},
      {R"({"k": "a")", "[json.exception.parse_error*"},
      {R"({"k" "a"})", "[json.exception.parse_error*"},
      {R"({k: "a"})", "[json.exception.parse_error*"},
      {"{\"k\": \"\xff\"}", "[json.exception.parse_error*"},
  };
  for (const auto& c : cases) {
    auto r = DecodeMessages(c.in);
    // Must be an assertion that stops the test, because error() is read next.
    ASSERT_FALSE(r.ok()) << c.in;
    if (c.want.back() == '*')
      EXPECT_EQ(r.error().message().rfind(c.want.substr(0, c.want.size() - 1), 0), 0u)
          << c.in << " gave " << r.error().message();
    else
      EXPECT_EQ(r.error().message(), c.want) << c.in;
  }
}

TEST(DecodeMessages, Accepts) {
  auto r = DecodeMessages(R"( {"a.b": "x \"q\" \u00e9\n", "c.d": ""} )"
                          "\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at("a.b"), "x \"q\" é\n");
  // An empty text is valid at this level; it is ParseCatalog that drops such an entry from a
  // translation.
  EXPECT_EQ(r->at("c.d"), "");
  auto empty = DecodeMessages("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(DecodeMessages, DeepNestingIsRefusedWithoutRecursing) {
  // The brackets balance, so the input is valid JSON and is refused for the type of its value, not
  // for its syntax.
  std::string deep = R"({"k": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = DecodeMessages(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), R"(message "k" must be a string)");
  // These brackets are never closed, yet the error concerns the catalog's shape: the parse stops
  // at the first one, before the missing ends are noticed.
  auto r2 = DecodeMessages(std::string(100000, '['));
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().message(), "catalog must be a JSON object");
}

}  // namespace
}  // namespace zuv::i18n
