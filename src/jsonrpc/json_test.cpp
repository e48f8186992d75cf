/*
 * Pins the contract of the JSON reader and writer with hand-picked texts. Verdicts on validity are
 * compared with nlohmann::json, while slices, decoded strings, integers and written text are
 * compared with literal expectations. Tests that look inside a text hold the parsed Doc in a local
 * variable, because a View is only valid while its Doc lives.
 */
#include "jsonrpc/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zuv::jsonrpc::json {
namespace {

std::shared_ptr<const Doc> MustParse(std::string text) {
  auto d = Doc::Parse(std::move(text));
  // ASSERT macros need a void function, so a failed parse is recorded here and null returned.
  EXPECT_TRUE(d.ok()) << d.error().message();
  return d.ok() ? *d : nullptr;
}

TEST(Json, ValidityAgreesWithAReferenceParser) {
  const char* cases[] = {
      "{}", "[]", "null", "true", "false", "0", "-0", "1.5e-3", "\"a\\u00e9\\n\"", " {\"a\" : [1, {\"b\":null}]} ",
      "", " ", "{", "[1,]", "{\"a\"}", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "\"\\x\"", "\"\\u12g4\"",
      "\"a\nb\"", "[1 2]", "{1:2}", "tru", "nul", "[] []", "{\"a\":1}}", "\"unterminated",
  };
  for (const char* c : cases) {
    bool ref = nlohmann::json::accept(c);
    bool ours = Doc::Parse(c).ok();
    EXPECT_EQ(ours, ref) << c;
    // An Error converts to true when it holds a failure, hence the negation.
    EXPECT_EQ(!Validate(c), ref) << c;
  }
}

TEST(Json, NestingIsCappedAt512WithoutRecursion) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Doc::Parse(nested(512)).ok());
  auto deep = Doc::Parse(nested(513));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "nesting deeper than 512 levels");
  EXPECT_FALSE(Doc::Parse(std::string(1000000, '{')).ok());
}

TEST(Json, RawSlicesAreByteForByte) {
  auto d = MustParse(R"({"id":"7", "data" : {"b":1,"a":[1.50]} ,"n":1e2,"id":  8 })");
  View root = d->Root();
  EXPECT_EQ(root.Get("data").Raw(), R"({"b":1,"a":[1.50]})");
  EXPECT_EQ(root.Get("id").Raw(), "8");  // a later duplicate wins
  EXPECT_EQ(root.Get("n").Raw(), "1e2");
  // 1e2 equals 100, yet Int refuses a number written with an exponent.
  EXPECT_FALSE(root.Get("n").Int());
  EXPECT_EQ(root.Get("id").Int(), 8);
  EXPECT_FALSE(root.Get("missing").present());
  // Size and iteration count both "id" members; only Get folds duplicates.
  EXPECT_EQ(root.Size(), 4u);
  std::vector<std::string> keys;
  for (auto it = root.begin(); it != root.end(); ++it) keys.push_back(it.Key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "data", "n", "id"}));
  std::vector<std::string> elems;
  for (View v : root.Get("data").Get("a")) elems.push_back(std::string(v.Raw()));
  EXPECT_EQ(elems, (std::vector<std::string>{"1.50"}));
}

TEST(Json, StringsDecodeEscapesAndBadBytes) {
  // The pair d83d, de00 joins into one four-byte character, while the lone d800 becomes U+FFFD and
  // the x after it survives.
  auto d = MustParse(std::string("[\"a\\\"b\\\\c\\/\\u00e9\\ud83d\\ude00\", \"\\ud800x\", \"bad\xff\"]"));
  std::vector<std::string> got;
  for (View v : d->Root()) got.push_back(v.Str());
  EXPECT_EQ(got[0], "a\"b\\c/\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(got[1], "\xEF\xBF\xBDx");
  EXPECT_EQ(got[2], "bad\xEF\xBF\xBD");
  // The escape spells b, so lookup has to compare decoded keys, not raw text.
  auto key = MustParse(R"({"a\u0062":1})");
  EXPECT_EQ(key->Root().Get("ab").Raw(), "1");
}

TEST(Json, IntegersMustFit) {
  // The third number is one above INT64_MAX; 1.0 is refused for its fraction, though its value is
  // whole.
  auto d = MustParse("[9223372036854775807, -9223372036854775808, 9223372036854775808, 1.0, -0]");
  std::vector<std::optional<int64_t>> got;
  for (View v : d->Root()) got.push_back(v.Int());
  EXPECT_EQ(got[0], INT64_MAX);
  EXPECT_EQ(got[1], INT64_MIN);
  EXPECT_FALSE(got[2]);
  EXPECT_FALSE(got[3]);
  EXPECT_EQ(got[4], 0);
}

TEST(Json, WriterIsCompactAndReplacesBadBytes) {
  Writer w;
  w.BeginObject()
      .Key("s")
      .String(std::string("a\"\n\x01\xff") + "\xC3\xA9")
      .Key("l")
      .BeginArray()
      .Int(-3)
      .Bool(true)
      .Null()
      .Raw(R"({"x":[1.50]})")
      .BeginObject()
      .EndObject()
      .EndArray()
      .Key("e")
      .Raw("")
      .EndObject();
  // Byte 0xff grows into the three bytes of U+FFFD, the valid two-byte character passes unchanged,
  // and raw 1.50 keeps its final zero.
  EXPECT_EQ(w.text(), "{\"s\":\"a\\\"\\n\\u0001\xEF\xBF\xBD\xC3\xA9\",\"l\":[-3,true,null,{\"x\":[1.50]},{}],\"e\":null}");
  EXPECT_TRUE(nlohmann::json::accept(w.text()));
}

}  // namespace
}  // namespace zuv::jsonrpc::json
