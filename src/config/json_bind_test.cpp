/*
 * Checks the JSON binding by decoding small documents over a sample record and comparing its
 * fields, the encoded text or the error message. Outer has a field of each kind the codecs handle,
 * and its non-empty defaults let a test tell a value left alone from one that was cleared. Tests
 * that care about earlier contents set them before calling Unmarshal. An Error converts to true
 * when it holds a failure, so ASSERT_FALSE around Unmarshal or Parse means success.
 */
#include "config/json_bind.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zuv::config {
namespace {

struct Inner {
  int A = 1;
  std::string B = "b";
};

struct Outer {
  std::string Name = "default";
  bool Flag = true;
  Inner In;
  std::optional<bool> Opt;
  std::optional<Inner> OptIn;
  std::vector<std::string> List{"x", "y"};
  std::map<std::string, std::string> Table{{"keep", "1"}};
  std::map<std::string, Inner> Records;
  std::vector<Inner> RecordList;
  int Count = 0;
};

// The key a is written even when it holds 0, while b is dropped when empty, so Inner{2, ""}
// encodes as {"a":2}.
void BindFields(json::Fields& f, Inner& s) { f.Add("a", s.A).Add("b", s.B, json::Write::kWhenSet); }

// The order of these calls is the output order the encoding test compares against. The function
// sits in Outer's own namespace because CodecOf finds it by argument lookup.
void BindFields(json::Fields& f, Outer& s) {
  f.Add("name", s.Name)
      .Add("flag", s.Flag)
      .Add("in", s.In)
      .Add("opt", s.Opt, json::Write::kWhenSet)
      .Add("optIn", s.OptIn, json::Write::kWhenSet)
      .Add("list", s.List, json::Write::kWhenSet)
      .Add("table", s.Table, json::Write::kWhenSet)
      .Add("records", s.Records, json::Write::kWhenSet)
      .Add("recordList", s.RecordList, json::Write::kWhenSet)
      .Add("count", s.Count, json::Write::kWhenSet);
}

TEST(JsonBind, DecodesOverPresentValues) {
  Outer o;
  ASSERT_FALSE(json::Unmarshal(R"({"in": {"b": "z"}, "table": {"new": "2"}, "list": ["q"]})", o));
  EXPECT_EQ(o.Name, "default");
  EXPECT_EQ(o.In.A, 1) << "records merge field by field";
  EXPECT_EQ(o.In.B, "z");
  EXPECT_EQ(o.Table, (std::map<std::string, std::string>{{"keep", "1"}, {"new", "2"}}));
  EXPECT_EQ(o.List, std::vector<std::string>{"q"}) << "lists are replaced";
}

TEST(JsonBind, TableEntriesAndListElementsStartEmpty) {
  Outer o;
  // The old 7 must not show through: a table entry is reset to Inner{} and a list is rebuilt with
  // fresh elements before decoding, so the missing key a ends as the default 1.
  o.Records["r"] = Inner{7, "seven"};
  o.RecordList = {Inner{7, "seven"}};
  ASSERT_FALSE(json::Unmarshal(R"({"records": {"r": {"b": "x"}}, "recordList": [{"b": "x"}]})", o));
  EXPECT_EQ(o.Records["r"].A, 1);
  EXPECT_EQ(o.RecordList.at(0).A, 1);
}

TEST(JsonBind, NullClearsContainersAndOptionalsOnly) {
  Outer o;
  o.Opt = true;
  o.OptIn = Inner{};
  ASSERT_FALSE(json::Unmarshal(
      R"({"name": null, "flag": null, "in": null, "opt": null, "optIn": null, "list": null, "table": null, "count": null})",
      o));
  EXPECT_EQ(o.Name, "default");
  EXPECT_TRUE(o.Flag);
  EXPECT_EQ(o.In.B, "b");
  EXPECT_FALSE(o.Opt.has_value());
  EXPECT_FALSE(o.OptIn.has_value());
  EXPECT_TRUE(o.List.empty());
  EXPECT_TRUE(o.Table.empty());
}

// Unlike a table entry, an optional that already holds a record is decoded in place; a fresh one
// is made only when it is empty. So A stays 5 here.
TEST(JsonBind, OptionalRecordMergesWhenPresent) {
  Outer o;
  o.OptIn = Inner{5, "five"};
  ASSERT_FALSE(json::Unmarshal(R"({"optIn": {"b": "x"}})", o));
  EXPECT_EQ(o.OptIn->A, 5);
  EXPECT_EQ(o.OptIn->B, "x");
}

TEST(JsonBind, KeysMatchWithoutCaseInDocumentOrder) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"NAME": "upper"})", "upper"},
      {R"({"name": "exact", "Name": "later"})", "later"},
      {R"({"Name": "first", "name": "exact"})", "exact"},
      {R"({"name": "a", "name": "b"})", "b"},
      {R"({"n\u0061me": "escaped"})", "escaped"},
      {"{\"nam\xE2\x84\xAA\": \"kelvin\"}", "default"},
      {R"({"nme": "typo"})", "default"},
  };
  for (const auto& c : cases) {
    Outer o;
    ASSERT_FALSE(json::Unmarshal(c.text, o)) << c.text;
    EXPECT_EQ(o.Name, c.want) << c.text;
  }
}

