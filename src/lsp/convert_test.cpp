// Positions, URIs and snippets.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lsp/positions.h"
#include "lsp/snippet.h"
#include "lsp/uri.h"

namespace zuv::lsp {
namespace {

// The literal is split because a hex escape takes in every hex digit after it, so "\x80b" would be
// read as one escape. The line has six bytes, three runes and four UTF-16 units.
const std::string kEmojiLine = "a\xF0\x9F\x98\x80"
                               "b";  // 1 + 2 + 1 units

// Column 2 falls between the two units of the emoji and rounds down to rune 1. Columns outside the
// line clamp: 10 gives 3, the rune count, and -1 gives 0.
TEST(Positions, ProtocolColumnsToRunes) {
  struct Case {
    std::string line;
    int64_t utf16, runes;
  };
  Case cases[] = {
      {kEmojiLine, 3, 2}, {kEmojiLine, 2, 1}, {kEmojiLine, 10, 3}, {kEmojiLine, -1, 0}, {kEmojiLine, 0, 0},
      {"x\xffy", 2, 2},  // a byte that is not UTF-8 is one unit
      {"", 5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF16ToRuneColumn(c.line, c.utf16), c.runes) << c.line << " " << c.utf16;
}

// Here the limit is in units, so rune column 99 gives 4. Two bytes that are not UTF-8 count one
// unit each.
TEST(Positions, RuneColumnsToProtocol) {
  EXPECT_EQ(PositionToUTF16(kEmojiLine, 2), 3);
  EXPECT_EQ(PositionToUTF16(kEmojiLine, 1), 1);
  EXPECT_EQ(PositionToUTF16(kEmojiLine, 99), 4);
  EXPECT_EQ(PositionToUTF16(kEmojiLine, -3), 0);
  EXPECT_EQ(PositionToUTF16("\xff\xfe", 2), 2);
}

// Both ends are converted on their own, each against its own line. A negative line is treated like
// one past the end: the number stays and the column becomes 0.
TEST(Positions, RangeToRunes) {
  std::vector<std::string> lines = {"first", kEmojiLine};
  Range r = RangeToRunes(lines, {{1, 3}, {7, 4}});
  EXPECT_EQ(r.Start, (Position{1, 2}));
  EXPECT_EQ(r.End, (Position{7, 0}));  // beyond the lines: line kept, column 0
  Range neg = RangeToRunes(lines, {{-1, 2}, {0, 3}});
  EXPECT_EQ(neg.Start, (Position{-1, 0}));
  EXPECT_EQ(neg.End, (Position{0, 3}));
}

TEST(URI, FileURI) {
  EXPECT_EQ(FileURI("/tmp/a b#1.go"), "file:///tmp/a%20b%231.go");
  EXPECT_EQ(FileURI("/x/\xC3\xA9.go"), "file:///x/%C3%A9.go");
  EXPECT_EQ(FileURI("/a/./b/../c//d/"), "file:///a/c/d");
  EXPECT_EQ(FileURI("/q?%@:$&+,;=~"), "file:///q%3F%25@:$&+,;=~");
  char cwd[4096];
  // The next check reads the buffer, so the test has to end here if it was not filled.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(FileURI("rel/f.go"), FileURI(std::string(cwd) + "/rel/f.go"));
}

TEST(URI, ToPath) {
  struct Case {
    std::string uri, path;
  };
  Case cases[] = {
      {"file:///tmp/a%20b.go", "/tmp/a b.go"},
      {"file://server/share/x", "/share/x"},
      {"file:///bad%zz", "/bad%zz"},
      {"untitled:1", "untitled:1"},
      {"FILE:///x", "/x"},
      {"file:///a?q=1#frag", "/a"},
      {"file:///%C3%A9", "/\xC3\xA9"},
      {"/plain/path", "/plain/path"},
      {"file://h:port/x", "h:port/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(uriToPath(c.uri), c.path) << c.uri;
  EXPECT_EQ(uriToPath(FileURI("/tmp/a b#1.go")), "/tmp/a b#1.go");
}

TEST(Snippet, Table) {
  using S = SnippetStop;
  struct Case {
    std::string in, text;
    std::vector<SnippetStop> stops;
  };
  // Stops hold index, start and length, with starts counted in runes: after the two-byte \xC3\xA9
  // the stop is at 1. An outer stop comes before the one nested in it, and unclosed input stays
  // literal.
  Case cases[] = {
      {"foo($1)$0", "foo()", {S{1, 4, 0}, S{0, 5, 0}}},
      {"${1:name}", "name", {S{1, 0, 4}}},
      {"${1:outer ${2:inner}}", "outer inner", {S{1, 0, 11}, S{2, 6, 5}}},
      {"${1|one,two|}", "one", {S{1, 0, 3}}},
      {"${1}", "", {S{1, 0, 0}}},
      {"\\$1", "$1", {}},
      {"$TM_FILENAME", "$TM_FILENAME", {}},
      {"${TM_FILENAME}", "${TM_FILENAME}", {}},
      {"${1:a ${2:b", "${1:a ${2:b", {}},
      {"${1|a,b}", "${1|a,b}", {}},
      {"${1:a\\}b}", "a}b", {S{1, 0, 3}}},
      {"end$", "end$", {}},
      {"\xC3\xA9$1", "\xC3\xA9", {S{1, 1, 0}}},
      {"${1|a\\,b,c|}x", "a,bx", {S{1, 0, 3}}},
      {"}\\x", "}\\x", {}},
  };
  for (const auto& c : cases) {
    auto got = ExpandSnippet(c.in);
    EXPECT_EQ(got.Text, c.text) << c.in;
    EXPECT_EQ(got.Stops, c.stops) << c.in;
  }
}

// A numbered stop beats stop 0 wherever it is listed. Among equal numbers start 3 beats 7, but
// with only zeros the first listed wins, 4 over 1.
TEST(Snippet, FirstStopTakesTheCursor) {
  using S = SnippetStop;
  struct Case {
    std::vector<SnippetStop> stops;
    std::optional<SnippetStop> want;
  } cases[] = {
      {{S{2, 0, 1}, S{0, 9, 0}, S{1, 5, 0}}, S{1, 5, 0}},
      {{S{1, 7, 0}, S{1, 3, 2}, S{1, 3, 0}}, S{1, 3, 2}},
      {{S{0, 4, 0}, S{0, 1, 0}}, S{0, 4, 0}},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    ExpandedSnippet e{"", c.stops};
    EXPECT_EQ(e.FirstStop(), c.want) << c.stops.size();
  }
}

TEST(Snippet, NestingIsCapped) {
  std::string s;
  for (int i = 1; i <= 65; i++) s += "${" + std::to_string(i) + ":";
  s += "x";
  s += std::string(65, '}');
  auto got = ExpandSnippet(s);
  // An assert, because back() on an empty vector is undefined.
  ASSERT_EQ(got.Stops.size(), 64u);
  EXPECT_EQ(got.Stops.back().Index, 64);
  EXPECT_NE(got.Text.find("${65:x"), std::string::npos) << got.Text;
}

// Nothing here measures time. Scanning to the end again from each of the 20000 openers would show
// only as a very slow test.
TEST(Snippet, UnclosedPlaceholdersStayLinear) {
  std::string s;
  for (int i = 0; i < 20000; i++) s += "${1:a ";
  auto got = ExpandSnippet(s);
  EXPECT_EQ(got.Text, s);
  EXPECT_TRUE(got.Stops.empty());
  std::string choices;
  for (int i = 0; i < 20000; i++) choices += "${1|a,";
  EXPECT_EQ(ExpandSnippet(choices).Text, choices);
}

}  // namespace
}  // namespace zuv::lsp
