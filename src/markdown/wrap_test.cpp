/*
 * Checks WrapLine by comparing its rows with expected strings. The plain helper builds one-span
 * inputs, and rows turns the results into text through FormatLine, so a mismatch shows kind,
 * styles, hang, ID and prefix together. The table covers where breaks fall, and the other tests
 * cover lines that must stay unchanged and a hang wider than the row.
 */
#include <gtest/gtest.h>

#include "markdown/markdown.h"
#include "markdown/testing_test.h"

namespace zuv::markdown {
namespace {

Line plain(std::string text, LineKind kind = LinePlain) {
  Line l;
  l.Kind = kind;
  l.Spans.push_back(Span{std::move(text), 6});
  return l;
}

std::vector<std::string> rows(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(FormatLine(l));
  return out;
}

TEST(WrapLine, Rows) {
  Line item;
  item.Kind = LineListItem;
  item.DetailID = 4;
  // At width 8 the first row fits "• aaa bb" and goes back to the space after aaa. Later rows have
  // 8 - 2 = 6 columns of text, so "bbb cc" goes back to "bbb ".
  item.Spans = {Span{"• ", 6}, Span{"aaa bbb ccc", 6}};
  item.Hang = {Span{"  ", 6}};
  Line split;
  // Both spans share style 6, so the rows must ignore the old boundary: "abc" and "d", not "ab",
  // "c" and "d".
  split.Spans = {Span{"ab", 6}, Span{"cd", 6}};
  Line styled;
  styled.Spans = {Span{"ab ", 6}, Span{"cd", 75}};

  struct C {
    const char* name;
    Line line;
    int64_t width;
    std::vector<std::string> want;
  };
  const std::vector<C> cases = {
      {"space past the limit", plain("aaa bbb ccc"), 7, {"plain 6\"aaa \"", "plain 6\"bbb ccc\""}},
      {"no space", plain("abcdefghij"), 4, {"plain 6\"abcd\"", "plain 6\"efgh\"", "plain 6\"ij\""}},
      {"list item with hang",
       item,
       8,
       {"list 6\"• aaa \" | 6\"  \" #4", "list 6\"  \" 6\"bbb \" | 6\"  \" #4 +2", "list 6\"  \" 6\"ccc\" | 6\"  \" #4 +2"}},
      {"boundaries merge", split, 3, {"plain 6\"abc\"", "plain 6\"d\""}},
      {"styles kept", styled, 4, {"plain 6\"ab \"", "plain 75\"cd\""}},
      {"wide character on a narrow row", plain("漢字"), 1, {"plain 6\"漢\"", "plain 6\"字\""}},
      {"wide characters never split", plain("a漢字"), 3, {"plain 6\"a漢\"", "plain 6\"字\""}},
      {"heading breaks after the marker", plain("# abcdefgh", LineHeading), 5,
       {"heading 6\"# \"", "heading 6\"abcde\"", "heading 6\"fgh\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(WrapLine(c.line, c.width)), c.want) << c.name;
}

TEST(WrapLine, UnchangedWhenItFitsOrWidthIsNotPositive) {
  Line l = plain("abc");
  // A prefix and a hang are set so that the comparison would notice a rebuilt line; width 3 is the
  // exact fit.
  l.PrefixRunes = 3;
  l.Hang = {Span{"  ", 6}};
  for (int64_t w : {-1, 0, 3, 10}) {
    auto r = WrapLine(l, w);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], l);
  }
}

TEST(WrapLine, HangWiderThanWidthStillProgresses) {
  Line l = plain("abcdef");
  // The first row has no hang and takes three characters. After it, 3 - 4 is negative, so the room
  // is raised to one column and each row carries one letter.
  l.Hang = {Span{"    ", 6}};
  auto r = WrapLine(l, 3);
  EXPECT_EQ(rows(r), (std::vector<std::string>{"plain 6\"abc\" | 6\"    \"", "plain 6\"    \" 6\"d\" | 6\"    \" +4",
                                               "plain 6\"    \" 6\"e\" | 6\"    \" +4",
                                               "plain 6\"    \" 6\"f\" | 6\"    \" +4"}));
}

}  // namespace
}  // namespace zuv::markdown