TEST(JsonBind, FoldMatchesAsciiAndTheTwoFoldingLetters) {
  EXPECT_TRUE(json::KeyMatchesFold("DiffMode", "diffMode"));
  // The literals are split because a hex escape takes in every hex digit after it: the e and a of
  // "earch" would otherwise be read as part of \xBF.
  EXPECT_TRUE(
      json::KeyMatchesFold("\xC5\xBF"
                           "earch",
                           "search"));  // long s
  EXPECT_TRUE(
      json::KeyMatchesFold("\xE2\x84\xAA"
                           "eyboard",
                           "keyboard"));
  EXPECT_FALSE(json::KeyMatchesFold("diffMod", "diffMode"));
  // Folding covers letter case only; an accented letter does not match its plain form.
  EXPECT_FALSE(json::KeyMatchesFold("s\xC3\xA9", "se"));
}

// Paths join record fields and table keys with dots and put list indexes in brackets, as in
// recordList[1].a. A mismatch at the top of the document has no path to name. The value 3000000000
// is whole but above the int maximum of 2147483647, hence its separate "in range" message.
TEST(JsonBind, TypeMismatchesAreErrorsNamingThePath) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"name": 3})", "cannot decode number as string at name"},
      {R"({"in": {"a": "1"}})", "cannot decode string as integer at in.a"},
      {R"({"in": {"a": 1.5}})", "cannot decode number as integer at in.a"},
      {R"({"in": {"a": 3000000000}})", "cannot decode number as integer in range at in.a"},
      {R"({"records": {"k": {"a": true}}})", "cannot decode boolean as integer at records.k.a"},
      {R"({"recordList": [{}, {"a": []}]})", "cannot decode array as integer at recordList[1].a"},
      {R"({"list": "x"})", "cannot decode string as list at list"},
      {R"({"table": []})", "cannot decode array as object at table"},
      {R"([1])", "cannot decode array as object"},
  };
  for (const auto& c : cases) {
    Outer o;
    auto err = json::Unmarshal(c.text, o);
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err.message(), c.want);
  }
}

TEST(JsonBind, NegativeIntegersAndNullDocument) {
  Outer o;
  ASSERT_FALSE(json::Unmarshal(R"({"in": {"a": -2147483648}})", o));
  EXPECT_EQ(o.In.A, INT32_MIN);
  // A null document acts like a null record field: nothing in the record changes.
  ASSERT_FALSE(json::Unmarshal("null", o));
  EXPECT_EQ(o.Name, "default");
}

TEST(JsonBind, SyntaxErrorsAreReportedWithoutTheLibraryTag) {
  Outer o;
  // One record serves the whole loop, since only the error text is looked at.
  for (const char* text : {"{", "{\"name\": }", "", "{} x", "{'a': 1}"}) {
    auto err = json::Unmarshal(text, o);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.message().find("[json.exception"), std::string::npos) << err.message();
  }
}

// The library's reader stops at a NUL as at the end of the input, so a document cut by
// one would pass as whole.
TEST(JsonBind, RawNulIsRefusedWithItsPlace) {
  struct Case {
    std::string text;
    const char* where;
  } cases[] = {
      {std::string("123\0junk", 8), "line 1, column 4"},
      {std::string("{\"editor\":{\"tabSize\":3}}\0junk", 29), "line 1, column 25"},
      {std::string("{\n \"a\": \"x\0y\"}", 14), "line 2, column 9"},
      {std::string("\0", 1), "line 1, column 1"},
  };
  for (const auto& c : cases) {
    // Starts as a number so that the is_null check below proves a failed Parse resets its output.
    json::Value v = 7;
    auto err = json::Parse(c.text, v);
    ASSERT_TRUE(err) << c.where;
    EXPECT_NE(err.message().find(c.where), std::string::npos) << err.message();
    EXPECT_NE(err.message().find("NUL"), std::string::npos) << err.message();
    EXPECT_TRUE(v.is_null());
  }
  json::Value v;
  EXPECT_FALSE(json::Parse("\"a\\u0000b\"", v)) << "an escaped NUL is fine";
  EXPECT_EQ(v.get<std::string>(), std::string("a\0b", 3));
}

// Pins both sides of the limit: 512 nested arrays parse and 513 do not. The million open braces
// are there to show that an error comes back instead of the stack running out.
TEST(JsonBind, NestingIsCappedAt512) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
  };
  json::Value v;
  EXPECT_FALSE(json::Parse(nested(512), v));
  auto err = json::Parse(nested(513), v);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "nesting deeper than 512 levels");
  // Deep input never reaches a recursive walk.
  EXPECT_TRUE(json::Parse(std::string(1000000, '{'), v));
  EXPECT_TRUE(json::Parse("{\"a\":" + nested(600) + "}", v));
}

TEST(JsonBind, InvalidUtf8BecomesReplacementCharacter) {
  Outer o;
  ASSERT_FALSE(
      json::Unmarshal("{\"name\": \"a\xFF"
                      "b\"}",
                      o));
  // A lone FF byte is not UTF-8, so it becomes the three bytes EF BF BD, which encode U+FFFD. The
  // text around it is kept.
  EXPECT_EQ(o.Name,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(JsonBind, EncodesInFieldOrderLeavingOutUnsetKeys) {
  Outer o;
  // List, Table and In.B have defaults, so they are emptied here to make their kWhenSet keys
  // disappear from the output.
  o.List.clear();
  o.Table.clear();
  o.In.B.clear();
  EXPECT_EQ(json::MarshalIndent(o),
            "{\n  \"name\": \"default\",\n  \"flag\": true,\n  \"in\": {\n    \"a\": 1\n  }\n}");
  // An optional holding false is still set: only an absent one counts as zero, so "opt":false is
  // written.
  o.Opt = false;
  o.Count = 3;
  // Given as z then B, but the table is written sorted by key, and uppercase B comes before
  // lowercase z in byte order.
  o.Records = {{"z", Inner{2, ""}}, {"B", Inner{3, ""}}};
  json::Value v;
  json::Encode(o, v);
  EXPECT_EQ(
      json::Dump(v, -1),
      R"({"name":"default","flag":true,"in":{"a":1},"opt":false,"records":{"B":{"a":3},"z":{"a":2}},"count":3})");
}

// Decoding lets a later duplicate win, which works only if parsing keeps both members and their
// places.
TEST(JsonBind, DuplicateKeysStayInDocumentOrder) {
  json::Value v;
  ASSERT_FALSE(json::Parse(R"({"b": 1, "a": 2, "b": 3})", v));
  EXPECT_EQ(json::Dump(v, -1), R"({"b":1,"a":2,"b":3})");
}

}  // namespace
}  // namespace zuv::config
